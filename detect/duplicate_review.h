#pragma once
// The review of a file's duplicates before the step after the scan acts on
// them: the step hands over every duplicate with the result of the content
// check, and the front end answers with the duplicates to act on, or with
// Cancel. The run page shows them in a dialog; the command line acts on
// every duplicate that passed the check.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "detect/file_step.h"

namespace quillmere::detect {

enum class ContentCheck {
  kSame,         // its content equals that of the item it repeats
  kDiffers,      // kept: its content differs
  kNotCompared,  // kept: one side could not be read, or the store gave no NID
  kNotRun,       // the run was asked not to compare contents
};

struct ReviewedDuplicate {
  DuplicatePair pair;
  ContentCheck check = ContentCheck::kSame;
  // Whether the step starts with it chosen: the check passed or did not run.
  bool Passes() const { return check == ContentCheck::kSame || check == ContentCheck::kNotRun; }
  // Whether it can be acted on at all: the store named it by a NID of its own.
  bool CanBeChosen() const { return pair.nid != 0 && pair.nid != pair.repeatsNid; }
};

struct ReviewRequest {
  std::string path;
  std::string actionText;  // what Apply will do, in the report's words
  std::vector<ReviewedDuplicate> duplicates;  // in the order the scan found them
};

struct ReviewChoice {
  bool apply = false;
  std::unordered_set<uint32_t> chosen;  // the NIDs of the duplicates to act on
};

class DuplicateReview {
 public:
  virtual ~DuplicateReview() = default;
  // Called on the run's thread; returns once the user has answered.
  virtual ReviewChoice Review(const ReviewRequest& request) = 0;
};

// The answer of a front end that shows nothing: every duplicate that passed.
ReviewChoice ChooseThosePassing(const ReviewRequest& request);

const char* ContentCheckText(ContentCheck check);

}  // namespace quillmere::detect
