#include "load/export_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace veltrana {

namespace {

inline unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// Line breaks in bytes, CR LF counted once.
std::uint64_t CountBreaks(std::string_view bytes) {
  std::uint64_t breaks = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))) ++breaks;
  return breaks;
}

const std::string kTooLongFault = "record longer than " + std::to_string(kMaxRecordBytes) + " bytes";

}  // namespace

// ---- TExportReader ----

TExportReader::TExportReader(const std::string& path, const TExportFormat& format, std::size_t chunkBytes)
    : path_(path),
      format_(format),
      chunk_(std::max<std::size_t>(chunkBytes, 1)),
      maxCapacity_(kMaxRecordBytes + chunk_),
      headerPending_(format.Header) {
  const bool fixed = format_.Layout == TExportFormat::TLayout::Fixed;
  if (fixed) {
    if (format_.Slices.empty()) throw ELoadError(path_ + ": the fixed layout has no columns");
    for (const TExportFormat::TSlice& slice : format_.Slices) {
      if (slice.Width > std::numeric_limits<std::size_t>::max() - slice.Start)
        throw ELoadError(path_ + ": a column of the fixed layout ends beyond any line");
      layoutEnd_ = std::max(layoutEnd_, slice.Start + slice.Width);
    }
    plainStop_['\r'] = plainStop_['\n'] = true;
  } else {
    const char delimiter = format_.Delimiter;
    const char quote = format_.Quote;
    if (delimiter == '\r' || delimiter == '\n') throw ELoadError(path_ + ": the delimiter cannot be a line end");
    if (quote == '\r' || quote == '\n') throw ELoadError(path_ + ": the quote cannot be a line end");
    if (quote != '\0' && quote == delimiter)
      throw ELoadError(path_ + ": the quote and the delimiter are the same character");
    plainStop_[Byte(delimiter)] = plainStop_['\r'] = plainStop_['\n'] = true;
    if (quote != '\0') quotedStop_[Byte(quote)] = quotedStop_['\r'] = quotedStop_['\n'] = true;
    blank_[' '] = blank_['\t'] = true;
    blank_[Byte(delimiter)] = false;
    if (quote != '\0') blank_[Byte(quote)] = false;
  }

  if (const int error = file_.Open(path_)) Fail(error);
  platform::TFileStatus status;
  if (const int error = file_.Status(status)) Fail(error);
  if (status.Directory) Fail(EISDIR);
  if (!status.Regular) throw ELoadError(path_ + ": cannot be read: it is not a regular file");
  fileSize_ = status.Size > 0 ? static_cast<std::uint64_t>(status.Size) : 0;
}

TExportReader::~TExportReader() = default;

void TExportReader::Fail(int error) const {
  throw ELoadError(path_ + ": cannot be read: " + platform::ErrorText(error));
}

