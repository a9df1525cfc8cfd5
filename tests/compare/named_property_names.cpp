/*
 * Builds, from a file's name-to-id map, a readable name for each named property ID, so that
 * columns and properties can be matched across two files whose IDs differ. The constructor reads
 * the GUID, entry and string streams of the map node once and fills names_. NameOf looks an ID up
 * there. KeyOf turns a tag into its cross-file key and calls NameOf only for IDs of 0x8000 and up.
 */
#include "tests/compare/named_property_names.h"

#include <cstdio>

#include "app/utf.h"
#include "pst/messaging/pst_writer.h"
#include "pst/ndb/bytes.h"

namespace quillmere::testing {

namespace {

// The streams of the name-to-id map node.
constexpr uint16_t kGuidStream = 0x0002;
constexpr uint16_t kEntryStream = 0x0003;
constexpr uint16_t kStringStream = 0x0004;
// Each entry of the entry stream is eight bytes: a 32-bit ID or string offset, followed by two
// 16-bit fields.
constexpr size_t kNameIdSize = 8;

const uint8_t kPsMapi[16] = {0x28, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
const uint8_t kPsPublicStrings[16] = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// A stream the map lacks comes back empty, so the loops below run zero times over it.
pst::Bytes Stream(pst::ltp::PropertyContextReader& map, uint16_t id) {
  const auto* entry = map.Find(id);
  return entry ? map.ReadValue(*entry) : pst::Bytes();
}

}  // namespace

NamedPropertyNames::NamedPropertyNames(pst::PstReader& reader) {
  pst::Bytes guids, entries, strings;
  try {
    auto map = reader.OpenProperties(pst::nids::kNameToIdMap);
    guids = Stream(*map, kGuidStream);
    entries = Stream(*map, kEntryStream);
    strings = Stream(*map, kStringStream);
  } catch (const pst::FormatError&) {
    return;
  }
  // The condition at + 8 <= size drops a trailing entry shorter than eight bytes.
  for (size_t at = 0; at + kNameIdSize <= entries.size(); at += kNameIdSize) {
    const uint8_t* e = entries.data() + at;
    const uint32_t dwPropertyId = pst::Get32(e);
    const uint16_t wGuid = pst::Get16(e + 4);
    const uint16_t wPropIdx = pst::Get16(e + 6);
    // The low bit of wGuid marks a string name, and the rest is the GUID index. Indexes 1 and 2
    // take the two fixed GUIDs, and 3 and up index the GUID stream in 16-byte steps, so 4 needs at
    // least 32 bytes there. An index of 0, or one past the stream, skips the entry.
    const bool isString = wGuid & 1;
    const uint16_t guidIndex = wGuid >> 1;
    const uint8_t* guid = nullptr;
    if (guidIndex == 1)
      guid = kPsMapi;
    else if (guidIndex == 2)
      guid = kPsPublicStrings;
    else if (guidIndex >= 3 && size_t(guidIndex - 3) * 16 + 16 <= guids.size())
      guid = guids.data() + size_t(guidIndex - 3) * 16;
    if (!guid) continue;
    std::string name = pst::GuidText(guid);
    if (isString) {
      // For a string name, dwPropertyId is a byte offset into the string stream, where a 32-bit
      // length comes before the UTF-16 text. Both bounds are checked before reading, and an odd
      // length loses its last byte.
      if (size_t(dwPropertyId) + 4 > strings.size()) continue;
      const uint32_t length = pst::Get32(strings.data() + dwPropertyId);
      if (size_t(dwPropertyId) + 4 + length > strings.size()) continue;
      std::u16string text(length / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(pst::Get16(strings.data() + dwPropertyId + 4 + 2 * i));
      name += " '" + Utf16ToUtf8(text) + "'";
    } else {
      char lid[16];
      // A numeric name prints at least four hex digits, as in " #8001". The buffer fits eight
      // digits and the terminator.
      std::snprintf(lid, sizeof lid, " #%04X", dwPropertyId);
      name += lid;
    }
    // The ID is 0x8000 plus wPropIdx, so an index of 5 gives 0x8005. A later entry with the same
    // index replaces the earlier one.
    names_[uint16_t(0x8000 + wPropIdx)] = std::move(name);
  }
}

std::string NamedPropertyNames::NameOf(uint16_t id) const {
  auto it = names_.find(id);
  return it == names_.end() ? "?" : it->second;
}

std::string NamedPropertyNames::KeyOf(uint32_t tag) const {
  const uint16_t id = uint16_t(tag >> 16);
  char text[24];
  std::snprintf(text, sizeof text, "%04X:%04X", id, tag & 0xFFFF);
  // An ID below 0x8000 is the same in every file, so "1090:0003" is key enough.
  if (id < 0x8000) return text;
  // The ID of a named property differs from file to file; its name does not.
  const std::string name = NameOf(id);
  // A named ID the map does not name keeps its number, with "unnamed" marking it apart from a
  // fixed ID.
  if (name == "?") return std::string("unnamed ") + text;
  char type[8];
  std::snprintf(type, sizeof type, ":%04X", tag & 0xFFFF);
  return name + type;
}

}  // namespace quillmere::testing
