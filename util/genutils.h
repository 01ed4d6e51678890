// Shared 8-bit string routines. A std::string holds one byte per character
// and may contain zero bytes; only the ASCII letters a-z / A-Z change case.
#pragma once

#include <cstdint>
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

// Control characters (bytes below 0x20, and 0x7F) as blanks: text for a
// one-line comment. Comments run to megabytes, so clean stretches are
// passed over eight bytes at a time.
void BlankControlCharacters(std::string& text);

// Case-insensitive name comparison used throughout the dictionary: both sides
// upper-cased with UpperText, then compared as unsigned bytes.
int CompareNames(std::string_view a, std::string_view b);
bool SameName(std::string_view a, std::string_view b);

}  // namespace veltrana
