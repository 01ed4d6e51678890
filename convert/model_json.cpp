#include "convert/model_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/json_writer.h"

namespace veltrana {

namespace {

// A model has a few hundred thousand fields, all with the same members: the
// text between their values (names, indentation) is made once per depth,
// and each field is written in place with only its values filled in.
class TFieldWriter {
 public:
  // The field as one value, at the writer's depth, as the members one by
  // one would lay it out.
  void Write(TJsonWriter& j, const TFieldRec& f) {
    const TLayout& l = LayoutAt(j.Depth());
    std::size_t most = l.Most + 6 * f.Name.str().size();
    for (const TextList* lines : {&f.LowerLimit.lines(), &f.UpperLimit.lines(), &f.Derivation.lines(), &f.Choices.lines()})
      for (const std::string& line : *lines) most += l.Piece(kListNext).size() + 6 * line.size() + 2;
    if (buffer_.size() < most) buffer_.resize(std::max(most, 2 * buffer_.size()));
    // The pieces' places are copied here: held in the layout, they would be
    // read again after every byte written (a char store may change them).
    const char* const text = l.Text.data();
    std::array<std::uint32_t, kPieces + 1> at;
    std::copy(std::begin(l.At), std::end(l.At), at.begin());
    const auto put = [&](char* p, TPiece k) { return Put(p, text + at[k], at[k + 1] - at[k]); };
    const auto lines = [&](char* p, const TextList& list) {
      if (list.empty()) {
        std::memcpy(p, "[]", 2);
        return p + 2;
      }
      for (std::size_t i = 0; i < list.size(); ++i) p = WriteJsonLatin1(put(p, i == 0 ? kListOpen : kListNext), list[i]);
      return put(p, kListClose);
    };
    char* const start = buffer_.data();
    char* p = put(start, kName);
    p = WriteJsonLatin1(p, f.Name.str());
    p = Small(put(p, kFieldType), f.FieldType);
    p = Small(put(p, kLength), f.Length);
    p = Small(put(p, kNumberType), f.NumberType);
    p = Small(put(p, kIntegerWidth), f.IntegerWidth);
    p = Bool(put(p, kUnique), f.Unique);
    p = Bool(put(p, kRequired), f.Required);
    p = Bool(put(p, kVirtual), f.Virtual);
    p = Bool(put(p, kAttributeBit1), f.AttributeBit1);
    p = put(p, kDescriptorWord);
    p = f.DescriptorWord < 256 ? Small(p, f.DescriptorWord) : std::to_chars(p, p + 5, f.DescriptorWord).ptr;
    p = Small(put(p, kDescriptorByte), f.DescriptorByte);
    p = lines(put(p, kLowerLimit), f.LowerLimit);
    p = lines(put(p, kUpperLimit), f.UpperLimit);
    p = lines(put(p, kDerivation), f.Derivation);
    p = lines(put(p, kChoices), f.Choices);
    p = put(p, kClose);
    j.Raw(std::string_view(start, static_cast<std::size_t>(p - start)));
  }

 private:
  // The pieces of a field's text, in the order they are written.
  enum TPiece {
    kName, kFieldType, kLength, kNumberType, kIntegerWidth, kUnique, kRequired, kVirtual, kAttributeBit1,
    kDescriptorWord, kDescriptorByte, kLowerLimit, kUpperLimit, kDerivation, kChoices, kClose,
    kListOpen, kListNext, kListClose, kPieces
  };
  struct TLayout {
    std::string Text;  // the pieces one after another
    std::uint32_t At[kPieces + 1] = {};
    std::size_t Most = 0;  // room for a field with no text, less its texts' bytes
    std::string_view Piece(TPiece k) const { return std::string_view(Text).substr(At[k], At[k + 1] - At[k]); }
  };

  const TLayout& LayoutAt(std::size_t depth) {
    if (depth >= layouts_.size()) layouts_.resize(depth + 1);
    if (!layouts_[depth]) layouts_[depth] = MakeLayout(depth);
    return *layouts_[depth];
  }

  static std::unique_ptr<TLayout> MakeLayout(std::size_t depth) {
    // The field's members stand one level in, its list items two.
    const std::string member(2 * (depth + 1), ' '), item(2 * (depth + 2), ' ');
    static constexpr const char* kNames[] = {"name", "fieldType", "length", "numberType", "integerWidth",
        "unique", "required", "virtual", "attributeBit1", "descriptorWord", "descriptorByte",
        "lowerLimit", "upperLimit", "derivation", "choices"};
    auto l = std::make_unique<TLayout>();
    for (std::size_t k = 0; k < kPieces; ++k) {
      l->At[k] = static_cast<std::uint32_t>(l->Text.size());
      if (k <= kChoices)
        l->Text += (k == kName ? "{\n" : ",\n") + member + '"' + kNames[k] + "\": ";
      else if (k == kClose)
        l->Text += "\n" + std::string(2 * depth, ' ') + "}";
      else if (k == kListOpen)
        l->Text += "[\n" + item;
      else if (k == kListNext)
        l->Text += ",\n" + item;
      else
        l->Text += "\n" + member + "]";
    }
    l->At[kPieces] = static_cast<std::uint32_t>(l->Text.size());
    // The value slots: four numbers of at most three digits, one of five,
    // "false" four times, and "[]" or a list's two ends four times, then 8
    // for the whole words Small and Bool copy and 2 for the name's quotes.
    const std::size_t lists = 4 * (l->Piece(kListOpen).size() + l->Piece(kListClose).size());
    l->Most = l->At[kClose + 1] + 5 * 3 + 5 + 4 * 5 + lists + 8 + 2;
    return l;
  }

