/*
 * Serves file bytes from memory by position: a small file is loaded whole, a large one a window at
 * a time. In the large reader, PtrAt, ByteAt and TextAt all go through ViewAt, which has
 * LoadWindow bring in the right window first. Any of these calls may therefore refill the one
 * shared buffer and overwrite what an earlier pointer or view shows.
 */
#include "dictionary/memory_file.h"

#include "dictionary/errors.h"

namespace veltrana {

TMemoryFile::TMemoryFile(const std::string& fileName) : fileName_(fileName) {
  TReadOnlyFile file(fileName);
  const std::int64_t length = file.Size();
  if (length > static_cast<std::int64_t>(MaxSize))
    throw EDELibError("Invalid definition file " + fileName + ": " + std::to_string(length) +
                      " bytes is more than the " + std::to_string(MaxSize) + " bytes its positions can address");
  // An empty file leaves buffer_ null and size_ 0, so PtrAt answers null for every position.
  if (length == 0) return;
  buffer_.reset(new std::uint8_t[static_cast<std::size_t>(length)]);
  file.ReadExact(0, buffer_.get(), static_cast<std::size_t>(length));
  // The check against MaxSize keeps this narrowing from losing bits.
  size_ = static_cast<std::uint16_t>(length);
}

TMemoryFile::~TMemoryFile() = default;

const std::uint8_t* TMemoryFile::PtrAt(std::uint16_t position) const {
  return position < size_ ? buffer_.get() + position : nullptr;
}

TLargeMemoryFile::TLargeMemoryFile(const std::string& fileName)
    : file_(fileName), buffer_(new std::uint8_t[BufferSize]()), size_(file_.Size()) {}

TLargeMemoryFile::~TLargeMemoryFile() = default;

void TLargeMemoryFile::LoadWindow(std::int64_t position) {
  if (position < 0 || position >= size_) return;
  const std::int64_t w = position / WindowSize;
  if (w == window_) return;
  // The buffer is about to change: until the read has succeeded no window
  // is current, so a failed read is retried rather than trusted.
  window_ = -1;
  loaded_ = 0;
  const std::int64_t start = w * WindowSize;
  std::int64_t n = size_ - start;
  // The last window may be short: in a 40,000-byte file, window 1 starts at 32,000 and loads 8,000
  // bytes.
  if (n > static_cast<std::int64_t>(BufferSize)) n = static_cast<std::int64_t>(BufferSize);
  file_.ReadExact(start, buffer_.get(), static_cast<std::size_t>(n));
  window_ = w;
  loaded_ = static_cast<std::size_t>(n);
}

ByteView TLargeMemoryFile::ViewAt(std::int64_t position) {
  if (position < 0 || position >= size_) return ByteView();
  LoadWindow(position);
  // Position 31,999 stays in window 0 at offset 31,999, with up to 3,001 bytes in view; 32,000
  // moves to window 1, offset 0.
  const std::size_t offset = static_cast<std::size_t>(position % WindowSize);
  if (offset >= loaded_) return ByteView();
  return ByteView(buffer_.get() + offset, loaded_ - offset);
}

const std::uint8_t* TLargeMemoryFile::PtrAt(std::int64_t position) {
  const ByteView view = ViewAt(position);
  return view.Size() > 0 ? view.Data() : nullptr;
}

std::uint8_t TLargeMemoryFile::ByteAt(std::int64_t position) { return ViewAt(position).U8(0); }

std::string TLargeMemoryFile::TextAt(std::int64_t position, std::size_t maxLength) {
  return ViewAt(position).Text(0, maxLength);
}

}  // namespace veltrana
