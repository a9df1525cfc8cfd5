// The node database verifier: it accepts what Outlook wrote, and it names
// the fault when one byte of a file we wrote is wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "pst/messaging/pst_writer.h"
#include "pst/ndb/crc.h"
#include "pst/ndb/ndb_reader.h"
#include "pst/ndb/ndb_verifier.h"
#include "tests/pst/pst_test_support.h"

namespace quillmere::pst::ndb {
namespace {

using test_support::TempDir;

class OutlookSampleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(OutlookSampleTest, PassesEveryCrcTrailerAndTreeCheck) {
  const std::string path = std::string(QM_SAMPLES_DIR) + "/" + GetParam();
  if (!test_support::fs::exists(path)) GTEST_SKIP() << path << " is not there";
  // Outlook leaves space allocated that nothing refers to, so only the
  // converse is checked: everything in use is marked allocated.
  const VerifyReport r = VerifyFile(path, {false});
  EXPECT_GT(r.nodes, 40u);
  EXPECT_GT(r.blocks, 20u);
  EXPECT_GE(r.amapPages, 1u);
}

INSTANTIATE_TEST_SUITE_P(Samples, OutlookSampleTest,
                         ::testing::Values("Empty.pst", "dist-list.pst", "outlook.pst", "passworded.pst", "enron.pst"));

TEST(HeaderTest, EncodesAndDecodesEveryFormat) {
  for (FileFormat f : {FileFormat::kUnicode, FileFormat::kAnsi, FileFormat::kUnicode4k}) {
    Header h;
    h.format = f;
    h.wVer = f == FileFormat::kUnicode ? kVersionUnicode : f == FileFormat::kAnsi ? kVersionAnsi : kVersionUnicode4k;
    if (f == FileFormat::kUnicode4k) h.wMagicClient = kMagicClientOst;
    h.bidNextB = 0x1234;
    h.bidNextP = 0x55;
    h.rgnid[4] = 0x10007;
    h.root = {0x42400, 0x4400, 0x3AD40, 0, {0x17D, 0x9200}, {0x17B, 0x8400}, kAMapValid2};
    h.rgbFM.fill(0xFF);
    const Bytes bytes = EncodeHeader(h);
    ASSERT_EQ(bytes.size(), Layout::For(f).headerSize);
    const Header back = DecodeHeader(bytes.data(), bytes.size());
    EXPECT_EQ(back.format, f);
    EXPECT_EQ(back.wMagicClient, h.wMagicClient);
    EXPECT_EQ(back.bidNextB, 0x1234u);
    EXPECT_EQ(back.bidNextP, 0x55u);
    EXPECT_EQ(back.rgnid[4], 0x10007u);
    EXPECT_EQ(back.root.ibFileEof, 0x42400u);
    EXPECT_EQ(back.root.nbt, (BlockRef{0x17D, 0x9200}));
    EXPECT_EQ(back.root.bbt, (BlockRef{0x17B, 0x8400}));
  }
}

TEST(CrcTest, MatchesTheHeaderCrcOutlookWrote) {
  const std::string path = std::string(QM_SAMPLES_DIR) + "/Empty.pst";
  if (!test_support::fs::exists(path)) GTEST_SKIP();
  NdbReader reader(path);
  const Bytes head = reader.ReadRaw(0, kHeaderSizeUnicode);
  EXPECT_EQ(ComputeCrc(0, head.data() + 8, 471), Get32(head.data() + 4));
  EXPECT_EQ(ComputeCrc(0, head.data() + 8, 516), Get32(head.data() + 524));
}

// A small file with one message whose body needs an XBLOCK.
class DamagedFileTest : public ::testing::Test {
 public:
  void SetUp() override { Make(1); }
  void Make(int messages) {
    path_ = dir_.File("small.pst");
    PstWriter w(path_, {});
    const FolderId f = w.AddFolder(w.TopOfPersonalFolders(), "Inbox");
    for (int i = 0; i < messages; ++i) {
      Message m;
      m.subject = "Long";
      m.body = std::string(30000, 'x');
      w.AddMessage(f, m);
    }
    w.Finish();
    ASSERT_NO_THROW(VerifyFile(path_));
    NdbReader r(path_);
    root_ = r.header().root;
    blocks_ = r.ReadBlocks();
  }

