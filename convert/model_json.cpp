/*
 * Walks a database's model and writes it as one JSON object, sending text to the sink as it goes.
 * InspectDatabase puts out the database's own values, then the forms, the reports and the
 * relationships, and the helpers each add one nested piece through the same TJsonWriter. Fields,
 * reports and relationships are loaded before the key of their list is written, so a load that
 * throws becomes an error member and the JSON stays well formed.
 */
#include "convert/model_json.h"

#include <string>
#include <string_view>

#include "output/json_writer.h"

namespace veltrana {

namespace {

// An empty list still gives its key with an empty array, so the members of a field object do not
// depend on what the field holds.
void Lines(TJsonWriter& j, std::string_view key, const TextList& lines) {
  j.Key(key).BeginArray();
  for (const auto& l : lines) j.Latin1(l);
  j.EndArray();
}

void FieldJson(TJsonWriter& j, const TFieldRec& f) {
  j.BeginObject();
  j.LatinMember("name", f.Name.str());
  j.MemberNumber("fieldType", f.FieldType);
  j.MemberNumber("length", f.Length);
  j.MemberNumber("numberType", f.NumberType);
  j.MemberNumber("integerWidth", f.IntegerWidth);
  j.Member("unique", f.Unique);
  j.Member("required", f.Required);
  j.Member("virtual", f.Virtual);
  j.Member("attributeBit1", f.AttributeBit1);
  j.MemberNumber("descriptorWord", f.DescriptorWord);
  j.MemberNumber("descriptorByte", f.DescriptorByte);
  Lines(j, "lowerLimit", f.LowerLimit);
  Lines(j, "upperLimit", f.UpperLimit);
  Lines(j, "derivation", f.Derivation);
  Lines(j, "choices", f.Choices);
  j.EndObject();
}

void FormJson(TJsonWriter& j, TFormRec& f) {
  // The definition is read first: its version is known once it was read,
  // and a definition that cannot be read gets "fieldsError" instead.
  const std::uint8_t catalogueVersion = f.DefinitionVersion;
  // A null list without an error is written as an empty array; error, not this pointer, tells that
  // the definition could not be read.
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
  // After a failed read the value copied before GetFields is written, not one that the broken-off
  // read may have left in the form.
  j.MemberNumber("definitionVersion", error.empty() ? f.DefinitionVersion : catalogueVersion);
  j.MemberNumber("catalogueValue1", f.CatalogueValue1);
  j.MemberNumber("catalogueValue2", f.CatalogueValue2);
  j.MemberNumber("catalogueValue3", f.CatalogueValue3);
  j.MemberNumber("catalogueValue4", f.CatalogueValue4);
  j.Key("fileDate").Double(f.FileDate);
  if (error.empty()) {
    j.Key("fields").BeginArray();
    for (const TFieldRec* field = fields; field; field = field->Next.get()) FieldJson(j, *field);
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
  j.BeginObject();
  j.MemberNumber("version", db.Version);
  j.LatinMember("name", db.Name);
  j.LatinMember("path", db.Path);
  j.LatinMember("fileName", db.FileName.str());
  j.MemberNumber("recordLength", db.RecordLength);
  j.MemberNumber("recordCount", db.RecordCount);
  j.Key("forms").BeginArray();
  // An exception from GetForms passes to the caller; the loads of fields, reports and
  // relationships are the ones turned into error members.
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) FormJson(j, *f);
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
      // A report's form is written in full by FormJson, its fields included, just like an entry of
      // "forms".
      r->Form ? FormJson(j, *r->Form) : (void)j.Null();
      j.EndObject();
    }
    j.EndArray();
  }
  const TRelationship* relationships = nullptr;
  // The string is shared with the reports step: left uncleared, an error there would be written
  // again as "relationshipsError".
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
  // The writer is flushed before the line end goes straight to out, so that the line end cannot
  // get ahead of JSON text still held.
  j.Flush();
  out.Write("\n");
  out.Flush();
}

void InspectDatabase(TDEInfoRec& db, std::ostream& out) {
  TStreamOutput stream(out);
  InspectDatabase(db, stream);
}

}  // namespace veltrana
