// DataEase text (8-bit bytes in the code page of the machine that wrote it)
// as UTF-8, through iconv, and the Unicode case folding that names need.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace veltrana {

class TTextDecoder {
 public:
  // encoding: any name iconv knows ("cp437", "cp850", "cp1252", "latin1"),
  // or empty for the lossless reading: byte b becomes U+00bb. Throws
  // std::invalid_argument for a name iconv does not know.
  explicit TTextDecoder(const std::string& encoding);
  ~TTextDecoder();
  TTextDecoder(const TTextDecoder&) = delete;
  TTextDecoder& operator=(const TTextDecoder&) = delete;

  // text as UTF-8. A byte the encoding has no character for becomes
  // U+00bb, and UnmappedBytes() says so from then on.
  std::string Decode(const std::string& text);
  // The same, giving text's own storage back when it reads as itself
  // (ASCII, as most names are).
  std::string Decode(std::string&& text);
  // bytes as UTF-8 into out (replacing its contents); false when a byte has
  // no character in the encoding (out then undefined). Without an encoding
  // every byte maps (byte b is U+00bb). For the loader, which must reject
  // such a value rather than store a stand-in character.
  bool DecodeStrict(std::string_view bytes, std::string& out);

  const std::string& Encoding() const { return encoding_; }
  // A byte 0x80-0xFF was read without an encoding (so --encoding may be wanted).
  bool SawEightBitWithoutEncoding() const { return sawEightBit_; }
  // A byte had no character in the encoding and was read as U+00bb.
  bool UnmappedBytes() const { return unmapped_; }
  // What another decoder saw, as if its text had been decoded here, and
  // forgetting what was seen: for threads that share one piece of work,
  // whose findings count where their part of it is taken.
  void AddFindings(bool sawEightBitWithoutEncoding, bool unmappedBytes) {
    sawEightBit_ = sawEightBit_ || sawEightBitWithoutEncoding;
    unmapped_ = unmapped_ || unmappedBytes;
  }
  void ClearFindings() { sawEightBit_ = unmapped_ = false; }

 private:
  std::string encoding_;
  void* iconv_ = nullptr;  // iconv_t
  bool sawEightBit_ = false;
  bool unmapped_ = false;
  // Whether ASCII bytes read as themselves, so that ASCII text can skip the
  // conversion: -1 until first asked.
  int asciiPassesThrough_ = -1;
  bool AsciiPassesThrough();
  // text decodes to its own bytes: ASCII, and an encoding that keeps it.
  bool ReadsAsItself(const std::string& text);
};

// The lossless reading without an encoding: byte b becomes U+00bb.
std::string Latin1ToUtf8(std::string_view bytes);
// The same, appended to out.
void AppendLatin1AsUtf8(std::string& out, std::string_view bytes);

// Appends code point cp as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// The code points of valid UTF-8 text (our own output); a stray byte is
// taken as U+FFFD.
std::u32string Utf8CodePoints(const std::string& text);
std::string Utf8FromCodePoints(const std::u32string& cps);
// The characters of valid UTF-8 text, and the byte where character index
// (from 0) starts (the text's size past its end): every byte that is not a
// continuation byte starts one.
std::size_t Utf8Characters(std::string_view text);
std::size_t Utf8CharacterOffset(std::string_view text, std::size_t index);

// Unicode lower case of UTF-8 text (the C.UTF-8 locale's mapping; ASCII
// and Latin-1 letters when that locale is missing).
std::string LowerUtf8(const std::string& text);
std::string LowerUtf8(std::string&& text);

// Letters and digits of any script count as alphanumeric.
bool IsAlphanumericCodePoint(char32_t cp);

}  // namespace veltrana