  Bytes Read(uint64_t at, size_t n) { return NdbReader(path_).ReadRaw(at, n); }
  void Write(uint64_t at, const Bytes& bytes) {
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void FlipByte(uint64_t at) {
    Bytes b = Read(at, 1);
    b[0] ^= 0x5A;
    Write(at, b);
  }
  const BbtEntry& FirstBlock(bool internal) {
    for (const auto& b : blocks_)
      if (bool(b.ref.bid & kBidInternal) == internal && b.cb > 0) return b;
    throw std::runtime_error("no such block");
  }
  // Changes one AMap bit and seals the page again, so that only the
  // allocation check can notice.
  void SetAMapUnit(uint64_t unit, bool allocated) {
    Bytes page = Read(kFirstAMapOffset, kPageSize);
    const uint8_t mask = uint8_t(0x80 >> (unit % 8));
    page[unit / 8] = allocated ? (page[unit / 8] | mask) : (page[unit / 8] & ~mask);
    SealPage(Layout::For(FileFormat::kUnicode), page.data(), kPageAMap, kFirstAMapOffset, kFirstAMapOffset);
    Write(kFirstAMapOffset, page);
  }

  // Changes the bytes of the leaf entry with that key in a B-tree and
  // seals its page again, so that only checks past the page's own can
  // notice.
  void EditLeafEntry(uint8_t ptype, uint64_t key, const std::function<void(uint8_t*)>& edit) {
    NdbReader r(path_);
    std::vector<NdbReader::PageVisit> pages;
    if (ptype == kPageNBT)
      r.ReadNodes(&pages);
    else
      r.ReadBlocks(&pages);
    const Layout l = Layout::For(FileFormat::kUnicode);
    for (const auto& p : pages) {
      if (p.level != 0) continue;
      Bytes page = Read(p.ref.ib, kPageSize);
      const BtPageInfo info = DecodeBtPageInfo(l, page.data());
      for (size_t i = 0; i < info.cEnt; ++i) {
        uint8_t* e = page.data() + i * info.cbEnt;
        if (Get64(e) != key) continue;
        edit(e);
        SealPage(l, page.data(), ptype, p.ref.bid, p.ref.ib);
        Write(p.ref.ib, page);
        return;
      }
    }
    throw std::runtime_error("no such entry");
  }
  uint32_t MessageNid() {
    for (const auto& n : NdbReader(path_).ReadNodes())
      if ((n.nid & 0x1F) == 0x04) return n.nid;
    throw std::runtime_error("no message");
  }

  const Root& root() const { return root_; }
  const std::string& path() const { return path_; }

 protected:
  TempDir dir_;
  std::string path_;
  Root root_;
  std::vector<BbtEntry> blocks_;
};

struct Damage {
  const char* name;
  std::function<void(DamagedFileTest&)> apply;
  const char* expected;  // part of the verifier's message
};

class DamageTest : public DamagedFileTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamageTest, IsFoundAndNamed) {
  GetParam().apply(*this);
  try {
    VerifyFile(path_);
    FAIL() << "the verifier accepted the damaged file";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

const Damage kDamages[] = {
    {"HeaderField", [](DamagedFileTest& t) { t.FlipByte(40); }, "dwCRCPartial"},
    {"HeaderTail", [](DamagedFileTest& t) { t.FlipByte(518); }, "dwCRCFull"},
    {"NodeBTreePage", [](DamagedFileTest& t) { t.FlipByte(t.root().nbt.ib + 3); }, "trailer CRC mismatch"},
    {"BlockBTreeLevel",
     [](DamagedFileTest& t) {
       // cLevel of the BBT root, the page CRC made right again. Index and
       // block entries have the same size, so the index entries read as
       // blocks whose offsets are child page BIDs.
       Bytes page = t.Read(t.root().bbt.ib, kPageSize);
       page[488 + 3] ^= 1;
       SealPage(Layout::For(FileFormat::kUnicode), page.data(), kPageBBT, t.root().bbt.bid, t.root().bbt.ib);
       t.Write(t.root().bbt.ib, page);
     },
     "not 64-byte aligned"},
    {"NodeBTreeLevel",
     [](DamagedFileTest& t) {
       // cLevel of the NBT root: node entries are larger than index entries.
       Bytes page = t.Read(t.root().nbt.ib, kPageSize);
       page[488 + 3] ^= 1;
       SealPage(Layout::For(FileFormat::kUnicode), page.data(), kPageNBT, t.root().nbt.bid, t.root().nbt.ib);
       t.Write(t.root().nbt.ib, page);
     },
     "cbEnt"},
    {"DataBlockByte", [](DamagedFileTest& t) { t.FlipByte(t.FirstBlock(false).ref.ib + 5); }, "trailer CRC mismatch"},
    {"BlockTrailerBid",
     [](DamagedFileTest& t) {
       const BbtEntry& b = t.FirstBlock(false);
       t.FlipByte(b.ref.ib + BlockFootprint(Layout::For(FileFormat::kUnicode), b.cb) - 7);
     },
     "trailer bid"},
    {"XBlockTotal",
     [](DamagedFileTest& t) {
       // lcbTotal of the body's XBLOCK, the block CRC made right again.
       const BbtEntry& b = t.FirstBlock(true);
       Bytes data = t.Read(b.ref.ib, b.cb);
       if (data[0] != kBlockTypeXBlock) throw std::runtime_error("expected the XBLOCK first");
       Put32(data.data() + 4, Get32(data.data() + 4) + 1);
       t.Write(b.ref.ib, EncodeBlock(Layout::For(FileFormat::kUnicode), data.data(), data.size(), b.ref.bid, b.ref.ib));
     },
     "lcbTotal"},
    {"UsedSpaceMarkedFree",
     [](DamagedFileTest& t) { t.SetAMapUnit((t.FirstBlock(false).ref.ib - kFirstAMapOffset) / 64, false); },
     "marked free"},
    {"FreeSpaceMarkedAllocated", [](DamagedFileTest& t) { t.SetAMapUnit(496 * 8 - 1, true); }, "nothing uses them"},
    {"BlockReferenceCount",
     [](DamagedFileTest& t) {
       t.EditLeafEntry(kPageBBT, t.FirstBlock(false).ref.bid, [](uint8_t* e) { Put16(e + 18, uint16_t(Get16(e + 18) + 1)); });
     },
     "cRef 3 but 1 references"},
    {"BlockNothingRefers",
     [](DamagedFileTest& t) {
       // The message's subnodes (its recipient table) lose their node.
       t.EditLeafEntry(kPageNBT, t.MessageNid(), [](uint8_t* e) { Put64(e + 16, 0); });
     },
     "referenced by nothing"},
    {"FileCutShort",
     [](DamagedFileTest& t) { test_support::fs::resize_file(t.path(), t.root().ibFileEof - kPageSize); }, "ibFileEof"},
};

INSTANTIATE_TEST_SUITE_P(Damages, DamageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Data blocks are read on up to two threads, each a run of BIDs. A dozen
// messages whose bodies fill some fifty full data blocks give each thread a
// share; whichever thread finds its fault first, the fault named is the
// one of the lowest BID, as on one thread, and in both the mode for our
// files (blocks read beside the NBT walk) and the one for Outlook's (the
// referenced blocks read after it).
class ThreadedBlockCheckTest : public DamagedFileTest {
 public:
  void SetUp() override {
    Make(12);
    for (const auto& b : blocks_)
      if (!(b.ref.bid & kBidInternal) && b.cb > 4096) full_.push_back(b);
    ASSERT_GE(full_.size(), 40u);
    sound_ = dir_.File("sound.pst");
    test_support::fs::copy_file(path_, sound_);
  }
  void Restore() { test_support::fs::copy_file(sound_, path_, test_support::fs::copy_options::overwrite_existing); }
  // The full data block at `at` of the way through them in BID order.
  const BbtEntry& FullBlock(double at) { return full_[size_t(at * double(full_.size() - 1))]; }
  void Damage(const BbtEntry& b) { FlipByte(b.ref.ib + 100); }

  // The verifier's fault for each mode and thread count, all the same.
  std::string FaultEverywhere() {
    std::string first;
    for (bool exact : {true, false})
      for (int threads : {1, 2}) {
        std::string fault;
        try {
          VerifyFile(path_, {exact, threads});
          ADD_FAILURE() << "accepted on " << threads << " threads, exactAllocation " << exact;
        } catch (const FormatError& e) {
          fault = e.what();
        }
        if (first.empty()) first = fault;
        EXPECT_EQ(fault, first) << "on " << threads << " threads, exactAllocation " << exact;
      }
    return first;
  }

 protected:
  std::vector<BbtEntry> full_;  // in BID order
  std::string sound_;
};

TEST_F(ThreadedBlockCheckTest, ReportsTheSameOnOneThreadOrTwo) {
  for (bool exact : {true, false}) {
    const VerifyReport one = VerifyFile(path_, {exact, 1});
    const VerifyReport two = VerifyFile(path_, {exact, 2});
    EXPECT_EQ(one.nodes, two.nodes);
    EXPECT_EQ(one.blocks, two.blocks);
    EXPECT_EQ(one.btreePages, two.btreePages);
    EXPECT_EQ(one.amapPages, two.amapPages);
    EXPECT_EQ(one.deepestDataTree, two.deepestDataTree);
    EXPECT_EQ(one.blocks, blocks_.size());
  }
}

TEST_F(ThreadedBlockCheckTest, NamesTheDamagedBlockOfTheLowestBid) {
  // Early blocks are reached late by the first thread, late ones early by
  // the second, so naming the fault found first would name the later.
  const std::vector<std::vector<double>> cases = {{0.3}, {0.7}, {0.3, 0.7}, {0.45, 0.55}, {0.0, 1.0}};
  for (const auto& at : cases) {
    Restore();
    for (double a : at) Damage(FullBlock(a));
    const BbtEntry& lowest = FullBlock(at.front());
    EXPECT_EQ(FaultEverywhere(), "block " + Hex(lowest.ref.bid) + " at " + Hex(lowest.ref.ib) + ": trailer CRC mismatch")
        << "damaged at " << ::testing::PrintToString(at);
  }
}

TEST_F(ThreadedBlockCheckTest, TreeFaultComesBeforeABlockFault) {
  // The walk of the node trees ends in a fault while the blocks are read
  // beside it; its fault is the one raised, as when one ran after the other.
  Damage(FullBlock(0.1));
  const BbtEntry* xblock = nullptr;
  for (const auto& b : blocks_)
    if ((b.ref.bid & kBidInternal) && !xblock && Read(b.ref.ib, 1)[0] == kBlockTypeXBlock) xblock = &b;
  ASSERT_TRUE(xblock);
  const BbtEntry& x = *xblock;
  Bytes data = Read(x.ref.ib, x.cb);
  Put32(data.data() + 4, Get32(data.data() + 4) + 1);
  Write(x.ref.ib, EncodeBlock(Layout::For(FileFormat::kUnicode), data.data(), data.size(), x.ref.bid, x.ref.ib));
  EXPECT_NE(FaultEverywhere().find("lcbTotal"), std::string::npos);
}

// The node trees count a compressed block's data by the BBT's cbInflated;
// the block pass holds the block to it.
TEST(CompressedBlockTest, TrailerThatSaysStoredIsFound) {
  TempDir dir;
  const std::string path = dir.File("4k.pst");
  WriterOptions options;
  options.format = FileFormat::kUnicode4k;
  PstWriter w(path, options);
  Message m;
  m.subject = "Long";
  m.body = std::string(30000, 'x');
  w.AddMessage(w.AddFolder(w.TopOfPersonalFolders(), "Inbox"), m);
  w.Finish();
  ASSERT_NO_THROW(VerifyFile(path));

  const Layout l = Layout::For(FileFormat::kUnicode4k);
  std::optional<BbtEntry> compressed;
  for (const auto& b : NdbReader(path).ReadBlocks())
    if (!(b.ref.bid & kBidInternal) && b.cbInflated != b.cb) compressed = b;
  ASSERT_TRUE(compressed);
  // The trailer's cbInflated is not under the CRC.
  const uint64_t at = compressed->ref.ib + BlockFootprint(l, compressed->cb) - l.blockTrailerSize + 18;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(at));
  const char stored[2] = {char(compressed->cb & 0xFF), char(compressed->cb >> 8)};
  f.write(stored, 2);
  f.close();
  for (int threads : {1, 2}) {
    try {
      VerifyFile(path, {true, threads});
      ADD_FAILURE() << "accepted on " << threads << " threads";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("block " + Hex(compressed->ref.bid) + " at "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("cbInflated differs"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace quillmere::pst::ndb
