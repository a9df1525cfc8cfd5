// The comparison with expected edits: a copy that makes exactly the edits
// shows no difference; a copy that makes other edits, or makes them only in
// part, is caught. The wrong copies are made with the copier's plan, or by
// copying nodes as they are stored with a message given another parent.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pst/messaging/nids.h"
#include "pst/messaging/object_copier.h"
#include "pst/messaging/pst_copier.h"
#include "pst/messaging/pst_reader.h"
#include "pst/messaging/pst_writer.h"
#include "pst/ndb/ndb_writer.h"
#include "pst/ndb/node_database.h"
#include "tests/compare/pst_comparison.h"
#include "tests/pst/pst_test_support.h"

namespace quillmere::testing {
namespace {

using pst::FileFormat;
using pst::test_support::TempDir;
namespace nids = pst::nids;

constexpr int64_t kStart = 1765540000;
constexpr uint32_t kTagExpiry = 0x00150040;
constexpr uint32_t kTagFlagStatus = 0x10900003;
constexpr uint32_t kTagFollowupIcon = 0x10950003;

// Yields the raw bytes of an Int32 value, which is the form in which ExpectedEdits.changed holds
// what each tag is to become.
pst::Bytes Int32(int32_t v) { return pst::ltp::PropValue::Int32(v).data; }

// Inbox: "report" with two attachments, the same "report" with only the
// first, and a note, all three unread; Deleted Items: one old message.
struct Mailbox {
  TempDir dir;
  std::string path = dir.File("source.pst");
  // NIDs of the four messages, found by reading the written file back rather than taken from the
  // writer.
  uint32_t twoAttachments = 0, oneAttachment = 0, note = 0, old = 0;
  // The Inbox's NID, taken as the parent of any message that is not in Deleted Items.
  uint32_t inbox = 0;

  explicit Mailbox(FileFormat format) {
    {
      // The writer lives in its own scope so that it is gone before NodeDatabase opens the same
      // file below.
      pst::PstWriter w(path, {format, "Mail"});
      const auto in = w.AddFolder(w.TopOfPersonalFolders(), "Inbox");
      pst::Message report;
      report.subject = "report";
      report.senderEmail = "a@example.com";
      report.body = "see the files";
      report.read = false;  // the counts of unread messages follow what moves
      report.submitTimeUtc = 1709715600;
      report.attachments = {{"figures.csv", "1,2,3"}, {"notes.txt", "more"}};
      w.AddMessage(in, report);
      // Drops notes.txt, so the second message is the same report with figures.csv alone.
      report.attachments.pop_back();
      w.AddMessage(in, report);
      pst::Message note;
      note.subject = "note";
      note.body = "short";
      note.read = false;
      w.AddMessage(in, note);
      pst::Message old;
      old.subject = "old";
      w.AddMessage(w.DeletedItems(), old);
      w.Finish();
    }
    pst::ndb::NodeDatabase db(path);
    std::vector<uint32_t> messages;
    db.ForEachNode([&](const pst::ndb::NbtEntry& e) {
      if (nids::TypeOf(uint32_t(e.nid)) != nids::kTypeNormalMessage) return;
      if (uint32_t(e.nidParent) == nids::kDeletedItems)
        old = uint32_t(e.nid);
      else
        messages.push_back(uint32_t(e.nid)), inbox = uint32_t(e.nidParent);
    });
    // Sorting by NID puts the three Inbox messages in the order they were added, as long as the
    // writer hands out rising NIDs; at() throws if fewer than three were found.
    std::sort(messages.begin(), messages.end());
    twoAttachments = messages.at(0), oneAttachment = messages.at(1), note = messages.at(2);
  }

