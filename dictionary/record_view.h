// A view of a definition file's bytes (TMemoryFile::View, or a window of a
// TLargeMemoryFile) addressed the way the file addresses itself: positions
// are 16-bit and wrap at 65536, so a reader adds offsets freely and never
// writes the wrap itself. Like every dictionary read, a value past the end
// reads as 0 and a text as empty; the view also keeps
// - that some read fell past the end (PastEnd), until the reader looks, and
// - the first promise of the file that its bytes do not keep (Shortfall):
//   a section whose length runs past the end, or a text without its end,
// so that a reader that goes on tolerantly can still say the file is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dictionary/byte_view.h"

namespace veltrana {

class TRecordView {
 public:
  explicit TRecordView(ByteView bytes) : bytes_(bytes) {}

  static std::uint16_t Wrap(std::uint32_t position) { return static_cast<std::uint16_t>(position & 0xFFFFu); }

  std::size_t Size() const { return bytes_.Size(); }
  // The bytes as they are, for the few reads that do not wrap.
  const ByteView& Bytes() const { return bytes_; }

  // The byte or little-endian word at the wrapped position.
  std::uint8_t U8(std::uint32_t position) {
    const std::uint16_t at = Wrap(position);
    if (!bytes_.Holds(at, 1)) pastEnd_ = true;
    return bytes_.U8(at);
  }
  std::uint16_t U16(std::uint32_t position) {
    const std::uint16_t at = Wrap(position);
    if (!bytes_.Holds(at, 2)) pastEnd_ = true;
    return bytes_.U16(at);
  }
  // The zero-terminated text at position (not wrapped: texts are walked one
  // after another), cut after maxLength bytes.
  // A text that runs into the end without its zero byte fell past it too.
  std::string Text(std::size_t position, std::size_t maxLength = static_cast<std::size_t>(-1)) {
    return std::string(TextView(position, maxLength));
  }

  // Text without the copy: a view into the bytes, read and noted the same.
  std::string_view TextView(std::size_t position, std::size_t maxLength = static_cast<std::size_t>(-1)) {
    if (position >= bytes_.Size()) {
      pastEnd_ = true;
      return {};
    }
    const std::size_t left = bytes_.Size() - position;
    const std::size_t n = maxLength < left ? maxLength : left;
    const char* const start = reinterpret_cast<const char*>(bytes_.Data()) + position;
    const void* const zero = std::memchr(start, 0, n);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : n;
    if (length < maxLength && length == left) pastEnd_ = true;
    return {start, length};
  }

  // Whether a read since the last call fell past the end; clears the flag.
  bool TakePastEnd() {
    const bool was = pastEnd_;
    pastEnd_ = false;
    return was;
  }
  bool PastEnd() const { return pastEnd_; }

  // what (e.g. "its field table") needs the file to hold end bytes. Ends are
  // counted without the wrap, so a section that would run past 65,535 bytes
  // is one the file cannot hold.
  void Expect(const char* what, std::uint32_t end);
  // The zero-terminated text (e.g. "field name") at position starts inside
  // the bytes and has its zero byte there.
  void ExpectText(const char* what, std::size_t position);
  // The first broken promise, e.g. "its text index needs 78"; empty when
  // the bytes keep every promise made so far.
  const std::string& Shortfall() const { return shortfall_; }

 private:
  void Note(std::string shortfall);
  ByteView bytes_;
  bool pastEnd_ = false;
  std::string shortfall_;
};

}  // namespace veltrana
