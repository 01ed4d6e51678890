// Buffered readers of DataEase files. Neither parses a stream: the bytes are
// held in memory and picked out by position, and every accessor checks its
// bounds, so a position out of range gives 0, an empty address or an empty
// text and never touches the file. The definition decoders read a
// TMemoryFile's bytes through a TRecordView (record_view.h), which adds the
// 16-bit position wrap and notes reads past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/byte_view.h"
#include "dictionary/files.h"

namespace veltrana {

inline constexpr std::size_t kNoTextLimit = std::numeric_limits<std::size_t>::max();

// A whole file of at most 65,535 bytes, loaded at construction and closed at
// once. Definition files are addressed with 16-bit positions, so a longer
// file cannot be read as one: it is refused with an EDELibError naming it
// rather than loaded in part.
class TMemoryFile {
 public:
  static constexpr std::size_t MaxSize = 0xFFFF;

  // Raises EInOutError when the file cannot be opened or read, EDELibError
  // when it is longer than MaxSize.
  explicit TMemoryFile(const std::string& fileName);
  virtual ~TMemoryFile();
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  std::uint16_t Size() const { return size_; }
  // The file's bytes; empty (null) for an empty file.
  const std::uint8_t* Buffer() const { return size_ == 0 ? nullptr : buffer_.get(); }

  // The byte at position, or null when the position is not below Size.
  const std::uint8_t* PtrAt(std::uint16_t position) const;
  std::uint8_t ByteAt(std::uint16_t position) const { return View().U8(position); }
  // Little-endian; 0 unless both bytes lie in the file (so 0 at Size - 1).
  std::uint16_t WordAt(std::uint16_t position) const { return View().U16(position); }
  // The zero-terminated text at position: it ends at the first zero byte,
  // after maxLength bytes or at the last byte of the file, whichever comes
  // first. A position at or past Size gives an empty text.
  std::string TextAt(std::size_t position, std::size_t maxLength = kNoTextLimit) const {
    return View().Text(position, maxLength);
  }
  ByteView View() const { return ByteView(buffer_.get(), size_); }

 private:
  std::string fileName_;
  // Not cleared first: the read fills every byte or fails.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint16_t size_ = 0;
};

// A file of any length read through one window at a time: a window starts
// every WindowSize bytes and a load brings in BufferSize bytes, so from any
// position at least BufferSize - WindowSize + 1 consecutive bytes (up to the
// end of the file) are held. The file stays open while the object lives.
// Positions and the size are 64-bit, so files beyond 2 GiB are walked whole.
class TLargeMemoryFile {
 public:
  static constexpr std::int64_t WindowSize = 32000;
  static constexpr std::size_t BufferSize = 35000;

  // Raises EInOutError when the file cannot be opened or sized.
  explicit TLargeMemoryFile(const std::string& fileName);
  virtual ~TLargeMemoryFile();
  TLargeMemoryFile(const TLargeMemoryFile&) = delete;
  TLargeMemoryFile& operator=(const TLargeMemoryFile&) = delete;

  const std::string& FileName() const { return file_.Path(); }
  std::int64_t Size() const { return size_; }
  // The window now in the buffer; -1 before the first load.
  std::int64_t Window() const { return window_; }
  // How many bytes of the buffer the current window's load filled.
  std::size_t Loaded() const { return loaded_; }

  // Makes the window that holds position current, reading it when it is not
  // current already. Positions outside 0 to Size - 1 change nothing. A failed
  // read raises EInOutError and leaves no window current.
  void LoadWindow(std::int64_t position);

  // The addressed byte in the buffer, valid until a read moves to another
  // window; null for a position outside 0 to Size - 1.
  const std::uint8_t* PtrAt(std::int64_t position);
  std::uint8_t ByteAt(std::int64_t position);
  // The zero-terminated text at position; it never runs past the last byte
  // loaded from the file (stale bytes of an earlier window are not data).
  std::string TextAt(std::int64_t position, std::size_t maxLength = kNoTextLimit);
  // The loaded bytes from position on, empty outside 0 to Size - 1.
  ByteView ViewAt(std::int64_t position);

 private:
  TReadOnlyFile file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t size_ = 0;
  std::int64_t window_ = -1;
  std::size_t loaded_ = 0;
};

}  // namespace veltrana
