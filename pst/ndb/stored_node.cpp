/*
 * Reads a node's data blocks and subnode trees into one flat StoredNode. ReadStoredNode empties
 * the output, adds trees[0] for the node itself and starts StoredNodeReader::Read. Read appends
 * each tree's blocks to the shared block list and byte buffer, and adds a tree's children as one
 * run before descending into any of them. It stops with false once the byte limit would be passed,
 * and the output is then left partly filled.
 */
#include "pst/ndb/stored_node.h"

#include <string>

#include "pst/ndb/data_tree_copy.h"
#include "pst/ndb/read_buffer.h"

namespace quillmere::pst::ndb {
namespace {

class StoredNodeReader {
 public:
  StoredNodeReader(NodeDatabase& source, size_t byteLimit, StoredNode& out)
      : source_(source), byteLimit_(byteLimit), out_(out) {}

  // Follows the trees in the order a block-by-block copy reads them: the
  // tree's data, then each subnode's, depth first. False once the node has
  // grown past the limit.
  bool Read(size_t tree, uint64_t bidData, uint64_t bidSub, int depth) {
    if (bidData != 0) {
      out_.trees[tree].hasData = true;
      out_.trees[tree].firstBlock = uint32_t(out_.blocks.size());
      for (uint64_t bid : source_.DataBlockIds(bidData)) {
        thread_local ReadBuffer block;
        const std::optional<uint32_t> crc = source_.ReadCheckedBlockInto(bid, block);
        // The check comes before the append, so bytes never grows past byteLimit_. With a limit of
        // 100 and 80 bytes held, a 30-byte block ends the read.
        if (out_.bytes.size() + block.size() > byteLimit_) return false;
        out_.blocks.push_back({out_.bytes.size(), uint32_t(block.size()), crc});
        out_.bytes.insert(out_.bytes.end(), block.data(), block.data() + block.size());
      }
      out_.trees[tree].blockCount = uint32_t(out_.blocks.size()) - out_.trees[tree].firstBlock;
    }
    if (bidSub == 0) return true;
    if (depth > kMaxSubnodeDepth) throw FormatError("subnodes nested deeper than " + std::to_string(kMaxSubnodeDepth));
    out_.trees[tree].hasSubnodes = true;
    const std::vector<SlEntry> subnodes = source_.ReadSubnodes(bidSub);
    // A damaged tree may list a subnode twice; the first one counts.
    std::vector<const SlEntry*> distinct;
    // Only neighbouring entries are compared, so a repeat is dropped only when it sits right after
    // its first.
    for (const SlEntry& e : subnodes)
      if (distinct.empty() || distinct.back()->nid != e.nid) distinct.push_back(&e);
    const size_t first = out_.trees.size();
    out_.trees[tree].firstChild = uint32_t(first);
    out_.trees[tree].childCount = uint32_t(distinct.size());
    for (const SlEntry* e : distinct) {
      // Children are added and then reached by index, and out_.trees[tree] is looked up again each
      // time, because emplace_back may move the vector's storage.
      out_.trees.emplace_back();
      out_.trees.back().nid = e->nid;
    }
    for (size_t i = 0; i < distinct.size(); ++i)
      if (!Read(first + i, distinct[i]->bidData, distinct[i]->bidSub, depth + 1)) return false;
    return true;
  }

 private:
  NodeDatabase& source_;
  const size_t byteLimit_;
  StoredNode& out_;
};

}  // namespace

bool ReadStoredNode(NodeDatabase& source, uint64_t bidData, uint64_t bidSub, size_t byteLimit, StoredNode& out) {
  out.Clear();
  out.trees.emplace_back();
  return StoredNodeReader(source, byteLimit, out).Read(0, bidData, bidSub, 0);
}

}  // namespace quillmere::pst::ndb
