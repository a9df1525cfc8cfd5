/*
 * Builds a new PST file from folders and messages handed in by a caller. PstWriter forwards every
 * call to Impl, which writes each message's nodes through NdbWriter as soon as AddMessage gets it,
 * but keeps each folder's contents rows, counts and child list in memory until Finish. Finish then
 * writes every folder with its hierarchy, contents and associated contents tables, then the store,
 * the name-to-ID map, the empty table templates and the search nodes, and closes the file with the
 * next free index per NID type. All AddFolder and AddMessage calls must come before the single
 * Finish; afterwards every one of these calls throws FormatError.
 */
#include "pst/messaging/pst_writer.h"

#include <map>

#include "pst/ltp/ltp_writers.h"
#include "pst/messaging/name_to_id_map.h"
#include "pst/messaging/nids.h"
#include "pst/messaging/table_columns.h"
#include "pst/ndb/crc.h"
#include "pst/ndb/ndb_writer.h"

namespace quillmere::pst {

using ltp::PropValue;
using ltp::TcWriter;

namespace {

// Message flags.
constexpr int32_t kMsgFlagRead = 0x01;
constexpr int32_t kMsgFlagHasAttach = 0x10;
constexpr int32_t kAttachByValue = 1;
constexpr int32_t kAttachEmbeddedMessage = 5;
// Type of the PR_ATTACH_DATA_OBJ value that WriteEmbedded stores.
constexpr uint16_t kPtypObject = 0x000D;
// Deeper than this, a chain of embedded messages is taken for a loop.
constexpr int kMaxEmbeddingDepth = 16;

// What a folder's nodes need, gathered until Finish. The two counts feed both the folder's own
// properties and its row in the parent's hierarchy table. The contents writer is made on the first
// message and released once WriteFolder has written it.
struct FolderState {
  uint32_t nid = 0;
  uint32_t parent = 0;
  std::string name;
  std::string containerClass;
  std::vector<uint32_t> children;
  int32_t contentCount = 0;
  int32_t unreadCount = 0;
  std::unique_ptr<TcWriter> contents;
};

// Mixes the seed and a CRC of the display name, then runs sixteen xorshift steps and keeps the low
// byte of each as one byte of the key.
Guid RecordKeyFor(const WriterOptions& o) {
  // Deterministic: the same options give the same file.
  Guid g{};
  uint64_t x = o.recordKeySeed ^ 0x9E3779B97F4A7C15ull;
  const uint32_t crc = ndb::ComputeCrc(0, o.displayName.data(), o.displayName.size());
  x ^= uint64_t(crc) << 17;
  for (size_t i = 0; i < 16; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    g[i] = uint8_t(x);
  }
  return g;
}

// Splits at the last dot, keeps only ASCII that is neither a space nor a dot, uppercases it, and
// shortens any part that is too long with "~1". For example, "annual report.pdf" gives base
// "ANNUALREPORT" (12 > 8, so "ANNUAL~1") and extension "PDF", so the result is "ANNUAL~1.PDF". A
// name with no dot has no extension, and a part left empty becomes "ATTACH".
std::string ShortFileName(const std::string& name) {
  // An 8.3 form for PR_ATTACH_FILENAME.
  std::string base = name, ext;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  auto clean = [](std::string s, size_t n) {
    std::string out;
    for (char c : s)
      if (static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '.') out.push_back(char(std::toupper(c)));
    if (out.empty()) out = "ATTACH";
    return out.size() > n ? out.substr(0, n - 2) + "~1" : out;
  };
  std::string s = clean(base, 8);
  if (!ext.empty()) s += "." + clean(ext, 3).substr(0, 3);
  return s;
}

}  // namespace

class PstWriter::Impl {
 public:
  // Creates the fixed folders. The root is its own parent, so it joins no child list. Top of
  // Personal Folders and Search Root become the root's children, and Deleted Items sits under Top
  // of Personal Folders.
  Impl(const std::string& path, const WriterOptions& options)
      : options_(options), ndb_(path, options.format, options.compressBlocks), recordKey_(RecordKeyFor(options)) {
    AddFolderState(nids::kRootFolder, nids::kRootFolder, "", "");
    AddFolderState(nids::kTopOfPersonalFolders, nids::kRootFolder, "Top of Personal Folders", "");
    AddFolderState(nids::kSearchRoot, nids::kRootFolder, "Search Root", "");
    AddFolderState(nids::kDeletedItems, nids::kTopOfPersonalFolders, "Deleted Items", "IPF.Note");
  }

