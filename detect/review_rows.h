#pragma once
// The rows of the review of one file: the duplicates the scan listed (file,
// folder, subject, sender...) joined with what the step's content check made
// of each, by the item's NID.
#include <string>
#include <vector>

#include "detect/duplicate_csv.h"
#include "detect/duplicate_review.h"

namespace quillmere::detect {

// The note of a listed duplicate the step was not given: its folder's scan
// ended on a read error, so it stays as it is.
inline constexpr const char* kFolderScanEndedNote = "content not compared: the folder's scan ended on a read error";

// `listed`: the run's duplicates; those of `request.path` are used, in
// their order. A duplicate the step knows but the list lacks is added with
// its item id, so every one the step could act on is shown.
std::vector<ReviewRow> ReviewRows(const std::vector<DuplicateRow>& listed, const ReviewRequest& request);

}  // namespace quillmere::detect
