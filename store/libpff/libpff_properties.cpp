// libpff's record sets and record entries, read whole.
#include "store/libpff/libpff_properties.h"

#include <cstdio>
#include <unordered_map>

#include "pst/messaging/pst_writer.h"
#include "store/libpff/libpff_handles.h"

namespace quillmere::store::libpff {

// The file handle is declared before the folder map so it is destroyed after it: members are
// destroyed in reverse order, and the folder items are freed while their file is still open.
struct RawFile::Impl {
  FileHandle file;
  // The folders looked in, kept open (a file has few); freed before the file.
  std::unordered_map<uint32_t, ItemHandle> folders;
};

struct RawObject::Impl {
  // Set only for an embedded message, where it holds the attachment the message is read through;
  // item is declared after it and so is freed first, while that attachment is still open.
  std::shared_ptr<RawObject::Impl> parent;
  ItemHandle item;
};

namespace {

// Builds the name of a named property from its name-to-ID map entry. Every failing step, and an
// entry without a map entry, gives "?" instead of raising, and the slot frees the error libpff
// leaves. A numeric entry with LID 0x8501 gives the GUID text followed by " #8501".
std::string NameOf(libpff_record_entry_t* entry) {
  ErrorSlot error;
  // The map entry belongs to the record entry: it is not freed here.
  libpff_name_to_id_map_entry_t* raw = nullptr;
  if (libpff_record_entry_get_name_to_id_map_entry(entry, &raw, error.Out()) != 1 || !raw)
    return "?";
  uint8_t guid[16] = {};
  if (libpff_name_to_id_map_entry_get_guid(raw, guid, sizeof guid, error.Out()) != 1) return "?";
  uint8_t type = 0;
  if (libpff_name_to_id_map_entry_get_type(raw, &type, error.Out()) != 1) return "?";
  if (type == LIBPFF_NAME_TO_ID_MAP_ENTRY_TYPE_NUMERIC) {
    uint32_t lid = 0;
    if (libpff_name_to_id_map_entry_get_number(raw, &lid, error.Out()) != 1) return "?";
    char text[16];
    std::snprintf(text, sizeof text, " #%04X", lid);
    return pst::GuidText(guid) + text;
  }
  // The size libpff gives may count a closing NUL, so trailing NULs are dropped and the quotes
  // close on the name itself.
  size_t size = 0;
  if (libpff_name_to_id_map_entry_get_utf8_string_size(raw, &size, error.Out()) != 1) return "?";
  std::string text(size, '\0');
  if (size && libpff_name_to_id_map_entry_get_utf8_string(
                  raw, reinterpret_cast<uint8_t*>(text.data()), size, error.Out()) != 1)
    return "?";
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return pst::GuidText(guid) + " '" + text + "'";
}

// Copies one record entry's ID, type and bytes into a RawProperty; any failing step raises. ID and
// type keep their low 16 bits, and only IDs from 0x8000 up, the named ones, have their name looked
// up. A zero-size value skips the read and stays empty.
RawProperty ReadEntry(libpff_record_entry_t* entry) {
  ErrorSlot error;
  RawProperty p;
  uint32_t id = 0, type = 0;
  if (libpff_record_entry_get_entry_type(entry, &id, error.Out()) != 1)
    error.Raise("reading a property's ID");
  if (libpff_record_entry_get_value_type(entry, &type, error.Out()) != 1)
    error.Raise("reading a property's type");
  p.id = uint16_t(id);
  p.type = uint16_t(type);
  if (p.id >= 0x8000) p.name = NameOf(entry);
  size_t size = 0;
  if (libpff_record_entry_get_data_size(entry, &size, error.Out()) != 1)
    error.Raise("reading a property's size");
  p.value.resize(size);
  if (size && libpff_record_entry_get_data(entry, reinterpret_cast<uint8_t*>(p.value.data()), size,
                                           error.Out()) != 1)
    error.Raise("reading a property's value");
  return p;
}

// The set and each entry are owned by handles, so both are freed when a later step raises. Each
// entry's bytes are copied by ReadEntry before its handle frees it at the end of the loop turn.
RawProperties ReadSet(libpff_item_t* item, int index) {
  ErrorSlot error;
  libpff_record_set_t* raw = nullptr;
  if (libpff_item_get_record_set_by_index(item, index, &raw, error.Out()) != 1)
    error.Raise("reading a record set");
  RecordSetHandle set(raw);
  int entries = 0;
  if (libpff_record_set_get_number_of_entries(raw, &entries, error.Out()) != 1)
    error.Raise("counting a record set's entries");
  RawProperties out;
  for (int e = 0; e < entries; ++e) {
    libpff_record_entry_t* rawEntry = nullptr;
    if (libpff_record_set_get_entry_by_index(raw, e, &rawEntry, error.Out()) != 1)
      error.Raise("reading a record entry");
    RecordEntryHandle entry(rawEntry);
    out.push_back(ReadEntry(rawEntry));
  }
  return out;
}

int SetCount(libpff_item_t* item) {
  ErrorSlot error;
  int sets = 0;
  if (libpff_item_get_number_of_record_sets(item, &sets, error.Out()) != 1)
    error.Raise("counting record sets");
  return sets;
}

// Joins all of an item's record sets in index order, moving each set's properties onto the end.
RawProperties AllSets(libpff_item_t* item) {
  RawProperties out;
  for (int s = 0, n = SetCount(item); s < n; ++s) {
    RawProperties set = ReadSet(item, s);
    out.insert(out.end(), std::make_move_iterator(set.begin()), std::make_move_iterator(set.end()));
  }
  return out;
}

}  // namespace

// Until it is open the file is not owned by impl_, so a failed open frees it by hand, without
// closing it, before raising.
RawFile::RawFile(const std::string& path) : impl_(std::make_unique<Impl>()) {
  ErrorSlot error;
  libpff_file_t* raw = nullptr;
  if (libpff_file_initialize(&raw, error.Out()) != 1) error.Raise("starting libpff");
  if (libpff_file_open(raw, path.c_str(), LIBPFF_OPEN_READ, error.Out()) != 1) {
    libpff_file_free(&raw, nullptr);
    error.Raise(("opening " + path).c_str());
  }
  impl_->file.reset(raw);
}

RawFile::~RawFile() = default;

namespace {

ItemHandle ItemById(libpff_file_t* file, uint32_t nid) {
  ErrorSlot error;
  libpff_item_t* raw = nullptr;
  if (!error.Found(libpff_file_get_item_by_identifier(file, nid, &raw, error.Out()),
                   "finding an item by its identifier"))
    return nullptr;
  return ItemHandle(raw);
}

std::unique_ptr<RawObject> Wrap(ItemHandle item) {
  if (!item) return nullptr;
  auto impl = std::make_unique<RawObject::Impl>();
  impl->item = std::move(item);
  return std::make_unique<RawObject>(std::move(impl));
}

}  // namespace

// Parents are cached by NID, and a parent libpff does not find is cached as a null handle so it is
// not looked up again. When the parent is missing or has no sub-item with that NID, the whole-file
// lookup is used, and Wrap turns a null handle into no object. A lookup that returns -1 raises.
std::unique_ptr<RawObject> RawFile::Find(uint32_t nid, uint32_t parentNid) {
  if (parentNid != 0) {
    auto it = impl_->folders.find(parentNid);
    if (it == impl_->folders.end())
      it = impl_->folders.emplace(parentNid, ItemById(impl_->file.get(), parentNid)).first;
    if (it->second) {
      ErrorSlot error;
      libpff_item_t* raw = nullptr;
      if (error.Found(
              libpff_item_get_sub_item_by_identifier(it->second.get(), nid, &raw, error.Out()),
              "finding an item of a folder by its identifier"))
        return Wrap(ItemHandle(raw));
    }
  }
  return Wrap(ItemById(impl_->file.get(), nid));
}

// A file with no message store (libpff's 0) gives an empty list; the store item is freed after its
// sets are read.
RawProperties RawFile::StoreProperties() {
  ErrorSlot error;
  libpff_item_t* raw = nullptr;
  if (!error.Found(libpff_file_get_message_store(impl_->file.get(), &raw, error.Out()),
                   "reading the message store"))
    return {};
  ItemHandle store(raw);
  return AllSets(raw);
}

RawObject::RawObject(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RawObject::~RawObject() = default;

uint32_t RawObject::Id() {
  ErrorSlot error;
  uint32_t id = 0;
  if (libpff_item_get_identifier(impl_->item.get(), &id, error.Out()) != 1)
    error.Raise("reading an identifier");
  return id;
}

RawProperties RawObject::Properties() { return AllSets(impl_->item.get()); }

// The recipients item's record sets are its rows, one per recipient, so each is kept as its own
// set rather than joined.
std::vector<RawProperties> RawObject::Recipients() {
  ErrorSlot error;
  libpff_item_t* raw = nullptr;
  if (!error.Found(libpff_message_get_recipients(impl_->item.get(), &raw, error.Out()),
                   "reading the recipients"))
    return {};
  ItemHandle recipients(raw);
  std::vector<RawProperties> out;
  for (int s = 0, n = SetCount(raw); s < n; ++s) out.push_back(ReadSet(raw, s));
  return out;
}

int RawObject::AttachmentCount() {
  ErrorSlot error;
  int count = 0;
  if (libpff_message_get_number_of_attachments(impl_->item.get(), &count, error.Out()) != 1)
    error.Raise("counting the attachments");
  return count;
}

namespace {
// Any result but 1 raises, so an index libpff does not have is a failure, not an empty result.
ItemHandle Attachment(libpff_item_t* message, int index) {
  ErrorSlot error;
  libpff_item_t* raw = nullptr;
  if (libpff_message_get_attachment(message, index, &raw, error.Out()) != 1)
    error.Raise("reading an attachment");
  return ItemHandle(raw);
}
}  // namespace

RawProperties RawObject::AttachmentProperties(int index) {
  return AllSets(Attachment(impl_->item.get(), index).get());
}

// An attachment that is not an item gives no object, and its handle is freed on return. Otherwise
// the attachment moves into a parent Impl that the new object shares, so it stays open as long as
// the embedded message does.
std::unique_ptr<RawObject> RawObject::EmbeddedMessage(int index) {
  ItemHandle attachment = Attachment(impl_->item.get(), index);
  ErrorSlot error;
  int type = 0;
  if (libpff_attachment_get_type(attachment.get(), &type, error.Out()) != 1)
    error.Raise("reading an attachment's type");
  if (type != LIBPFF_ATTACHMENT_TYPE_ITEM) return nullptr;
  libpff_item_t* raw = nullptr;
  if (!error.Found(libpff_attachment_get_item(attachment.get(), &raw, error.Out()),
                   "reading an embedded message"))
    return nullptr;
  // The embedded message is read through its attachment, which stays open.
  auto parent = std::make_shared<Impl>();
  parent->item = std::move(attachment);
  auto impl = std::make_unique<Impl>();
  impl->parent = std::move(parent);
  impl->item.reset(raw);
  return std::make_unique<RawObject>(std::move(impl));
}

}  // namespace quillmere::store::libpff
