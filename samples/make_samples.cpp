// Writes the bundled sample databases: one small veterinary-clinic
// application in each DataEase generation (4.x, 5.x, DataEase for Windows).
// The output is deterministic, so the samples can be regenerated at every
// build and compared byte for byte.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testkit/testkit.h"

using namespace veltrana::testkit;

namespace {

struct SampleForm {
  const char* name;
  const char* stem;  // DOS file-name stem of its data and definition files
  bool system;
};

// The application's forms, then DataEase's own system forms.
const std::vector<SampleForm> kForms = {
    {"Clients", "CLIENTS", false},        {"Pets", "PETS", false},
    {"Appointments", "APPOINTM", false},  {"Invoices", "INVOICES", false},
    {"Invoice Lines", "INVLINES", false}, {"Staff", "STAFF", false},
    {"Rooms", "ROOMS", false},            {"Treatments", "TREATMEN", false},
    {"Payments", "PAYMENTS", false},      {"Suppliers", "SUPPLIER", false},
    {"Stock Items", "STOCK", false},      {"Reminders", "REMINDER", false},
    {"Relationships", "RELATION", true},  {"Report Directory", "REPOFORM", true},
    {"users", "USERFORM", true},          {"Printers", "PRINTERS", true},
};

// A form dropped from the application long ago; its entry is marked deleted.
const CatalogueEntry kDeleted = {.name = "Old Clients", .fileName = "OLDCLIEN.DBM", .deleted = true};

void MakeDirectory(const std::string& path) { ::mkdir(path.c_str(), 0755); }

void WriteDataEase4(const std::string& dir) {
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Harbour Vet Clinic");
  std::uint32_t n = 0;
  for (const auto& f : kForms) {
    cat.entries.push_back({.name = f.name,
                           .fileName = std::string("C:\\CLINIC\\") + f.stem + ".DBM",
                           .systemForm = f.system,
                           .value1 = 1000 + n,
                           .value2 = static_cast<std::uint16_t>(64 + n),
                           .value3 = 10 * n});
    if (++n == 4) cat.entries.push_back(kDeleted);
  }
  // DOS-era copies often keep upper-case names.
  WriteFile(dir + "RDRRCAAA.DBM", BuildCatalogue(cat));
}

void WriteDataEase5(const std::string& dir) {
  Catalogue cat = Catalogue::For(Generation::DataEase5, "Harbour Vet Clinic");
  std::uint32_t n = 0;
  for (const auto& f : kForms) {
    // Stock Items keeps its definition under another name: definition kind 1.
    const std::string second = std::string(std::string(f.name) == "Stock Items" ? "STOCKDEF" : f.stem) + ".DBA";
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
}

void WriteDataEaseWindows(const std::string& dir) {
  Catalogue cat = Catalogue::For(Generation::DataEaseWindows, "Harbour Vet Clinic");
  std::vector<AppObject> objects;
  std::uint32_t n = 0;
  for (const auto& f : kForms) {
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
  WriteFile(dir + "rdrrcaaa.dbm", BuildCatalogue(cat));
  WriteFile(dir + "APPOBJ.DBM", BuildApplicationObjects(objects));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
    return 2;
  }
  try {
    const std::string out = std::string(argv[1]) + "/";
    MakeDirectory(out);
    MakeDirectory(out + "clinic-4x");
    MakeDirectory(out + "clinic-5x");
    MakeDirectory(out + "clinic-dfw");
    WriteDataEase4(out + "clinic-4x/");
    WriteDataEase5(out + "clinic-5x/");
    WriteDataEaseWindows(out + "clinic-dfw/");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-samples: %s\n", e.what());
    return 1;
  }
  return 0;
}
