/*
 * Converts text between 8-bit encodings, UTF-8 and code points, and classifies and lowercases
 * characters beyond ASCII. LowerUtf8 shows the usual path: split into code points, change each
 * one, and join them again through AppendUtf8. TTextDecoder owns an iconv handle from constructor
 * to destructor; without one, Decode reads each byte as Latin-1. Decode only ever sets
 * sawEightBit_ and unmapped_, so they describe all texts decoded so far, not just the last.
 */
#include "convert/text_encoding.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <stdexcept>

namespace veltrana {

namespace {

iconv_t Handle(void* p) { return static_cast<iconv_t>(p); }

// One locale object for the whole program, made on first use; never
// changes the process locale.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

char32_t LowerCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (const locale_t l = Utf8Locale()) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), l));
  // Without the locale only Latin-1 capitals are folded: 0xC9 becomes 0xE9, while 0xD7, the
  // multiplication sign, has no lower case.
  return (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ? cp + 32 : cp;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string r;
  r.reserve(bytes.size() + bytes.size() / 8);
  for (const unsigned char c : bytes) AppendUtf8(r, c);
  return r;
}

std::u32string Utf8CodePoints(const std::string& text) {
  std::u32string r;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and 0 marks a byte that cannot start a sequence. For E2 82
    // AC, 0xE2 >> 4 is 14, so n is 3; the mask 0x7F >> 3 keeps 2, and the two following bytes
    // bring it to 0x20AC.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A bad lead byte or a sequence cut off by the end costs one byte, and reading resumes at the
    // next.
    if (n == 0 || i + n > text.size()) {
      r += U'\uFFFD';
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    r += cp;
    i += n;
  }
  return r;
}

std::string Utf8FromCodePoints(const std::u32string& cps) {
  std::string r;
  for (char32_t cp : cps) AppendUtf8(r, cp);
  return r;
}

std::string LowerUtf8(const std::string& text) {
  std::u32string cps = Utf8CodePoints(text);
  for (char32_t& cp : cps) cp = LowerCodePoint(cp);
  return Utf8FromCodePoints(cps);
}

bool IsAlphanumericCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  if (const locale_t l = Utf8Locale()) return iswalnum_l(static_cast<wint_t>(cp), l) != 0;
  return cp >= 0xC0 && cp != 0xD7 && cp != 0xF7;
}

// An unknown encoding throws before iconv_ is set, so no handle is left open.
TTextDecoder::TTextDecoder(const std::string& encoding) : encoding_(encoding) {
  if (encoding.empty()) return;
  iconv_t h = iconv_open("UTF-8", encoding.c_str());
  if (h == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument("unknown encoding " + encoding);
  iconv_ = h;
}

TTextDecoder::~TTextDecoder() {
  if (iconv_) iconv_close(Handle(iconv_));
}

std::string TTextDecoder::Decode(const std::string& text) {
  std::string out;
  if (!iconv_) {
    for (char c : text) {
      const unsigned char b = static_cast<unsigned char>(c);
      if (b >= 0x80) sawEightBit_ = true;
      AppendUtf8(out, b);
    }
    return out;
  }
  iconv(Handle(iconv_), nullptr, nullptr, nullptr, nullptr);  // a fresh shift state per text
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[256];
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    const std::size_t r = iconv(Handle(iconv_), &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    // A full buffer is no error: iconv has already advanced in and inLeft, so the next round
    // carries on from there.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: a byte with no character; keep it as U+00bb.
    unmapped_ = true;
    AppendUtf8(out, static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
    iconv(Handle(iconv_), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace veltrana