  FileFormat format() const { return options_.format; }
  bool unicode() const { return options_.format != FileFormat::kAnsi; }
  PropValue Str(const std::string& s) const { return PropValue::String(s, options_.format); }
  uint32_t StrTag(uint16_t id) const { return columns::StringTag(id, options_.format); }

  // The root and Search Root cannot be parents, so new folders go under Top of Personal Folders,
  // Deleted Items or a folder added earlier. NIDs are handed out in call order, and names are not
  // checked for duplicates.
  FolderId AddFolder(FolderId parent, const std::string& name, const std::string& containerClass) {
    if (finished_) throw FormatError("the file is already finished");
    if (!folders_.count(parent) || parent == nids::kRootFolder || parent == nids::kSearchRoot)
      throw FormatError("no folder " + std::to_string(parent) + " to add a folder to");
    const uint32_t nid = nids::Make(nids::kTypeNormalFolder, nextFolderIndex_++);
    AddFolderState(nid, parent, name, containerClass);
    return nid;
  }

  void AddMessage(FolderId folderNid, const Message& m) {
    if (finished_) throw FormatError("the file is already finished");
    auto it = folders_.find(folderNid);
    if (it == folders_.end() || folderNid == nids::kRootFolder || folderNid == nids::kSearchRoot)
      throw FormatError("no folder " + std::to_string(folderNid) + " to add a message to");
    FolderState& folder = it->second;
    // The message NID is taken before WriteMessage, whose embedded messages then draw the NIDs
    // after it.
    const uint32_t nid = nids::Make(nids::kTypeNormalMessage, nextMessageIndex_++);
    const WrittenMessage written = WriteMessage(m, 0);
    const int32_t flags = written.flags;
    const int32_t size = written.size;
    const std::string& displayTo = written.displayTo;
    // The message's data is written to the file now; only its contents row waits for Finish. The
    // node's parent is the folder.
    ndb_.AddNode({nid, written.node.bidData, written.node.bidSub, folder.nid});

    // Made on the first message, so a folder with no messages gets an empty contents table in
    // WriteFolder instead.
    if (!folder.contents) folder.contents = std::make_unique<TcWriter>(ndb_, columns::Contents(format()), true);
    // Each tag here is a property ID in the high 16 bits and a type in the low 16. The cells
    // repeat what WriteMessage set on the message, for example 0x0E070003 carries the same flags
    // as property 0x0E07.
    std::map<uint32_t, PropValue> row = {
        {StrTag(0x001A), Str(m.messageClass.empty() ? "IPM.Note" : m.messageClass)},
        {0x00170003, PropValue::Int32(1)},
        {0x00360003, PropValue::Int32(0)},
        {0x0E070003, PropValue::Int32(flags)},
        {0x0E080003, PropValue::Int32(size)},
        {0x0E170003, PropValue::Int32(0)},
    };
    // These cells appear only when the message has the property, just as in WriteMessage.
    if (!m.subject.empty()) {
      row[StrTag(0x0037)] = Str(m.subject);
      row[StrTag(0x0070)] = Str(m.subject);
    }
    if (!m.senderName.empty()) row[StrTag(0x0042)] = Str(m.senderName);
    if (!displayTo.empty()) row[StrTag(0x0E04)] = Str(displayTo);
    if (m.submitTimeUtc) {
      row[0x00390040] = PropValue::Time(*m.submitTimeUtc);
      row[0x0E060040] = PropValue::Time(*m.submitTimeUtc);
      row[0x30080040] = PropValue::Time(*m.submitTimeUtc);
    }
    folder.contents->AddRow(nid, row);
    ++folder.contentCount;
    if (!m.read) ++folder.unreadCount;
  }

