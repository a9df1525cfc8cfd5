#include "actions/content_digest.h"

#include <openssl/evp.h>

#include <optional>
#include <string_view>
#include <vector>

#include "pst/ltp/heap_reader.h"
#include "pst/ltp/prop_value.h"
#include "pst/messaging/nids.h"
#include "pst/messaging/pst_writer.h"
#include "pst/ndb/crc.h"
#include "pst/ndb/data_tree_copy.h"
#include "pst/ndb/read_buffer.h"
#include "pst/rtf/compressed_rtf.h"

namespace quillmere::actions {
namespace {

using pst::Bytes;
using pst::FormatError;
using pst::ltp::PcEntry;
using pst::ltp::PropertyContextReader;

// Properties of a message that are its content.
constexpr uint16_t kMessageContent[] = {
    0x001A,  // PR_MESSAGE_CLASS
    0x0037,  // PR_SUBJECT
    0x1000,  // PR_BODY
    0x1013,  // PR_HTML
    0x1009,  // PR_RTF_COMPRESSED, by the RTF it holds (RtfBody)
    0x0C1A,  // PR_SENDER_NAME
    0x0C1E,  // PR_SENDER_ADDRTYPE
    0x0C1F,  // PR_SENDER_EMAIL_ADDRESS
    0x0042,  // PR_SENT_REPRESENTING_NAME
    0x0065,  // PR_SENT_REPRESENTING_EMAIL_ADDRESS
    0x0039,  // PR_CLIENT_SUBMIT_TIME
    0x0E02,  // PR_DISPLAY_BCC
    0x0E03,  // PR_DISPLAY_CC
    0x0E04,  // PR_DISPLAY_TO
    0x0060,  // PR_START_DATE (appointments, tasks)
    0x0061,  // PR_END_DATE
    0x3001,  // PR_DISPLAY_NAME (contacts)
    0x3003,  // PR_EMAIL_ADDRESS
    0x3A05,  // PR_GENERATION
    0x3A06,  // PR_GIVEN_NAME
    0x3A11,  // PR_SURNAME
    0x3A44,  // PR_MIDDLE_NAME
    0x3A45,  // PR_DISPLAY_NAME_PREFIX
};

// Named properties that are content, by property set and LID.
struct NamedContent {
  const char* guid;
  uint32_t lid;
};
constexpr NamedContent kNamedContent[] = {
    {"00062002-0000-0000-C000-000000000046", 0x820D},  // appointment start
    {"00062002-0000-0000-C000-000000000046", 0x820E},  // appointment end
    {"00062003-0000-0000-C000-000000000046", 0x8105},  // task due date
    {"00062003-0000-0000-C000-000000000046", 0x8104},  // task start date
    {"00062004-0000-0000-C000-000000000046", 0x8080},  // contact e-mail 1: display name
    {"00062004-0000-0000-C000-000000000046", 0x8083},  // e-mail 1 address
    {"00062004-0000-0000-C000-000000000046", 0x8090},
    {"00062004-0000-0000-C000-000000000046", 0x8093},
    {"00062004-0000-0000-C000-000000000046", 0x80A0},
    {"00062004-0000-0000-C000-000000000046", 0x80A3},
};

// Recipient table columns that are content (the string columns take the
// file's string type).
constexpr uint16_t kRecipientType = 0x0C15;
constexpr uint16_t kRecipientStrings[] = {0x3001, 0x3002, 0x3003, 0x39FE};

// Attachment properties that are content.
constexpr uint16_t kAttachmentContent[] = {
    0x3705,  // PR_ATTACH_METHOD
    0x3704,  // PR_ATTACH_FILENAME
    0x3707,  // PR_ATTACH_LONG_FILENAME
    0x3001,  // PR_DISPLAY_NAME
    0x0E20,  // PR_ATTACH_SIZE
    0x370E,  // PR_ATTACH_MIME_TAG
    0x3712,  // PR_ATTACH_CONTENT_ID
};
constexpr uint16_t kAttachDataBin = 0x3701;
constexpr uint16_t kPtypObject = 0x000D;

constexpr uint8_t kTableClientSig = 0x7C;
constexpr uint16_t kRtfCompressed = 0x1009;
// Embedded messages inside embedded messages: deeper than this is damage.
constexpr int kMaxEmbeddingDepth = 16;

// Name-to-id map streams.
constexpr uint16_t kNameidStreamGuid = 0x0002;
constexpr uint16_t kNameidStreamEntry = 0x0003;

class Hash {
 public:
  Hash() : m_context(EVP_MD_CTX_new()) {
    if (!m_context) throw std::bad_alloc();
  }
  ~Hash() { EVP_MD_CTX_free(m_context); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  void Begin() { EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr); }
  void Update(const void* data, size_t size) { EVP_DigestUpdate(m_context, data, size); }
  void Number(uint64_t v) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    Update(bytes, sizeof bytes);
  }
  ContentDigest Finish() {
    ContentDigest d{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context, d.data(), &size);
    return d;
  }

