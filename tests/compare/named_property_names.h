#pragma once
// The names of a file's named properties as our own reader finds them in
// the name-to-id map, for the columns of tables (libpff reads no table
// rows, so the tables are read with our reader).
#include <cstdint>
#include <string>
#include <unordered_map>

#include "pst/messaging/pst_reader.h"

namespace quillmere::testing {

class NamedPropertyNames {
 public:
  // Reads the map of the file; a file without a readable map names nothing.
  explicit NamedPropertyNames(pst::PstReader& reader);
  // "{GUID} #LID" or "{GUID} 'name'" for an ID of 0x8000 and up that the
  // map names; "?" for one it does not.
  std::string NameOf(uint16_t id) const;
  // How a column or property is told apart across files: its name for a
  // named property, its ID otherwise; with its type.
  std::string KeyOf(uint32_t tag) const;

 private:
  std::unordered_map<uint16_t, std::string> names_;
};

}  // namespace quillmere::testing
