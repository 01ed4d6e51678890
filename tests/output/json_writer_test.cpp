// The streaming JSON writer against nlohmann::json's own dump(2): the model
// dump and the conversion report must read exactly as before they were
// streamed.
#include "output/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "output/text_encoding.h"

namespace veltrana {
namespace {

using Json = nlohmann::ordered_json;

// Writes a document tree through the writer, value by value.
void Emit(TJsonWriter& w, const Json& v) {
  // Parsed integers arrive as number_unsigned unless negative, so 18446744073709551615 goes
  // through Unsigned and -9223372036854775808 through Number; neither value fits the other's type.
  switch (v.type()) {
    case Json::value_t::object:
      w.BeginObject();
      for (const auto& [k, x] : v.items()) {
        w.Key(k);
        Emit(w, x);
      }
      w.EndObject();
      break;
    case Json::value_t::array:
      w.BeginArray();
      for (const auto& x : v) Emit(w, x);
      w.EndArray();
      break;
    case Json::value_t::string: w.String(v.get<std::string>()); break;
    case Json::value_t::boolean: w.Bool(v.get<bool>()); break;
    case Json::value_t::number_integer: w.Number(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: w.Unsigned(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: w.Double(v.get<double>()); break;
    default: w.Null();
  }
}

std::string AllLatin1() {
  std::string s;
  // The counter is an int because a char cannot reach 256. Byte 0 is appended like the rest, so
  // the string holds 256 bytes and starts with a NUL.
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

TEST(JsonWriter, LaysOutEveryDocumentAsDumpDoes) {
  const Json documents[] = {
      Json::object(),
      Json::array(),
      Json(nullptr),
      Json("plain"),
      Json::parse(R"({"a": {}, "b": [], "c": [[], {}, [[]]], "d": {"e": {"f": []}}})"),
      Json::parse(R"([1, -2, 0, 18446744073709551615, -9223372036854775808, true, false, null])"),
      Json::parse(R"({"d": [0.0, 0.5, -1.25, 45000.333333333336, 1e300, 5e-324, 123456789012.0]})"),
      Json::parse(R"({"quote\"key\\": "tab\t line\n cr\r bell\u0007 ff\f bs\b nul\u0000 del\u007f", "é": "ü€𝄞"})"),
      Json{{"latin1", Latin1ToUtf8(AllLatin1())}, {"list", Json::array({Latin1ToUtf8(AllLatin1()), ""})}},
  };
  for (const Json& doc : documents) {
    std::string text;
    TJsonWriter w(text);
    Emit(w, doc);
    // The text is read without a Flush while the writer still exists, so a writer on a string must
    // have put everything there by now.
    EXPECT_EQ(text, doc.dump(2)) << doc.dump();
  }
}

TEST(JsonWriter, Latin1BytesAreTheirUnicodeCharacters) {
  std::string text;
  TJsonWriter(text).Latin1(AllLatin1());
  EXPECT_EQ(text, Json(Latin1ToUtf8(AllLatin1())).dump());
}

TEST(JsonWriter, EveryByteAtEveryPlaceOfAWord) {
  // Plain bytes are tested and copied eight at a time: each byte that is
  // not plain is put at each place of the first words and of the tail.
  for (int c = 0; c < 256; ++c)
    for (std::size_t at = 0; at < 19; ++at)
      for (std::size_t size : {at + 1, std::size_t{19}, std::size_t{24}}) {
        std::string bytes(size, 'a');
        bytes[at] = static_cast<char>(c);
        const std::string expected = Json(Latin1ToUtf8(bytes)).dump();
        std::string written;
        AppendJsonLatin1(written, bytes);
        EXPECT_EQ(written, expected) << c << " at " << at;
        // In place: within the room promised, to the byte.
        std::string room(6 * size + 2, '\0');
        const char* const end = WriteJsonLatin1(room.data(), bytes);
        EXPECT_EQ(std::string(room.data(), static_cast<std::size_t>(end - room.data())), expected) << c << " at " << at;
      }
}

TEST(JsonWriter, TextThatIsNotUtf8GetsReplacementCharacters) {
  // Lone continuation byte, truncated sequence, overlong form, surrogate.
  std::string text;
  // The literals are split because b is a hex digit and would join the escape before it. Each bad
  // byte gets its own U+FFFD: one for 80, then six for C3, C0 AF and ED A0 80.
  TJsonWriter(text).String("a\x80" "b\xC3" "\xC0\xAF" "\xED\xA0\x80" "z");
  EXPECT_EQ(text, "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\"");
  EXPECT_TRUE(Json::accept(text));
}

TEST(JsonWriter, PiecesMadeApartFitAtTheirDepth) {
  // A member's value made on its own at depth 1, then put in place.
  const Json doc = Json::parse(R"({"head": 1, "forms": [{"name": "A", "fields": [1, 2]}, {"name": "B"}], "tail": []})");
  std::string piece;
  {
    // Depth 1 indents the piece's lines as if one container were already open around it.
    TJsonWriter p(piece, 1);
    Emit(p, doc["forms"]);
  }
  std::string text;
  TJsonWriter w(text);
  // Raw has to count as the value of "forms", or the comma before "tail" would be missing.
  w.BeginObject().MemberNumber("head", 1).Key("forms").Raw(piece).Key("tail").BeginArray().EndArray().EndObject();
  EXPECT_EQ(text, doc.dump(2));
}

TEST(JsonWriter, ALargeDocumentReachesAnOutputWhole) {
  Json doc = Json::array();
  // As doc is an array, the list of pairs becomes one object element. The strings run from 0 to 39
  // characters, so elements differ in length.
  for (int i = 0; i < 20000; ++i) doc.push_back({{"n", i}, {"s", std::string(i % 40, 'x')}});
  TStringOutput out;
  TJsonWriter w(out);
  Emit(w, doc);
  w.Raw("");  // nothing more at the top level
  // Flush comes before Text is read, since a writer on an output may still hold the last bytes.
  w.Flush();
  EXPECT_EQ(out.Text, doc.dump(2));
}

}  // namespace
}  // namespace veltrana
