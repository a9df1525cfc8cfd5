// The list of duplicates as CSV: the header, CR LF after every record, and
// quoting only where a field needs it.
#include "detect/duplicate_csv.h"

#include <gtest/gtest.h>

namespace quillmere::detect {
namespace {

TEST(DuplicateCsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"收件箱 über", "收件箱 über"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

TEST(DuplicateCsvTest, AHeaderRowThenOneRecordPerDuplicate) {
  DuplicateRecord d;
  d.itemId = "00200084";
  d.subject = "Budget, final";
  d.sentTime = OleDate::FromCivil({2024, 3, 6, 9, 0, 0});
  d.size = 4096;
  d.originalItemId = "00200064";
  d.originalFolderPath = "\\\\Mail\\Top of Personal Folders\\Inbox";
  d.folderPath = "\\\\Mail\\Top of Personal Folders\\Archive";
  d.senderEmail = "ann@example.com";
  EXPECT_EQ(DuplicatesCsv({}), "File,Folder,Subject,Sender,Sent,Size,Repeats item,Repeats item in folder\r\n");
  EXPECT_EQ(DuplicatesCsv({{"/mail/a.pst", d}}),
            "File,Folder,Subject,Sender,Sent,Size,Repeats item,Repeats item in folder\r\n"
            "/mail/a.pst,\\\\Mail\\Top of Personal Folders\\Archive,\"Budget, final\",ann@example.com,"
            "\"Wednesday, March 06, 2024\",4096,00200064,\\\\Mail\\Top of Personal Folders\\Inbox\r\n");
}

}  // namespace
}  // namespace quillmere::detect
