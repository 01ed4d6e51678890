// Reading DataEase export files: the streaming reader of their records, the
// sniffer that decides how a file is written, and layout files that give
// the columns of fixed-length exports.
//
// DataEase exports a form's records as text, "delimited ASCII" (values
// separated by a delimiter, texts usually in double quotes) or "fixed-length
// ASCII" (each field at its width, blank-padded, one record a line). Lines
// end in CR LF, LF or a lone CR; the last one may have no line end; a Ctrl-Z
// alone as the file's last byte (the DOS end-of-file mark) is ignored. Bytes
// are handed on as they are: decoding code pages is the loader's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "load/load_types.h"
#include "util/platform.h"

namespace veltrana {

// The longest record the reader splits; a longer one is a fault.
inline constexpr std::size_t kMaxRecordBytes = 1 << 20;  // 1 MiB
// How much the reader asks the system for at a time.
inline constexpr std::size_t kExportReadChunk = 1 << 20;

// Reads the records of one export file, one at a time, in bounded memory
// (at most kMaxRecordBytes plus one chunk of buffer, and as much again of
// scratch space for quoted values with doubled quotes).
//
// Delimited: values are separated by format.Delimiter; a value may be
// quoted with format.Quote (when not '\0'), inside which the delimiter and
// line breaks are data and a doubled quote is one quote. Blanks (spaces, and
// tabs unless the delimiter is a tab) around a quoted value are dropped; an
// unquoted value is kept exactly as read, and a quote inside it is data. A
// record ends at a line end outside quotes.
//
// Fixed: one record a line; the values are the line's bytes at
// format.Slices. A line shorter than the layout gives its slices what is
// there (exporters drop trailing blanks); a longer one is a fault.
//
// Empty lines are skipped (and counted). A record that cannot be split has
// its Fault set and no values; its Raw still holds its bytes:
//   "text after the closing quote of value N" (delimited),
//   "a quoted value is not closed" (Raw: the rest of the file),
//   "line of N bytes, the layout has M" (fixed),
//   "record longer than 1048576 bytes" (Raw: its first kMaxRecordBytes bytes;
//     the reader goes on after the next line end, quoting forgotten).
// Faults are never exceptions; a file that cannot be read is an ELoadError.
class TExportReader {
 public:
  // Opens path; ELoadError "PATH: cannot be read: REASON" when it cannot be,
  // and "PATH: ..." for a format that cannot be read (a delimiter that is a
  // line end or the quote, a fixed layout without columns). chunkBytes is
  // the size of each read (tests make it small to cross buffer refills).
  TExportReader(const std::string& path, const TExportFormat& format, std::size_t chunkBytes = kExportReadChunk);
  ~TExportReader();
  TExportReader(const TExportReader&) = delete;
  TExportReader& operator=(const TExportReader&) = delete;

  // The next record; false at the end of the file. Skips the header record
  // (the first one) when format.Header, unless it has a fault, which is
  // handed out like any other. The record's views stay valid until the next
  // call.
  bool Next(TExportRecord& record);
  // The bytes of the file that the records returned so far took (progress).
  std::uint64_t BytesRead() const { return bufferOffset_ + begin_; }
  // The file's size when it was opened.
  std::uint64_t FileSize() const { return fileSize_; }
  // How many values of the records returned so far were quoted (the
  // sniffer's evidence that a quote character is in use).
  std::uint64_t QuotedValues() const { return quotedValues_; }

 private:
  enum class TScan { Record, NeedMore, TooLong };
  TScan ScanDelimited(TExportRecord& record, std::size_t& length, bool& terminated, bool& unclosed,
                      std::uint64_t& breaks);
  TScan ScanFixed(std::size_t& length, bool& terminated);
  void SliceFixed(TExportRecord& record);
  std::string_view Unescape(const char* from, const char* to);
  void Refill();
  [[noreturn]] void Fail(int error) const;

  std::string path_;
  TExportFormat format_;
  platform::TReadHandle file_;
  std::uint64_t fileSize_ = 0;
  std::size_t chunk_;
  std::size_t maxCapacity_;

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // the first byte not yet handed out
  std::size_t end_ = 0;    // the end of the bytes read
  std::uint64_t bufferOffset_ = 0;  // the file offset of buffer_[0]
  bool eof_ = false;

  std::unique_ptr<char[]> scratch_;  // unescaped quoted values of the record
  std::size_t scratchCapacity_ = 0;
  std::size_t scratchUsed_ = 0;

  std::uint64_t line_ = 1;    // the line at begin_
  bool skipLF_ = false;       // the last line end was a CR: a LF right after belongs to it
  bool resync_ = false;       // skipping the rest of an over-long record
  bool headerPending_ = false;
  std::uint64_t quotedValues_ = 0;
  std::uint64_t recordQuoted_ = 0;  // quoted values of the record being split
  std::size_t layoutEnd_ = 0;  // fixed: the end of the last slice

  bool plainStop_[256] = {};   // delimiter, CR, LF
  bool quotedStop_[256] = {};  // quote, CR, LF
  bool blank_[256] = {};
};

// How a file is written, as the sniffer decided, and that decision in one
// line for the user.
struct TSniffResult {
  TExportFormat Format;
  std::string Description;
};

// The description of a format, as the sniffer gives it: e.g.
// `delimited, delimiter ",", quote "\"", header line` or
// `fixed, 20 columns, 143 bytes a line`.
std::string DescribeFormat(const TExportFormat& format);

// Decides how path is written from its first records (up to 20,000 records
// or 4 MiB). The form has fieldNames.size() stored fields, in order, of the
// widths fieldWidths. Delimited: the delimiter (, ; tab |) and quote (" '
// or none) under which every sampled record splits into exactly that many
// values. Fixed: every sampled line at most the sum of the widths long and
// the longest exactly that (the slices are then consecutive). A first record
// whose values are the field names (letters compared case-insensitively,
// blanks and underscores alike) is a header. An empty file reads as
// delimited without a header. ELoadError naming the file, and what was seen,
// when no layout fits.
TSniffResult SniffExportFormat(const std::string& path, const std::vector<std::string>& fieldNames,
                               const std::vector<std::size_t>& fieldWidths);

// Whether a header value names a field: ASCII letters compared
// case-insensitively, blanks and underscores alike, runs of them as one,
// and none at either end.
bool SameFieldName(std::string_view header, std::string_view fieldName);

// One line of a layout file.
struct TLayoutEntry {
  std::string Form, Field;
  std::size_t Start = 0;  // 0-based
  std::size_t Width = 0;
  std::uint64_t Line = 0;
};

// Reads a layout file: one `FORM.FIELD START WIDTH` a line, START counted
// from 1; blank lines and lines starting with # are ignored. FORM and FIELD
// may contain blanks: the last two words are START and WIDTH, FORM is what
// comes before the first '.', FIELD what comes after it. The entries come in
// file order. ELoadError "PATH line N: ..." for a line that cannot be read
// (and for a field given twice); the file is at most 1 MiB, the numbers at
// most 1,000,000.
std::vector<TLayoutEntry> ReadLayoutFile(const std::string& path);

}  // namespace veltrana
