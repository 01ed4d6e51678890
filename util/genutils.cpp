#include "util/genutils.h"

#include <charconv>
#include <cstring>

namespace veltrana {

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(char c) { return IsLower(c) || IsUpper(c); }
char UpperByte(char c) { return IsLower(c) ? static_cast<char>(c - 32) : c; }

bool IsWordBreak(char c) {
  switch (c) {
    case ' ': case '&': case '\'': case ',': case '-': case '.': case '_':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string UpperText(const std::string& s) {
  std::string r(s);
  for (char& c : r) c = UpperByte(c);
  return r;
}

std::string LowerText(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (IsUpper(c)) c = static_cast<char>(c + 32);
  return r;
}

std::string TrimTrailing(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return s.substr(0, n);
}

std::string_view TrimBothView(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  std::size_t n = s.size();
  while (n > start && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return s.substr(start, n - start);
}

void BlankControlCharacters(std::string& text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    // Whether a byte is below 0x20, or is 0x7F (a zero byte of w ^ 0x7F..):
    // exact as a yes or no for the whole word.
    const std::uint64_t del = w ^ (kOnes * 0x7F);
    if ((((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del)) & kHigh)
      for (std::size_t k = i; k < i + 8; ++k)
        if (isControl(text[k])) text[k] = ' ';
  }
  for (; i < text.size(); ++i)
    if (isControl(text[i])) text[i] = ' ';
}

std::string TrimBoth(const std::string& s) { return std::string(TrimBothView(s)); }

std::string PadOrCut(const std::string& s, std::uint8_t width) {
  if (s.size() > width) return s.substr(0, width);
  return s + std::string(width - s.size(), ' ');
}

std::string NumberText(std::uint8_t intDigits, std::uint8_t decimals, double value) {
  // to_chars is locale-independent: the point stays "." whatever the
  // desktop program's locale says.
  char buf[700];  // 309 integer digits + 255 decimals + sign and point fit
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string r = res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
  const std::size_t fieldWidth = intDigits + decimals + 2u;
  if (r.size() < fieldWidth) r.insert(0, fieldWidth - r.size(), ' ');
  return r;
}

std::string ProperText(const std::string& s) {
  if (TrimTrailing(s).empty()) return s;
  std::string t = LowerText(s);
  bool wordStart = true;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (wordStart && IsLower(t[i])) {
      t[i] = UpcaseLetter(t[i]);
      wordStart = false;
    } else {
      wordStart = IsWordBreak(t[i]);
    }
    // An apostrophe after a one-letter word starts a new word (O'Neil),
    // one inside a longer word does not (Don't). Positions here count from 0,
    // so "i greater than 2" counted from 1 is i >= 2.
    if (t[i] == '\'' && i >= 2 && IsLetter(t[i - 2])) wordStart = false;
    // Mc at a word start capitalises the next letter (McDonald).
    if (i >= 1 && t[i - 1] == 'M' && t[i] == 'c') wordStart = true;
  }
  return t;
}

int CompareNames(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpperByte(a[i]));
    const auto y = static_cast<unsigned char>(UpperByte(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNames(a, b) == 0;
}

}  // namespace veltrana
