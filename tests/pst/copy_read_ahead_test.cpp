// The copy that reads nodes on a second thread while it writes: the new
// file must be the very file a copy reading in turn makes, whatever the
// plan, the format, the size of the nodes, or the limits of what is held.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "pst/messaging/pst_copier.h"
#include "pst/messaging/pst_reader.h"
#include "pst/ndb/ndb_verifier.h"
#include "pst/ndb/node_read_ahead.h"
#include "tests/pst/copier_test_support.h"
#include "tests/store/sample_files.h"

namespace quillmere::pst {
namespace {

using namespace copier_test;
namespace fs = test_support::fs;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Summary(const CopyResult& r) {
  std::string t = "copied " + std::to_string(r.messagesCopied) + " left out " + std::to_string(r.messagesLeftOut) +
                  " changed " + std::to_string(r.messagesChanged) + " moved " + std::to_string(r.messagesMoved) +
                  " copies " + std::to_string(r.messageCopiesMade) + " unreadable " +
                  std::to_string(r.messagesUnreadable) + "/" + std::to_string(r.foldersUnreadable) + "/" +
                  std::to_string(r.otherNodesUnreadable) + " rows dropped " + std::to_string(r.tableRowsDropped) +
                  " pages " + std::to_string(r.btreePagesUnreadable) + "\n";
  for (const CopyProblem& p : r.problems) t += ndb::Hex(p.nid) + ": " + p.what + "\n";
  return t;
}

// A plan over the source's Inbox: the first message left out, the second
// given a property (it is copied on this thread, between nodes read
// ahead), the rest as they are.
CopyPlan InboxPlan(const std::string& path) {
  PstReader r(path);
  const uint32_t inbox = ChildFolder(r, nids::kTopOfPersonalFolders, "Inbox", r.format());
  const auto rows = ContentsRows(r, inbox);
  CopyPlan plan;
  plan.leaveOut = {rows.at(0)};
  plan.edits[rows.at(1)].set = {{0x10900003, ltp::PropValue::Int32(2)}};
  return plan;
}

struct Case {
  const char* name;
  std::function<std::string(const TempDir&)> make;
  bool withPlan;
};

std::function<std::string(const TempDir&)> Made(FileFormat format, int bulk, size_t bigAttachment) {
  return [=](const TempDir& dir) {
    const std::string path = dir.File("made.pst");
    MakeMailbox(path, format, bulk, bigAttachment);
    return path;
  };
}

std::function<std::string(const TempDir&)> Sample(const char* name) {
  return [name](const TempDir& dir) {
    const std::string path = dir.File(name);
    fs::copy_file(testing::SamplePath(name), path);
    return path;
  };
}

const Case kCases[] = {
    {"Unicode", Made(FileFormat::kUnicode, 300, 0), true},
    {"Ansi", Made(FileFormat::kAnsi, 300, 0), true},
    // An attachment larger than what is read ahead whole: streamed in turn,
    // between nodes read ahead; and more than the writer hands to the disk
    // at a time.
    {"UnicodeNodeTooLargeToHold", Made(FileFormat::kUnicode, 50, 20u << 20), true},
    {"AnsiNodeTooLargeToHold", Made(FileFormat::kAnsi, 50, 3u << 20), false},
    {"Outlook", Sample("outlook.pst"), false},
    {"Enron", Sample("enron.pst"), false},
    // Its blocks are encoded: the copy writes them decoded, with CRCs of its
    // own.
    {"Passworded", Sample("passworded.pst"), false},
};

class CopyReadAheadTest : public ::testing::TestWithParam<Case> {};

TEST_P(CopyReadAheadTest, WritesTheFileACopyReadingInTurnWrites) {
  TempDir dir;
  const std::string source = GetParam().make(dir);
  const CopyPlan plan = GetParam().withPlan ? InboxPlan(source) : CopyPlan{};
  CopyOptions inTurn;
  inTurn.readAhead = false;
  const CopyResult a = CopyPstWith(source, dir.File("in-turn.pst"), plan, nullptr, inTurn);
  const CopyResult b = CopyPstWith(source, dir.File("ahead.pst"), plan, nullptr, CopyOptions{});
  EXPECT_EQ(Summary(b), Summary(a));
  EXPECT_GT(b.messagesCopied, 0u);
  ASSERT_NO_THROW(ndb::VerifyFile(dir.File("ahead.pst")));
  EXPECT_TRUE(Contents(dir.File("ahead.pst")) == Contents(dir.File("in-turn.pst")))
      << "the two copies differ";
}

INSTANTIATE_TEST_SUITE_P(Sources, CopyReadAheadTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the reading thread hands back, node by node, against what one
// thread reads; with limits that make it wait for room after every node,
// and that leave every node with data to be streamed.
struct LimitsCase {
  const char* name;
  ndb::NodeReadAhead::Limits limits;
};

const LimitsCase kLimits[] = {
    {"Default", {}},
    {"RoomForOneNode", {2u << 20, 1, 1}},
    {"QueueOfTwo", {2u << 20, 4u << 20, 2}},
    {"EveryNodeTooLarge", {0, 4u << 20, 64}},
};

class NodeReadAheadTest : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(NodeReadAheadTest, HandsBackWhatOneThreadReadsInOrder) {
  TempDir dir;
  const std::string path = dir.File("made.pst");
  MakeMailbox(path, FileFormat::kUnicode, 200, 100000);
  // One message's subnode block zeroed: its read fails on either thread.
  uint64_t damagedSub = 0;
  {
    PstReader r(path);
    const uint32_t inbox = ChildFolder(r, nids::kTopOfPersonalFolders, "Inbox", r.format());
    damagedSub = r.ndb().FindNode(ContentsRows(r, inbox).at(3))->bidSub;
    const auto block = r.ndb().FindBlock(damagedSub);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(block->ref.ib));
    const std::string zeros(64, '\0');
    f.write(zeros.data(), std::streamsize(zeros.size()));
  }

  ndb::NodeDatabase db(path);
  std::vector<ndb::NbtEntry> nodes;
  db.ForEachNode([&](const ndb::NbtEntry& e) { nodes.push_back(e); });
  const size_t limit = GetParam().limits.nodeBytes;

  ndb::NodeReadAhead ahead(db, GetParam().limits);
  size_t pushed = 0, failures = 0;
  auto check = [&](size_t i) {
    ndb::NodeReadAhead::Read read = ahead.Pop();
    ndb::StoredNode direct;
    std::string directFailure;
    bool whole = false;
    try {
      whole = ndb::ReadStoredNode(db, nodes[i].bidData, nodes[i].bidSub, limit, direct);
    } catch (const FormatError& e) {
      directFailure = e.what();
    }
    SCOPED_TRACE(ndb::Hex(nodes[i].nid));
    if (read.failure) {
      ++failures;
      try {
        std::rethrow_exception(read.failure);
      } catch (const FormatError& e) {
        EXPECT_EQ(e.what(), directFailure);
      }
      return;
    }
    EXPECT_TRUE(directFailure.empty()) << directFailure;
    ASSERT_EQ(read.whole, whole);
    if (!whole) return;
    EXPECT_EQ(read.node.bytes, direct.bytes);
    ASSERT_EQ(read.node.trees.size(), direct.trees.size());
    for (size_t t = 0; t < direct.trees.size(); ++t) {
      EXPECT_EQ(read.node.trees[t].nid, direct.trees[t].nid);
      EXPECT_EQ(read.node.trees[t].blockCount, direct.trees[t].blockCount);
      EXPECT_EQ(read.node.trees[t].childCount, direct.trees[t].childCount);
    }
    ASSERT_EQ(read.node.blocks.size(), direct.blocks.size());
    ahead.Recycle(std::move(read));
  };
  size_t popped = 0;
  for (; pushed < nodes.size(); ++pushed) {
    ahead.Push(nodes[pushed].bidData, nodes[pushed].bidSub);
    if (ahead.Full()) check(popped++);
  }
  while (!ahead.Empty()) check(popped++);
  EXPECT_EQ(popped, nodes.size());
  // A node too large to hold is left before its damaged part is reached.
  EXPECT_EQ(failures, limit > 0 ? 1u : 0u);
}

TEST(NodeReadAheadTest, EndsWhileNodesAreStillQueued) {
  TempDir dir;
  const std::string path = dir.File("made.pst");
  MakeMailbox(path, FileFormat::kUnicode, 200);
  ndb::NodeDatabase db(path);
  ndb::NodeReadAhead ahead(db, {2u << 20, 1, 1000});
  db.ForEachNode([&](const ndb::NbtEntry& e) { ahead.Push(e.bidData, e.bidSub); });
  ahead.Pop();
  // Left with nodes read and not taken, and nodes not read: the
  // destructor must end the reading thread without waiting for room.
}

INSTANTIATE_TEST_SUITE_P(Limits, NodeReadAheadTest, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::pst
