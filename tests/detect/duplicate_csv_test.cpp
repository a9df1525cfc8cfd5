// The list of duplicates as CSV: the header, CR LF after every record, and
// quoting only where a field needs it.
#include "detect/duplicate_csv.h"

#include <gtest/gtest.h>

#include "detect/review_rows.h"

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
  EXPECT_EQ(DuplicatesCsv({{"/mail/a.pst", d, "", ""}}),
            "File,Folder,Subject,Sender,Sent,Size,Repeats item,Repeats item in folder\r\n"
            "/mail/a.pst,\\\\Mail\\Top of Personal Folders\\Archive,\"Budget, final\",ann@example.com,"
            "\"Wednesday, March 06, 2024\",4096,00200064,\\\\Mail\\Top of Personal Folders\\Inbox\r\n");
  // After a step acted, the check and the outcome follow.
  DuplicateRow kept{"/mail/a.pst", d, "content differs", "kept in the new file: its content differs"};
  EXPECT_EQ(DuplicatesCsv({kept}),
            "File,Folder,Subject,Sender,Sent,Size,Repeats item,Repeats item in folder,Content check,Outcome\r\n"
            "/mail/a.pst,\\\\Mail\\Top of Personal Folders\\Archive,\"Budget, final\",ann@example.com,"
            "\"Wednesday, March 06, 2024\",4096,00200064,\\\\Mail\\Top of Personal Folders\\Inbox,content differs,"
            "kept in the new file: its content differs\r\n");
}

DuplicateRow Listed(const std::string& file, const std::string& itemId, const std::string& subject) {
  DuplicateRow row{file, {}, "", ""};
  row.record.itemId = itemId;
  row.record.subject = subject;
  row.record.sentTime = OleDate::FromCivil({2024, 3, 6, 9, 0, 0});
  row.record.folderPath = "\\\\Mail\\Inbox";
  return row;
}

// The review joins the run's list with the step's check by NID: only the
// file's own rows, the check's tick and words per row, a listed duplicate
// the step was not given (its folder's scan ended) shown but not to be
// ticked, and one the step knows but the list lacks shown by its id.
TEST(ReviewRowsTest, TheListAndTheCheckAreJoinedByNid) {
  const std::vector<DuplicateRow> listed = {
      Listed("/a.pst", "00200044", "same"), Listed("/b.pst", "00200064", "other file"),
      Listed("/a.pst", "00200064", "differs"), Listed("/a.pst", "002000A4", "folder scan ended")};
  ReviewRequest request{"/a.pst", "Delete Permanently",
                        {{{0x200044, 0x200024}, ContentCheck::kSame},
                         {{0x200064, 0x200024}, ContentCheck::kDiffers},
                         {{0x200084, 0x200024}, ContentCheck::kSame}}};
  const std::vector<ReviewRow> rows = ReviewRows(listed, request);
  ASSERT_EQ(rows.size(), 4u);
  struct Expected {
    std::string subject, itemId;
    bool ticked, canBeChosen;
    std::string check;
  };
  const Expected expected[] = {
      {"same", "00200044", true, true, "same content"},
      {"differs", "00200064", false, true, "content differs"},
      {"folder scan ended", "002000A4", false, false, kFolderScanEndedNote},
      {"", "00200084", true, true, "same content"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].duplicate.record.subject, expected[i].subject) << i;
    EXPECT_EQ(rows[i].duplicate.record.itemId, expected[i].itemId) << i;
    EXPECT_EQ(rows[i].duplicate.file, "/a.pst") << i;
    EXPECT_EQ(rows[i].ticked, expected[i].ticked) << i;
    EXPECT_EQ(rows[i].canBeChosen, expected[i].canBeChosen) << i;
    EXPECT_EQ(ReviewCheckText(rows[i]), expected[i].check) << i;
  }

  // The CSV carries the tick first and the check last.
  EXPECT_EQ(ReviewCsv({rows[1], rows[0]}),
            "Ticked,File,Folder,Subject,Sender,Sent,Size,Repeats item,Repeats item in folder,Content check\r\n"
            "no,/a.pst,\\\\Mail\\Inbox,differs,,\"Wednesday, March 06, 2024\",0,,,content differs\r\n"
            "yes,/a.pst,\\\\Mail\\Inbox,same,,\"Wednesday, March 06, 2024\",0,,,same content\r\n");
}

}  // namespace
}  // namespace quillmere::detect