  static char* Put(char* p, const char* piece, std::size_t size) {
    std::memcpy(p, piece, size);
    return p + size;
  }

  // A number below 256, by a table (four bytes copied, its digits kept).
  static char* Small(char* p, unsigned n) {
    static constexpr auto kDigits = [] {
      std::array<std::array<char, 4>, 256> digits{};
      for (unsigned i = 0; i < 256; ++i) {
        unsigned k = 0;
        if (i >= 100) digits[i][k++] = static_cast<char>('0' + i / 100);
        if (i >= 10) digits[i][k++] = static_cast<char>('0' + i / 10 % 10);
        digits[i][k++] = static_cast<char>('0' + i % 10);
        digits[i][3] = static_cast<char>(k);
      }
      return digits;
    }();
    std::memcpy(p, kDigits[n].data(), 4);
    return p + kDigits[n][3];
  }

  static char* Bool(char* p, bool b) {
    std::memcpy(p, b ? "true" : "false", 5);
    return p + (b ? 4 : 5);
  }

  std::vector<std::unique_ptr<TLayout>> layouts_;
  std::string buffer_;
};

void FormJson(TJsonWriter& j, TFormRec& f, TFieldWriter& fieldWriter) {
  // The definition is read first: its version is known once it was read,
  // and a definition that cannot be read gets "fieldsError" instead.
  const std::uint8_t catalogueVersion = f.DefinitionVersion;
  const TFieldRec* fields = nullptr;
  std::string error;
  try {
    fields = f.GetFields();
  } catch (const std::exception& e) {
    error = e.what();
  }
  j.BeginObject();
  j.LatinMember("name", f.Name);
  j.LatinMember("fileName", f.FileName.str());
  j.LatinMember("secondFileName", f.SecondFileName.str());
  j.Member("systemForm", f.SystemForm);
  j.MemberNumber("definitionKind", f.DefinitionKind);
  j.MemberNumber("definitionVersion", error.empty() ? f.DefinitionVersion : catalogueVersion);
  j.MemberNumber("catalogueValue1", f.CatalogueValue1);
  j.MemberNumber("catalogueValue2", f.CatalogueValue2);
  j.MemberNumber("catalogueValue3", f.CatalogueValue3);
  j.MemberNumber("catalogueValue4", f.CatalogueValue4);
  j.Key("fileDate").Double(f.FileDate);
  if (error.empty()) {
    j.Key("fields").BeginArray();
    for (const TFieldRec* field = fields; field; field = field->Next.get()) fieldWriter.Write(j, *field);
    j.EndArray();
    if (!f.FieldsWarning.empty()) j.LatinMember("fieldsWarning", f.FieldsWarning);
  } else {
    j.LatinMember("fieldsError", error);
  }
  j.EndObject();
}

void SideJson(TJsonWriter& j, const TRelComponent& side) {
  j.BeginObject();
  // A side without a form keeps both keys, with null, so that the two kinds of side have the same
  // members.
  if (side.Form)
    j.LatinMember("form", side.Form->Name).MemberNumber("definitionKind", side.Form->DefinitionKind);
  else
    j.Key("form").Null().Key("definitionKind").Null();
  j.Key("fields").BeginArray();
  // A null entry becomes a JSON null, which keeps the fields after it at their positions.
  for (const TFieldRec* field : side.Fields) field ? j.Latin1(field->Name.str()) : j.Null();
  j.EndArray();
  j.LatinMember("name", side.Name);
  j.EndObject();
}

}  // namespace

void InspectDatabase(TDEInfoRec& db, TTextOutput& out) {
  TJsonWriter j(out);
  TFieldWriter fieldWriter;
  j.BeginObject();
  j.MemberNumber("version", db.Version);
  j.LatinMember("name", db.Name);
  j.LatinMember("path", db.Path);
  j.LatinMember("fileName", db.FileName.str());
  j.MemberNumber("recordLength", db.RecordLength);
  j.MemberNumber("recordCount", db.RecordCount);
  j.Key("forms").BeginArray();
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) FormJson(j, *f, fieldWriter);
  j.EndArray();
  TReport* reports = nullptr;
  std::string error;
  try {
    reports = db.GetReports();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    j.LatinMember("reportsError", error);
  } else {
    j.Key("reports").BeginArray();
    for (TReport* r = reports; r; r = r->Next.get()) {
      j.BeginObject();
      j.LatinMember("name", r->Name);
      j.LatinMember("fileName", r->FileName.str());
      j.MemberNumber("objectType", r->ObjectType);
      j.Key("form");
      r->Form ? FormJson(j, *r->Form, fieldWriter) : (void)j.Null();
      j.EndObject();
    }
    j.EndArray();
  }
  const TRelationship* relationships = nullptr;
  error.clear();
  try {
    relationships = db.GetRelationships();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    j.LatinMember("relationshipsError", error);
  } else {
    j.Key("relationships").BeginArray();
    for (const TRelationship* r = relationships; r; r = r->Next.get()) {
      j.BeginObject().Key("sides").BeginArray();
      SideJson(j, r->Components[0]);
      SideJson(j, r->Components[1]);
      j.EndArray().EndObject();
    }
    j.EndArray();
  }
  j.EndObject();
  j.Flush();
  out.Write("\n");
  out.Flush();
}

void InspectDatabase(TDEInfoRec& db, std::ostream& out) {
  TStreamOutput stream(out);
  InspectDatabase(db, stream);
}

}  // namespace veltrana
