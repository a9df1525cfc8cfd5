/*
 * Turns lists of duplicates into CSV text. DuplicatesCsv serves the plain list and ReviewCsv the
 * review's rows. Both write a header, then for each row AddFields writes eight quoted fields, each
 * followed by a comma. Any extra columns come next, also comma-terminated. EndRecord then turns
 * the trailing comma into CR and adds LF, so every record must end in a comma before it is called.
 */
#include "detect/duplicate_csv.h"

#include <algorithm>

namespace quillmere::detect {

std::string CsvField(const std::string& text) {
  // Text is returned unquoted unless it holds a comma, quote, CR or LF; otherwise quotes are
  // doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

constexpr const char* kHeader = "File,Folder,Subject,Sender,Sent,Size,Repeats item,Repeats item in folder";

void AddFields(std::string& csv, const DuplicateRow& row) {
  const DuplicateRecord& d = row.record;
  for (const std::string& field : {row.file, d.folderPath, d.subject, d.senderEmail, FormatDateLong(d.sentTime),
                                   std::to_string(d.size), d.originalItemId, d.originalFolderPath})
    csv += CsvField(field) + ",";
}

void EndRecord(std::string& csv) {
  // Overwrites the comma AddFields always leaves last with CR.
  csv.back() = '\r';
  csv += '\n';
}

}  // namespace

std::string ReviewCheckText(const ReviewRow& row) {
  // A non-empty note wins over the check's own words.
  return row.checkNote.empty() ? ContentCheckText(row.check) : row.checkNote;
}

std::string DuplicatesCsv(const std::vector<DuplicateRow>& rows) {
  // Once any row has a check, every row gets both extra columns, empty where unset.
  const bool fates =
      std::any_of(rows.begin(), rows.end(), [](const DuplicateRow& row) { return !row.check.empty(); });
  std::string csv = std::string(kHeader) + (fates ? ",Content check,Outcome\r\n" : "\r\n");
  for (const DuplicateRow& row : rows) {
    AddFields(csv, row);
    if (fates) csv += CsvField(row.check) + "," + CsvField(row.outcome) + ",";
    EndRecord(csv);
  }
  return csv;
}

std::string ReviewCsv(const std::vector<ReviewRow>& rows) {
  std::string csv = std::string("Ticked,") + kHeader + ",Content check\r\n";
  for (const ReviewRow& row : rows) {
    csv += row.ticked ? "yes," : "no,";
    AddFields(csv, row.duplicate);
    csv += CsvField(ReviewCheckText(row)) + ",";
    EndRecord(csv);
  }
  return csv;
}

}  // namespace quillmere::detect
