#include "output/text_encoding.h"

#include "util/genutils.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN  // windows.h's macros (AddForm...) would rename our functions
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <iconv.h>
#include <locale.h>
#include <wctype.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace veltrana {

namespace {

#ifdef _WIN32

// Windows has no iconv: encodings are the system's code pages, named as
// iconv names them (CP850, IBM437, WINDOWS-1252, ISO-8859-1, UTF-8) or by
// number.
unsigned CodePageOf(const std::string& encoding) {
  std::string name;
  for (char c : encoding) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  auto number = [](const std::string& digits) -> unsigned {
    // At most five digits, so std::stoul can neither overflow nor throw. Anything else gives 0,
    // which stands for an unknown name throughout this function.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<unsigned>(std::stoul(digits));
  };
  unsigned cp = 0;
  // The ISO 8859 parts are numbered from 28591, so ISO-8859-15 gives 28590 + 15 = 28605. A missing
  // or malformed part number stays 0 instead of becoming 28590.
  if (name == "UTF-8" || name == "UTF8") cp = CP_UTF8;
  else if (name == "ASCII" || name == "US-ASCII") cp = 20127;
  else if (name == "LATIN1" || name == "LATIN-1") cp = 28591;
  else if (name.starts_with("ISO-8859-")) cp = number(name.substr(9)) ? 28590 + number(name.substr(9)) : 0;
  else if (name.starts_with("ISO8859-")) cp = number(name.substr(8)) ? 28590 + number(name.substr(8)) : 0;
  else if (name.starts_with("WINDOWS-")) cp = number(name.substr(8));
  else if (name.starts_with("CP")) cp = number(name.substr(2));
  else if (name.starts_with("IBM")) cp = number(name.substr(3));
  else cp = number(name);
  // A well-formed number is not enough: the code page must also be installed on this system.
  return cp != 0 && ::IsValidCodePage(cp) ? cp : 0;
}

// One text in a code page to UTF-16; false when a byte has no character.
bool DecodeCodePage(unsigned cp, const char* bytes, int n, std::wstring& wide) {
  // The first call only measures, the second fills the buffer. MB_ERR_INVALID_CHARS makes an
  // unmapped byte fail instead of being replaced silently. An empty text also gives length 0 and
  // so false, which is why the callers deal with it beforehand.
  const int length = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes, n, nullptr, 0);
  if (length <= 0) return false;
  wide.assign(static_cast<std::size_t>(length), L'\0');
  return ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes, n, wide.data(), length) == length;
}


char32_t LowerCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // The system call below gets a single UTF-16 unit, so surrogates and code points beyond U+FFFF
  // come back unchanged.
  if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return cp;
  wchar_t in = static_cast<wchar_t>(cp), out = in;
  if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, &in, 1, &out, 1) != 1) return cp;
  return static_cast<char32_t>(out);
}

#else

// The class keeps the descriptor as void*, so its header does not need iconv.h.
iconv_t Handle(void* p) { return static_cast<iconv_t>(p); }

// One locale object for the whole program, made on first use; never
// changes the process locale.
locale_t Utf8Locale() {
  // newlocale gives null where the system has no C.UTF-8; that result is kept too, and the callers
  // then fall back to their own Latin-1 rules.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

char32_t LowerCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (const locale_t l = Utf8Locale()) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), l));
  // Without the locale only the Latin-1 capitals are folded: U+00C9 becomes U+00E9. U+00D7, the
  // multiplication sign, lies in the same range but has no lower case.
  return (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ? cp + 32 : cp;
}

#endif

}  // namespace

// The lead byte tells the length and every further byte carries six bits. U+00E9 becomes C3 A9,
// U+20AC becomes E2 82 AC, U+1F600 becomes F0 9F 98 80. The value is not checked, so a surrogate
// is written as three bytes like its neighbours.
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

void AppendLatin1AsUtf8(std::string& out, std::string_view bytes) {
  // Runs of ASCII (nearly every name) go over as they are.
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(i, run - i));
    // The run reached the end, so there is no high byte left to convert.
    if (run == bytes.size()) break;
    AppendUtf8(out, static_cast<unsigned char>(bytes[run]));
    i = run + 1;
  }
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string r;
  // Each byte from 0x80 up grows to two, so this holds the result without reallocation while at
  // most one byte in eight is high.
  r.reserve(bytes.size() + bytes.size() / 8);
  AppendLatin1AsUtf8(r, bytes);
  return r;
}