 private:
  EVP_MD_CTX* m_context;
};

}  // namespace

class ContentDigester::Impl {
 public:
  explicit Impl(pst::PstReader& reader) : m_reader(reader) { ReadNamedIds(); }

  ContentDigest Of(uint32_t nid) {
    const auto node = m_reader.ndb().FindNode(nid);
    if (!node) throw FormatError("NBT: node " + std::to_string(nid) + " is missing");
    CheckBlocks(node->bidData, node->bidSub, 0);
    auto pc = m_reader.OpenProperties(*node);
    m_hash.Begin();
    Message(*pc, 0);
    return m_hash.Finish();
  }

 private:
  // Every block of the message, of its subnodes and theirs (recipients,
  // attachments, embedded messages), held to its CRC. The hash reads only
  // what is content, and reads it unchecked; a message with a damaged
  // block, which the copier cannot copy, must still never pass for equal:
  // were the item a duplicate repeats damaged, the duplicate would be left
  // out and the damaged one not copied, and the mail would be in neither.
  void CheckBlocks(uint64_t bidData, uint64_t bidSub, int depth) {
    if (depth > pst::ndb::kMaxSubnodeDepth) throw FormatError("subnodes nested too deep");
    auto& ndb = m_reader.ndb();
    if (bidData != 0) {
      if (bidData & pst::ndb::kBidInternal) CheckBlock(bidData);
      ndb.DataBlockIdsInto(bidData, m_blockIds);
      for (uint64_t bid : m_blockIds) CheckBlock(bid);
    }
    if (bidSub == 0) return;
    CheckBlock(bidSub);
    for (const pst::ndb::SlEntry& sub : ndb.ReadSubnodes(bidSub)) CheckBlocks(sub.bidData, sub.bidSub, depth + 1);
  }

  // A block's bytes as stored against its trailer's CRC, read into one
  // buffer for all of them.
  void CheckBlock(uint64_t bid) {
    auto& ndb = m_reader.ndb();
    const auto entry = ndb.FindBlock(bid);
    if (!entry) throw FormatError("block " + std::to_string(bid) + " is not in the BBT");
    pst::ndb::BlockTrailer trailer;
    ndb.ReadStoredBlockInto(*entry, m_block, &trailer);
    if (trailer.dwCRC != pst::ndb::ComputeCrc(0, m_block.data(), m_block.size()))
      throw FormatError("block " + std::to_string(bid) + ": trailer CRC mismatch");
  }

