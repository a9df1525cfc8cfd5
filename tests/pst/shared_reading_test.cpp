// Reading a file the way a scan does: one property reader reused for item
// after item, look-ups that remember the last leaf page they found a key
// in, and several threads reading one file at once. Each must give what a
// fresh reader on one thread gives.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "pst/ltp/prop_value.h"
#include "pst/ltp/property_context_reader.h"
#include "pst/messaging/nids.h"
#include "pst/messaging/pst_reader.h"
#include "pst/messaging/pst_writer.h"
#include "pst/ndb/ndb_reader.h"
#include "tests/pst/pst_test_support.h"

namespace quillmere::pst {
namespace {

using test_support::TempDir;

// Messages of every size a property context comes in: values in the heap,
// a body in a subnode of one block and of several, attachments.
void WriteMailbox(const std::string& path, FileFormat format, const std::string& tag, int count, size_t htmlSize = 0) {
  WriterOptions options;
  options.format = format;
  PstWriter writer(path, options);
  const FolderId inbox = writer.AddFolder(writer.TopOfPersonalFolders(), "Inbox");
  for (int i = 0; i < count; ++i) {
    Message m;
    m.subject = tag + " message " + std::to_string(i);
    m.senderEmail = "sender" + std::to_string(i % 7) + "@example.com";
    m.submitTimeUtc = 1709543700 + i * 3600;
    const size_t sizes[] = {20, 3000, 9000, 40000};
    m.body = std::string(sizes[i % 4], char('a' + i % 26));
    // Text that does not deflate, so the blocks of 4 KB-page files grow too.
    uint32_t seed = uint32_t(i + 1);
    for (size_t k = 0; k < htmlSize; ++k) m.htmlBody += char('a' + (seed = seed * 1103515245u + 12345u) % 26);
    if (i % 5 == 0) m.attachments.push_back({"a" + std::to_string(i) + ".txt", std::string(100 + i, 'x')});
    m.recipients.push_back({"Dana Whitfield", "dana@example.com", 1});
    writer.AddMessage(inbox, m);
  }
  writer.Finish();
}

std::vector<ndb::NbtEntry> Nodes(PstReader& reader) {
  std::vector<ndb::NbtEntry> nodes;
  reader.ndb().ForEachNode([&](const ndb::NbtEntry& e) { nodes.push_back(e); });
  return nodes;
}

// Every property of a context with its value's bytes.
std::map<uint16_t, Bytes> Properties(ltp::PropertyContextReader& pc) {
  std::map<uint16_t, Bytes> out;
  for (const ltp::PcEntry& e : pc.entries()) out[e.id] = pc.ReadValue(e);
  return out;
}

class SharedReadingTest : public ::testing::TestWithParam<FileFormat> {};

// A reader reopened on one node after another, and after a node that is
// not a property context, reads each as a reader made for it alone does.
TEST_P(SharedReadingTest, AReopenedReaderReadsWhatAFreshOneReads) {
  TempDir dir;
  const std::string path = dir.File("box.pst");
  WriteMailbox(path, GetParam(), "box", 24);
  PstReader reader(path);
  const auto nodes = Nodes(reader);
  std::unique_ptr<ltp::PropertyContextReader> reused;
  int messages = 0;
  for (const ndb::NbtEntry& node : nodes) {
    if (nids::TypeOf(node.nid) == nids::kTypeContentsTable) {
      // A table is not a property context: the reader refuses it, then
      // holds nothing of the message before.
      if (!reused) continue;
      EXPECT_THROW(reused->Reopen(node.bidData, node.bidSub), FormatError);
      EXPECT_TRUE(reused->entries().empty());
      EXPECT_EQ(reused->Find(0x0037), nullptr);
      continue;
    }
    if (nids::TypeOf(node.nid) != nids::kTypeNormalMessage) continue;
    ++messages;
    auto fresh = reader.OpenProperties(node);
    if (!reused)
      reused = reader.OpenProperties(node);
    else
      reused->Reopen(node.bidData, node.bidSub);
    EXPECT_EQ(Properties(*reused), Properties(*fresh)) << "node " << node.nid;
    const auto attachments = [&](ltp::PropertyContextReader& pc) {
      auto table = reader.OpenSubnodeTable(pc, nids::kAttachmentTable);
      return table ? table->rowCount() : 0;
    };
    EXPECT_EQ(attachments(*reused), attachments(*fresh)) << "node " << node.nid;
  }
  EXPECT_EQ(messages, 24);
}

// Two files with the same nodes at other places: look-ups that alternate
// between them find each file's own entries, never the other file's
// remembered leaf.
TEST_P(SharedReadingTest, LookupsAlternatingBetweenTwoFilesFindEachFilesOwnNodes) {
  TempDir dir;
  WriteMailbox(dir.File("a.pst"), GetParam(), "first", 60);
  WriteMailbox(dir.File("b.pst"), GetParam(), "second", 60, 700);
  PstReader a(dir.File("a.pst"));
  PstReader b(dir.File("b.pst"));
  const auto nodesA = Nodes(a);
  const auto nodesB = Nodes(b);
  ASSERT_EQ(nodesA.size(), nodesB.size());
  // Each file's blocks as the strict reader lists them, walking the whole tree.
  const auto blocksOf = [](const std::string& path) {
    std::map<uint64_t, ndb::BbtEntry> blocks;
    for (const auto& e : ndb::NdbReader(path).ReadBlocks()) blocks[e.ref.bid & ~uint64_t{1}] = e;
    return blocks;
  };
  const auto blocksA = blocksOf(dir.File("a.pst"));
  const auto blocksB = blocksOf(dir.File("b.pst"));
  std::set<uint32_t> nidsA;
  for (const auto& node : nodesA) nidsA.insert(node.nid);
  bool anyBlockMoved = false;
  for (size_t i = 0; i < nodesA.size(); ++i) {
    for (auto [reader, expected, blocks] :
         {std::tuple{&a, &nodesA[i], &blocksA}, std::tuple{&b, &nodesB[i], &blocksB}}) {
      const auto found = reader->ndb().FindNode(expected->nid);
      ASSERT_TRUE(found) << expected->nid;
      EXPECT_EQ(found->bidData, expected->bidData) << expected->nid;
      EXPECT_EQ(found->bidSub, expected->bidSub) << expected->nid;
      if (expected->bidData == 0) continue;
      const auto block = reader->ndb().FindBlock(expected->bidData);
      ASSERT_TRUE(block) << expected->nid;
      const ndb::BbtEntry& listed = blocks->at(expected->bidData & ~uint64_t{1});
      EXPECT_EQ(block->ref.ib, listed.ref.ib) << expected->nid;
      EXPECT_EQ(block->cb, listed.cb) << expected->nid;
    }
    if (nodesA[i].bidData != 0)
      anyBlockMoved = anyBlockMoved || blocksA.at(nodesA[i].bidData & ~uint64_t{1}).ref.ib !=
                                           blocksB.at(nodesB[i].bidData & ~uint64_t{1}).ref.ib;
    // A key next to one found, in the remembered leaf, that no node has.
    if (!nidsA.count(nodesA[i].nid + 1)) {
      EXPECT_FALSE(a.ndb().FindNode(nodesA[i].nid + 1)) << nodesA[i].nid + 1;
    }
  }
  EXPECT_TRUE(anyBlockMoved);
}

// Threads reading the properties of every message of one file at once,
// each in its own order, read what one thread alone reads.
TEST_P(SharedReadingTest, ThreadsReadingOneFileAtOnceReadWhatOneThreadReads) {
  TempDir dir;
  const std::string path = dir.File("box.pst");
  WriteMailbox(path, GetParam(), "box", 80);
  PstReader reader(path);
  std::vector<ndb::NbtEntry> messages;
  for (const auto& node : Nodes(reader))
    if (nids::TypeOf(node.nid) == nids::kTypeNormalMessage) messages.push_back(node);
  std::vector<std::map<uint16_t, Bytes>> expected;
  for (const auto& node : messages) expected.push_back(Properties(*reader.OpenProperties(node)));

  constexpr int kThreads = 4;
  std::vector<std::vector<std::map<uint16_t, Bytes>>> seen(kThreads, std::vector<std::map<uint16_t, Bytes>>(messages.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::unique_ptr<ltp::PropertyContextReader> pc;
      for (size_t k = 0; k < messages.size(); ++k) {
        // Forwards, backwards and strided, so threads meet on pages.
        const size_t i = t % 2 == 0 ? (k * (t + 1)) % messages.size() : messages.size() - 1 - k;
        const auto node = reader.ndb().FindNode(messages[i].nid);
        if (!node) continue;
        if (!pc)
          pc = reader.OpenProperties(*node);
        else
          pc->Reopen(node->bidData, node->bidSub);
        seen[t][i] = Properties(*pc);
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < messages.size(); ++i)
      if (!seen[t][i].empty()) {
        EXPECT_EQ(seen[t][i], expected[i]) << "thread " << t << " message " << i;
      }
}

INSTANTIATE_TEST_SUITE_P(Formats, SharedReadingTest,
                         ::testing::Values(FileFormat::kUnicode, FileFormat::kAnsi, FileFormat::kUnicode4k),
                         [](const auto& info) {
                           return info.param == FileFormat::kUnicode ? "Unicode"
                                  : info.param == FileFormat::kAnsi  ? "Ansi"
                                                                     : "FourK";
                         });

}  // namespace
}  // namespace quillmere::pst