  // finished_ is set first, so a throw part way through still blocks any later call.
  void Finish() {
    if (finished_) throw FormatError("the file is already finished");
    finished_ = true;
    // Runs in NID order. Each folder's state is complete by now, because every child was added
    // through AddFolderState.
    for (auto& [nid, f] : folders_) WriteFolder(f);
    WriteStore();
    // Written after every message, so every name that IdFor saw is in the map.
    const auto nameMap = names_.Write(ndb_);
    ndb_.AddNode({nids::kNameToIdMap, nameMap.bidData, nameMap.bidSub, 0});
    WriteTemplates();
    // These three nodes get neither a data block nor a subnode block.
    for (uint32_t nid : {nids::kSearchManagementQueue, nids::kSearchActivityList, nids::kSearchDomainObject})
      ndb_.AddNode({nid, 0, 0, 0});
    ndb_.Finish(NextNids());
  }

  uint64_t bytesWritten() const { return ndb_.bytesWritten(); }

 private:
  // What AddMessage needs back to fill the folder's contents row.
  struct WrittenMessage {
    ltp::WrittenNode node;
    int32_t flags = 0;
    int32_t size = 0;
    std::string displayTo;
  };

  // A message object: its properties, its recipient table, its attachments
  // and their table, and the messages embedded in them, at `depth` below a
  // message of a folder.
  WrittenMessage WriteMessage(const Message& m, int depth) {
    // Folder messages start at depth 0 and each embedded level adds 1, so 17 levels of messages
    // pass and an 18th throws.
    if (depth > kMaxEmbeddingDepth) throw FormatError("embedded messages nested too deep");
    ltp::PcWriter pc;
    pc.Set(0x001A, Str(m.messageClass.empty() ? "IPM.Note" : m.messageClass));
    pc.Set(0x0017, PropValue::Int32(1));  // importance: normal
    pc.Set(0x0036, PropValue::Int32(0));  // sensitivity: none
    // Skips empty strings, so a field that was not given leaves no property at all.
    auto setText = [&](uint16_t id, const std::string& s) {
      if (!s.empty()) pc.Set(id, Str(s));
    };
    setText(0x0037, m.subject);
    setText(0x0070, m.subject);  // conversation topic
    setText(0x0040, m.receivedByName);
    setText(0x007D, m.transportHeaders);
    setText(0x0C1A, m.senderName);
    setText(0x0042, m.senderName);  // sent representing name
    // The address types are set only when there is an address to go with them.
    if (!m.senderEmail.empty()) {
      setText(0x0C1F, m.senderEmail);
      setText(0x0C1E, "SMTP");
      setText(0x0065, m.senderEmail);  // sent representing e-mail
      setText(0x0064, "SMTP");
    }
    setText(0x1000, m.body);
    if (!m.htmlBody.empty()) pc.Set(0x1013, PropValue::Binary(m.htmlBody));
    if (!m.rtfCompressed.empty()) pc.Set(0x1009, PropValue::Binary(m.rtfCompressed));
    if (m.submitTimeUtc) {
      pc.Set(0x0039, PropValue::Time(*m.submitTimeUtc));
      pc.Set(0x0E06, PropValue::Time(*m.submitTimeUtc));  // delivery time
      pc.Set(0x3007, PropValue::Time(*m.submitTimeUtc));  // creation time
      pc.Set(0x3008, PropValue::Time(*m.submitTimeUtc));  // last modification
    }
    std::string displayTo;
    // Joins the names of type-1 recipients, so "Ann" and "Bob" give "Ann; Bob".
    for (const auto& r : m.recipients)
      if (r.type == 1) displayTo += (displayTo.empty() ? "" : "; ") + r.name;
    setText(0x0E04, displayTo);
    // For example, an unread message with one attachment gets 0x10, and a read one without
    // attachments gets 0x01.
    const int32_t flags = (m.read ? kMsgFlagRead : 0) | (m.attachments.empty() ? 0 : kMsgFlagHasAttach);
    pc.Set(0x0E07, PropValue::Int32(flags));
    pc.Set(0x0E1B, PropValue::Bool(!m.attachments.empty()));
    // names_ assigns the property ID for each name and keeps it for the map that Finish writes.
    for (const auto& [name, value] : m.named) pc.Set(names_.IdFor(name), value);

    // Recipients.
    TcWriter recipients(ndb_, columns::Recipients(format()));
    for (size_t i = 0; i < m.recipients.size(); ++i) {
      const auto& r = m.recipients[i];
      std::map<uint32_t, PropValue> cells = {
          {0x0C150003, PropValue::Int32(r.type)}, {0x0E0F000B, PropValue::Bool(true)},
          {0x0FFE0003, PropValue::Int32(6)},      {0x39000003, PropValue::Int32(0)},
          {StrTag(0x3001), Str(r.name)},          {StrTag(0x3002), Str("SMTP")},
          {StrTag(0x3003), Str(r.email)},         {StrTag(0x39FF), Str(r.name)},
      };
      recipients.AddRow(uint32_t(i), cells);
    }
    const auto rw = recipients.Write();
    pc.subnodes().Add({nids::kRecipientTable, rw.bidData, rw.bidSub});

    // Attachments: each one an object of its own under the message, listed
    // in the attachment table.
    uint64_t attachBytes = 0;
    if (!m.attachments.empty()) {
      TcWriter table(ndb_, columns::Attachments(format()));
      for (const auto& a : m.attachments) {
        // Attachment NIDs come from this message's own subnode list, so they are local to the
        // message.
        const uint32_t attNid = pc.subnodes().NextNid(nids::kTypeAttachment);
        const WrittenAttachment aw = a.embedded ? WriteEmbedded(a, depth) : WriteByValue(a);
        pc.subnodes().Add({attNid, aw.node.bidData, aw.node.bidSub});
        std::map<uint32_t, PropValue> row = {{0x0E200003, PropValue::Int32(aw.size)},
                                             {0x37050003, PropValue::Int32(aw.method)},
                                             {0x370B0003, PropValue::Int32(-1)}};
        // An embedded attachment without a file name gets no short-name cell.
        if (!a.embedded || !a.fileName.empty()) row[StrTag(0x3704)] = Str(ShortFileName(a.fileName));
        table.AddRow(attNid, row);
        attachBytes += uint32_t(aw.size);
      }
      const auto tw = table.Write();
      pc.subnodes().Add({nids::kAttachmentTable, tw.bidData, tw.bidSub});
    }

    // A nonzero sizeHint wins. Otherwise the size is estimated as 512 plus the text lengths and
    // attachment sizes, capped at INT32_MAX. For example, a 10-byte subject and a 100-byte body
    // with nothing else give 622.
    int32_t size = m.sizeHint;
    if (size == 0) {
      const uint64_t approx = 512 + m.subject.size() + m.body.size() + m.htmlBody.size() + m.rtfCompressed.size() +
                              m.transportHeaders.size() + m.senderName.size() + m.senderEmail.size() + attachBytes;
      size = int32_t(std::min<uint64_t>(approx, INT32_MAX));
    }
    // Set last, because the estimate needs the attachment sizes.
    pc.Set(0x0E08, PropValue::Int32(size));
    return {pc.Write(ndb_), flags, size, displayTo};
  }

