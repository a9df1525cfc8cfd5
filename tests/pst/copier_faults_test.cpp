// The copier on damaged sources, and when it is stopped or cannot write:
// what can be read is copied and the rest is counted; a stop or a failure
// leaves nothing at the destination.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>

#include "pst/messaging/pst_copier.h"
#include "pst/ndb/ndb_reader.h"
#include "pst/ndb/ndb_verifier.h"
#include "tests/pst/copier_test_support.h"

namespace quillmere::pst {
namespace {

using namespace copier_test;
namespace fs = test_support::fs;

void Overwrite(const std::string& path, uint64_t at, size_t size, uint8_t byte = 0) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::string bytes(size, char(byte));
  f.seekp(std::streamoff(at));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// The source's messages, by NID type in its node B-tree.
uint64_t MessagesIn(const std::string& path) {
  uint64_t n = 0;
  ndb::NodeDatabase db(path);
  db.ForEachNode([&](const ndb::NbtEntry& e) { n += nids::TypeOf(e.nid) == nids::kTypeNormalMessage; });
  return n;
}

// The place of a block in the file, and its size there.
std::pair<uint64_t, uint64_t> BlockPlace(const std::string& path, uint64_t bid) {
  ndb::NodeDatabase db(path);
  const auto b = db.FindBlock(bid);
  if (!b) throw std::runtime_error("no block " + ndb::Hex(bid));
  return {b->ref.ib, ndb::BlockFootprint(db.layout(), b->cb)};
}

// An Inbox message's node: its data block or its subnode block.
ndb::NbtEntry InboxMessage(const std::string& path, int index) {
  PstReader r(path);
  const uint32_t inbox = ChildFolder(r, nids::kTopOfPersonalFolders, "Inbox", r.format());
  return *r.ndb().FindNode(ContentsRows(r, inbox).at(size_t(index)));
}

struct Damage {
  const char* name;
  int bulk;  // messages in a folder of their own, for B-trees of several levels
  size_t bigAttachment;
  std::function<void(const std::string&)> apply;
  uint64_t messagesUnreadable;  // at least
  uint64_t btreePages;
};

// A leaf page of a B-tree: the last one of the nodes (messages, not the
// store), the first one of the blocks (written before the store's).
uint64_t LeafPage(const std::string& path, bool nodes) {
  ndb::NdbReader r(path);
  std::vector<ndb::NdbReader::PageVisit> pages;
  if (nodes)
    r.ReadNodes(&pages);
  else
    r.ReadBlocks(&pages);
  uint64_t ib = 0;
  for (const auto& p : pages) {
    if (p.level != 0) continue;
    ib = p.ref.ib;
    if (!nodes) break;
  }
  return ib;
}

const Damage kDamages[] = {
    {"MessageDataBlockZeroed", 0, 0,
     [](const std::string& path) {
       const auto [ib, size] = BlockPlace(path, InboxMessage(path, 0).bidData);
       Overwrite(path, ib, size);
     },
     1, 0},
    {"MessageBodyBlockFlipped", 0, 0,
     [](const std::string& path) {
       // The 70 KB body lies in blocks of its own, under an XBLOCK.
       ndb::NodeDatabase db(path);
       const auto sub = db.ReadSubnodes(InboxMessage(path, 2).bidSub);
       for (const auto& s : sub) {
         const auto blocks = db.DataBlockIds(s.bidData);
         if (blocks.size() > 2) {
           const auto [ib, size] = BlockPlace(path, blocks[1]);
           Overwrite(path, ib + 100, 1, 0x5A);
           return;
         }
       }
       throw std::runtime_error("no body over several blocks");
     },
     1, 0},
    {"AttachmentSubnodeBlockZeroed", 0, 0,
     [](const std::string& path) {
       const auto [ib, size] = BlockPlace(path, InboxMessage(path, 3).bidSub);
       Overwrite(path, ib, size);
     },
     1, 0},
    {"LastBlockOfALargeAttachmentFlipped", 0, 1200000,
     [](const std::string& path) {
       // Found only once most of the attachment is written, several
       // allocation map ranges on: all of it must be given back.
       ndb::NodeDatabase db(path);
       uint64_t last = 0;
       size_t most = 0;
       std::function<void(uint64_t, int)> walk = [&](uint64_t bidSub, int depth) {
         for (const auto& s : db.ReadSubnodes(bidSub)) {
           const auto blocks = db.DataBlockIds(s.bidData);
           if (blocks.size() > most) {
             most = blocks.size();
             last = blocks.back();
           }
           if (s.bidSub && depth < 4) walk(s.bidSub, depth + 1);
         }
       };
       walk(InboxMessage(path, 6).bidSub, 0);
       const auto [ib, size] = BlockPlace(path, last);
       Overwrite(path, ib + 10, 1, 0x5A);
     },
     1, 0},
    {"NodeBTreeLeafZeroed", 400, 0,
     [](const std::string& path) { Overwrite(path, LeafPage(path, true), 512); }, 1, 1},
    {"BlockBTreeLeafZeroed", 400, 0,
     [](const std::string& path) { Overwrite(path, LeafPage(path, false), 512); }, 1, 0},
};

class DamagedCopyTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedCopyTest, CopiesWhatCanBeReadAndCountsTheRest) {
  TempDir dir;
  const std::string source = dir.File("source.pst");
  MakeMailbox(source, FileFormat::kUnicode, GetParam().bulk, GetParam().bigAttachment);
  const uint64_t messages = MessagesIn(source);
  GetParam().apply(source);
  const std::string copy = dir.File("copy.pst");
  CopyResult r;
  ASSERT_NO_THROW(r = CopyPst(source, copy, {}));
  EXPECT_EQ(r.btreePagesUnreadable, GetParam().btreePages);
  // Every message is copied or counted, also those a lost B-tree page held
  // (their folders still list them).
  EXPECT_GE(r.messagesUnreadable, GetParam().messagesUnreadable);
  EXPECT_EQ(r.messagesCopied + r.messagesUnreadable, messages);
  EXPECT_EQ(r.tableRowsDropped, r.messagesUnreadable);
  EXPECT_FALSE(r.problems.empty());
  ASSERT_NO_THROW(ndb::VerifyFile(copy));
  ExpectOpensInOtherReaders(copy);
  // Every row left in the copy's Inbox names a message the copy holds, and
  // the folder's count says how many.
  PstReader after(copy);
  const uint32_t inbox = ChildFolder(after, nids::kTopOfPersonalFolders, "Inbox", after.format());
  const auto rows = ContentsRows(after, inbox);
  for (uint32_t id : rows) EXPECT_TRUE(after.ndb().FindNode(id)) << ndb::Hex(id);
  EXPECT_EQ(FolderFigure(after, inbox, 0x3602), int32_t(rows.size()));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCopyTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A real file cut short: Outlook keeps the node B-tree's root near the end,
// so nothing can be found; the copy says why and makes nothing.
TEST(DamagedCopyTest, RealFileCutShortIsRefused) {
  TempDir dir;
  const std::string source = dir.File("enron.pst");
  fs::copy_file(testing::SamplePath("enron.pst"), source);
  fs::resize_file(source, fs::file_size(source) * 9 / 10);
  const std::string copy = dir.File("copy.pst");
  try {
    CopyPst(source, copy, {});
    ADD_FAILURE() << "the copy did not fail";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("runs past the end of the file"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(copy));
}

// Stops at the nth time the copy asks.
class StopAt : public CopyProgress {
 public:
  explicit StopAt(int n) : n_(n) {}
  bool StopRequested() override { return ++asked_ >= n_; }
  int asked() const { return asked_; }

 private:
  int n_;
  int asked_ = 0;
};

TEST(CopyStopTest, AnywhereLeavesNothingBehind) {
  TempDir dir;
  const std::string source = dir.File("source.pst");
  MakeMailbox(source, FileFormat::kUnicode, 50);
  StopAt never(1 << 30);
  ASSERT_FALSE(CopyPst(source, dir.File("whole.pst"), {}, &never).stopped);
  for (int n : {1, 2, never.asked() / 2, never.asked() - 1}) {
    const std::string copy = dir.File("copy" + std::to_string(n) + ".pst");
    StopAt stop(n);
    const CopyResult r = CopyPst(source, copy, {}, &stop);
    EXPECT_TRUE(r.stopped) << n;
    EXPECT_FALSE(fs::exists(copy)) << n;
  }
}

// Writes fail once the file passes a size, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

TEST(CopyFailureTest, WriteErrorsNameTheReasonAndLeaveNothing) {
  TempDir dir;
  const std::string source = dir.File("source.pst");
  MakeMailbox(source, FileFormat::kUnicode);
  const std::string copy = dir.File("copy.pst");
  try {
    FileSizeLimit limit(64 * 1024);
    CopyPst(source, copy, {});
    ADD_FAILURE() << "the copy did not fail";
  } catch (const CopyError& e) {
    EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(copy));
}

TEST(CopyFailureTest, RefusesWhatItMustNotTouch) {
  TempDir dir;
  const std::string source = dir.File("source.pst");
  MakeMailbox(source, FileFormat::kUnicode);
  const std::string notPst = dir.File("notes.txt");
  std::ofstream(notPst) << std::string(2048, 'n');
  const std::string existing = dir.File("existing.pst");
  std::ofstream(existing) << "keep me";

  // An existing file is never overwritten.
  EXPECT_THROW(CopyPst(source, existing, {}), CopyError);
  EXPECT_EQ(test_support::ReadText(existing), "keep me");
  // A folder that is not there.
  EXPECT_THROW(CopyPst(source, dir.File("missing/copy.pst"), {}), CopyError);
  // A source that is not a PST file: nothing is made.
  EXPECT_THROW(CopyPst(notPst, dir.File("from-text.pst"), {}), FormatError);
  EXPECT_FALSE(fs::exists(dir.File("from-text.pst")));
  EXPECT_THROW(CopyPst(dir.File("absent.pst"), dir.File("from-absent.pst"), {}), FormatError);
  EXPECT_FALSE(fs::exists(dir.File("from-absent.pst")));
}

}  // namespace
}  // namespace quillmere::pst
