/*
 * Gives a front end that shows nothing its answer: apply, with the NIDs of duplicates that pass
 * and can be chosen. Also maps checks to words, with empty text for out-of-range values.
 */
#include "detect/duplicate_review.h"

namespace quillmere::detect {

ReviewChoice ChooseThosePassing(const ReviewRequest& request) {
  ReviewChoice choice;
  choice.apply = true;
  for (const ReviewedDuplicate& d : request.duplicates)
    if (d.Passes() && d.CanBeChosen()) choice.chosen.insert(d.pair.nid);
  return choice;
}

const char* ContentCheckText(ContentCheck check) {
  switch (check) {
    case ContentCheck::kSame: return "same content";
    case ContentCheck::kDiffers: return "content differs";
    case ContentCheck::kNotCompared: return "content not compared";
    case ContentCheck::kNotRun: return "not checked";
  }
  return "";
}

}  // namespace quillmere::detect
