#include "cli/commands.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "dictionary/databases.h"
#include "dictionary/model.h"

namespace veltrana {

using Json = nlohmann::ordered_json;

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string r;
  for (const auto& n : names) r += (r.empty() ? "" : ", ") + n;
  return r;
}

}  // namespace

DatabaseLocation LocateDatabase(const std::string& argument) {
  if (argument.empty()) throw CliError("no database given");
  if (IsDirectory(argument)) {
    const std::string dir = WithTrailingSeparator(argument);
    const auto found = FindDictionaryFiles(dir);
    if (found.empty()) throw CliError("no dictionary file (" + std::string(kDictionaryPattern) + ") in " + dir);
    if (found.size() > 1)
      throw CliError(dir + " holds " + std::to_string(found.size()) + " dictionary files (" + JoinNames(found) +
                     "); name one of them");
    return {dir, found.front()};
  }
  const auto slash = argument.rfind(PathSeparator);
  DatabaseLocation location;
  location.directory = slash == std::string::npos ? std::string() : argument.substr(0, slash + 1);
  location.fileName = slash == std::string::npos ? argument : argument.substr(slash + 1);
  if (location.fileName.size() > decltype(TDEInfoRec::FileName)::Capacity)
    throw CliError("dictionary file name " + location.fileName + " is longer than 12 characters");
  return location;
}

std::unique_ptr<TDEInfoRec> OpenDatabase(const std::string& argument, const std::string& dePath) {
  const DatabaseLocation location = LocateDatabase(argument);
  auto db = std::make_unique<TDEInfoRec>();
  db->SetPath(location.directory);
  db->SetFileName(location.fileName);
  if (!dePath.empty()) db->SetDEPath(dePath);
  db->Reload();
  return db;
}

void ListDatabases(const std::string& dir, std::ostream& out) {
  if (!IsDirectory(dir)) throw CliError("not a directory: " + dir);
  const std::string directory = WithTrailingSeparator(dir);
  for (const auto& fileName : FindDictionaryFiles(directory)) {
    TDEInfoRec db;
    db.SetPath(directory);
    db.SetFileName(fileName);
    db.Reload();
    out << fileName << '\t' << DatabaseItemText(db) << '\n';
    out.flush();
  }
}

void ListForms(TDEInfoRec& db, std::ostream& out) {
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) out << f->Name << '\n';
}

void PrintFieldsWarnings(const TDEInfoRec& db, std::ostream& err) {
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get())
    if (!f->FieldsWarning.empty()) err << "veltrana-cli: warning: " << f->FieldsWarning << '\n';
  for (const TReport* r = db.Reports.get(); r; r = r->Next.get())
    if (r->Form && !r->Form->FieldsWarning.empty())
      err << "veltrana-cli: warning: " << r->Form->FieldsWarning << '\n';
  err.flush();
}

std::string BytesToUtf8(const std::string& bytes) {
  std::string r;
  r.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else {
      r += static_cast<char>(0xC0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return r;
}

namespace {

Json Text(const std::string& bytes) { return BytesToUtf8(bytes); }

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

void InspectDatabase(TDEInfoRec& db, std::ostream& out) {
  Json j;
  j["version"] = db.Version;
  j["name"] = Text(db.Name);
  j["path"] = Text(db.Path);
  j["fileName"] = Text(db.FileName);
  j["recordLength"] = db.RecordLength;
  j["recordCount"] = db.RecordCount;
  Json forms = Json::array();
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) forms.push_back(FormJson(*f));
  j["forms"] = std::move(forms);
  try {
    Json reports = Json::array();
    for (TReport* r = db.GetReports(); r; r = r->Next.get()) {
      Json rj;
      rj["name"] = Text(r->Name);
      rj["fileName"] = Text(r->FileName);
      rj["objectType"] = r->ObjectType;
      rj["form"] = r->Form ? FormJson(*r->Form) : Json(nullptr);
      reports.push_back(std::move(rj));
    }
    j["reports"] = std::move(reports);
  } catch (const std::exception& e) {
    j["reportsError"] = Text(e.what());
  }
  try {
    Json relationships = Json::array();
    for (const TRelationship* r = db.GetRelationships(); r; r = r->Next.get()) {
      Json rj;
      rj["sides"] = Json::array({SideJson(r->Components[0]), SideJson(r->Components[1])});
      relationships.push_back(std::move(rj));
    }
    j["relationships"] = std::move(relationships);
  } catch (const std::exception& e) {
    j["relationshipsError"] = Text(e.what());
  }
  out << j.dump(2) << '\n';
}

}  // namespace veltrana
