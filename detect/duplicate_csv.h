#pragma once
// The list of duplicates as CSV (RFC 4180): UTF-8, a header row, CR LF
// after every record, a field quoted when it holds a comma, a quote or a
// line break, its quotes doubled.
#include <string>
#include <vector>

#include "detect/run_sink.h"

namespace quillmere::detect {

// A duplicate with the file it was found in.
struct DuplicateRow {
  std::string file;
  DuplicateRecord record;
};

std::string CsvField(const std::string& text);
std::string DuplicatesCsv(const std::vector<DuplicateRow>& rows);

}  // namespace quillmere::detect
