/*
 * Builds one known mailbox through PstWriter and reads a file back through PstReader's tables and
 * property contexts, so the copier tests can compare a source with its copy. The tests reach
 * messages by position, so MakeMailbox's layout is fixed: six Inbox messages, then an optional big
 * one, two in Projects, one in Sent Items, then an optional Bulk folder. ContentsRows, ChildFolder
 * and the two figure helpers find folders, rows and counts by NID. ReadAll,
 * ExpectOpensInOtherReaders and ReadpstCounts hand the file to our store, libpff, pffinfo or
 * readpst, each only when it is built in or installed.
 */
#pragma once
// Helpers of the copier tests: a small mailbox with what a copy must carry,
// and what our reader, libpff, pffinfo and readpst see of a file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pst/messaging/pst_reader.h"
#include "pst/messaging/pst_writer.h"
#include "store/fast/fast_store.h"
#include "tests/pst/pst_test_support.h"
#include "tests/store/sample_files.h"
#include "tests/store/store_comparison.h"
#ifdef QM_HAVE_LIBPFF_STORE
#include "store/libpff/libpff_store.h"
#endif

namespace quillmere::pst::copier_test {

using test_support::fs::exists;
using test_support::HasTool;
using test_support::Quote;
using test_support::RunCommand;
using test_support::TempDir;

// Every 41st body character is a letter chosen by its position, so a long body is not one repeated
// byte; position 41, for example, gets 'a' + 41 % 26 = 'p'.
inline Message Mail(const std::string& subject, size_t bodySize, bool read = true) {
  Message m;
  m.subject = subject;
  m.senderName = "Alice Moreau";
  m.senderEmail = "alice@example.com";
  m.body = std::string(bodySize, 'b');
  for (size_t i = 0; i < m.body.size(); i += 41) m.body[i] = char('a' + i % 26);
  m.submitTimeUtc = 1709543700;
  m.read = read;
  m.recipients.push_back({"Dana Whitfield", "dana@example.com", 1});
  return m;
}

// A small mailbox with what the copy must carry: nested folders, unread
// messages, bodies and attachments over several blocks, a named property.
// bigAttachment: bytes of one more Inbox message's attachment, enough to
// span several allocation map ranges.
inline void MakeMailbox(const std::string& path, FileFormat format, int bulk = 0, size_t bigAttachment = 0) {
  WriterOptions o;
  o.format = format;
  // The display name heads the store paths the tests compare, such as \\Copy Source\\Top of
  // Personal Folders\\Inbox.
  o.displayName = "Copy Source";
  PstWriter w(path, o);
  const FolderId inbox = w.AddFolder(w.TopOfPersonalFolders(), "Inbox");
  const FolderId projects = w.AddFolder(inbox, "Projects");
  const FolderId sent = w.AddFolder(w.TopOfPersonalFolders(), "Sent Items");
  for (int i = 0; i < 6; ++i) {
    // Odd indices are read, so indices 0, 2 and 4 stay unread and the Inbox's unread count starts
    // at 3. Index 2 is the message with the 70000-byte body.
    Message m = Mail("Inbox " + std::to_string(i), i == 2 ? 70000 : 200, i % 2 == 1);
    if (i == 3) m.attachments.push_back({"report.bin", std::string(30000, char('r'))});
    if (i == 4) m.named.push_back({{kPsPublicStrings, 0, "X-Copy-Test"}, ltp::PropValue::Int32(42)});
    w.AddMessage(inbox, m);
  }
  // The big message follows the six, so it is Inbox row 6.
  if (bigAttachment) {
    Message m = Mail("Big", 100);
    m.attachments.push_back({"big.bin", std::string(bigAttachment, char('z'))});
    w.AddMessage(inbox, m);
  }
  w.AddMessage(projects, Mail("Plan", 100));
  w.AddMessage(projects, Mail("Plan again", 100, false));
  w.AddMessage(sent, Mail("Sent", 100));
  // With bulk at 0 no Bulk folder is made, and the folder list matches that of a call without the
  // argument.
  if (bulk) {
    const FolderId many = w.AddFolder(w.TopOfPersonalFolders(), "Bulk");
    for (int i = 0; i < bulk; ++i) w.AddMessage(many, Mail("Bulk " + std::to_string(i), 40));
  }
  w.Finish();
}

inline testing::StoreRead ReadAll(store::StoreSessionFactory& factory, const std::string& path) {
  return testing::ReadWholeStore(factory, path);
}

// The row IDs of a folder's contents table, in row order.
inline std::vector<uint32_t> ContentsRows(PstReader& r, uint32_t folder) {
  std::vector<uint32_t> ids;
  auto table = r.OpenTable(PstReader::ContentsTableOf(folder));
  // A folder without a contents table gives an empty list, not an error.
  if (!table) return ids;
  for (size_t i = 0; i < table->rowCount(); ++i) ids.push_back(table->RowId(i));
  return ids;
}

// A folder's NID by its name, among the children of parent.
inline uint32_t ChildFolder(PstReader& r, uint32_t parent, const std::string& name, FileFormat format) {
  auto table = r.OpenTable(PstReader::HierarchyTableOf(parent));
  for (size_t i = 0; table && i < table->rowCount(); ++i) {
    auto pc = r.OpenProperties(table->RowId(i));
    const ltp::PcEntry* e = pc->Find(0x3001);
    if (!e) continue;
    const Bytes v = pc->ReadValue(*e);
    // The name is encoded as the writer stores it, ANSI in ANSI files and Unicode otherwise,
    // including 4k files, and the raw bytes of 0x3001 are compared with it.
    const Bytes want = ltp::PropValue::String(name, format == FileFormat::kAnsi ? format : FileFormat::kUnicode).data;
    if (v == want) return table->RowId(i);
  }
  // 0 when parent has no hierarchy table or no child of that name.
  return 0;
}

inline int32_t FolderFigure(PstReader& r, uint32_t folder, uint16_t id) {
  const auto pc = r.OpenProperties(folder);
  const ltp::PcEntry* e = pc->Find(id);
  // -1 when the folder lacks the property; otherwise the entry's own value is read as the figure.
  return e ? int32_t(e->value) : -1;
}

inline int32_t HierarchyFigure(PstReader& r, uint32_t parent, uint32_t folder, uint32_t tag) {
  auto table = r.OpenTable(PstReader::HierarchyTableOf(parent));
  for (size_t i = 0; i < table->rowCount(); ++i)
    if (table->RowId(i) == folder) return int32_t(table->Cell32(i, tag).value_or(uint32_t(-1)));
  // -2 when folder is no row of parent's hierarchy table, so the caller can tell that case from a
  // missing cell.
  return -2;
}

inline void ExpectOpensInOtherReaders(const std::string& path) {
  if (HasTool(QM_PFFINFO)) {
    const auto r = RunCommand(std::string(QM_PFFINFO) + " " + Quote(path));
    EXPECT_EQ(r.status, 0) << r.output;
    // Matching "rror" catches both "Error" and "error" in pffinfo's output.
    EXPECT_EQ(r.output.find("rror"), std::string::npos) << r.output;
  }
#ifdef QM_HAVE_LIBPFF_STORE
  store::LibpffSessionFactory libpff;
  EXPECT_TRUE(ReadAll(libpff, path).opened);
#endif
}

inline std::map<std::string, int> ReadpstCounts(const std::string& path, const std::string& out) {
  test_support::fs::create_directories(out);
  const auto r = RunCommand(std::string(QM_READPST) + " -j 0 -r -q -o " + Quote(out) + " " + Quote(path));
  // A failed run yields one entry, keyed by readpst's output and counted -1, so any comparison
  // with real counts fails and shows why.
  if (r.status != 0) return {{"readpst failed: " + r.output, -1}};
  return test_support::ReadpstCounts(out);
}

}  // namespace quillmere::pst::copier_test
