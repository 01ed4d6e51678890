/*
 * Turns UTF-8 into text that can stand in HTML and XML, going through it one code point at a time.
 * DecodeOne validates and measures each sequence, Forbidden picks out the characters markup may
 * not carry, and EscapeMarkup writes a character reference, a visible escape or the original
 * bytes. Bad input never fails: it is shown.
 */
#include "pages/markup_text.h"

#include <cstdint>
#include <cstdio>

namespace veltrana {

namespace {

// Decodes the code point at i; returns its length, 0 for an invalid sequence.
std::size_t DecodeOne(const std::string& s, std::size_t i, std::uint32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so none of them
  // is accepted as a lead byte.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

bool Forbidden(std::uint32_t cp) {
  // Carriage return is among the refused controls and shows as \x0D.
  if (cp < 0x20) return cp != '\t' && cp != '\n';
  if (cp >= 0x7F && cp <= 0x9F) return true;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;
  // Masking out the plane and the lowest bit catches the last two code points of every plane, such
  // as U+FFFE and U+1FFFF.
  return (cp & 0xFFFE) == 0xFFFE;
}

void AppendMarked(std::string& out, const std::string& text, bool withMarkup) {
  if (withMarkup) out += "<span class=\"ctl\">";
  out += text;
  if (withMarkup) out += "</span>";
}

}  // namespace

std::string EscapeMarkup(const std::string& utf8, bool withMarkup) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 8);
  std::size_t i = 0;
  char buffer[16];
  while (i < utf8.size()) {
    std::uint32_t cp = 0;
    const std::size_t n = DecodeOne(utf8, i, cp);
    if (n == 0) {
      // Only one byte is consumed, so decoding resumes at the next: the bytes E2 82 41 give
      // \xE2\x82A and the letter is not lost.
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(utf8[i]));
      AppendMarked(out, buffer, withMarkup);
      ++i;
      continue;
    }
    if (Forbidden(cp)) {
      if (cp <= 0xFF)
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(cp));
      else
        std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(cp));
      AppendMarked(out, buffer, withMarkup);
    } else {
      switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.append(utf8, i, n);
      }
    }
    i += n;
  }
  return out;
}

}  // namespace veltrana