// Makes room behind the unfinished record and reads more. The buffer grows
// (doubling, at most to maxCapacity_) while the unfinished record fills more
// than half of it, so a long record is scanned again only a few times.
void TExportReader::Refill() {
  if (!buffer_) {
    capacity_ = fileSize_ + 1 < chunk_ ? std::max<std::size_t>(static_cast<std::size_t>(fileSize_) + 1, 64) : chunk_;
    capacity_ = std::min(capacity_, maxCapacity_);
    buffer_.reset(new char[capacity_]);
  }
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    bufferOffset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  if ((capacity_ - end_) * 2 < capacity_ && capacity_ < maxCapacity_) {
    const std::size_t capacity = std::min(maxCapacity_, capacity_ * 2);
    std::unique_ptr<char[]> grown(new char[capacity]);
    std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  // An unfinished record holds at most kMaxRecordBytes, so there is room.
  if (end_ >= capacity_) throw std::logic_error("TExportReader: no room to read into");
  std::size_t got = 0;
  if (const int error =
          file_.ReadAt(static_cast<std::int64_t>(bufferOffset_ + end_), buffer_.get() + end_, capacity_ - end_, got))
    Fail(error);
  if (got == 0) {
    eof_ = true;
    // The DOS end-of-file mark, alone as the last byte. Nothing read is
    // handed out before the end of the file is known, so it is still here.
    if (end_ > begin_ && buffer_[end_ - 1] == '\x1A') --end_;
  } else {
    end_ += got;
  }
}

std::string_view TExportReader::Unescape(const char* from, const char* to) {
  // Sized to the whole buffer on the first use in a record, before anything
  // is written: the record's values never outgrow it, so views into it made
  // earlier in the record stay valid.
  if (scratchCapacity_ < capacity_) {
    scratch_.reset(new char[capacity_]);
    scratchCapacity_ = capacity_;
    scratchUsed_ = 0;
  }
  char* const out = scratch_.get() + scratchUsed_;
  char* w = out;
  const char quote = format_.Quote;
  while (from < to) {
    const char* q = static_cast<const char*>(std::memchr(from, quote, static_cast<std::size_t>(to - from)));
    if (!q) q = to;
    std::memcpy(w, from, static_cast<std::size_t>(q - from));
    w += q - from;
    if (q == to) break;
    *w++ = quote;
    from = q + 2;  // the doubled quote
  }
  const std::size_t n = static_cast<std::size_t>(w - out);
  scratchUsed_ += n;
  return std::string_view(out, n);
}

// Splits the record at begin_. Record: its length (without its line end),
// whether a line end follows it (otherwise it ends the file), whether a
// quoted value is left open at the end of the file, and the line breaks
// inside quoted values. NeedMore: the bytes read end inside the record.
// TooLong: the record has more than kMaxRecordBytes.
TExportReader::TScan TExportReader::ScanDelimited(TExportRecord& record, std::size_t& length, bool& terminated,
                                                  bool& unclosed, std::uint64_t& breaks) {
  record.Values.clear();
  record.Fault.clear();
  scratchUsed_ = 0;
  recordQuoted_ = 0;
  breaks = 0;
  terminated = false;
  unclosed = false;

  const char* const start = buffer_.get() + begin_;
  const std::size_t avail = end_ - begin_;
  const bool limited = avail > kMaxRecordBytes;
  const char* const stop = start + (limited ? kMaxRecordBytes + 1 : avail);
  const bool atEnd = eof_ && !limited;  // stop is the end of the file
  const TScan runOut = limited ? TScan::TooLong : TScan::NeedMore;
  const char quote = format_.Quote;
  const char delimiter = format_.Delimiter;

  const char* p = start;
  std::size_t valueNumber = 0;
  for (;;) {
    ++valueNumber;
    if (quote != '\0') {
      const char* q = p;
      while (q < stop && blank_[Byte(*q)]) ++q;
      if (q < stop && *q == quote) {
        const char* const content = ++q;
        bool doubled = false;
        for (;;) {
          while (q < stop && !quotedStop_[Byte(*q)]) ++q;
          if (q == stop) {
            if (!atEnd) return runOut;
            unclosed = true;
            length = avail;
            return TScan::Record;
          }
          if (*q == quote) {
            if (q + 1 < stop) {
              if (q[1] != quote) break;
              doubled = true;
              q += 2;
              continue;
            }
            if (!atEnd) return runOut;  // a doubled quote, or the closing one?
            break;
          }
          if (*q == '\r' || q[-1] != '\r') ++breaks;  // q[-1] is at least the opening quote
          ++q;
        }
        const char* const closing = q++;
        ++recordQuoted_;
        record.Values.push_back(doubled ? Unescape(content, closing)
                                        : std::string_view(content, static_cast<std::size_t>(closing - content)));
        while (q < stop && blank_[Byte(*q)]) ++q;
        if (q == stop) {
          if (!atEnd) return runOut;
          length = avail;
          return TScan::Record;
        }
        if (*q == delimiter) {
          p = q + 1;
          continue;
        }
        if (*q == '\r' || *q == '\n') {
          length = static_cast<std::size_t>(q - start);
          terminated = true;
          return TScan::Record;
        }
        if (record.Fault.empty()) record.Fault = "text after the closing quote of value " + std::to_string(valueNumber);
        p = q;  // the rest is read as an unquoted value, and dropped with the others
      }
    }
    const char* q = p;
    while (q < stop && !plainStop_[Byte(*q)]) ++q;
    if (q == stop) {
      if (!atEnd) return runOut;
      record.Values.emplace_back(p, static_cast<std::size_t>(q - p));
      length = avail;
      return TScan::Record;
    }
    record.Values.emplace_back(p, static_cast<std::size_t>(q - p));
    if (*q == delimiter) {
      p = q + 1;
      continue;
    }
    length = static_cast<std::size_t>(q - start);
    terminated = true;
    return TScan::Record;
  }
}

TExportReader::TScan TExportReader::ScanFixed(std::size_t& length, bool& terminated) {
  const char* const start = buffer_.get() + begin_;
  const std::size_t avail = end_ - begin_;
  const bool limited = avail > kMaxRecordBytes;
  const char* const stop = start + (limited ? kMaxRecordBytes + 1 : avail);
  const char* q = start;
  while (q < stop && !plainStop_[Byte(*q)]) ++q;
  if (q == stop) {
    if (limited) return TScan::TooLong;
    if (!eof_) return TScan::NeedMore;
    length = avail;
    terminated = false;
    return TScan::Record;
  }
  length = static_cast<std::size_t>(q - start);
  terminated = true;
  return TScan::Record;
}

void TExportReader::SliceFixed(TExportRecord& record) {
  record.Values.clear();
  record.Fault.clear();
  const std::string_view line = record.Raw;
  if (line.size() > layoutEnd_) {
    record.Fault =
        "line of " + std::to_string(line.size()) + " bytes, the layout has " + std::to_string(layoutEnd_);
    return;
  }
  for (const TExportFormat::TSlice& slice : format_.Slices)
    record.Values.push_back(line.substr(std::min(slice.Start, line.size()), slice.Width));
}

bool TExportReader::Next(TExportRecord& record) {
  const bool fixed = format_.Layout == TExportFormat::TLayout::Fixed;
  for (;;) {
    if (begin_ == end_) {
      if (eof_) return false;
      Refill();
      continue;
    }
    const char* const data = buffer_.get();
    if (skipLF_) {
      skipLF_ = false;
      if (data[begin_] == '\n') {
        ++begin_;
        continue;
      }
    }
    if (resync_) {
      // The rest of an over-long record, up to the next line end.
      const char* p = data + begin_;
      const char* const e = data + end_;
      while (p < e && *p != '\r' && *p != '\n') ++p;
      begin_ = static_cast<std::size_t>(p - data);
      if (p == e) continue;
      resync_ = false;
      skipLF_ = *p == '\r';
      ++begin_;
      ++line_;
      continue;
    }

    std::size_t length = 0;
    bool terminated = false;
    bool unclosed = false;
    std::uint64_t breaks = 0;
    const TScan scan = fixed ? ScanFixed(length, terminated)
                             : ScanDelimited(record, length, terminated, unclosed, breaks);
    if (scan == TScan::NeedMore) {
      Refill();
      continue;
    }
    const char* const start = data + begin_;
    record.Line = line_;
    if (scan == TScan::TooLong) {
      record.Raw = std::string_view(start, kMaxRecordBytes);
      record.Values.clear();
      record.Fault = kTooLongFault;
      line_ += CountBreaks(record.Raw);  // all inside quotes: a line end outside them would have ended it
      skipLF_ = record.Raw.back() == '\r';
      resync_ = true;
      begin_ += kMaxRecordBytes;
      headerPending_ = false;  // a broken header is shown, not skipped
      return true;
    }
    begin_ += length + (terminated ? 1 : 0);
    if (terminated) skipLF_ = start[length] == '\r';
    line_ += breaks + 1;
    if (length == 0) continue;  // an empty line
    record.Raw = std::string_view(start, length);
    if (fixed) {
      SliceFixed(record);
    } else if (unclosed) {
      record.Values.clear();
      record.Fault = "a quoted value is not closed";
    } else if (!record.Fault.empty()) {
      record.Values.clear();
    }
    if (headerPending_) {
      headerPending_ = false;
      if (record.Fault.empty()) continue;
    }
    quotedValues_ += recordQuoted_;
    return true;
  }
}

// ---- Describing and sniffing ----

namespace {

std::string Shown(char c) {
  if (c == '\t') return "tab";
  if (c == '"') return "\"\\\"\"";
  if (Byte(c) < 0x20 || Byte(c) >= 0x7F) {
    static const char* const kHex = "0123456789ABCDEF";
    return std::string("byte 0x") + kHex[Byte(c) >> 4] + kHex[Byte(c) & 15];
  }
  return std::string("\"") + c + "\"";
}

}  // namespace

std::string DescribeFormat(const TExportFormat& format) {
  std::string text;
  if (format.Layout == TExportFormat::TLayout::Fixed) {
    std::size_t end = 0;
    for (const TExportFormat::TSlice& slice : format.Slices) end = std::max(end, slice.Start + slice.Width);
    text = "fixed, " + std::to_string(format.Slices.size()) +
           (format.Slices.size() == 1 ? " column, " : " columns, ") + std::to_string(end) + " bytes a line";
  } else {
    text = "delimited, delimiter " + Shown(format.Delimiter) + ", " +
           (format.Quote == '\0' ? std::string("no quote") : "quote " + Shown(format.Quote));
  }
  if (format.Header) text += ", header line";
  return text;
}

namespace {

// A name as SameFieldName compares it: ASCII letters in lower case, each run
// of blanks and underscores inside it one '_', none at either end.
std::string LooseName(std::string_view name) {
  std::string out;
  bool separator = false;
  for (const char c : name) {
    if (c == ' ' || c == '_' || c == '\t') {
      separator = !out.empty();
      continue;
    }
    if (separator) out += '_';
    separator = false;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

bool SameFieldName(std::string_view header, std::string_view fieldName) {
  return LooseName(header) == LooseName(fieldName);
}

namespace {

constexpr std::uint64_t kSniffRecords = 20000;
constexpr std::uint64_t kSniffBytes = 4u << 20;

bool NamesFields(const std::vector<std::string_view>& values, const std::vector<std::string>& names) {
  if (values.size() != names.size()) return false;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!SameFieldName(values[i], names[i])) return false;
  return true;
}

// One delimited dialect tried over the sample.
// A sample may hold a few damaged records (they become rejects when the
// file is loaded): a layout fits when at most this many records of the
// sample do not split under it.
std::uint64_t MisfitsAllowed(std::uint64_t records) { return std::max<std::uint64_t>(1, records / 10); }

struct TDelimitedTrial {
  char Delimiter = ',';
  char Quote = '"';
  std::uint64_t Records = 0;  // read
  std::uint64_t Good = 0;     // split into the expected count
  bool Fits = false;
  std::uint64_t BadLine = 0;  // the first that did not
  std::size_t BadValues = 0;
  std::string BadFault;
  std::uint64_t Quoted = 0;
  bool Header = false;
};

void TryDelimited(const std::string& path, const std::vector<std::string>& names, TDelimitedTrial& trial) {
  TExportFormat format;
  format.Delimiter = trial.Delimiter;
  format.Quote = trial.Quote;
  TExportReader reader(path, format);
  TExportRecord record;
  while (trial.Records < kSniffRecords && reader.BytesRead() < kSniffBytes && reader.Next(record)) {
    if (trial.Records++ == 0) trial.Header = record.Fault.empty() && NamesFields(record.Values, names);
    if (record.Fault.empty() && record.Values.size() == names.size()) {
      ++trial.Good;
    } else if (!trial.BadLine) {
      trial.BadLine = record.Line;
      trial.BadValues = record.Values.size();
      trial.BadFault = record.Fault;
    }
    if (trial.Records - trial.Good > MisfitsAllowed(kSniffRecords)) break;  // hopeless: stop early
  }
  trial.Quoted = reader.QuotedValues();
  trial.Fits = trial.Good > 0 && trial.Records - trial.Good <= MisfitsAllowed(trial.Records);
}

// The lengths of the sample's lines.
struct TLineTrial {
  std::uint64_t Records = 0;
  std::size_t Shortest = 0;
  std::size_t Longest = 0;
  std::uint64_t TooLongLine = 0;  // a line over kMaxRecordBytes
  std::string First;
  // Against the record length of a fixed layout.
  std::uint64_t Exact = 0, Over = 0;
  bool OthersVary = false;  // a line shorter than the record length
};

void MeasureLines(const std::string& path, std::size_t recordBytes, TLineTrial& trial) {
  TExportFormat format;
  format.Layout = TExportFormat::TLayout::Fixed;
  format.Slices.push_back({0, kMaxRecordBytes});
  TExportReader reader(path, format);
  TExportRecord record;
  while (trial.Records < kSniffRecords && reader.BytesRead() < kSniffBytes && reader.Next(record)) {
    if (!record.Fault.empty()) {
      trial.TooLongLine = record.Line;
      break;
    }
    const std::size_t n = record.Raw.size();
    if (trial.Records++ == 0) {
      trial.Shortest = trial.Longest = n;
      trial.First.assign(record.Raw);
    }
    trial.Shortest = std::min(trial.Shortest, n);
    trial.Longest = std::max(trial.Longest, n);
    if (n == recordBytes) ++trial.Exact;
    else if (n > recordBytes) ++trial.Over;
    else trial.OthersVary = true;
  }
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

TSniffResult SniffExportFormat(const std::string& path, const std::vector<std::string>& fieldNames,
                               const std::vector<std::size_t>& fieldWidths) {
  if (fieldNames.size() != fieldWidths.size())
    throw std::invalid_argument("SniffExportFormat: as many field widths as field names are needed");
  const std::size_t count = fieldNames.size();

  std::size_t recordBytes = 0;
  for (const std::size_t width : fieldWidths) recordBytes += width;
  TLineTrial lines;
  MeasureLines(path, recordBytes, lines);
  TSniffResult result;
  if (lines.Records == 0 && lines.TooLongLine == 0) {
    result.Description = "empty file";
    return result;
  }
  if (count == 0) throw ELoadError(path + ": the form has no stored fields, but the file has records");

  // Every dialect over the sample. Among those that split all but a few
  // records into the form's count of values, the one that splits the most
  // wins, then the one whose quote quoted the most values (a quote that is
  // never used proves nothing); then the first in the order below, so that
  // "," and '"' win when nothing tells them apart, and no quote wins over
  // "'" when '"' does not fit and "'" quotes nothing.
  std::vector<TDelimitedTrial> trials;
  for (const char delimiter : {',', ';', '\t', '|'})
    for (const char quote : {'"', '\0', '\''}) {
      TDelimitedTrial trial;
      trial.Delimiter = delimiter;
      trial.Quote = quote;
      TryDelimited(path, fieldNames, trial);
      trials.push_back(std::move(trial));
    }
  const TDelimitedTrial* delimited = nullptr;
  for (const TDelimitedTrial& trial : trials)
    if (trial.Fits && (!delimited || trial.Good > delimited->Good ||
                       (trial.Good == delimited->Good && trial.Quoted > delimited->Quoted)))
      delimited = &trial;

  const bool fixedFits = lines.TooLongLine == 0 && recordBytes > 0 && lines.Exact > 0 &&
                         lines.Over <= MisfitsAllowed(lines.Records);

  // Both can fit: a fixed export pads every field to its width, so all its
  // lines are one length unless trailing blanks were dropped, while a
  // delimited file's lines vary with their values. Lines that vary in length
  // and split right therefore read as delimited, lines that are all exactly
  // the record's length as fixed. A form of one field is delimited either
  // way: any line of at most its width splits into one value.
  bool useFixed = fixedFits;
  if (fixedFits && delimited) useFixed = count > 1 && !lines.OthersVary;

  if (useFixed) {
    result.Format.Layout = TExportFormat::TLayout::Fixed;
    std::size_t start = 0;
    for (const std::size_t width : fieldWidths) {
      result.Format.Slices.push_back({start, width});
      start += width;
    }
    std::vector<std::string_view> first;
    const std::string_view line = lines.First;
    for (const TExportFormat::TSlice& slice : result.Format.Slices)
      first.push_back(TrimBlanks(line.substr(std::min(slice.Start, line.size()), slice.Width)));
    result.Format.Header = NamesFields(first, fieldNames);
  } else if (delimited) {
    result.Format.Delimiter = delimited->Delimiter;
    result.Format.Quote = delimited->Quote;
    result.Format.Header = delimited->Header;
  } else {
    // What came closest: the dialect that read the most records before one
    // did not fit.
    const TDelimitedTrial* closest = &trials.front();
    for (const TDelimitedTrial& trial : trials)
      if (trial.Records > closest->Records) closest = &trial;
    std::string seen = "with " + Shown(closest->Delimiter) + ", line " + std::to_string(closest->BadLine);
    if (!closest->BadFault.empty())
      seen += ": " + closest->BadFault;
    else
      seen += " has " + std::to_string(closest->BadValues) + (closest->BadValues == 1 ? " value" : " values");
    std::string lengths;
    if (lines.TooLongLine)
      lengths = "line " + std::to_string(lines.TooLongLine) + " is longer than " + std::to_string(kMaxRecordBytes) +
                " bytes";
    else if (lines.Shortest == lines.Longest)
      lengths = "they are all " + std::to_string(lines.Longest) + " bytes long";
    else
      lengths = "they are " + std::to_string(lines.Shortest) + " to " + std::to_string(lines.Longest) + " bytes long";
    throw ELoadError(path + ": no delimiter among , ; tab | splits every line into " + std::to_string(count) +
                     (count == 1 ? " value (" : " values (") + seen + "), and the lines are not " +
                     std::to_string(recordBytes) + " bytes long (" + lengths + ")");
  }
  result.Description = DescribeFormat(result.Format);
  return result;
}

// ---- Layout files ----

namespace {

constexpr std::size_t kMaxLayoutBytes = 1 << 20;
constexpr std::size_t kMaxLayoutNumber = 1000000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A number from 1 to kMaxLayoutNumber, or 0.
std::size_t LayoutNumber(std::string_view word) {
  if (word.empty() || word.size() > 7) return 0;
  std::size_t n = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n <= kMaxLayoutNumber ? n : 0;
}

std::string ReadWholeFile(const std::string& path, std::size_t limit) {
  platform::TReadHandle file;
  auto fail = [&](int error) { throw ELoadError(path + ": cannot be read: " + platform::ErrorText(error)); };
  if (const int error = file.Open(path)) fail(error);
  platform::TFileStatus status;
  if (const int error = file.Status(status)) fail(error);
  if (status.Directory) fail(EISDIR);
  if (!status.Regular) throw ELoadError(path + ": cannot be read: it is not a regular file");
  std::string bytes;
  std::size_t got = 0;
  do {
    const std::size_t have = bytes.size();
    bytes.resize(have + 65536);
    if (const int error = file.ReadAt(static_cast<std::int64_t>(have), bytes.data() + have, 65536, got)) fail(error);
    bytes.resize(have + got);
    if (bytes.size() > limit)
      throw ELoadError(path + ": larger than " + std::to_string(limit >> 20) + " MiB, which no layout file is");
  } while (got != 0);
  return bytes;
}

}  // namespace

std::vector<TLayoutEntry> ReadLayoutFile(const std::string& path) {
  const std::string text = ReadWholeFile(path, kMaxLayoutBytes);
  std::vector<TLayoutEntry> entries;
  std::unordered_map<std::string, std::uint64_t> lines;  // FORM.FIELD: the line that gave it
  std::uint64_t lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line(text.data() + pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n' && (pos == end || text[pos - 1] == '\r')) ++pos;
    ++lineNumber;

    auto fail = [&](const std::string& what) {
      throw ELoadError(path + " line " + std::to_string(lineNumber) + ": " + what);
    };
    line = TrimBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    // The last two words are START and WIDTH.
    std::string_view words[2];
    for (int k = 1; k >= 0; --k) {
      std::size_t cut = line.size();
      while (cut > 0 && !IsBlank(line[cut - 1])) --cut;
      if (cut == 0) fail("expected FORM.FIELD START WIDTH");
      words[k] = line.substr(cut);
      line = TrimBlanks(line.substr(0, cut));
    }
    const std::string_view name = line;
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) fail("\"" + std::string(name) + "\" is not FORM.FIELD");
    const std::string_view form = TrimBlanks(name.substr(0, dot));
    const std::string_view field = TrimBlanks(name.substr(dot + 1));
    if (form.empty()) fail("the form's name is missing before the '.'");
    if (field.empty()) fail("the field's name is missing after the '.'");
    const std::size_t start = LayoutNumber(words[0]);
    if (start == 0) fail("START must be a number from 1 to " + std::to_string(kMaxLayoutNumber));
    const std::size_t width = LayoutNumber(words[1]);
    if (width == 0) fail("WIDTH must be a number from 1 to " + std::to_string(kMaxLayoutNumber));
    const auto [seen, added] = lines.emplace(std::string(form) + '.' + std::string(field), lineNumber);
    if (!added)
      fail(std::string(form) + "." + std::string(field) + " is given twice (first on line " +
           std::to_string(seen->second) + ")");
    entries.push_back({std::string(form), std::string(field), start - 1, width, lineNumber});
  }
  return entries;
}

}  // namespace veltrana
