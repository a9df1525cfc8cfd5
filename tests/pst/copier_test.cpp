// The copier: a whole file copied into a new one, with or without messages
// left out. The copy is judged by our verifier, by our reader and libpff
// (item by item against the source), by pffinfo and by readpst.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "pst/messaging/pst_copier.h"
#include "pst/messaging/pst_reader.h"
#include "pst/messaging/pst_writer.h"
#include "pst/ndb/ndb_reader.h"
#include "pst/ndb/ndb_verifier.h"
#include "store/fast/fast_store.h"
#include "tests/pst/copier_test_support.h"
#include "tests/pst/pst_test_support.h"
#include "tests/store/sample_files.h"
#include "tests/store/store_comparison.h"
#ifdef QM_HAVE_LIBPFF_STORE
#include "store/libpff/libpff_store.h"
#endif

namespace quillmere::pst {
namespace {

using namespace copier_test;

// Every source, copied with an empty plan, reads back the same.
struct Source {
  const char* name;
  std::function<std::string(const TempDir&)> make;  // the path of a private copy
  FileFormat copyFormat;
};

std::string PrivateSample(const TempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  test_support::fs::copy_file(testing::SamplePath(name), path);
  return path;
}

std::function<std::string(const TempDir&)> Sample(const char* name) {
  return [name](const TempDir& dir) { return PrivateSample(dir, name); };
}

std::function<std::string(const TempDir&)> Made(FileFormat format) {
  return [format](const TempDir& dir) {
    const std::string path = dir.File("made.pst");
    MakeMailbox(path, format);
    return path;
  };
}

const Source kSources[] = {
    {"MadeUnicode", Made(FileFormat::kUnicode), FileFormat::kUnicode},
    {"MadeAnsi", Made(FileFormat::kAnsi), FileFormat::kAnsi},
    {"MadeOst4k", Made(FileFormat::kUnicode4k), FileFormat::kUnicode},
    {"Empty", Sample("Empty.pst"), FileFormat::kUnicode},
    {"DistList", Sample("dist-list.pst"), FileFormat::kUnicode},
    {"Outlook", Sample("outlook.pst"), FileFormat::kUnicode},
    {"Passworded", Sample("passworded.pst"), FileFormat::kUnicode},
    {"Enron", Sample("enron.pst"), FileFormat::kUnicode},
    {"OfflineOst4k", Sample("offline-4k.ost"), FileFormat::kUnicode},
};

class WholeCopyTest : public ::testing::TestWithParam<Source> {};

TEST_P(WholeCopyTest, ReadsBackTheSameInEveryReader) {
  TempDir dir;
  const std::string source = GetParam().make(dir);
  // The same file name: a store without a display name is named after it.
  test_support::fs::create_directory(dir.File("copy"));
  const std::string copy = dir.File("copy/" + test_support::fs::path(source).filename().string());
  const CopyResult r = CopyPst(source, copy, {});
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.format, GetParam().copyFormat);
  EXPECT_EQ(r.messagesUnreadable + r.foldersUnreadable + r.otherNodesUnreadable + r.tableRowsDropped +
                r.btreePagesUnreadable,
            0u)
      << [&] {
           std::string t;
           for (const auto& p : r.problems) t += ndb::Hex(p.nid) + ": " + p.what + "\n";
           return t;
         }();
  EXPECT_EQ(r.messagesLeftOut, 0u);
  EXPECT_EQ(r.bytesWritten, test_support::fs::file_size(copy));

  ASSERT_NO_THROW(ndb::VerifyFile(copy));
  // Every node of the source is in the copy, with its parent.
  {
    ndb::NodeDatabase a(source), b(copy);
    std::vector<ndb::NbtEntry> sourceNodes, copyNodes;
    a.ForEachNode([&](const ndb::NbtEntry& e) { sourceNodes.push_back(e); });
    b.ForEachNode([&](const ndb::NbtEntry& e) { copyNodes.push_back(e); });
    ASSERT_EQ(sourceNodes.size(), copyNodes.size());
    for (size_t i = 0; i < sourceNodes.size(); ++i) {
      EXPECT_EQ(sourceNodes[i].nid, copyNodes[i].nid);
      EXPECT_EQ(sourceNodes[i].nidParent, copyNodes[i].nidParent);
    }
    EXPECT_EQ(r.messagesCopied, size_t(std::count_if(sourceNodes.begin(), sourceNodes.end(), [](const ndb::NbtEntry& e) {
                return nids::TypeOf(e.nid) == nids::kTypeNormalMessage;
              })));
  }

