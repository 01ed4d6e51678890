// Writes the bundled sample databases: one small veterinary-clinic
// application in each DataEase generation (4.x, 5.x, DataEase for Windows).
// The output is deterministic, so the samples can be regenerated at every
// build and compared byte for byte.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "samples/clinic_forms.h"
#include "samples/clinic_records.h"
#include "testkit/testkit.h"

using namespace veltrana::testkit;

namespace {

using samples::ClinicForms;

// A form dropped from the application long ago; its entry is marked deleted.
const CatalogueEntry kDeleted = {.name = "Old Clients", .fileName = "OLDCLIEN.DBM", .deleted = true};

void MakeDirectory(const std::string& path) { ::mkdir(path.c_str(), 0755); }

std::string LowerStem(std::string stem) {
  for (char& c : stem)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return stem;
}

// The data files of the "Relationships" and "Report Directory" system
// forms, and the reports' query definitions. DataEase for Windows keeps its
// reports among the application objects instead.
void WriteRelationshipsAndReports(const std::string& dir, Generation generation) {
  WriteFile(dir + "RELATION.DBM", BuildRelationships(generation, samples::ClinicRelationships()));
  if (generation == Generation::DataEaseWindows) return;
  std::vector<ReportDirectoryEntry> entries;
  for (const auto& r : samples::ClinicReports()) {
    entries.push_back({.name = r.name, .fileName = r.stem + ".RPT"});
    if (r.fields.empty()) continue;
    if (generation == Generation::DataEase4) {
      ClassicDefinition definition;
      definition.fields = r.fields;
      WriteFile(dir + r.stem + ".DBF", BuildClassicDefinition(definition));
    } else {
      V5Definition definition;
      definition.fields = r.fields;
      WriteFile(dir + r.stem + ".TDE", BuildV5Definition(definition));
    }
  }
  entries.push_back({.name = "Old Report", .fileName = "OLD.RPT", .flags = 1});
  WriteFile(dir + "REPOFORM.DBM", BuildReportDirectory(generation, entries));
}

// DataEase's program directory with the definitions of its own system
// forms, in both layouts (".dbs" classic, ".tds" 5.x).
void WriteDataEaseProgram(const std::string& dir) {
  for (const auto& d : samples::SystemDefinitions()) {
    ClassicDefinition classic;
    classic.fields = d.fields;
    WriteFile(dir + d.stem + ".dbs", BuildClassicDefinition(classic));
    // DataEase 5.x reads its "users" form with the classic reader, so its
    // ".tds" keeps the classic layout.
    V5Definition v5;
    v5.fields = d.fields;
    WriteFile(dir + d.stem + ".tds", d.stem == "userform" ? BuildClassicDefinition(classic) : BuildV5Definition(v5));
  }
}

void WriteDataEase4(const std::string& dir) {
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Harbour Vet Clinic");
  std::uint32_t n = 0;
  for (const auto& f : ClinicForms()) {
    cat.entries.push_back({.name = f.name,
                           // Some entries keep the drive they were created on.
                           .fileName = (n % 3 == 0 ? "C:" : "") + f.stem + ".DBM",
                           .systemForm = f.system,
                           .value1 = 1000 + n,
                           .value2 = static_cast<std::uint16_t>(64 + n),
                           .value3 = 10 * n});
    if (++n == 4) cat.entries.push_back(kDeleted);
  }
  // DOS-era copies often keep upper-case names.
  WriteFile(dir + "RDRRCAAA.DBM", BuildCatalogue(cat));
  for (const auto& f : ClinicForms()) {
    if (f.system) continue;
    ClassicDefinition definition;
    definition.fields = f.fields;
    WriteFile(dir + f.stem + ".DBA", BuildClassicDefinition(definition));
  }
  WriteRelationshipsAndReports(dir, Generation::DataEase4);
}

void WriteDataEase5(const std::string& dir) {
  Catalogue cat = Catalogue::For(Generation::DataEase5, "Harbour Vet Clinic");
  std::uint32_t n = 0;
  for (const auto& f : ClinicForms()) {
    // Stock Items keeps its definition under another name: definition kind 1.
    const std::string second = std::string(f.name == "Stock Items" ? std::string("STOCKDEF") : f.stem) + ".DBA";
    cat.entries.push_back({.name = f.name,
                           .fileName = std::string(f.stem) + ".DBM",
                           .secondFileName = second,
                           .systemForm = f.system,
                           .value1 = 2000 + n,
                           .value2 = static_cast<std::uint16_t>(96 + n),
                           .value3 = 20 * n});
    if (++n == 6) cat.entries.push_back(kDeleted);
  }
  WriteFile(dir + "rdrrcaaa.dbm", BuildCatalogue(cat));
  for (const auto& f : ClinicForms()) {
    if (f.system) continue;
    V5Definition definition;
    definition.tagged = false;
    definition.fields = f.fields;
    WriteFile(dir + f.stem + ".TDF", BuildV5Definition(definition));
  }
  WriteRelationshipsAndReports(dir, Generation::DataEase5);
}

void WriteDataEaseWindows(const std::string& dir) {
  Catalogue cat = Catalogue::For(Generation::DataEaseWindows, "Harbour Vet Clinic");
  std::vector<AppObject> objects;
  std::uint32_t n = 0;
  for (const auto& f : ClinicForms()) {
    cat.entries.push_back({.name = f.name,
                           .fileName = std::string(f.stem) + ".DBM",
                           .secondFileName = std::string(f.stem) + ".DFW",
                           .value1 = 3000 + n,
                           .value2 = static_cast<std::uint16_t>(96 + n),
                           .value3 = 30 * n});
    // Every application form has an object that marks its catalogue form
    // as the user's and names its layout file.
    if (!f.system)
      objects.push_back({.name = f.name, .fileName = std::string(f.stem) + ".DFW", .catalogueForm = f.name, .updateFlag = 1});
    if (++n == 2) cat.entries.push_back(kDeleted);
  }
  cat.entries.push_back({.name = "Application Objects", .fileName = "APPOBJ.DBM"});
  // A second layout of the Clients form, listed as a form of its own.
  objects.push_back({.name = "Client Card", .fileName = "CLICARD.DFW", .catalogueForm = "Clients"});
  objects.push_back({.name = "Old Layout", .fileName = "OLDLAY.DFW", .catalogueForm = "Pets", .deleted = true});
  // Reports are application objects of types 4 and 6.
  std::int16_t reportType = 4;
  for (const auto& r : samples::ClinicReports()) {
    objects.push_back(ReportObject(r.name, r.stem + ".DFR", reportType));
    reportType = reportType == 4 ? 6 : 4;
  }
  WriteFile(dir + "rdrrcaaa.dbm", BuildCatalogue(cat));
  WriteFile(dir + "APPOBJ.DBM", BuildApplicationObjects(objects));
  for (const auto& f : ClinicForms()) {
    if (f.system) continue;
    V5Definition definition;
    definition.fields = f.fields;
    WriteFile(dir + LowerStem(f.stem) + ".tdf", BuildV5Definition(definition));
  }
  // The Application Objects form is the database's own.
  V5Definition objectsDefinition;
  objectsDefinition.fields = {{.name = "Object Name", .type = 1, .length = 64},
                              {.name = "File Name", .type = 1, .length = 14},
                              {.name = "Form Name", .type = 1, .length = 64},
                              {.name = "Object Type", .type = 3, .length = 2}};
  WriteFile(dir + "appobj.tdf", BuildV5Definition(objectsDefinition));
  WriteRelationshipsAndReports(dir, Generation::DataEaseWindows);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY (databases/, dease/ and exports/ are written into it)\n", argv[0]);
    return 2;
  }
  try {
    const std::string root = std::string(argv[1]) + "/";
    MakeDirectory(root);
    MakeDirectory(root + "dease");
    WriteDataEaseProgram(root + "dease/");
    const std::string out = root + "databases/";
    MakeDirectory(out);
    MakeDirectory(out + "clinic-4x");
    MakeDirectory(out + "clinic-5x");
    MakeDirectory(out + "clinic-dfw");
    WriteDataEase4(out + "clinic-4x/");
    WriteDataEase5(out + "clinic-5x/");
    WriteDataEaseWindows(out + "clinic-dfw/");
    samples::WriteClinicExports(root + "exports/");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-samples: %s\n", e.what());
    return 1;
  }
  return 0;
}
