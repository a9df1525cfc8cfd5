#pragma once
// The fingerprints seen so far in the current scope: 16 bytes a slot in one
// flat open-addressing table. Only "was it new?" is ever asked of it, and,
// when tags are kept, "which item brought it first?".
#include <cstddef>
#include <cstdint>

#include "detect/fingerprint.h"

namespace quillmere::detect {

class FingerprintSet {
 public:
  FingerprintSet() = default;
  ~FingerprintSet();
  FingerprintSet(const FingerprintSet&) = delete;
  FingerprintSet& operator=(const FingerprintSet&) = delete;

  // True when the fingerprint was not in the set before.
  bool Insert(const Fingerprint& fingerprint);
  // The same, keeping `tag` with a new fingerprint; when the fingerprint was
  // there already, *firstTag receives the tag it came with. Tags cost 4
  // bytes a slot, allocated only once a tagged insert is made.
  bool Insert(const Fingerprint& fingerprint, uint32_t tag, uint32_t* firstTag);
  bool Contains(const Fingerprint& fingerprint) const;
  // Asks the processor to fetch the slot a fingerprint's look-up starts at,
  // so a batch of inserts into a large table waits for memory once, not
  // once per insert. Changes nothing.
  void Prefetch(const Fingerprint& fingerprint) const;
  void Clear();
  size_t Size() const { return m_size + (m_hasZero ? 1 : 0); }
  // Bytes the table holds now.
  size_t MemoryBytes() const { return m_capacity * (sizeof(Fingerprint) + (m_tags ? sizeof(uint32_t) : 0)); }

 private:
  size_t SlotOf(const Fingerprint& fingerprint) const;
  void Grow();
  void KeepTags();

  // One block that grows in place: the table never needs its old and its
  // new size at the same time.
  Fingerprint* m_slots = nullptr;  // all-zero marks an empty slot
  size_t m_capacity = 0;           // a power of two, or 0
  size_t m_size = 0;
  bool m_hasZero = false;  // the all-zero digest itself, kept aside
  uint32_t* m_tags = nullptr;  // parallel to m_slots once tags are kept
  uint32_t m_zeroTag = 0;
};

}  // namespace quillmere::detect