  // Every call writes copy.pst in the mailbox's directory, so each test makes one copy per
  // Mailbox.
  std::string Copy(const pst::CopyPlan& plan) const {
    const std::string out = dir.File("copy.pst");
    pst::CopyPst(path, out, plan);
    return out;
  }
};

// Every node copied as it is stored but one, given another parent or
// properties: a move or an edit that leaves the folders' tables as they
// were.
struct NodeChange {
  uint32_t nid = 0;
  uint32_t parent = 0;  // 0: the same
  // Properties to set on that node, keyed by property ID; when this is empty the node's data is
  // copied unchanged.
  std::map<uint16_t, pst::ltp::PropValue> values;
};

// Every other node, the folders' contents tables included, is copied as stored. A move made here
// therefore leaves the message's row in its old folder, and an edit leaves the table cells as they
// were.
std::string CopyAsStored(const std::string& source, const std::string& out, const NodeChange& change) {
  pst::ndb::NodeDatabase db(source);
  pst::ndb::NdbWriter writer(out, db.header().format);
  pst::ObjectCopier objects(db, writer);
  db.ForEachNode([&](const pst::ndb::NbtEntry& e) {
    const bool changed = uint32_t(e.nid) == change.nid;
    // Only the changed node that has values is rebuilt through CopyProperties; every other node
    // goes through Copy with its data and subnode blocks.
    const auto w = changed && !change.values.empty() ? objects.CopyProperties(e.bidData, e.bidSub, {}, change.values)
                                                     : objects.Copy(e.bidData, e.bidSub);
    // A parent of 0 in the change keeps the stored parent.
    writer.AddNode({e.nid, w.bidData, w.bidSub, changed && change.parent ? change.parent : e.nidParent});
  });
  writer.Finish(db.header().rgnid);
  return out;
}

const std::string kDeletedItems = "Top of Personal Folders\\Deleted Items";

// Flag on the first report, the note moved to Deleted Items, a copy of
// the first report in a new sub folder of Inbox.
ExpectedEdits EveryKind(const Mailbox& box) {
  // Folders are given as a NID and a path. The move target is named by its path alone, with 0. The
  // copy goes to "Dups" below the Inbox's NID.
  ExpectedEdits e;
  e.changed[box.twoAttachments] = {{kTagFlagStatus, Int32(2)}, {kTagFollowupIcon, Int32(6)}};
  e.moved[box.note] = {0, kDeletedItems};
  e.copied[box.twoAttachments] = {box.inbox, "Dups"};
  e.newFolders.push_back({{0, "Top of Personal Folders\\Inbox"}, "Dups"});
  return e;
}

// The plan that meets EveryKind. It takes one free folder NID for Dups under the Inbox, puts both
// flag properties and the copy on the first report, and moves the note. Most WrongCopy cases start
// from this plan and spoil one part of it.
pst::CopyPlan EveryKindPlan(const Mailbox& box) {
  pst::CopyPlan plan;
  // FreeFolderNids gives folder NIDs the source does not use; the first serves for Dups.
  const uint32_t dups = pst::FreeFolderNids(box.path, 1)[0];
  plan.newFolders.push_back({dups, box.inbox, "Dups"});
  auto& flagged = plan.edits[box.twoAttachments];
  flagged.set[kTagFlagStatus] = pst::ltp::PropValue::Int32(2);
  flagged.set[kTagFollowupIcon] = pst::ltp::PropValue::Int32(6);
  flagged.copyTo = dups;
  plan.edits[box.note].moveTo = nids::kDeletedItems;
  return plan;
}

class EditsTest : public ::testing::TestWithParam<FileFormat> {};

TEST_P(EditsTest, ACopyMakingExactlyTheEditsShowsNoDifference) {
  Mailbox box(GetParam());
  const std::string copy = box.Copy(EveryKindPlan(box));
  const auto c = CompareEditedPstFile(box.path, copy, EveryKind(box));
  EXPECT_EQ(c.differenceCount, 0u) << c.Text();
  EXPECT_EQ(c.messagesChanged, 1u);
  EXPECT_EQ(c.messagesMoved, 1u);
  EXPECT_EQ(c.copiesCompared, 1u);
  EXPECT_EQ(c.foldersMade, 1u);
  // Four: the source's two reports, the note and the old message. The copy in Dups is counted
  // apart, in copiesCompared.
  EXPECT_EQ(c.messagesCompared, 4u);
  // The copy was compared down to its attachments: the same plan held to
  // the wrong source message fails.
  ExpectedEdits wrongSource = EveryKind(box);
  // Only the copy's source changes. The one-attachment report is now held against the Dups copy,
  // which has two attachments.
  wrongSource.copied.clear();
  wrongSource.copied[box.oneAttachment] = {box.inbox, "Dups"};
  EXPECT_GT(CompareEditedPstFile(box.path, copy, wrongSource).differenceCount, 0u);
}

// Each case: a wrong copy, what the comparison is told to expect, and
// texts the differences must hold.
struct WrongCopy {
  const char* name;
  std::function<std::string(const Mailbox&)> make;
  std::function<ExpectedEdits(const Mailbox&)> expected;
  // Each text must appear somewhere in Text(); neither order nor count is checked.
  std::vector<std::string> says;
};
// Shows the case's name in test output instead of its bytes.
void PrintTo(const WrongCopy& w, std::ostream* os) { *os << w.name; }

const std::vector<WrongCopy>& WrongCopies() {
  // Built once, on the first call. The lambdas capture nothing, so no state passes between tests.
  static const std::vector<WrongCopy> cases = {
      {"flag_on_a_message_not_in_the_plan",
       [](const Mailbox& box) {
         pst::CopyPlan plan = EveryKindPlan(box);
         // The one-attachment report also gets the flag status, which EveryKind does not expect.
         // KeyOf writes kTagFlagStatus as 1090:0003.
         plan.edits[box.oneAttachment].set[kTagFlagStatus] = pst::ltp::PropValue::Int32(2);
         return box.Copy(plan);
       },
       EveryKind,
       {"property 1090:0003 is only in the copy"}},
      {"expiry_set_to_another_time",
       [](const Mailbox& box) {
         pst::CopyPlan plan;
         // The note's expiry becomes kStart + 60, while the expectation asks for kStart. The
         // property is where it was expected, but its value differs.
         plan.edits[box.note].set[kTagExpiry] = pst::ltp::PropValue::Time(kStart + 60);
         return box.Copy(plan);
       },
       [](const Mailbox& box) {
         ExpectedEdits e;
         e.changed[box.note] = {{kTagExpiry, pst::ltp::PropValue::Time(kStart).data}};
         return e;
       },
       {"property 0015:0040 was to be set to"}},
      {"moved_message_whose_row_stayed_in_the_old_folder",
       [](const Mailbox& box) {
         // The note's node gets Deleted Items as its parent, but every table is copied as stored.
         // Inbox keeps its row and Deleted Items gets none.
         return CopyAsStored(box.path, box.dir.File("moved.pst"), {box.note, nids::kDeletedItems, {}});
       },
       [](const Mailbox& box) {
         ExpectedEdits e;
         e.moved[box.note] = {0, kDeletedItems};
         return e;
       },
       {"rows more", "which came into its folder", "property 3602:0003"}},
      {"message_that_did_not_move",
       [](const Mailbox& box) {
         pst::CopyPlan plan = EveryKindPlan(box);
         // A moveTo of 0 drops the move, so the note stays in the Inbox and Deleted Items receives
         // nothing.
         plan.edits[box.note].moveTo = 0;
         return box.Copy(plan);
       },
       EveryKind,
       {"not in 00008062 where it was to move", "which came into its folder"}},
      {"copy_that_lost_an_attachment",
       [](const Mailbox& box) {
         // The report that has only the first file is copied in its place.
         pst::CopyPlan plan = EveryKindPlan(box);
         // Dups now gets the one-attachment report, and the two-attachment report gets no copy.
         // That gives three texts: a wrong message in Dups, 2 attachments against 1, and a missing
         // copy.
         plan.edits[box.oneAttachment].copyTo = plan.edits[box.twoAttachments].copyTo;
         plan.edits[box.twoAttachments].copyTo = 0;
         return box.Copy(plan);
       },
       EveryKind,
       {"is no copy of a message to be copied there", "2 attachments against 1", "has no copy in"}},
      {"sub_folder_made_twice",
       [](const Mailbox& box) {
         pst::CopyPlan plan = EveryKindPlan(box);
         // Takes index 1 of two free NIDs, so this second Dups is not given the first free NID,
         // which EveryKindPlan took.
         const auto nid = pst::FreeFolderNids(box.path, 2)[1];
         plan.newFolders.push_back({nid, box.inbox, "Dups"});
         return box.Copy(plan);
       },
       EveryKind,
       {"is made once, but the copy has 2 folders of that name there", "is only in the copy"}},
      {"no_new_folder",
       [](const Mailbox& box) {
         pst::CopyPlan plan = EveryKindPlan(box);
         // The copy goes to Deleted Items instead and no folder is made. The expected Dups is then
         // missing, and the copy in Deleted Items is only in the copy.
         plan.edits[box.twoAttachments].copyTo = nids::kDeletedItems;
         plan.newFolders.clear();
         return box.Copy(plan);
       },
       EveryKind,
       {"the new folder \"Dups\" under", "is not in the copy", "only in the copy"}},
  };
  return cases;
}

class WrongCopyTest : public ::testing::TestWithParam<WrongCopy> {};

TEST_P(WrongCopyTest, IsFoundAndNamed) {
  // Both formats run inside each case, and SCOPED_TRACE names the format in any failure.
  for (FileFormat format : {FileFormat::kUnicode, FileFormat::kAnsi}) {
    SCOPED_TRACE(format == FileFormat::kAnsi ? "ANSI" : "Unicode");
    // A fresh Mailbox for each format, so make and expected both see that format's NIDs.
    Mailbox box(format);
    const std::string copy = GetParam().make(box);
    const auto c = CompareEditedPstFile(box.path, copy, GetParam().expected(box));
    const std::string text = c.Text();
    EXPECT_GT(c.differenceCount, 0u);
    for (const auto& says : GetParam().says)
      EXPECT_NE(text.find(says), std::string::npos) << "no \"" << says << "\" in\n" << text;
  }
}

// A sample written by a mail client whose Inbox's contents table has
// columns for the flag and the expiry time: a copy that sets them on the
// message and in its row shows no difference; one that leaves the row as
// it was is caught.
TEST(SampleColumnsTest, FlagAndExpiryCellsFollowTheMessage) {
  const std::string source = std::string(QM_SAMPLES_DIR) + "/outlook.pst";
  uint32_t message = 0;
  {
    pst::PstReader reader(source);
    // Of every message whose parent's contents table has a flag status column, the last one
    // visited is kept.
    reader.ndb().ForEachNode([&](const pst::ndb::NbtEntry& e) {
      if (nids::TypeOf(uint32_t(e.nid)) != nids::kTypeNormalMessage) return;
      // A parent whose contents table does not open gives an empty table, and its messages are
      // passed over.
      const auto table = reader.OpenTable(pst::PstReader::ContentsTableOf(uint32_t(e.nidParent)));
      if (table)
        for (const auto& column : table->columns())
          if (column.tag == kTagFlagStatus) message = uint32_t(e.nid);
    });
  }
  ASSERT_NE(message, 0u) << "no message listed in a table with a flag column";
  // Keyed by property ID; the tag is built from ID and type. With Int32's type 0x0003, 0x1090
  // gives 0x10900003, which is kTagFlagStatus, and 0x0015 with Time's type gives kTagExpiry.
  const std::map<uint16_t, pst::ltp::PropValue> values = {
      {0x1090, pst::ltp::PropValue::Int32(2)}, {0x1095, pst::ltp::PropValue::Int32(6)}, {0x0015, pst::ltp::PropValue::Time(kStart)}};
  ExpectedEdits expected;
  // The expectation and the plan below build their tags from the same map, so the two always name
  // the same tags.
  for (const auto& [id, value] : values) expected.changed[message][(uint32_t(id) << 16) | value.type] = value.data;

  TempDir dir;
  pst::CopyPlan plan;
  for (const auto& [id, value] : values) plan.edits[message].set[(uint32_t(id) << 16) | value.type] = value;
  const std::string sound = dir.File("sound.pst");
  pst::CopyPst(source, sound, plan);
  const auto c = CompareEditedPstFile(source, sound, expected);
  EXPECT_EQ(c.differenceCount, 0u) << c.Text();
  EXPECT_EQ(c.messagesChanged, 1u);

  // The same values are set on the message node alone, and its row keeps its old cells. Each of
  // the three columns must therefore be named in the text.
  const std::string stale = CopyAsStored(source, dir.File("stale.pst"), {message, 0, values});
  const std::string text = CompareEditedPstFile(source, stale, expected).Text();
  for (const char* column : {"column 1090:0003", "column 1095:0003", "column 0015:0040"})
    EXPECT_NE(text.find(column), std::string::npos) << "no \"" << column << "\" in\n" << text;
  // The message's own properties are right, so no line about a property may appear, only lines
  // about columns.
  EXPECT_EQ(text.find("property "), std::string::npos) << text;
}

// ---- the program's edits file ------------------------------------------------------

std::string Hex8(uint32_t v) {
  // Twelve chars hold eight uppercase hex digits and the terminator; 0x2A gives "0000002A", the
  // form in which the edits file names a NID.
  char text[12];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

struct ProgramCase {
  const char* name;
  std::string edits;  // $TWO, $NOTE, $INBOX stand for the mailbox's NIDs
  // The compare program's expected exit status. The cases use 0 for no difference, 1 for
  // differences and 2 for an edits file it rejects.
  int status;
  // Text that the program's output must contain.
  const char* output;
};
void PrintTo(const ProgramCase& p, std::ostream* os) { *os << p.name; }

// The CRLF ending and the blank line check that the reader takes both. The move target is a path
// from the top, and the copy target is a path below a NID.
const std::string kEveryKind =
    "set $TWO 10900003 02000000\n"
    "set $TWO 10950003 *\r\n"
    "\n"
    "move $NOTE \\Top of Personal Folders\\Deleted Items\n"
    "copy $TWO $INBOX\\Dups\n";

const ProgramCase kProgramCases[] = {
    {"every_kind_by_path", kEveryKind + "new-folder \\Top of Personal Folders\\Inbox\\Dups\n", 0,
     "1 changed, 1 moved, 1 copies, 1 new folders"},
    {"new_folder_under_a_nid", kEveryKind + "new-folder $INBOX\\Dups\n", 0, "0 differences"},
    {"an_edit_missing", kEveryKind, 1, "is only in the copy"},
    {"unknown_edit", "rename $TWO x\n", 2, "line 1"},
    {"lower_case_value", "\nset $TWO 10900003 02000000\nset $TWO 10950003 0a000000\n", 2, "line 3"},
    {"folder_without_backslash", "move $NOTE Deleted Items\n", 2, "a folder is a NID"},
    {"new_folder_without_name", "new-folder $INBOX\n", 2, "no name"},
    {"words_left_over", "left-out $NOTE $TWO\n", 2, "more than the edit takes"},
};

class ProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramTest, TakesTheEditsFromAFile) {
  // Unicode only: the copy is always EveryKindPlan's, so only the edits file varies between cases.
  Mailbox box(FileFormat::kUnicode);
  const std::string copy = box.Copy(EveryKindPlan(box));
  std::string edits = GetParam().edits;
  // Each placeholder is replaced wherever it appears, by the Hex8 of its NID, until none is left.
  // Hex8 output never holds '$', so the loop ends.
  for (const auto& [name, nid] : {std::pair{"$TWO", box.twoAttachments}, {"$NOTE", box.note}, {"$INBOX", box.inbox}})
    for (size_t at; (at = edits.find(name)) != std::string::npos;) edits.replace(at, std::string(name).size(), Hex8(nid));
  const std::string editsPath = box.dir.File("edits.txt");
  // Binary mode keeps the "\r\n" of kEveryKind as written, with no line-end translation.
  std::ofstream(editsPath, std::ios::binary) << edits;
  // The compare program runs as its own process with the source, the copy and --edits, and its
  // exit status and printed text are both checked.
  const auto r = pst::test_support::RunCommand(pst::test_support::Quote(QM_PST_COMPARE) + " " +
                                               pst::test_support::Quote(box.path) + " " +
                                               pst::test_support::Quote(copy) + " --edits " +
                                               pst::test_support::Quote(editsPath));
  EXPECT_EQ(r.status, GetParam().status) << r.output;
  EXPECT_NE(r.output.find(GetParam().output), std::string::npos) << r.output;
}

// Case names become the test names.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramTest, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names the two format instances "unicode" and "ansi".
INSTANTIATE_TEST_SUITE_P(Formats, EditsTest, ::testing::Values(FileFormat::kUnicode, FileFormat::kAnsi),
                         [](const auto& info) { return info.param == FileFormat::kAnsi ? "ansi" : "unicode"; });
INSTANTIATE_TEST_SUITE_P(Cases, WrongCopyTest, ::testing::ValuesIn(WrongCopies()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::testing
