// The copier's edits of messages that stay: properties set, moves between
// folders, copies, new sub folders. The copy is judged by our verifier, our
// reader (nodes, tables, counts), our store and libpff item by item, and
// readpst's count per folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "pst/messaging/pst_copier.h"
#include "pst/messaging/pst_reader.h"
#include "pst/messaging/pst_writer.h"
#include "pst/ndb/ndb_verifier.h"
#include "store/fast/fast_store.h"
#include "tests/pst/pst_test_support.h"
#include "tests/store/store_comparison.h"
#ifdef QM_HAVE_LIBPFF_STORE
#include "store/libpff/libpff_store.h"
#endif

namespace quillmere::pst {
namespace {

using test_support::HasTool;
using test_support::Quote;
using test_support::RunCommand;
using test_support::TempDir;

// Whole tags carry the property id in the high 16 bits and the type in the low 16 bits. The checks
// below look the properties up by id alone: 0x0015, 0x1090 and 0x0E17.
constexpr uint32_t kTagExpiry = 0x00150040;
constexpr uint32_t kTagFlagStatus = 0x10900003;
constexpr uint32_t kTagMsgStatus = 0x0E170003;  // a column of every contents table

Message Mail(const std::string& subject, bool read) {
  Message m;
  m.subject = subject;
  m.senderName = "Noé Lindqvist";
  m.senderEmail = "noe@example.com";
  // The body repeats the subject, so each message's text differs.
  m.body = "Body of " + subject;
  m.submitTimeUtc = 1709543700;
  m.read = read;
  m.recipients.push_back({"Dana Whitfield", "dana@example.com", 1});
  return m;
}

// Inbox: six messages, the odd ones read, the fourth with an attachment;
// Sent Items: one, without sub folders.
void MakeMailbox(const std::string& path, FileFormat format) {
  WriterOptions o;
  o.format = format;
  o.displayName = "Edit Source";
  PstWriter w(path, o);
  const FolderId inbox = w.AddFolder(w.TopOfPersonalFolders(), "Inbox");
  // Projects stays empty. It gives Inbox a sub folder, while Sent Items has none until the plan
  // adds Archive.
  w.AddFolder(inbox, "Projects");
  const FolderId sent = w.AddFolder(w.TopOfPersonalFolders(), "Sent Items");
  for (int i = 0; i < 6; ++i) {
    Message m = Mail("Inbox " + std::to_string(i) + " – Grüße", i % 2 == 1);
    if (i == 3) m.attachments.push_back({"report.bin", std::string(30000, char('r'))});
    w.AddMessage(inbox, m);
  }
  w.AddMessage(sent, Mail("Sent", true));
  w.Finish();
}

uint32_t ChildFolder(PstReader& r, uint32_t parent, const std::string& name) {
  auto table = r.OpenTable(PstReader::HierarchyTableOf(parent));
  // 4k files store names as Unicode, so every format but ANSI compares as Unicode.
  const FileFormat f = r.format() == FileFormat::kAnsi ? FileFormat::kAnsi : FileFormat::kUnicode;
  for (size_t i = 0; table && i < table->rowCount(); ++i) {
    auto pc = r.OpenProperties(table->RowId(i));
    const ltp::PcEntry* e = pc->Find(0x3001);
    if (e && pc->ReadValue(*e) == ltp::PropValue::String(name, f).data) return table->RowId(i);
  }
  return 0;
}

std::vector<uint32_t> ContentsRows(PstReader& r, uint32_t folder) {
  std::vector<uint32_t> ids;
  auto table = r.OpenTable(PstReader::ContentsTableOf(folder));
  // Without a contents table the list is empty.
  for (size_t i = 0; table && i < table->rowCount(); ++i) ids.push_back(table->RowId(i));
  return ids;
}

int32_t Figure(PstReader& r, uint32_t nid, uint16_t id) {
  const auto pc = r.OpenProperties(nid);
  const ltp::PcEntry* e = pc->Find(id);
  // -1 when the property is absent; otherwise the entry's own value is the figure.
  return e ? int32_t(e->value) : -1;
}

int32_t HierarchyCell(PstReader& r, uint32_t parent, uint32_t folder, uint32_t tag) {
  auto table = r.OpenTable(PstReader::HierarchyTableOf(parent));
  for (size_t i = 0; i < table->rowCount(); ++i)
    if (table->RowId(i) == folder) {
      // The column is found by its whole tag, so the cell is read in the type that tag names.
      const auto bytes = table->CellBytes(i, *std::find_if(table->columns().begin(), table->columns().end(),
                                                           [&](const ltp::TcColumn& c) { return c.tag == tag; }));
      if (!bytes || bytes->empty()) return -1;
      // A one-byte cell is a boolean such as 0x360A000B and is returned as 0 or 1; wider cells are
      // read as 32 bits. An absent or empty cell gives -1.
      return bytes->size() == 1 ? (*bytes)[0] : int32_t(Get32(bytes->data()));
    }
  // -2 when folder is no row of parent's hierarchy table.
  return -2;
}

std::optional<Bytes> RowCell(PstReader& r, uint32_t folder, uint32_t row, uint32_t tag) {
  auto table = r.OpenTable(PstReader::ContentsTableOf(folder));
  for (size_t i = 0; i < table->rowCount(); ++i)
    if (table->RowId(i) == row)
      for (const ltp::TcColumn& c : table->columns())
        if (c.tag == tag) return table->CellBytes(i, c);
  // nullopt when the row or the column is absent.
  return std::nullopt;
}

// Each item of a folder as one text of its fields, but for its
// identifier (a copy has a NID of its own).
using Items = std::vector<std::string>;

Items ItemsOf(const testing::StoreRead& store, const std::string& path) {
  Items out;
  const testing::FolderRead* f = store.Find(path);
  // A missing folder yields one text naming it, which fails against any expected list and says
  // which path was wrong.
  if (!f) return {"no folder " + path};
  for (const auto& item : f->items) {
    std::string text;
    for (const auto& [name, value] : item.fields)
      if (std::string(name) != "identifier") text += std::string(name) + "=" + (value.raised ? "!" : value.value) + "; ";
    out.push_back(text);
  }
  return out;
}

class CopyEditsTest : public ::testing::TestWithParam<FileFormat> {};

TEST_P(CopyEditsTest, MovesCopiesPropertiesAndNewFoldersReadBack) {
  const FileFormat format = GetParam();
  TempDir dir;
  const std::string source = dir.File("source.pst");
  MakeMailbox(source, format);
  PstReader before(source);
  const uint32_t inbox = ChildFolder(before, nids::kTopOfPersonalFolders, "Inbox");
  const uint32_t sent = ChildFolder(before, nids::kTopOfPersonalFolders, "Sent Items");
  ASSERT_NE(inbox, 0u);
  const auto in = ContentsRows(before, inbox);
  const auto sentRows = ContentsRows(before, sent);
  ASSERT_EQ(in.size(), 6u);
  // Indices 0, 2 and 4 are unread before the copy.
  ASSERT_EQ(Figure(before, inbox, 0x3603), 3);
  // Sent Items starts with no sub folders, so the 1 expected after the copy can only come from
  // Archive.
  ASSERT_EQ(Figure(before, sent, 0x360A), 0);

  CopyPlan plan;
  // Two folder NIDs the source does not use. A taken one is refused, as TakenFolderNid shows.
  const auto free = FreeFolderNids(source, 2);
  const uint32_t duplicates = free[0], archive = free[1];
  plan.newFolders = {{duplicates, inbox, "Duplicates · Grüße"}, {archive, sent, "Archive"}};
  // 0 takes an expiry time, a flag and a status its row carries too; 1
  // (read) moves to Deleted Items; 3 is copied and 4 (unread) moved into
  // the new Duplicates; Sent's one message is copied into Archive; 5 is
  // left out.
  plan.edits[in[0]].set = {{kTagExpiry, ltp::PropValue::Time(1765000000)},
                           {kTagFlagStatus, ltp::PropValue::Int32(2)},
                           {kTagMsgStatus, ltp::PropValue::Int32(0x1000)}};
  plan.edits[in[1]].moveTo = nids::kDeletedItems;
  plan.edits[in[3]].copyTo = duplicates;
  plan.edits[in[4]].moveTo = duplicates;
  plan.edits[sentRows[0]].copyTo = archive;
  plan.leaveOut = {in[5]};
  const std::string copy = dir.File("copy.pst");
  const CopyResult r = CopyPst(source, copy, plan);
  // Moved: 1 and 4. Changed: 0. Copied: 3 and Sent's message, giving 2 copies. Made: Duplicates
  // and Archive. Left out: 5.
  EXPECT_EQ(r.messagesMoved, 2u);
  EXPECT_EQ(r.messagesChanged, 1u);
  EXPECT_EQ(r.messageCopiesMade, 2u);
  EXPECT_EQ(r.foldersMade, 2u);
  EXPECT_EQ(r.messagesLeftOut, 1u);
  EXPECT_EQ(r.tableRowsDropped, 0u);
  ASSERT_NO_THROW(ndb::VerifyFile(copy));

  PstReader after(copy);
  EXPECT_EQ(ChildFolder(after, inbox, "Duplicates · Grüße"), duplicates);
  EXPECT_EQ(ChildFolder(after, sent, "Archive"), archive);
  // Inbox keeps 0, 2 and 3. Messages 1 and 4 moved, 5 was left out, and 3 stays because only its
  // copy goes elsewhere.
  EXPECT_EQ(ContentsRows(after, inbox), (std::vector<uint32_t>{in[0], in[2], in[3]}));
  EXPECT_EQ(ContentsRows(after, nids::kDeletedItems), std::vector<uint32_t>{in[1]});
  const auto dupRows = ContentsRows(after, duplicates);
  // Duplicates lists the moved message 4 first and the copy of 3 second.
  ASSERT_EQ(dupRows.size(), 2u);
  EXPECT_EQ(dupRows[0], in[4]);
  EXPECT_EQ(nids::TypeOf(dupRows[1]), nids::kTypeNormalMessage);
  EXPECT_FALSE(before.ndb().FindNode(dupRows[1])) << "a copy takes a NID of its own";
  EXPECT_EQ(after.ndb().FindNode(in[4])->nidParent, duplicates);
  EXPECT_EQ(after.ndb().FindNode(in[1])->nidParent, nids::kDeletedItems);
  EXPECT_EQ(after.ndb().FindNode(dupRows[1])->nidParent, duplicates);
  EXPECT_EQ(ContentsRows(after, archive).size(), 1u);
  EXPECT_EQ(ContentsRows(after, sent), sentRows);

  // Counts, in the folder and in its parent's hierarchy row.
  struct Count {
    uint32_t folder, parent;
    int32_t count, unread, subfolders;
  };
  // Inbox keeps three messages; 0 and 2 are unread and 3 is read, so 2 unread. Duplicates holds
  // unread 4 and read 3, so 2 messages and 1 unread. Deleted Items gets 1, which was read, so 0
  // unread. The sub-folder figure is a flag, 1 or 0, not a count.
  for (const Count& c : {Count{inbox, nids::kTopOfPersonalFolders, 3, 2, 1},
                         Count{nids::kDeletedItems, nids::kTopOfPersonalFolders, 1, 0, 0},
                         Count{duplicates, inbox, 2, 1, 0}, Count{sent, nids::kTopOfPersonalFolders, 1, 0, 1},
                         Count{archive, sent, 1, 0, 0}}) {
    SCOPED_TRACE(ndb::Hex(c.folder));
    EXPECT_EQ(Figure(after, c.folder, 0x3602), c.count);
    EXPECT_EQ(Figure(after, c.folder, 0x3603), c.unread);
    EXPECT_EQ(Figure(after, c.folder, 0x360A), c.subfolders);
    // The parent's hierarchy row must carry the same figures as the folder's own properties.
    EXPECT_EQ(HierarchyCell(after, c.parent, c.folder, 0x36020003), c.count);
    EXPECT_EQ(HierarchyCell(after, c.parent, c.folder, 0x36030003), c.unread);
    EXPECT_EQ(HierarchyCell(after, c.parent, c.folder, 0x360A000B), c.subfolders);
  }

  // The set properties, on the message and in its row.
  auto pc = after.OpenProperties(in[0]);
  ASSERT_NE(pc->Find(0x0015), nullptr);
  EXPECT_EQ(pc->ReadValue(*pc->Find(0x0015)), ltp::PropValue::Time(1765000000).data);
  ASSERT_NE(pc->Find(0x1090), nullptr);
  EXPECT_EQ(pc->Find(0x1090)->value, 2u);
  // 0x0E17 has no ASSERT before it because every message carries it.
  EXPECT_EQ(pc->Find(0x0E17)->value, 0x1000u);
  // The status set on the message also reaches its contents-table row.
  EXPECT_EQ(RowCell(after, inbox, in[0], kTagMsgStatus), ltp::PropValue::Int32(0x1000).data);

  // Every message reads as before, in its new place, in our store and in
  // libpff.
  const std::string top = "\\\\Edit Source\\Top of Personal Folders";
  auto expectPlaces = [&](store::StoreSessionFactory& factory) {
    const auto was = testing::ReadWholeStore(factory, source);
    const auto now = testing::ReadWholeStore(factory, copy);
    ASSERT_TRUE(now.opened);
    const Items inboxWas = ItemsOf(was, top + "\\Inbox");
    ASSERT_EQ(inboxWas.size(), 6u);
    struct Place {
      std::string path;
      Items items;
    };
    // Projects is compared with its own empty reading, so the new Duplicates sibling must leave it
    // untouched.
    for (const Place& p : {Place{top + "\\Inbox", {inboxWas[0], inboxWas[2], inboxWas[3]}},
                           Place{top + "\\Deleted Items", {inboxWas[1]}},
                           Place{top + "\\Inbox\\Duplicates · Grüße", {inboxWas[4], inboxWas[3]}},
                           Place{top + "\\Sent Items", ItemsOf(was, top + "\\Sent Items")},
                           Place{top + "\\Sent Items\\Archive", ItemsOf(was, top + "\\Sent Items")},
                           Place{top + "\\Inbox\\Projects", ItemsOf(was, top + "\\Inbox\\Projects")}}) {
      // Identifiers are left out by ItemsOf, so the copy of 3 matches the original's text despite
      // its own NID.
      EXPECT_EQ(ItemsOf(now, p.path), p.items) << p.path;
    }
  };
  store::FastSessionFactory fast;
  expectPlaces(fast);
#ifdef QM_HAVE_LIBPFF_STORE
  store::LibpffSessionFactory libpff;
  expectPlaces(libpff);
#endif
  if (HasTool(QM_READPST)) {
    const std::string out = dir.File("readpst");
    test_support::fs::create_directories(out);
    const auto run = RunCommand(std::string(QM_READPST) + " -j 0 -r -D -q -o " + Quote(out) + " " + Quote(copy));
    ASSERT_EQ(run.status, 0) << run.output;
    // Projects, which is empty, is not among the expected counts.
    const std::map<std::string, int> expected = {
        {"Inbox", 3}, {"Deleted Items", 1}, {"Inbox/Duplicates · Grüße", 2}, {"Sent Items", 1}, {"Sent Items/Archive", 1}};
    EXPECT_EQ(test_support::ReadpstCounts(out), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CopyEditsTest,
                         ::testing::Values(FileFormat::kUnicode, FileFormat::kAnsi, FileFormat::kUnicode4k),
                         [](const auto& info) {
                           // Names for the three formats: Ansi, Unicode and Ost4k, the Unicode 4k
                           // format.
                           return info.param == FileFormat::kAnsi      ? "Ansi"
                                  : info.param == FileFormat::kUnicode ? "Unicode"
                                                                       : "Ost4k";
                         });

// A plan whose new folder NID is taken is refused before anything is
// written.
TEST(CopyEditsRefusal, TakenFolderNid) {
  TempDir dir;
  const std::string source = dir.File("source.pst");
  MakeMailbox(source, FileFormat::kUnicode);
  CopyPlan plan;
  // kDeletedItems names a folder the source already holds, so this new folder's NID is taken.
  plan.newFolders = {{nids::kDeletedItems, nids::kTopOfPersonalFolders, "Twice"}};
  EXPECT_THROW(CopyPst(source, dir.File("copy.pst"), plan), FormatError);
  // The refusal comes before any output, so no copy file is left.
  EXPECT_FALSE(test_support::fs::exists(dir.File("copy.pst")));
}

}  // namespace
}  // namespace quillmere::pst
