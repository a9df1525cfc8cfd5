#include "detect/duplicate_csv.h"

namespace quillmere::detect {

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string DuplicatesCsv(const std::vector<DuplicateRow>& rows) {
  std::string csv = "File,Folder,Subject,Sender,Sent,Size,Repeats item,Repeats item in folder\r\n";
  for (const DuplicateRow& row : rows) {
    const DuplicateRecord& d = row.record;
    for (const std::string& field :
         {row.file, d.folderPath, d.subject, d.senderEmail, FormatDateLong(d.sentTime), std::to_string(d.size),
          d.originalItemId, d.originalFolderPath})
      csv += CsvField(field) + ",";
    csv.back() = '\r';
    csv += '\n';
  }
  return csv;
}

}  // namespace quillmere::detect
