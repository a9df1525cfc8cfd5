/*
 * Calls libpff's C functions and turns their results into optional values or StoreError. ErrorSlot
 * holds one libpff error: a result of -1 raises StoreError carrying the library's own message.
 * Property reads either ask for a message entry's value directly, or find the entry in the item's
 * first record set. They size the value first and read it second, giving none when the property is
 * absent.
 */
#include "store/libpff/libpff_handles.h"

#include <vector>

namespace quillmere::store::libpff {

// A result of -1 raises; 1 means found, and any other result means not found.
bool ErrorSlot::Found(int result, const char* what) {
  if (result == -1) Raise(what);
  return result == 1;
}

void ErrorSlot::Raise(const char* what) {
  std::string text = what;
  const std::string detail = Text();
  if (!detail.empty()) text += ": " + detail;
  throw StoreError(text);
}

std::string ErrorSlot::Text() const {
  if (!m_error) return "";
  // Prefers the backtrace form of the message and falls back to the single message; the text is
  // empty when neither can be printed.
  std::vector<char> buffer(4096, '\0');
  if (libpff_error_backtrace_sprint(m_error, buffer.data(), buffer.size()) < 0 &&
      libpff_error_sprint(m_error, buffer.data(), buffer.size()) < 0)
    return "";
  std::string text(buffer.data());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

namespace {

template <class SizeCall, class ReadCall>
std::optional<std::string> ReadUtf8(SizeCall&& sizeCall, ReadCall&& readCall, const char* what) {
  ErrorSlot error;
  size_t size = 0;
  if (!error.Found(sizeCall(&size, error.Out()), what)) return std::nullopt;
  // A size of 0 gives an empty string rather than none.
  if (size == 0) return std::string();
  std::vector<uint8_t> buffer(size, 0);
  if (!error.Found(readCall(buffer.data(), buffer.size(), error.Out()), what)) return std::nullopt;
  // The last byte is forced to NUL so the string built below ends inside the buffer; the text
  // stops at its first NUL.
  buffer.back() = 0;
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

}  // namespace

std::optional<std::string> ReadMessageString(libpff_item_t* item, uint32_t entryType) {
  return ReadUtf8(
      [&](size_t* size, libpff_error_t** error) {
        return libpff_message_get_entry_value_utf8_string_size(item, entryType, size, error);
      },
      [&](uint8_t* data, size_t size, libpff_error_t** error) {
        return libpff_message_get_entry_value_utf8_string(item, entryType, data, size, error);
      },
      "reading a text property of the item");
}

namespace {

// The item's first record set entry of that property, of any value type;
// none when the item has no such property.
RecordEntryHandle FindEntry(libpff_item_t* item, uint32_t entryType) {
  ErrorSlot error;
  int sets = 0;
  // Here any result other than 1 raises, including 0.
  if (libpff_item_get_number_of_record_sets(item, &sets, error.Out()) != 1) error.Raise("reading the item's properties");
  // An item with no record sets is taken to have no such property.
  if (sets <= 0) return nullptr;
  libpff_record_set_t* setRaw = nullptr;
  if (libpff_item_get_record_set_by_index(item, 0, &setRaw, error.Out()) != 1)
    error.Raise("reading the item's properties");
  RecordSetHandle set(setRaw);
  libpff_record_entry_t* entryRaw = nullptr;
  // Looks only at set 0 and its first entry of that type, matching any value type; not found gives
  // none.
  if (!error.Found(libpff_record_set_get_entry_by_type(set.get(), entryType, 0, &entryRaw,
                                                       LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE, error.Out()),
                   "reading a property"))
    return nullptr;
  return RecordEntryHandle(entryRaw);
}

}  // namespace

std::optional<std::string> ReadItemString(libpff_item_t* item, uint32_t entryType) {
  auto entry = FindEntry(item, entryType);
  if (!entry) return std::nullopt;
  ErrorSlot error;
  size_t size = 0;
  if (libpff_record_entry_get_data_as_utf8_string_size(entry.get(), &size, error.Out()) != 1)
    error.Raise("reading a text property");
  if (size == 0) return std::string();
  std::vector<uint8_t> buffer(size, 0);
  if (libpff_record_entry_get_data_as_utf8_string(entry.get(), buffer.data(), buffer.size(), error.Out()) != 1)
    error.Raise("reading a text property");
  buffer.back() = 0;
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

std::optional<std::string> ReadItemBinary(libpff_item_t* item, uint32_t entryType) {
  auto entry = FindEntry(item, entryType);
  if (!entry) return std::nullopt;
  ErrorSlot error;
  size_t size = 0;
  if (libpff_record_entry_get_data_size(entry.get(), &size, error.Out()) != 1) error.Raise("reading a property");
  // A sized string keeps embedded NULs, and a size of 0 skips the read call.
  std::string data(size, '\0');
  if (size > 0 && libpff_record_entry_get_data(entry.get(), reinterpret_cast<uint8_t*>(data.data()), size,
                                               error.Out()) != 1)
    error.Raise("reading a property");
  return data;
}

std::optional<uint32_t> ReadItem32(libpff_item_t* item, uint32_t entryType) {
  auto entry = FindEntry(item, entryType);
  if (!entry) return std::nullopt;
  ErrorSlot error;
  uint32_t value = 0;
  // A value that cannot be read as a 32-bit integer raises rather than giving none.
  if (libpff_record_entry_get_data_as_32bit_integer(entry.get(), &value, error.Out()) != 1)
    error.Raise("reading a number property");
  return value;
}

}  // namespace quillmere::store::libpff
