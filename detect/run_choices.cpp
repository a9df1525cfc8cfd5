/*
 * Turns a run request into the opening lines of its report. CriteriaText names the ticked
 * comparison criteria from their flags. DescribeChoices builds the lines for the criteria, the
 * scope, the date ranges and the output. For the criteria line it prefers the text the criteria
 * page stored, and builds one from the flags only when that text is empty.
 */
#include "detect/run_choices.h"

#include <array>

#include "detect/run_request.h"

namespace quillmere::detect {
namespace {

// Index i names flag i of the array in CriteriaText, so the two lists must keep the same order.
constexpr std::array<const char*, 8> kCriterionNames = {
    "Text",          "Subject",         "Sender Email",             "Sender Name",
    "Receiver Name", "Internet Header", "Date and time of sending", "Attachment files"};

}  // namespace

std::string CriteriaText(const ComparisonCriteria& c) {
  const int32_t flags[] = {c.text,         c.subject,        c.senderEmail, c.senderName,
                           c.receiverName, c.internetHeader, c.sentTime,    c.attachments};
  std::string text;
  for (size_t i = 0; i < kCriterionNames.size(); ++i) {
    // Only a flag equal to exactly 1 counts; any other value leaves its name out. Example:
    // subject, sender email and attachments at 1 give "Subject,Sender Email,Attachment files",
    // with a comma before every name except the first.
    if (flags[i] != 1) continue;
    if (!text.empty()) text += ",";
    text += kCriterionNames[i];
  }
  return text;
}

std::vector<std::string> DescribeChoices(const RunRequest& request) {
  const RunChoices& choices = request.choices;
  std::vector<std::string> lines;
  lines.push_back("Comparison criteria: " +
                  (choices.criteriaText.empty() ? CriteriaText(request.criteria) : choices.criteriaText));
  // Scope 1 is reported as within each folder, and any other value as across the file. This
  // matches how the driver treats the scope.
  lines.push_back(std::string("Search scope: ") + (request.scope == 1 ? "Search Duplicate Items in Same Folder"
                                                                      : "Search Duplicate Items across Pst File"));
  // With no ranges there is a single "All Time" line; otherwise there is one line per range, in
  // the request's order.
  if (request.dateRanges.empty()) lines.push_back("Date range: All Time");
  for (const DateRange& range : request.dateRanges)
    lines.push_back("Date range: " + FormatDateLong(range.start) + " to " + FormatDateLong(range.end));
  // An output mode other than 1 or 2 adds no output, destination or action line.
  if (request.outputMode == 1) {
    lines.push_back("Output: Make New PST File(s)");
    lines.push_back("Destination folder: " + request.newPstFolder);
    lines.push_back(request.contentCheck
                        ? "Content check: a duplicate is left out only when its content equals the item it repeats"
                        : "Content check: off, every duplicate is left out");
  } else if (request.outputMode == 2) {
    lines.push_back("Output: Remove Duplicates in original PST File(s)");
    std::string action = "Action: " + choices.actionText;
    // The folder name is shown only when the action text contains "sub folder". A name left over
    // from another action is therefore never printed.
    if (!choices.subfolderName.empty() && choices.actionText.find("sub folder") != std::string::npos)
      action += " (folder name: " + choices.subfolderName + ")";
    lines.push_back(action);
  }
  return lines;
}

}  // namespace quillmere::detect
