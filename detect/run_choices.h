#pragma once
// What the user chose for a run, as the lines that open its report: the
// criteria, the scope, the date ranges, the output and the destination.
#include <cstdint>
#include <string>
#include <vector>

#include "app/run_settings.h"

namespace quillmere::detect {

struct RunRequest;

// What the report names beyond the request's own fields.
struct RunChoices {
  std::string criteriaText;  // the criteria page's names; empty: named from the flags
  std::string actionText;    // for the original files (output mode 2)
  std::string subfolderName;
};

// The names of the ticked criteria joined by commas, in criteria order
// ("Subject,Sender Email,Attachment files").
std::string CriteriaText(const ComparisonCriteria& criteria);

// The opening lines of a run's report: criteria, scope, date ranges (or
// "All Time"), and for output mode 1 or 2 the output with its destination
// folder or action.
std::vector<std::string> DescribeChoices(const RunRequest& request);

}  // namespace quillmere::detect
