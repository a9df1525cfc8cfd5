#include "detect/fingerprint_set.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace quillmere::detect {
namespace {

constexpr size_t kFirstCapacity = 1024;

bool IsZero(const Fingerprint& f) {
  for (uint8_t b : f)
    if (b != 0) return false;
  return true;
}

// MD5 output is already uniform: its first eight bytes serve as the hash.
size_t HashOf(const Fingerprint& f) {
  uint64_t h = 0;
  std::memcpy(&h, f.data(), sizeof h);
  return static_cast<size_t>(h);
}

}  // namespace

FingerprintSet::~FingerprintSet() {
  std::free(m_slots);
  std::free(m_tags);
}

void FingerprintSet::KeepTags() {
  if (m_tags || m_capacity == 0) return;
  m_tags = static_cast<uint32_t*>(std::calloc(m_capacity, sizeof(uint32_t)));
  if (m_tags == nullptr) throw std::bad_alloc();
}

size_t FingerprintSet::SlotOf(const Fingerprint& fingerprint) const {
  const size_t mask = m_capacity - 1;
  size_t slot = HashOf(fingerprint) & mask;
  while (!IsZero(m_slots[slot]) && m_slots[slot] != fingerprint) slot = (slot + 1) & mask;
  return slot;
}

void FingerprintSet::Prefetch(const Fingerprint& fingerprint) const {
  if (m_capacity == 0) return;
  const size_t slot = HashOf(fingerprint) & (m_capacity - 1);
  __builtin_prefetch(m_slots + slot);
  if (m_tags) __builtin_prefetch(m_tags + slot);
}

// Doubles the table where it lies (realloc moves a large block by remapping
// its pages, not by copying), then puts each entry where the doubled table
// wants it. Entries still in their old slot are marked as waiting. A waiting
// entry is taken out and placed at the first slot from its home that is empty
// or holds another waiting entry, which is then taken out in turn. A placed
// entry never moves again, and the probe that placed it passed over placed
// entries only, so emptying waiting slots never cuts a placed entry off from
// its home.
void FingerprintSet::Grow() {
  const size_t old = m_capacity;
  const size_t capacity = old == 0 ? kFirstCapacity : old * 2;
  void* grown = std::realloc(m_slots, capacity * sizeof(Fingerprint));
  if (grown == nullptr) throw std::bad_alloc();
  m_slots = static_cast<Fingerprint*>(grown);
  std::memset(static_cast<void*>(m_slots + old), 0, (capacity - old) * sizeof(Fingerprint));
  if (m_tags) {
    void* tags = std::realloc(m_tags, capacity * sizeof(uint32_t));
    if (tags == nullptr) throw std::bad_alloc();
    m_tags = static_cast<uint32_t*>(tags);
    std::memset(m_tags + old, 0, (capacity - old) * sizeof(uint32_t));
  }
  m_capacity = capacity;
  if (old == 0) return;

  std::vector<uint64_t> waiting((old + 63) / 64, 0);
  for (size_t i = 0; i < old; ++i)
    if (!IsZero(m_slots[i])) waiting[i / 64] |= uint64_t{1} << (i % 64);
  auto isWaiting = [&](size_t s) { return s < old && ((waiting[s / 64] >> (s % 64)) & 1) != 0; };
  auto placed = [&](size_t s) {
    if (s < old) waiting[s / 64] &= ~(uint64_t{1} << (s % 64));
  };

  const size_t mask = capacity - 1;
  for (size_t i = 0; i < old; ++i) {
    if (!isWaiting(i)) continue;
    Fingerprint moving = m_slots[i];
    uint32_t movingTag = m_tags ? m_tags[i] : 0;
    m_slots[i] = Fingerprint{};
    placed(i);
    for (;;) {
      size_t slot = HashOf(moving) & mask;
      while (!IsZero(m_slots[slot]) && !isWaiting(slot)) slot = (slot + 1) & mask;
      if (IsZero(m_slots[slot])) {
        m_slots[slot] = moving;
        if (m_tags) m_tags[slot] = movingTag;
        break;
      }
      std::swap(moving, m_slots[slot]);
      if (m_tags) std::swap(movingTag, m_tags[slot]);
      placed(slot);
    }
  }
}

bool FingerprintSet::Insert(const Fingerprint& fingerprint) {
  if (IsZero(fingerprint)) {
    const bool added = !m_hasZero;
    m_hasZero = true;
    return added;
  }
  // At most three quarters full, so probes stay short.
  if ((m_size + 1) * 4 > m_capacity * 3) Grow();
  const size_t slot = SlotOf(fingerprint);
  if (!IsZero(m_slots[slot])) return false;
  m_slots[slot] = fingerprint;
  ++m_size;
  return true;
}

bool FingerprintSet::Insert(const Fingerprint& fingerprint, uint32_t tag, uint32_t* firstTag) {
  if (IsZero(fingerprint)) {
    if (m_hasZero) {
      if (firstTag) *firstTag = m_zeroTag;
      return false;
    }
    m_hasZero = true;
    m_zeroTag = tag;
    return true;
  }
  if ((m_size + 1) * 4 > m_capacity * 3) Grow();
  KeepTags();
  const size_t slot = SlotOf(fingerprint);
  if (!IsZero(m_slots[slot])) {
    if (firstTag) *firstTag = m_tags[slot];
    return false;
  }
  m_slots[slot] = fingerprint;
  m_tags[slot] = tag;
  ++m_size;
  return true;
}

bool FingerprintSet::Contains(const Fingerprint& fingerprint) const {
  if (IsZero(fingerprint)) return m_hasZero;
  if (m_capacity == 0) return false;
  return !IsZero(m_slots[SlotOf(fingerprint)]);
}

void FingerprintSet::Clear() {
  std::free(m_slots);
  std::free(m_tags);
  m_slots = nullptr;
  m_tags = nullptr;
  m_capacity = 0;
  m_size = 0;
  m_hasZero = false;
}

}  // namespace quillmere::detect