  struct WrittenAttachment {
    ltp::WrittenNode node;
    int32_t size = 0;
    int32_t method = kAttachByValue;
  };

  // The size property is capped at INT32_MAX, but the stored bytes are the full attachment.
  WrittenAttachment WriteByValue(const Attachment& a) {
    ltp::PcWriter apc;
    const int32_t size = int32_t(std::min<size_t>(a.bytes.size(), INT32_MAX));
    apc.Set(0x0E20, PropValue::Int32(size));
    apc.Set(0x3705, PropValue::Int32(kAttachByValue));
    apc.Set(0x370B, PropValue::Int32(-1));
    apc.Set(0x3701, PropValue::Binary(a.bytes));
    apc.Set(0x3001, Str(a.fileName));
    apc.Set(0x3704, Str(ShortFileName(a.fileName)));
    apc.Set(0x3707, Str(a.fileName));
    return {apc.Write(ndb_), size, kAttachByValue};
  }

  // An embedded message lives in a subnode of its attachment, with its own
  // subnodes (tables, attachments); PR_ATTACH_DATA_OBJ holds that subnode's
  // NID and the message's size. Its NID comes from the file's message NIDs,
  // so no two embedded messages share one.
  WrittenAttachment WriteEmbedded(const Attachment& a, int depth) {
    const WrittenMessage inner = WriteMessage(*a.embedded, depth + 1);
    const uint32_t innerNid = nids::Make(nids::kTypeNormalMessage, nextMessageIndex_++);
    ltp::PcWriter apc;
    Bytes object(8);
    Put32(object.data(), innerNid);
    Put32(object.data() + 4, uint32_t(inner.size));
    apc.Set(0x0E20, PropValue::Int32(inner.size));
    apc.Set(0x3705, PropValue::Int32(kAttachEmbeddedMessage));
    apc.Set(0x370B, PropValue::Int32(-1));
    apc.Set(0x3701, PropValue{kPtypObject, object});
    // Without a file name, the display name falls back on the embedded message's subject.
    apc.Set(0x3001, Str(a.fileName.empty() ? a.embedded->subject : a.fileName));
    if (!a.fileName.empty()) {
      apc.Set(0x3704, Str(ShortFileName(a.fileName)));
      apc.Set(0x3707, Str(a.fileName));
    }
    apc.subnodes().Add({innerNid, inner.node.bidData, inner.node.bidSub});
    return {apc.Write(ndb_), inner.size, kAttachEmbeddedMessage};
  }

