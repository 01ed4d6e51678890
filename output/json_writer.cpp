#include "output/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

namespace veltrana {

namespace {

// As large as a replacing output's own block, so that each block goes on to
// the file as it is instead of being copied into that block first.
constexpr std::size_t kBlock = 256 * 1024;
constexpr char kHex[] = "0123456789abcdef";

// Writes what stands in a JSON string for a byte below 0x80 that is not
// plain (at most six bytes); returns the end.
char* PutEscaped(char* p, unsigned char c) {
  char e = 0;
  switch (c) {
    case '"': e = '"'; break;
    case '\\': e = '\\'; break;
    case '\b': e = 'b'; break;
    case '\f': e = 'f'; break;
    case '\n': e = 'n'; break;
    case '\r': e = 'r'; break;
    case '\t': e = 't'; break;
    default:
      if (c >= 0x20) {
        *p = static_cast<char>(c);
        return p + 1;
      }
      const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      std::memcpy(p, u, sizeof u);
      return p + sizeof u;
  }
  p[0] = '\\';
  p[1] = e;
  return p + 2;
}

void AppendEscaped(std::string& out, unsigned char c) {
  char e[6];
  out.append(e, static_cast<std::size_t>(PutEscaped(e, c) - e));
}

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  // Checks the bound as well as the bits, so a sequence cut off by the end of the text gives 0 and
  // the range tests below never read past it.
  const auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    // F4 90 and above would lie past U+10FFFF, the last code point.
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Bytes that stand in a JSON string as they are, by a table: the test runs
// on every byte of a model's names and texts.
constexpr auto kPlain = [] {
  // Bytes from 0x80 up stay false, so they reach the caller's handler, which checks or converts
  // them.
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();
bool Plain(unsigned char c) { return kPlain[c]; }

// Whether any of eight bytes is not plain: 0x80 or more, below 0x20, a quote
// or a backslash. Names and formula lines are nearly all plain, so they are
// tested eight bytes at a time.
bool AnySpecial(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  const auto anyZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  return ((w & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh) | anyZero(w ^ ('"' * kOnes)) |
          anyZero(w ^ ('\\' * kOnes))) != 0;
}

// Where the run of plain bytes from text[i] ends.
std::size_t PlainRunEnd(std::string_view text, std::size_t i) {
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (AnySpecial(w)) break;
  }
  while (i < text.size() && Plain(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// Writes what stands for a byte that is not plain, read as Latin-1 (at most
// six bytes); returns the end.
char* PutLatin1Byte(char* p, unsigned char c) {
  if (c < 0x80) return PutEscaped(p, c);
  p[0] = static_cast<char>(0xC0 | (c >> 6));
  p[1] = static_cast<char>(0x80 | (c & 0x3F));
  return p + 2;
}

template <typename N>
void AppendDigits(std::string& out, N n) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Appends text in quotes: runs of plain bytes as they are, each other byte
// through other(i), which appends what stands for it and returns where the
// text goes on.
template <typename Other>
void AppendQuoted(std::string& out, std::string_view text, Other other) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t run = PlainRunEnd(text, i);
    out.append(text.substr(i, run - i));
    i = run < text.size() ? other(run) : run;
  }
  out += '"';
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  AppendQuoted(out, utf8, [&](std::size_t i) {
    const std::size_t n = Utf8Length(utf8, i);
    // Only one byte is skipped, so a broken sequence gives one replacement character per bad byte:
    // E2 82 before an 'A' gives two, and the 'A' is kept.
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // not UTF-8: the replacement character
      return i + 1;
    }
    if (n == 1)
      AppendEscaped(out, static_cast<unsigned char>(utf8[i]));
    else
      out.append(utf8.substr(i, n));
    return i + n;
  });
}

void AppendJsonLatin1(std::string& out, std::string_view bytes) {
  AppendQuoted(out, bytes, [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    char e[6];
    out.append(e, static_cast<std::size_t>(PutLatin1Byte(e, c) - e));
    return i + 1;
  });
}

char* WriteJsonLatin1(char* out, std::string_view bytes) {
  *out++ = '"';
  const char* s = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // Plain words are copied whole; a word with a byte that is not plain goes
  // byte by byte.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (!AnySpecial(w)) {
      std::memcpy(out, &w, 8);
      out += 8;
      continue;
    }
    for (std::size_t k = i; k < i + 8; ++k) {
      const auto c = static_cast<unsigned char>(s[k]);
      if (Plain(c))
        *out++ = static_cast<char>(c);
      else
        out = PutLatin1Byte(out, c);
    }
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (Plain(c))
      *out++ = static_cast<char>(c);
    else
      out = PutLatin1Byte(out, c);
  }
  *out++ = '"';
  return out;
}

