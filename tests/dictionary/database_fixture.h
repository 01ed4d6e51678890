// A database directory written by the test kit for the readers that work on
// a whole database (relationships, reports): a catalogue of user forms and
// of the system forms whose data files those readers use, form and report
// definitions, and the data files themselves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary/model.h"
#include "testkit/testkit.h"

namespace veltrana::test {

inline std::vector<testkit::DefinitionField> NamedFields(const std::vector<std::string>& names) {
  std::vector<testkit::DefinitionField> fields;
  for (const auto& n : names) fields.push_back({.name = n});
  return fields;
}

struct TestDatabase {
  // The data files of the system forms, as the catalogue names them.
  static constexpr const char* kRelationshipsFile = "RELATION.DBM";
  static constexpr const char* kReportDirectoryFile = "REPOFORM.DBM";
  static constexpr const char* kObjectsFile = "APPOBJ.DBM";

  testkit::TempDir dir;
  TDEInfoRec db;
  testkit::Generation generation;
  // User forms: each is catalogued with the file NAME.DBM (NAME upper-cased,
  // blanks kept) and, for DataEase for Windows, made a user form through an
  // application object.
  std::vector<std::string> forms;
  bool relationshipsForm = true;
  bool reportDirectoryForm = true;
  std::vector<testkit::AppObject> reportObjects;  // DataEase for Windows only

  explicit TestDatabase(testkit::Generation g, std::vector<std::string> userForms = {"Clients", "Visits"})
      : generation(g), forms(std::move(userForms)) {}

  static std::string DataFileOf(const std::string& form) {
    std::string stem;
    for (char c : form) stem += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return stem + ".DBM";
  }

  // Writes the catalogue (and the application objects) and loads it.
  void Open() {
    using namespace testkit;
    Catalogue cat = Catalogue::For(generation, "Test");
    for (const auto& f : forms) cat.entries.push_back({.name = f, .fileName = DataFileOf(f)});
    if (relationshipsForm)
      cat.entries.push_back({.name = "Relationships", .fileName = kRelationshipsFile, .systemForm = true});
    if (reportDirectoryForm)
      cat.entries.push_back({.name = "Report Directory", .fileName = kReportDirectoryFile, .systemForm = true});
    if (generation == Generation::DataEaseWindows) {
      cat.entries.push_back({.name = "Application Objects", .fileName = kObjectsFile, .systemForm = true});
      std::vector<AppObject> objects;
      for (const auto& f : forms)
        objects.push_back({.name = f, .fileName = "F.DFW", .catalogueForm = f, .type = 1, .updateFlag = 1});
      objects.insert(objects.end(), reportObjects.begin(), reportObjects.end());
      WriteFile(dir.File(kObjectsFile), BuildApplicationObjects(objects));
    }
    testkit::WriteFile(dir.File("RDRRAAAA.DBM"), BuildCatalogue(cat));
    db.SetPath(dir.Path());
    db.SetFileName("RDRRAAAA.DBM");
    db.Reload();
  }

  // The definition of a user form, in the layout its generation reads.
  void Define(const std::string& form, const std::vector<std::string>& fieldNames) {
    const std::string data = DataFileOf(form);
    const std::string stem = data.substr(0, data.size() - 3);
    WriteDefinition(stem + (generation == testkit::Generation::DataEase4 ? "DBA" : "tdf"), NamedFields(fieldNames));
  }

  void WriteDefinition(const std::string& fileName, const std::vector<testkit::DefinitionField>& fields) {
    if (generation == testkit::Generation::DataEase4) {
      testkit::ClassicDefinition d;
      d.fields = fields;
      testkit::WriteFile(dir.File(fileName), BuildClassicDefinition(d));
    } else {
      testkit::V5Definition d;
      d.fields = fields;
      testkit::WriteFile(dir.File(fileName), BuildV5Definition(d));
    }
  }

  // A report's query definition for a report file STEM.xxx: STEM.dbf (4.x)
  // or STEM.tde (5.x), written in the letter case given.
  void DefineReport(const std::string& stem, const std::vector<std::string>& fieldNames) {
    WriteDefinition(stem + (generation == testkit::Generation::DataEase4 ? ".dbf" : ".tde"), NamedFields(fieldNames));
  }

  void WriteRelationships(const std::vector<testkit::RelationshipRecord>& records) {
    testkit::WriteFile(dir.File(kRelationshipsFile), testkit::BuildRelationships(generation, records));
  }

  void WriteReportDirectory(const std::vector<testkit::ReportDirectoryEntry>& entries) {
    testkit::WriteFile(dir.File(kReportDirectoryFile), testkit::BuildReportDirectory(generation, entries));
  }
};

inline const char* GenerationName(testkit::Generation g) {
  return g == testkit::Generation::DataEase4 ? "4.x" : g == testkit::Generation::DataEase5 ? "5.x" : "DfW";
}

// Field names of a relationship side, "-" for an empty reference.
inline std::vector<std::string> SideFields(const TRelComponent& side) {
  std::vector<std::string> names;
  for (const TFieldRec* f : side.Fields) names.push_back(f ? f->Name.str() : "-");
  return names;
}

inline std::vector<const TRelationship*> RelationshipList(TDEInfoRec& db) {
  std::vector<const TRelationship*> list;
  for (const TRelationship* r = db.GetRelationships(); r; r = r->Next.get()) list.push_back(r);
  return list;
}

inline std::vector<TReport*> ReportList(TDEInfoRec& db) {
  std::vector<TReport*> list;
  for (TReport* r = db.GetReports(); r; r = r->Next.get()) list.push_back(r);
  return list;
}

// Runs f and returns the message of the exception of type E it throws.
template <class E, class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "no exception thrown";
  return std::string();
}

}  // namespace veltrana::test
