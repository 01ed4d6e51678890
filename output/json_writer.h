// A JSON document written as it is made, laid out exactly as
// nlohmann::json's dump(2) lays out the same document, so that the model
// dump and the conversion report of a large database are never held whole
// in memory (a document tree costs many blocks per value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "output/output_file.h"

namespace veltrana {

class TJsonWriter {
 public:
  // Writes to out in blocks; depth is the nesting level the first value
  // stands at (its later lines are indented to it).
  explicit TJsonWriter(TTextOutput& out, std::size_t depth = 0);
  // Writes into text (appended), for a piece put in a larger document.
  explicit TJsonWriter(std::string& text, std::size_t depth = 0);
  ~TJsonWriter();
  TJsonWriter(const TJsonWriter&) = delete;
  TJsonWriter& operator=(const TJsonWriter&) = delete;

  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  // The next member's name (UTF-8), inside an object.
  TJsonWriter& Key(std::string_view name);

  TJsonWriter& String(std::string_view utf8);
  // Each byte as the Unicode character of the same value.
  TJsonWriter& Latin1(std::string_view bytes);
  TJsonWriter& Number(std::int64_t n);
  TJsonWriter& Unsigned(std::uint64_t n);
  TJsonWriter& Double(double d);
  TJsonWriter& Bool(bool b);
  TJsonWriter& Null();
  // A value already written as JSON text at this writer's layout and depth
  // (its later lines indented to where it stands).
  TJsonWriter& Raw(std::string_view json);

  // The usual shorthands: Member("k", v) is Key("k") then the value.
  TJsonWriter& Member(std::string_view name, std::string_view utf8) { return Key(name).String(utf8); }
  TJsonWriter& Member(std::string_view name, const char* utf8) { return Key(name).String(utf8); }
  TJsonWriter& Member(std::string_view name, bool b) { return Key(name).Bool(b); }
  template <typename N>
  TJsonWriter& MemberNumber(std::string_view name, N n) {
    if constexpr (std::is_signed_v<N>)
      return Key(name).Number(n);
    else
      return Key(name).Unsigned(n);
  }
  TJsonWriter& LatinMember(std::string_view name, std::string_view bytes) { return Key(name).Latin1(bytes); }

  // Hands what is held on to the output (a TTextOutput writer).
  void Flush();
  // The nesting level now.
  std::size_t Depth() const { return depth_ + open_.size(); }

 private:
  void BeforeValue();
  void Indent(std::size_t level);
  // before, then a new line indented to Depth().
  void Break(char before);
  void MaybeHand();

  TTextOutput* out_ = nullptr;
  std::string own_;
  std::string& text_;
  std::size_t depth_;
  struct Level {
    bool object;
    bool empty = true;
  };
  std::vector<Level> open_;
  bool afterKey_ = false;
};

// Appends text (UTF-8) as a JSON string, quotes included, escaped as
// nlohmann::json escapes it.
void AppendJsonString(std::string& out, std::string_view utf8);
// The same for bytes read as Latin-1.
void AppendJsonLatin1(std::string& out, std::string_view bytes);
// The same written at out, which has room for 6 * bytes.size() + 2 bytes
// (a control byte takes six); returns the end of what was written. For a
// writer that makes many values of one shape in place.
char* WriteJsonLatin1(char* out, std::string_view bytes);

}  // namespace veltrana