  // The order of children is the order of calls, which is also the order of rows in the hierarchy
  // table. The parent must already be in folders_, since operator[] would otherwise insert an
  // empty state for it.
  void AddFolderState(uint32_t nid, uint32_t parent, const std::string& name, const std::string& cls) {
    FolderState f;
    f.nid = nid;
    f.parent = parent;
    f.name = name;
    f.containerClass = cls;
    folders_[nid] = std::move(f);
    if (nid != parent) folders_[parent].children.push_back(nid);
  }

  // Table nodes are added with parent 0.
  void AddTable(uint32_t nid, TcWriter& tc) {
    const auto w = tc.Write();
    ndb_.AddNode({nid, w.bidData, w.bidSub, 0});
  }

  // The subfolder flag comes from the child list. Both here and in the hierarchy rows, the counts
  // are those gathered by AddMessage.
  void WriteFolder(FolderState& f) {
    ltp::PcWriter pc;
    pc.Set(0x3001, Str(f.name));
    pc.Set(0x3602, PropValue::Int32(f.contentCount));
    pc.Set(0x3603, PropValue::Int32(f.unreadCount));
    pc.Set(0x360A, PropValue::Bool(!f.children.empty()));
    if (!f.containerClass.empty()) pc.Set(0x3613, Str(f.containerClass));
    const auto w = pc.Write(ndb_);
    ndb_.AddNode({f.nid, w.bidData, w.bidSub, f.parent});

    TcWriter hierarchy(ndb_, columns::Hierarchy(format()));
    for (uint32_t child : f.children) {
      const FolderState& c = folders_.at(child);
      std::map<uint32_t, PropValue> row = {
          {StrTag(0x3001), Str(c.name)},
          {0x36020003, PropValue::Int32(c.contentCount)},
          {0x36030003, PropValue::Int32(c.unreadCount)},
          {0x360A000B, PropValue::Bool(!c.children.empty())},
      };
      if (!c.containerClass.empty()) row[StrTag(0x3613)] = Str(c.containerClass);
      hierarchy.AddRow(child, row);
    }
    // Each table's NID keeps the folder's index and changes only the type, for example the
    // hierarchy table of folder N is N with the hierarchy-table type.
    AddTable(nids::WithType(f.nid, nids::kTypeHierarchyTable), hierarchy);
    if (!f.contents) f.contents = std::make_unique<TcWriter>(ndb_, columns::Contents(format()));
    AddTable(nids::WithType(f.nid, nids::kTypeContentsTable), *f.contents);
    // Frees the writer once its table is in the file. The associated contents table below is
    // always empty.
    f.contents.reset();
    TcWriter associated(ndb_, columns::AssociatedContents(format()));
    AddTable(nids::WithType(f.nid, nids::kTypeAssocContentsTable), associated);
  }

  // 24 bytes: four zero bytes, then the 16-byte record key, then the NID.
  Bytes EntryId(uint32_t nid) const {
    Bytes id(24, 0);
    std::memcpy(id.data() + 4, recordKey_.data(), 16);
    Put32(id.data() + 20, nid);
    return id;
  }

