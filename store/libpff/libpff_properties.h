#pragma once
// Every property of a file's objects as libpff reads them: for checks that
// want libpff's own view of a file (every property with its type, named
// properties by their names), not the mail store's few fields. This header
// does not include libpff.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::store::libpff {

struct RawProperty {
  uint16_t id = 0;    // the property ID as the file stores it
  uint16_t type = 0;  // the property type
  // A named property (ID 0x8000 and up): its property set and LID or
  // name, as "{GUID} #LID" or "{GUID} 'name'"; empty for the others, and
  // "?" when libpff gives the ID no name.
  std::string name;
  std::string value;  // the value's bytes as stored
};

// The properties of one record set (an object's, or one row's).
using RawProperties = std::vector<RawProperty>;

class RawObject;

// A file opened through libpff. Every call raises StoreError (carrying
// libpff's message) when libpff fails.
class RawFile {
 public:
  explicit RawFile(const std::string& path);
  ~RawFile();
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // The folder or message with that NID; null when libpff finds none.
  // Given the NID of its parent folder, it is looked for among that
  // folder's items first: libpff looks an item up by its NID through the
  // whole file, and the walk of a large file would take the square of its
  // items.
  std::unique_ptr<RawObject> Find(uint32_t nid, uint32_t parentNid = 0);
  // The message store's properties.
  RawProperties StoreProperties();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class RawObject {
 public:
  struct Impl;
  explicit RawObject(std::unique_ptr<Impl> impl);
  ~RawObject();

  uint32_t Id();
  // The object's properties, all its record sets joined.
  RawProperties Properties();
  // One set per recipient; empty when the message has no recipient table.
  std::vector<RawProperties> Recipients();
  int AttachmentCount();
  RawProperties AttachmentProperties(int index);
  // The message an attachment embeds; null when it embeds none.
  std::unique_ptr<RawObject> EmbeddedMessage(int index);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere::store::libpff