  void ReadNamedIds() {
    if (!m_reader.ndb().FindNode(pst::nids::kNameToIdMap)) return;
    auto map = m_reader.OpenProperties(pst::nids::kNameToIdMap);
    const PcEntry* guids = map->Find(kNameidStreamGuid);
    const PcEntry* entries = map->Find(kNameidStreamEntry);
    if (!entries) return;
    const Bytes guidStream = guids ? map->ReadValue(*guids) : Bytes();
    const Bytes entryStream = map->ReadValue(*entries);
    std::vector<pst::Guid> wanted;
    for (const NamedContent& n : kNamedContent) wanted.push_back(pst::GuidFromText(n.guid));
    for (size_t at = 0; at + 8 <= entryStream.size(); at += 8) {
      const uint32_t lid = pst::Get32(&entryStream[at]);
      const uint16_t guidIndex = pst::Get16(&entryStream[at + 4]);
      const uint16_t propIndex = pst::Get16(&entryStream[at + 6]);
      if (guidIndex & 1) continue;  // a named property with a string name
      const uint16_t g = guidIndex >> 1;
      if (g < 3 || (g - 3u) * 16 + 16 > guidStream.size()) continue;
      pst::Guid guid;
      std::copy_n(&guidStream[(g - 3u) * 16], 16, guid.begin());
      for (size_t k = 0; k < wanted.size(); ++k)
        if (wanted[k] == guid && kNamedContent[k].lid == lid) m_named.push_back({k, uint16_t(0x8000 + propIndex)});
    }
  }

  // One property: its id, whether it is there, its type and its bytes.
  void Property(PropertyContextReader& pc, uint16_t id, uint32_t label) {
    m_hash.Number(label);
    const PcEntry* e = pc.Find(id);
    if (!e) {
      m_hash.Number(0);
      return;
    }
    m_hash.Number(1 + uint64_t{e->type});
    if (pst::ltp::IsInlineType(e->type)) {
      m_hash.Number(e->value);
      return;
    }
    uint64_t size = 0;
    pc.ForEachValuePiece(*e, [&](const uint8_t* data, size_t n) {
      m_hash.Update(data, n);
      size += n;
    });
    m_hash.Number(size);
  }

  // The RTF body by the document it holds, decompressed as the readers of
  // the scan decompress it: the same body compressed another way, or stored
  // as is, is the same content. A damaged one raises FormatError, so the
  // message is not taken for equal to anything.
  void RtfBody(PropertyContextReader& pc) {
    const PcEntry* e = pc.Find(kRtfCompressed);
    if (!e || e->type != pst::ltp::kPtypBinary) {
      Property(pc, kRtfCompressed, kRtfCompressed);
      return;
    }
    const Bytes value = pc.ReadValue(*e);
    std::string rtf = pst::rtf::DecompressRtf(value.data(), value.size());
    while (!rtf.empty() && rtf.back() == '\0') rtf.pop_back();
    m_hash.Number(kRtfCompressed);
    m_hash.Number(1 + uint64_t{e->type});
    m_hash.Update(rtf.data(), rtf.size());
    m_hash.Number(rtf.size());
  }

  void Message(PropertyContextReader& pc, int depth) {
    if (depth > kMaxEmbeddingDepth) throw FormatError("embedded messages nested too deep");
    for (uint16_t id : kMessageContent) id == kRtfCompressed ? RtfBody(pc) : Property(pc, id, id);
    for (const auto& [k, id] : m_named) Property(pc, id, 0x10000 + uint32_t(k));
    Recipients(pc);
    Attachments(pc, depth);
  }

  // A table of the object's subnodes, with a heap reader for its cells.
  struct SubTable {
    std::unique_ptr<pst::ltp::TableContextReader> table;
    std::unique_ptr<pst::ltp::HeapReader> heap;
    uint64_t bidSub = 0;
  };
  std::optional<SubTable> OpenSubTable(PropertyContextReader& pc, uint32_t nid) {
    const auto sl = pc.FindSubnode(nid);
    if (!sl) return std::nullopt;
    auto& ndb = m_reader.ndb();
    SubTable t;
    t.table = std::make_unique<pst::ltp::TableContextReader>(ndb, sl->bidData, sl->bidSub);
    t.heap = std::make_unique<pst::ltp::HeapReader>(
        ndb.DataBlockIds(sl->bidData), [&ndb](uint64_t bid) { return ndb.ReadBlock(bid); }, kTableClientSig,
        m_reader.format() == pst::FileFormat::kUnicode4k);
    t.bidSub = sl->bidSub;
    return t;
  }