  void WriteStore() {
    ltp::PcWriter pc;
    // The same record key that EntryId puts into the folder entry IDs below.
    pc.Set(0x0FF9, PropValue::Binary(Bytes(recordKey_.begin(), recordKey_.end())));
    pc.Set(0x3001, Str(options_.displayName));
    pc.Set(0x35E0, PropValue::Binary(EntryId(nids::kTopOfPersonalFolders)));
    pc.Set(0x35E3, PropValue::Binary(EntryId(nids::kDeletedItems)));
    pc.Set(0x35E7, PropValue::Binary(EntryId(nids::kSearchRoot)));
    pc.Set(0x35DF, PropValue::Int32(0x89));  // valid folders: subtree, wastebasket, finder
    // The code page is stored only when it is nonzero.
    if (options_.storeCodePage != 0) pc.Set(0x3FFD, PropValue::Int32(options_.storeCodePage));
    const auto w = pc.Write(ndb_);
    ndb_.AddNode({nids::kMessageStore, w.bidData, w.bidSub, 0});
  }

  // Each template is an empty table with the columns of its kind of table.
  void WriteTemplates() {
    const struct {
      uint32_t nid;
      std::vector<uint32_t> columns;
    } templates[] = {
        {nids::kHierarchyTableTemplate, columns::Hierarchy(format())},
        {nids::kContentsTableTemplate, columns::Contents(format())},
        {nids::kAssocContentsTableTemplate, columns::AssociatedContents(format())},
        {nids::kSearchContentsTableTemplate, columns::SearchContents(format())},
        {nids::kAttachmentTableTemplate, columns::Attachments(format())},
        {nids::kRecipientTableTemplate, columns::Recipients(format())},
    };
    for (const auto& t : templates) {
      TcWriter tc(ndb_, t.columns);
      AddTable(t.nid, tc);
    }
  }

  // The next free index for each of the 32 NID types, passed to NdbWriter at Finish. The folder
  // table types share the folder index, because their NIDs are made from folder NIDs. The folder
  // index never goes below 0x400.
  std::array<uint32_t, 32> NextNids() const {
    std::array<uint32_t, 32> rgnid;
    rgnid.fill(0x400);
    rgnid[nids::kTypeNormalFolder] = std::max<uint32_t>(0x400, nextFolderIndex_);
    rgnid[nids::kTypeHierarchyTable] = rgnid[nids::kTypeContentsTable] = rgnid[nids::kTypeAssocContentsTable] =
        rgnid[nids::kTypeNormalFolder];
    rgnid[nids::kTypeSearchFolder] = 0x4000;
    rgnid[nids::kTypeNormalMessage] = nextMessageIndex_;
    rgnid[nids::kTypeAssocMessage] = 0x8000;
    return rgnid;
  }

  WriterOptions options_;
  ndb::NdbWriter ndb_;
  Guid recordKey_;
  std::map<uint32_t, FolderState> folders_;
  // Shared by AddFolder, AddMessage and WriteEmbedded, so the NIDs within each kind never repeat.
  uint32_t nextFolderIndex_ = nids::kFirstUserFolderIndex;
  uint32_t nextMessageIndex_ = nids::kFirstMessageIndex;
  NameToIdMap names_;
  bool finished_ = false;
};

// Every call is passed on to Impl; the two fixed folder IDs are returned without asking it.
PstWriter::PstWriter(const std::string& path, const WriterOptions& options)
    : impl_(std::make_unique<Impl>(path, options)) {}
PstWriter::~PstWriter() = default;
FolderId PstWriter::TopOfPersonalFolders() const { return nids::kTopOfPersonalFolders; }
FolderId PstWriter::DeletedItems() const { return nids::kDeletedItems; }
FolderId PstWriter::AddFolder(FolderId parent, const std::string& name, const std::string& containerClass) {
  return impl_->AddFolder(parent, name, containerClass);
}
void PstWriter::AddMessage(FolderId folder, const Message& message) { impl_->AddMessage(folder, message); }
void PstWriter::Finish() { impl_->Finish(); }
uint64_t PstWriter::bytesWritten() const { return impl_->bytesWritten(); }

}  // namespace quillmere::pst
