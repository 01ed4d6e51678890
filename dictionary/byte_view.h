// Bounds-checked reads from a block of bytes. Every value and every text
// read by a dictionary reader goes through here: a position out of range
// gives 0 or an empty text, and nothing is ever read outside the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrana {

class ByteView {
 public:
  ByteView() = default;
  ByteView(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

  std::size_t Size() const { return size_; }
  const std::uint8_t* Data() const { return data_; }
  bool Holds(std::size_t offset, std::size_t n) const { return offset <= size_ && n <= size_ - offset; }

  std::uint8_t U8(std::size_t offset) const { return Holds(offset, 1) ? data_[offset] : 0; }
  std::uint16_t U16(std::size_t offset) const {
    if (!Holds(offset, 2)) return 0;
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::uint32_t U32(std::size_t offset) const {
    if (!Holds(offset, 4)) return 0;
    return static_cast<std::uint32_t>(data_[offset]) | (static_cast<std::uint32_t>(data_[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(data_[offset + 2]) << 16) | (static_cast<std::uint32_t>(data_[offset + 3]) << 24);
  }
  std::int32_t I32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }

  // Up to n bytes from offset, fewer where the block ends.
  std::string Bytes(std::size_t offset, std::size_t n) const {
    if (offset >= size_) return std::string();
    if (n > size_ - offset) n = size_ - offset;
    return std::string(reinterpret_cast<const char*>(data_ + offset), n);
  }
  // A zero-terminated text at offset; it ends at the first zero byte, after
  // maxLength bytes, or at the end of the block, whichever comes first.
  std::string Text(std::size_t offset, std::size_t maxLength = static_cast<std::size_t>(-1)) const {
    if (offset >= size_) return std::string();
    std::size_t n = size_ - offset;
    if (maxLength < n) n = maxLength;
    std::size_t len = 0;
    while (len < n && data_[offset + len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(data_ + offset), len);
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace veltrana