  // A cell of a table: a value of up to 4 bytes, or the bytes its HNID names.
  void Cell(SubTable& t, size_t row, uint32_t tag) {
    m_hash.Number(tag);
    const auto cell = t.table->Cell32(row, tag);
    if (!cell) {
      m_hash.Number(0);
      return;
    }
    m_hash.Number(1);
    const uint16_t type = tag & 0xFFFF;
    if (pst::ltp::IsInlineType(type)) {
      m_hash.Number(*cell);
      return;
    }
    if ((*cell & 0x1F) == 0) {
      const auto bytes = t.heap->Get(*cell);
      m_hash.Update(bytes.data(), bytes.size());
      m_hash.Number(bytes.size());
      return;
    }
    for (const auto& sl : m_reader.ndb().ReadSubnodes(t.bidSub)) {
      if (sl.nid != *cell) continue;
      const Bytes data = m_reader.ndb().ReadNodeData(sl.bidData);
      m_hash.Update(data.data(), data.size());
      m_hash.Number(data.size());
      return;
    }
    throw FormatError("TC: a cell's subnode is missing");
  }

  void Recipients(PropertyContextReader& pc) {
    auto t = OpenSubTable(pc, pst::nids::kRecipientTable);
    const size_t rows = t ? t->table->rowCount() : 0;
    m_hash.Number(rows);
    const uint16_t stringType = m_reader.format() == pst::FileFormat::kAnsi ? pst::ltp::kPtypString8
                                                                             : pst::ltp::kPtypString;
    for (size_t row = 0; row < rows; ++row) {
      Cell(*t, row, uint32_t{kRecipientType} << 16 | pst::ltp::kPtypInteger32);
      for (uint16_t id : kRecipientStrings) Cell(*t, row, uint32_t{id} << 16 | stringType);
    }
  }

  void Attachments(PropertyContextReader& pc, int depth) {
    auto t = OpenSubTable(pc, pst::nids::kAttachmentTable);
    const size_t rows = t ? t->table->rowCount() : 0;
    m_hash.Number(rows);
    auto& ndb = m_reader.ndb();
    for (size_t row = 0; row < rows; ++row) {
      const auto sl = pc.FindSubnode(t->table->RowId(row));
      if (!sl) throw FormatError("an attachment listed in the attachment table is missing");
      PropertyContextReader attachment(ndb, sl->bidData, sl->bidSub);
      for (uint16_t id : kAttachmentContent) Property(attachment, id, id);
      const PcEntry* data = attachment.Find(kAttachDataBin);
      if (data && data->type == kPtypObject) {
        // An embedded message: a subnode of the attachment, compared by its
        // own content.
        const Bytes ref = attachment.ReadValue(*data);
        if (ref.size() < 4) throw FormatError("an embedded message's reference is shorter than 4 bytes");
        const auto inner = attachment.FindSubnode(pst::Get32(ref.data()));
        if (!inner) throw FormatError("an embedded message's subnode is missing");
        PropertyContextReader embedded(ndb, inner->bidData, inner->bidSub);
        m_hash.Number(0xE0000000);
        Message(embedded, depth + 1);
      } else {
        Property(attachment, kAttachDataBin, kAttachDataBin);
      }
    }
  }

  pst::PstReader& m_reader;
  Hash m_hash;
  std::vector<uint64_t> m_blockIds;
  pst::ndb::ReadBuffer m_block;
  struct NamedId {
    size_t which;  // index into kNamedContent
    uint16_t id;   // its property ID in this file
  };
  std::vector<NamedId> m_named;
};

ContentDigester::ContentDigester(pst::PstReader& reader) : m_impl(std::make_unique<Impl>(reader)) {}
ContentDigester::~ContentDigester() = default;
ContentDigest ContentDigester::Of(uint32_t nid) { return m_impl->Of(nid); }

}  // namespace quillmere::actions
