#pragma once
// The list of duplicates as CSV (RFC 4180): UTF-8, a header row, CR LF
// after every record, a field quoted when it holds a comma, a quote or a
// line break, its quotes doubled.
#include <string>
#include <vector>

#include "detect/duplicate_review.h"
#include "detect/run_sink.h"

namespace quillmere::detect {

// A duplicate with the file it was found in.
struct DuplicateRow {
  std::string file;
  DuplicateRecord record;
  // After a step acted on the file's duplicates: the content check's result
  // and what became of this one; empty after a run that only reported.
  std::string check;
  std::string outcome;
};

// A duplicate in the review before the action: its tick and what the
// content check made of it.
struct ReviewRow {
  DuplicateRow duplicate;
  uint32_t nid = 0;  // as the step knows it; 0: the step cannot act on it
  ContentCheck check = ContentCheck::kNotCompared;
  std::string checkNote;  // why it was not compared, when the step does not know it
  bool canBeChosen = false;
  bool ticked = false;
};

// What the review shows of the content check: the check's words, or the note.
std::string ReviewCheckText(const ReviewRow& row);

std::string CsvField(const std::string& text);
// With two more columns, the check and the outcome, when any row has them.
std::string DuplicatesCsv(const std::vector<DuplicateRow>& rows);
// The review's rows with two more columns: whether the row is ticked, and
// the content check.
std::string ReviewCsv(const std::vector<ReviewRow>& rows);

}  // namespace quillmere::detect