  store::FastSessionFactory fast;
  const auto ours = testing::CompareStores(ReadAll(fast, source), ReadAll(fast, copy));
  EXPECT_TRUE(ours.differences.empty()) << ours.Text();
#ifdef QM_HAVE_LIBPFF_STORE
  store::LibpffSessionFactory libpff;
  const auto theirs = testing::CompareStores(ReadAll(libpff, source), ReadAll(libpff, copy));
  EXPECT_TRUE(theirs.differences.empty()) << theirs.Text();
  EXPECT_GT(theirs.itemsCompared + (GetParam().name == std::string("Empty") ? 1 : 0), 0);
#endif
  ExpectOpensInOtherReaders(copy);
  if (HasTool(QM_READPST)) {
    const auto before = ReadpstCounts(source, dir.File("readpst-source"));
    if (!before.count("") || before.size() > 1) {
      EXPECT_EQ(ReadpstCounts(copy, dir.File("readpst-copy")), before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, WholeCopyTest, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// Messages left out: gone from the file and from the tables that listed
// them, with the counts of their folders following.
class LeaveOutTest : public ::testing::TestWithParam<FileFormat> {};

TEST_P(LeaveOutTest, TablesAndCountsFollow) {
  const FileFormat format = GetParam();
  TempDir dir;
  const std::string source = dir.File("source.pst");
  MakeMailbox(source, format);
  PstReader before(source);
  const uint32_t inbox = ChildFolder(before, nids::kTopOfPersonalFolders, "Inbox", format);
  const uint32_t projects = ChildFolder(before, inbox, "Projects", format);
  ASSERT_NE(inbox, 0u);
  ASSERT_NE(projects, 0u);
  const auto inboxRows = ContentsRows(before, inbox);
  const auto projectRows = ContentsRows(before, projects);
  ASSERT_EQ(inboxRows.size(), 6u);
  ASSERT_EQ(FolderFigure(before, inbox, 0x3603), 3);

  // Inbox 1 is unread, Inbox 2 read; Projects' second message unread; the
  // last NID is no message of the file.
  CopyPlan plan;
  plan.leaveOut = {inboxRows[1], inboxRows[2], projectRows[1], 0x7FFFFFE4};
  const std::string copy = dir.File("copy.pst");
  const CopyResult r = CopyPst(source, copy, plan);
  EXPECT_EQ(r.messagesLeftOut, 3u);
  EXPECT_EQ(r.messagesCopied, 9u - 3u);
  EXPECT_EQ(r.tableRowsDropped, 0u);
  ASSERT_NO_THROW(ndb::VerifyFile(copy));

  PstReader after(copy);
  for (uint32_t nid : {inboxRows[1], inboxRows[2], projectRows[1]}) EXPECT_FALSE(after.ndb().FindNode(nid));
  EXPECT_EQ(ContentsRows(after, inbox), (std::vector<uint32_t>{inboxRows[0], inboxRows[3], inboxRows[4], inboxRows[5]}));
  EXPECT_EQ(ContentsRows(after, projects), std::vector<uint32_t>{projectRows[0]});
  struct Figure {
    uint32_t folder, parent;
    int32_t count, unread;
  };
  for (const Figure& f : {Figure{inbox, nids::kTopOfPersonalFolders, 4, 2}, Figure{projects, inbox, 1, 0}}) {
    EXPECT_EQ(FolderFigure(after, f.folder, 0x3602), f.count);
    EXPECT_EQ(FolderFigure(after, f.folder, 0x3603), f.unread);
    EXPECT_EQ(HierarchyFigure(after, f.parent, f.folder, 0x36020003), f.count);
    EXPECT_EQ(HierarchyFigure(after, f.parent, f.folder, 0x36030003), f.unread);
  }

  // What was not left out reads as before: the store compared folder by
  // folder, with the left-out items taken from the source's reading.
  store::FastSessionFactory fast;
  testing::StoreRead expected = ReadAll(fast, source);
  const std::string inboxPath = "\\\\Copy Source\\Top of Personal Folders\\Inbox";
  auto erase = [&](const std::string& path, std::vector<size_t> items) {
    auto* folder = const_cast<testing::FolderRead*>(expected.Find(path));
    ASSERT_NE(folder, nullptr) << path;
    std::sort(items.rbegin(), items.rend());
    for (size_t i : items) folder->items.erase(folder->items.begin() + long(i));
    folder->itemCount.value -= int32_t(items.size());
  };
  erase(inboxPath, {1, 2});
  erase(inboxPath + "\\Projects", {1});
  const auto diff = testing::CompareStores(expected, ReadAll(fast, copy));
  EXPECT_TRUE(diff.differences.empty()) << diff.Text();
  ExpectOpensInOtherReaders(copy);
  if (HasTool(QM_READPST)) {
    auto counts = ReadpstCounts(source, dir.File("readpst-source"));
    counts["Inbox"] -= 2;
    counts["Inbox/Projects"] -= 1;
    EXPECT_EQ(ReadpstCounts(copy, dir.File("readpst-copy")), counts);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, LeaveOutTest,
                         ::testing::Values(FileFormat::kUnicode, FileFormat::kAnsi, FileFormat::kUnicode4k),
                         [](const auto& info) {
                           return info.param == FileFormat::kAnsi ? "Ansi" : info.param == FileFormat::kUnicode ? "Unicode" : "Ost4k";
                         });

// A message that a search folder lists: left out, its row goes from the
// search folder's table as from its own folder's, and both folders' counts
// follow.
TEST(LeaveOutTest, SearchFolderTablesFollow) {
  TempDir dir;
  const std::string source = PrivateSample(dir, "dist-list.pst");
  PstReader before(source);
  uint32_t searchTable = 0;
  before.ndb().ForEachNode([&](const ndb::NbtEntry& e) {
    if (nids::TypeOf(e.nid) != nids::kTypeSearchContentsTable || searchTable) return;
    try {
      auto t = before.OpenTable(e.nid);
      if (t && t->rowCount() > 0) searchTable = e.nid;
    } catch (const FormatError&) {
      // Outlook keeps nodes of this type that are no table contexts.
    }
  });
  if (!searchTable) GTEST_SKIP() << "no search folder lists a message";
  const uint32_t searchFolder = nids::WithType(searchTable, nids::kTypeSearchFolder);
  const uint32_t message = before.OpenTable(searchTable)->RowId(0);
  const auto node = before.ndb().FindNode(message);
  ASSERT_TRUE(node);
  const uint32_t home = node->nidParent;
  const size_t homeRows = ContentsRows(before, home).size();
  const int32_t searchCount = FolderFigure(before, searchFolder, 0x3602);
  const int32_t homeCount = FolderFigure(before, home, 0x3602);

  CopyPlan plan;
  plan.leaveOut = {message};
  const std::string copy = dir.File("copy.pst");
  const CopyResult r = CopyPst(source, copy, plan);
  EXPECT_EQ(r.messagesLeftOut, 1u);
  EXPECT_EQ(r.tableRowsDropped, 0u);
  ASSERT_NO_THROW(ndb::VerifyFile(copy));
  PstReader after(copy);
  EXPECT_EQ(after.OpenTable(searchTable)->rowCount(), 0u);
  EXPECT_EQ(ContentsRows(after, home).size(), homeRows - 1);
  if (searchCount > 0) {
    EXPECT_EQ(FolderFigure(after, searchFolder, 0x3602), searchCount - 1);
  }
  EXPECT_EQ(FolderFigure(after, home, 0x3602), homeCount - 1);
  ExpectOpensInOtherReaders(copy);
}

}  // namespace
}  // namespace quillmere::pst
