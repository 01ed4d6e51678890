#include "convert/model_json.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "convert/text_encoding.h"

namespace veltrana {

using Json = nlohmann::ordered_json;

namespace {

Json Text(const std::string& bytes) { return Latin1ToUtf8(bytes); }

Json Lines(const TextList& lines) {
  Json a = Json::array();
  for (const auto& l : lines) a.push_back(Text(l));
  return a;
}

Json FieldJson(const TFieldRec& f) {
  Json j;
  j["name"] = Text(f.Name);
  j["fieldType"] = f.FieldType;
  j["length"] = f.Length;
  j["numberType"] = f.NumberType;
  j["integerWidth"] = f.IntegerWidth;
  j["unique"] = f.Unique;
  j["required"] = f.Required;
  j["virtual"] = f.Virtual;
  j["attributeBit1"] = f.AttributeBit1;
  j["descriptorWord"] = f.DescriptorWord;
  j["descriptorByte"] = f.DescriptorByte;
  j["lowerLimit"] = Lines(f.LowerLimit);
  j["upperLimit"] = Lines(f.UpperLimit);
  j["derivation"] = Lines(f.Derivation);
  j["choices"] = Lines(f.Choices);
  return j;
}

Json FormJson(TFormRec& f) {
  Json j;
  j["name"] = Text(f.Name);
  j["fileName"] = Text(f.FileName);
  j["secondFileName"] = Text(f.SecondFileName);
  j["systemForm"] = f.SystemForm;
  j["definitionKind"] = f.DefinitionKind;
  j["definitionVersion"] = f.DefinitionVersion;
  j["catalogueValue1"] = f.CatalogueValue1;
  j["catalogueValue2"] = f.CatalogueValue2;
  j["catalogueValue3"] = f.CatalogueValue3;
  j["catalogueValue4"] = f.CatalogueValue4;
  j["fileDate"] = f.FileDate;
  try {
    Json fields = Json::array();
    for (const TFieldRec* field = f.GetFields(); field; field = field->Next.get()) fields.push_back(FieldJson(*field));
    j["fields"] = std::move(fields);
    j["definitionVersion"] = f.DefinitionVersion;  // known once the definition was read
    if (!f.FieldsWarning.empty()) j["fieldsWarning"] = Text(f.FieldsWarning);
  } catch (const std::exception& e) {
    j["fieldsError"] = Text(e.what());
  }
  return j;
}

Json SideJson(const TRelComponent& side) {
  Json j;
  j["form"] = side.Form ? Text(side.Form->Name) : Json(nullptr);
  j["definitionKind"] = side.Form ? Json(side.Form->DefinitionKind) : Json(nullptr);
  Json fields = Json::array();
  for (const TFieldRec* field : side.Fields) fields.push_back(field ? Text(field->Name) : Json(nullptr));
  j["fields"] = std::move(fields);
  j["name"] = Text(side.Name);
  return j;
}

}  // namespace

namespace {

// Writes one JSON object member by member, laid out as Json::dump(2) lays
// out the whole object, so that a large database is never held as one
// document: each form, report and relationship is written as it is made.
class TJsonObjectStream {
 public:
  explicit TJsonObjectStream(std::ostream& out) : out_(out) {}

  void Member(const std::string& key, const Json& value) {
    Key(key);
    Put(value, 2);
  }
  void BeginArray(const std::string& key) {
    Key(key);
    firstElement_ = true;
  }
  void Element(const Json& value) {
    out_ << (firstElement_ ? "[\n" : ",\n") << "    ";
    firstElement_ = false;
    Put(value, 4);
  }
  void EndArray() { out_ << (firstElement_ ? "[]" : "\n  ]"); }
  void End() { out_ << (firstMember_ ? "{}" : "\n}") << '\n'; }

 private:
  void Key(const std::string& key) {
    out_ << (firstMember_ ? "{\n" : ",\n") << "  " << Json(key).dump() << ": ";
    firstMember_ = false;
  }
  // A value's own layout, its lines after the first indented to its depth
  // (texts in the dump hold no raw line ends).
  void Put(const Json& value, std::size_t indent) {
    const std::string text = value.dump(2);
    const std::string pad = "\n" + std::string(indent, ' ');
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out_ << std::string_view(text).substr(start, end - start) << pad;
    out_ << std::string_view(text).substr(start);
  }

  std::ostream& out_;
  bool firstMember_ = true;
  bool firstElement_ = true;
};

}  // namespace

void InspectDatabase(TDEInfoRec& db, std::ostream& out) {
  TJsonObjectStream j(out);
  j.Member("version", db.Version);
  j.Member("name", Text(db.Name));
  j.Member("path", Text(db.Path));
  j.Member("fileName", Text(db.FileName));
  j.Member("recordLength", db.RecordLength);
  j.Member("recordCount", db.RecordCount);
  j.BeginArray("forms");
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) j.Element(FormJson(*f));
  j.EndArray();
  TReport* reports = nullptr;
  std::string error;
  try {
    reports = db.GetReports();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    j.Member("reportsError", Text(error));
  } else {
    j.BeginArray("reports");
    for (TReport* r = reports; r; r = r->Next.get()) {
      Json rj;
      rj["name"] = Text(r->Name);
      rj["fileName"] = Text(r->FileName);
      rj["objectType"] = r->ObjectType;
      rj["form"] = r->Form ? FormJson(*r->Form) : Json(nullptr);
      j.Element(rj);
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
    j.Member("relationshipsError", Text(error));
  } else {
    j.BeginArray("relationships");
    for (const TRelationship* r = relationships; r; r = r->Next.get()) {
      Json rj;
      rj["sides"] = Json::array({SideJson(r->Components[0]), SideJson(r->Components[1])});
      j.Element(rj);
    }
    j.EndArray();
  }
  j.End();
}

}  // namespace veltrana