std::size_t Utf8Characters(std::string_view text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx; adding the comparison counts the other bytes.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::size_t Utf8CharacterOffset(std::string_view text, std::size_t index) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // For the bytes 61 C3 A9 62, index 1 gives offset 1, index 2 gives offset 3, and index 3 gives
    // 4, the size.
    if (n++ == index) return i;
  }
  return text.size();
}

std::u32string Utf8CodePoints(const std::string& text) {
  std::u32string r;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // The length comes from the top bits of the lead byte: 110 means 2, 1110 means 3, 11110 means
    // 4. A stray continuation byte gives 0.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // Also catches a sequence cut off by the end of the text. Only one byte is skipped, so reading
    // resumes at the very next one.
    if (n == 0 || i + n > text.size()) {
      r += U'\uFFFD';
      ++i;
      continue;
    }
    // 0x7F >> n leaves the payload bits of the lead byte. For C3 A9, C3 & 1F is 3, and (3 << 6) |
    // 29 is E9. Continuation bytes are not verified, hence the demand for valid input.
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

std::string LowerUtf8(const std::string& text) { return LowerUtf8(std::string(text)); }

std::string LowerUtf8(std::string&& text) {
  // Names are nearly always ASCII: no code points for them, and lowered
  // where they stand.
  if (IsAscii(text)) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return std::move(text);
  }
  std::u32string cps = Utf8CodePoints(text);
  for (char32_t& cp : cps) cp = LowerCodePoint(cp);
  return Utf8FromCodePoints(cps);
}

bool IsAlphanumericCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
#ifdef _WIN32
  if (cp <= 0xFFFF && (cp < 0xD800 || cp > 0xDFFF)) {
    const wchar_t c = static_cast<wchar_t>(cp);
    WORD type = 0;
    if (::GetStringTypeW(CT_CTYPE1, &c, 1, &type)) return (type & (C1_ALPHA | C1_DIGIT)) != 0;
  }
#else
  if (const locale_t l = Utf8Locale()) return iswalnum_l(static_cast<wint_t>(cp), l) != 0;
#endif
  // Reached without the locale, and on Windows for surrogates, code points beyond U+FFFF or a
  // failed query. Everything from U+00C0 up counts as alphanumeric except the multiplication and
  // division signs.
  return cp >= 0xC0 && cp != 0xD7 && cp != 0xF7;
}

#ifdef _WIN32

namespace {

void AppendUtf16(std::string& out, const std::wstring& wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char16_t>(wide[i]);
    // A surrogate pair is one character: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600. The ++i
    // in the next line consumes the second half; a lone surrogate is passed on as it is.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
    AppendUtf8(out, cp);
  }
}

// bytes in code page handle appended to out as UTF-8; false when a byte has
// no character.
bool AppendDecodedStrict(void* handle, std::string_view bytes, std::string& out) {
  if (bytes.empty()) return true;
  // MultiByteToWideChar takes its length as an int.
  if (bytes.size() >= 0x7FFFFFFF) return false;
  const unsigned cp = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle));
  std::wstring wide;
  if (!DecodeCodePage(cp, bytes.data(), static_cast<int>(bytes.size()), wide)) return false;
  AppendUtf16(out, wide);
  return true;
}

}  // namespace

TTextDecoder::TTextDecoder(const std::string& encoding) : encoding_(encoding) {
  if (encoding.empty()) return;
  const unsigned cp = CodePageOf(encoding);
  if (cp == 0) throw std::invalid_argument("unknown encoding " + encoding);
  // The code page number itself is stored in the pointer. It is never 0 here, so a null iconv_
  // still means that no encoding was given.
  iconv_ = reinterpret_cast<void*>(static_cast<std::uintptr_t>(cp));
}

// The handle is a plain number, so there is nothing to release.
TTextDecoder::~TTextDecoder() = default;

