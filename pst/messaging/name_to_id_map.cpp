/*
 * Gives each named property a property ID in first-use order, from 0x8000 up, and writes the map
 * as a property context. IdFor keeps each new name twice: in ids_ for lookup and in order_ for
 * order, so entry i of the map is the name with ID 0x8000 + i. Write walks order_ and fills the
 * GUID, entry and string streams and one property per bucket that has entries.
 */
#include "pst/messaging/name_to_id_map.h"

#include <cstdio>

#include "pst/ndb/crc.h"

namespace quillmere::pst {

// The first three groups go through Put32/Put16. The last eight bytes are kept in text order,
// which is the layout GuidText turns back into text.
Guid GuidFromText(const char* text) {
  unsigned a, b, c, d[8];
  std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
              &d[6], &d[7]);
  Guid g{};
  Put32(g.data(), a);
  Put16(g.data() + 4, uint16_t(b));
  Put16(g.data() + 6, uint16_t(c));
  for (int i = 0; i < 8; ++i) g[8 + i] = uint8_t(d[i]);
  return g;
}

// The bytes of the first three fields are printed in reverse (3..0, 5-4, 7-6) and the last eight
// in order. The 38 characters and the terminator fit in 40.
std::string GuidText(const uint8_t* g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

const Guid kPsetidCommon = GuidFromText("00062008-0000-0000-C000-000000000046");
const Guid kPsetidAddress = GuidFromText("00062004-0000-0000-C000-000000000046");
const Guid kPsInternetHeaders = GuidFromText("00020386-0000-0000-C000-000000000046");
const Guid kPsPublicStrings = GuidFromText("00020329-0000-0000-C000-000000000046");
static const Guid kPsMapi = GuidFromText("00020328-0000-0000-C000-000000000046");

namespace {
// Stored as property 0x0001, and used as the modulus of each bucket index in Write.
constexpr uint32_t kBucketCount = 251;
}

NameToIdMap::NameToIdMap() {
  // PidLidCurrentVersion, PidLidCurrentVersionName, PidLidPrivate,
  // PidLidReminderSet, PidLidFileUnder, and the X-Mailer header.
  IdFor({kPsetidCommon, 0x8552, {}});
  IdFor({kPsetidCommon, 0x8554, {}});
  IdFor({kPsetidCommon, 0x8506, {}});
  IdFor({kPsetidCommon, 0x8503, {}});
  IdFor({kPsetidAddress, 0x8005, {}});
  IdFor({kPsInternetHeaders, 0, "x-mailer"});
}

uint16_t NameToIdMap::IdFor(const PropertyName& name) {
  auto it = ids_.find(name);
  if (it != ids_.end()) return it->second;
  // IDs end at 0xFFFD: with 0x7FFD names the last ID given is 0x8000 + 0x7FFD, and the next name
  // would get 0xFFFE.
  if (ids_.size() >= 0x7FFE) throw FormatError("name-to-id map: no property IDs left");
  // The six names the constructor adds take 0x8000 to 0x8005, so the first name a caller adds gets
  // 0x8006. A repeated name returns earlier with its old ID.
  const uint16_t id = uint16_t(0x8000 + ids_.size());
  ids_.emplace(name, id);
  order_.push_back(name);
  return id;
}

ltp::WrittenNode NameToIdMap::Write(ndb::NdbWriter& ndb) const {
  Bytes guids, entries, strings;
  std::map<Guid, uint16_t> guidIndex;
  std::map<uint32_t, Bytes> buckets;
  for (size_t i = 0; i < order_.size(); ++i) {
    const PropertyName& n = order_[i];
    uint16_t wGuid;
    // Indices 1 and 2 are fixed for these two sets. Any other GUID gets 3, 4, … in first-seen
    // order, and its 16 bytes go into the GUID stream only once.
    if (n.guid == kPsMapi) {
      wGuid = 1;
    } else if (n.guid == kPsPublicStrings) {
      wGuid = 2;
    } else {
      auto [it, added] = guidIndex.emplace(n.guid, uint16_t(3 + guidIndex.size()));
      if (added) guids.insert(guids.end(), n.guid.begin(), n.guid.end());
      wGuid = it->second;
    }
    const bool isString = !n.name.empty();
    uint32_t propertyId = n.lid;
    uint32_t hashKey = n.lid;
    if (isString) {
      // UTF-16LE name, prefixed by its length in bytes, padded to 4 bytes.
      const std::u16string u = ltp::Utf8ToUtf16(n.name);
      Bytes name(u.size() * 2);
      for (size_t k = 0; k < u.size(); ++k) Put16(name.data() + 2 * k, u[k]);
      // For a string name the property ID is the byte offset of its length prefix. For example,
      // "x-mailer" is 16 UTF-16LE bytes, so its record takes 4 + 16 = 20 bytes, already aligned,
      // and the next string starts 20 bytes later.
      propertyId = uint32_t(strings.size());
      const size_t at = strings.size();
      strings.resize(at + 4);
      Put32(strings.data() + at, uint32_t(name.size()));
      strings.insert(strings.end(), name.begin(), name.end());
      strings.resize(ndb::AlignUp(strings.size(), 4), 0);
      hashKey = ndb::ComputeCrc(0, name.data(), name.size());
    }
    // Example: GUID index 5 with a string name gives (5 << 1) | 1 = 11.
    const uint16_t guidAndKind = uint16_t((wGuid << 1) | (isString ? 1 : 0));
    auto putNameId = [&](Bytes& out, uint32_t dwPropertyId) {
      const size_t at = out.size();
      out.resize(at + 8);
      Put32(out.data() + at, dwPropertyId);
      Put16(out.data() + at + 4, guidAndKind);
      Put16(out.data() + at + 6, uint16_t(i));
    };
    putNameId(entries, propertyId);
    // Every name goes into both the entry stream (ID or string offset) and a hash bucket (lid or
    // CRC). Both records carry the index i. Buckets appear only when first used.
    putNameId(buckets[(hashKey ^ guidAndKind) % kBucketCount], hashKey);
  }
  ltp::PcWriter pc;
  pc.Set(0x0001, ltp::PropValue::Int32(int32_t(kBucketCount)));
  pc.Set(0x0002, ltp::PropValue::Binary(guids));
  pc.Set(0x0003, ltp::PropValue::Binary(entries));
  pc.Set(0x0004, ltp::PropValue::Binary(strings));
  // Bucket b becomes property 0x1000 + b. Buckets that hold no name get no property.
  for (const auto& [bucket, bytes] : buckets) pc.Set(uint16_t(0x1000 + bucket), ltp::PropValue::Binary(bytes));
  return pc.Write(ndb);
}

}  // namespace quillmere::pst
