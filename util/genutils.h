// Shared 8-bit string routines. A std::string holds one byte per character
// and may contain zero bytes; only the ASCII letters a-z / A-Z change case.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace veltrana {

// Inline: called for every byte of every name compared or looked up.
inline char UpcaseLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
std::string UpperText(const std::string& s);
std::string LowerText(const std::string& s);
std::string ProperText(const std::string& s);
// Removes trailing spaces and zero bytes (not tabs or other white space).
std::string TrimTrailing(const std::string& s);
// Removes leading spaces (only 0x20), then whatever TrimTrailing removes.
std::string TrimBoth(const std::string& s);
// TrimBoth without a copy.
std::string_view TrimBothView(std::string_view s);
// Exactly `width` characters: cut, or padded with spaces.
std::string PadOrCut(const std::string& s, std::uint8_t width);
// Fixed-point text right-aligned in intDigits + decimals + 2 characters;
// never cut when longer.
std::string NumberText(std::uint8_t intDigits, std::uint8_t decimals, double value);

// No byte of s is 0x80 or above: the text reads the same in every code
// page and as UTF-8. Inline, and eight bytes at a time: asked of every
// name and text decoded.
inline bool IsAscii(std::string_view s) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    seen |= word;
  }
  for (; i < s.size(); ++i) seen |= static_cast<unsigned char>(s[i]);
  return (seen & 0x8080808080808080u) == 0;
}
// Control characters (bytes below 0x20, and 0x7F) as blanks: text for a
// one-line comment. Comments run to megabytes, so clean stretches are
// passed over eight bytes at a time.
void BlankControlCharacters(std::string& text);

// Case-insensitive name comparison used throughout the dictionary: both sides
// upper-cased with UpperText, then compared as unsigned bytes.
int CompareNames(std::string_view a, std::string_view b);
bool SameName(std::string_view a, std::string_view b);

}  // namespace veltrana