std::string TTextDecoder::Decode(const std::string& text) {
  std::string out;
  if (!iconv_) {
    if (!IsAscii(text))
      sawEightBit_ = true;
    AppendLatin1AsUtf8(out, text);
    return out;
  }
  const unsigned cp = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(iconv_));
  std::wstring wide;
  if (text.empty()) return out;
  if (text.size() < 0x7FFFFFFF && DecodeCodePage(cp, text.data(), static_cast<int>(text.size()), wide)) {
    AppendUtf16(out, wide);
    return out;
  }
  // A byte with no character: the rest one byte at a time, each such byte
  // kept as the code point of its value.
  for (const char c : text) {
    if (DecodeCodePage(cp, &c, 1, wide)) {
      AppendUtf16(out, wide);
    } else {
      unmapped_ = true;
      AppendUtf8(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

bool TTextDecoder::ReadsAsItself(const std::string& text) { return !iconv_ && IsAscii(text); }

#else

namespace {

// bytes through iconv handle appended to out as UTF-8; false when a byte has
// no character (or the text ends inside a character).
bool AppendDecodedStrict(void* handle, std::string_view bytes, std::string& out) {
  // Puts the descriptor back into its initial shift state, which an earlier failed call may have
  // left.
  iconv(Handle(handle), nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[256];
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    const std::size_t r = iconv(Handle(handle), &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    // A full buffer (E2BIG) is no failure: its contents are already appended, and the loop goes on
    // with what is left of the input.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

}  // namespace

TTextDecoder::TTextDecoder(const std::string& encoding) : encoding_(encoding) {
  if (encoding.empty()) return;
  iconv_t h = iconv_open("UTF-8", encoding.c_str());
  // iconv_open reports failure as -1, not null. Throwing before the assignment leaves no
  // descriptor to close.
  if (h == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument("unknown encoding " + encoding);
  iconv_ = h;
}

TTextDecoder::~TTextDecoder() {
  if (iconv_) iconv_close(Handle(iconv_));
}

bool TTextDecoder::ReadsAsItself(const std::string& text) {
  // Most names and texts are ASCII, which a DOS or Windows code page reads
  // as itself: no conversion.
  return IsAscii(text) && (!iconv_ || AsciiPassesThrough());
}

std::string TTextDecoder::Decode(const std::string& text) {
  if (ReadsAsItself(text)) return text;
  std::string out;
  if (!iconv_) {
    sawEightBit_ = true;
    AppendLatin1AsUtf8(out, text);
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

#endif

std::string TTextDecoder::Decode(std::string&& text) {
  if (ReadsAsItself(text)) return std::move(text);
  return Decode(static_cast<const std::string&>(text));
}

bool TTextDecoder::AsciiPassesThrough() {
  if (asciiPassesThrough_ < 0) {
    // True of every DOS and Windows code page; not of EBCDIC or UTF-16.
    char ascii[128];
    // Decodes all 128 ASCII bytes in one go and compares the result with the input. The answer is
    // cached, since it cannot change for one encoding. It must be asked only when iconv_ is set,
    // as DecodeStrict makes sure.
    for (int b = 0; b < 128; ++b) ascii[b] = static_cast<char>(b);
    const std::string_view all(ascii, sizeof ascii);
    std::string decoded;
    asciiPassesThrough_ = AppendDecodedStrict(iconv_, all, decoded) && decoded == all ? 1 : 0;
  }
  return asciiPassesThrough_ == 1;
}

bool TTextDecoder::DecodeStrict(std::string_view bytes, std::string& out) {
  // Finds the length of the ASCII start; each path below treats that part separately from the
  // rest.
  std::size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  if (!iconv_) {
    out.assign(bytes.substr(0, ascii));
    if (ascii == bytes.size()) return true;
    sawEightBit_ = true;
    AppendLatin1AsUtf8(out, bytes.substr(ascii));
    return true;
  }
  out.clear();
  // In such an encoding a byte below 0x80 may mean another character, so nothing can be copied
  // unconverted.
  if (!AsciiPassesThrough()) return AppendDecodedStrict(iconv_, bytes, out);
  // Nearly every value is ASCII: no conversion for it, nor for the ASCII
  // start of the others.
  out.assign(bytes.substr(0, ascii));
  // For pure ASCII the remainder is empty and this succeeds without converting anything.
  return AppendDecodedStrict(iconv_, bytes.substr(ascii), out);
}

}  // namespace veltrana
