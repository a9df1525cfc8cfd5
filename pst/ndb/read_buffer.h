#pragma once
// Bytes read from the file into storage kept from one read to the next. It
// grows when a read needs more room and is never zero-filled: every byte it
// hands out has just been read or inflated into it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace quillmere::pst::ndb {

class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const uint8_t* data, size_t size) {
    if (size) std::memcpy(Resize(size), data, size);
  }
  ReadBuffer(ReadBuffer&&) noexcept = default;
  ReadBuffer& operator=(ReadBuffer&&) noexcept = default;

  // Room for `size` bytes. The bytes it held before are kept up to the
  // smaller of the two sizes; any others are left for the caller to fill.
  uint8_t* Resize(size_t size) {
    if (size > capacity_) {
      auto grown = std::make_unique_for_overwrite<uint8_t[]>(size);
      if (size_) std::memcpy(grown.get(), bytes_.get(), size_);
      bytes_ = std::move(grown);
      capacity_ = size;
    }
    size_ = size;
    return bytes_.get();
  }
  void Clear() { size_ = 0; }

  const uint8_t* data() const { return bytes_.get(); }
  uint8_t* data() { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> span() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace quillmere::pst::ndb