TJsonWriter::TJsonWriter(TTextOutput& out, std::size_t depth) : out_(&out), text_(own_), depth_(depth) {
  // The block is handed on only after a value has been appended, so the buffer has room to run
  // past kBlock.
  own_.reserve(kBlock + 4096);
}

// out_ stays null here, which makes MaybeHand() and Flush() do nothing.
TJsonWriter::TJsonWriter(std::string& text, std::size_t depth) : text_(text), depth_(depth) {}

TJsonWriter::~TJsonWriter() = default;

void TJsonWriter::Indent(std::size_t level) { text_.append(2 * level, ' '); }

void TJsonWriter::Break(char before) {
  // A line break and the indentation of up to kLevels levels, appended as
  // one piece: every value of an array and every member starts so.
  constexpr std::size_t kLevels = 32;
  static constexpr auto kBreak = [] {
    std::array<char, 1 + 2 * kLevels> text{};
    text[0] = '\n';
    for (std::size_t i = 1; i < text.size(); ++i) text[i] = ' ';
    return text;
  }();
  text_ += before;
  const std::size_t level = Depth();
  if (level <= kLevels) {
    text_.append(kBreak.data(), 1 + 2 * level);
  } else {
    text_ += '\n';
    Indent(level);
  }
}

void TJsonWriter::MaybeHand() {
  if (out_ && text_.size() >= kBlock) Flush();
}

void TJsonWriter::Flush() {
  if (!out_ || text_.empty()) return;
  out_->Write(text_);
  text_.clear();
}

void TJsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (open_.empty()) return;
  Level& level = open_.back();
  const char before = level.empty ? '[' : ',';
  level.empty = false;
  Break(before);
}

TJsonWriter& TJsonWriter::Key(std::string_view name) {
  // Needs an open object: back() on an empty stack is undefined.
  Level& level = open_.back();
  const char open = level.empty ? '{' : ',';
  level.empty = false;
  afterKey_ = true;
  const std::size_t indent = 2 * Depth();
  // A model writes a key for every member of every field: a plain one (all
  // of ours) goes in with one append, made up on the stack.
  char line[160];
  // The 6 counts the opening character, the newline, two quotes, the colon and the space: "id" at
  // depth 2 takes 4 + 2 + 6 = 12 bytes.
  if (indent + name.size() + 6 <= sizeof line &&
      std::all_of(name.begin(), name.end(), [](char c) { return Plain(static_cast<unsigned char>(c)); })) {
    char* p = line;
    *p++ = open;
    *p++ = '\n';
    std::memset(p, ' ', indent);
    p += indent;
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    *p++ = ' ';
    text_.append(line, static_cast<std::size_t>(p - line));
    return *this;
  }
  text_ += open;
  text_ += '\n';
  Indent(Depth());
  AppendJsonString(text_, name);
  text_ += ": ";
  return *this;
}

TJsonWriter& TJsonWriter::BeginObject() {
  BeforeValue();
  open_.push_back({true});
  return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
  BeforeValue();
  open_.push_back({false});
  return *this;
}

// The level on the stack remembers which kind it is, so one routine closes both.
TJsonWriter& TJsonWriter::EndObject() { return EndArray(); }

TJsonWriter& TJsonWriter::EndArray() {
  const Level level = open_.back();
  // Popped before Indent(), so that Depth() is the parent's and the closing bracket lines up with
  // the line its container began on.
  open_.pop_back();
  if (level.empty) {
    text_ += level.object ? "{}" : "[]";
  } else {
    text_ += '\n';
    Indent(Depth());
    text_ += level.object ? '}' : ']';
  }
  MaybeHand();
  return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view utf8) {
  BeforeValue();
  AppendJsonString(text_, utf8);
  MaybeHand();
  return *this;
}

TJsonWriter& TJsonWriter::Latin1(std::string_view bytes) {
  BeforeValue();
  AppendJsonLatin1(text_, bytes);
  MaybeHand();
  return *this;
}

TJsonWriter& TJsonWriter::Number(std::int64_t n) {
  BeforeValue();
  AppendDigits(text_, n);
  return *this;
}

TJsonWriter& TJsonWriter::Unsigned(std::uint64_t n) {
  BeforeValue();
  AppendDigits(text_, n);
  return *this;
}

TJsonWriter& TJsonWriter::Double(double d) {
  BeforeValue();
  // JSON has no NaN or infinity; dump() writes null for them.
  text_ += nlohmann::json(d).dump();  // its shortest round-trip form
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool b) {
  BeforeValue();
  text_ += b ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

TJsonWriter& TJsonWriter::Raw(std::string_view json) {
  BeforeValue();
  if (out_ && json.size() >= kBlock) {
    // The separator and all earlier text are still in the buffer and must go out before the large
    // piece, which is then passed on without a copy.
    Flush();
    out_->Write(json);
  } else {
    text_.append(json);
    MaybeHand();
  }
  return *this;
}

}  // namespace veltrana
