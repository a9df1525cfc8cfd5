#pragma once
// The content of a message as one digest: what a reader of the mail sees,
// and nothing of where or when it was delivered. Two messages whose digests
// are equal hold the same mail; a duplicate is left out of a new file only
// then.
//
// Content: the message class, subject, bodies (text, HTML, and the RTF that
// PR_RTF_COMPRESSED holds, decompressed),
// sender, recipients (their table, row by row), sent time; the attachments
// (count, names, sizes, bytes, embedded messages by their own content);
// appointments' start and end, contacts' names and e-mail addresses, tasks'
// due date. Not content: transport headers, delivery times, identifiers,
// read state, sizes the store computes.
#include <array>
#include <cstdint>
#include <memory>

#include "pst/messaging/pst_reader.h"

namespace quillmere::actions {

using ContentDigest = std::array<uint8_t, 32>;

class ContentDigester {
 public:
  // Reads the file's name-to-id map once, for the named properties that
  // are content. Throws pst::FormatError when the map cannot be read.
  explicit ContentDigester(pst::PstReader& reader);
  ~ContentDigester();
  ContentDigester(const ContentDigester&) = delete;
  ContentDigester& operator=(const ContentDigester&) = delete;

  // The digest of the message node `nid`. Large values are fed to the hash
  // block by block, never held whole, except the RTF body, which is
  // decompressed whole. Throws pst::FormatError when a part of
  // the message cannot be read.
  ContentDigest Of(uint32_t nid);

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace quillmere::actions
