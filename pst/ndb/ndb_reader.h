#pragma once
// The node database read whole and strictly, for the verifier: both
// B-trees page by page with every CRC, signature and count checked, and
// blocks checked against their CRC. File access, the header and the checks
// every reader makes are NodeDatabase's.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pst/ndb/format.h"
#include "pst/ndb/node_database.h"
#include "pst/ndb/read_buffer.h"
#include "pst/ndb/structures.h"

namespace quillmere::pst::ndb {

class NdbReader {
 public:
  explicit NdbReader(const std::string& path) : db_(path) {}

  const Header& header() const { return db_.header(); }
  const Layout& layout() const { return db_.layout(); }
  uint64_t fileSize() const { return db_.fileSize(); }

  // Every page of a B-tree, in the order visited; throws FormatError at the
  // first page whose trailer, CRC, signature or entries are wrong.
  struct PageVisit {
    BlockRef ref;
    uint8_t level;
  };
  std::vector<NbtEntry> ReadNodes(std::vector<PageVisit>* pages = nullptr);
  std::vector<BbtEntry> ReadBlocks(std::vector<PageVisit>* pages = nullptr);
  // The same walks, each entry handed on in key order instead of kept, for
  // files whose trees are too large to hold twice.
  void ForEachNode(const std::function<void(const NbtEntry&)>& visit, std::vector<PageVisit>* pages = nullptr);
  void ForEachBlock(const std::function<void(const BbtEntry&)>& visit, std::vector<PageVisit>* pages = nullptr);

  // The bytes of a block, checked against the BBT entry, inflated when
  // compressed (not decoded).
  Bytes ReadBlock(const BbtEntry& entry);
  // The same checks, inflation included, without keeping the bytes: the
  // size of the block's data. Both may be called from several threads at
  // once.
  size_t CheckBlock(const BbtEntry& entry);
  Bytes ReadRaw(uint64_t offset, size_t size) { return db_.ReadRaw(offset, size); }

 private:
  template <typename Visit>
  void Walk(const BlockRef& ref, uint8_t ptype, int expectLevel, uint64_t minKey, Visit& visit,
            std::vector<PageVisit>* pages, int depth);

  // Reads a block into `stored` and checks it; its trailer is handed back.
  BlockTrailer ReadChecked(const BbtEntry& entry, ReadBuffer& stored);

  NodeDatabase db_;
};

}  // namespace quillmere::pst::ndb
