/*
 * Checks how the objects in the data file of a DataEase for Windows system form reshape the form
 * list built from the catalogue. Tests write the files into a temporary directory, load them with
 * Reload and compare the whole list or single forms. Catalogue forms of this generation begin as
 * system forms, and a live object of a suitable type turns the one it refers to into a user form.
 * The catalogue is read before the objects, so its forms outlast a failure there.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "dictionary/files.h"
#include "dictionary/model.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;

namespace {

// A DataEase for Windows database with the catalogue forms given plus the
// "Application Objects" system form whose data file holds objects.
void OpenDfW(TDEInfoRec& db, const TempDir& dir, std::vector<CatalogueEntry> forms, const std::string& objectBytes) {
  Catalogue cat = Catalogue::For(Generation::DataEaseWindows, "Windows");
  forms.push_back({.name = "Application Objects", .fileName = "APPOBJ.DBM"});
  cat.entries = std::move(forms);
  WriteFile(dir.File("rdrrwaaa.dbm"), BuildCatalogue(cat));
  WriteFile(dir.File("appobj.dbm"), objectBytes);  // lower case on disk: found all the same
  db.SetPath(dir.Path());
  db.SetFileName("rdrrwaaa.dbm");
  db.Reload();
}

// Holds plain copies of the checked fields, so one EXPECT_EQ covers a whole list, its order
// included.
struct FormView {
  std::string name;
  bool system;
  std::uint8_t kind;
  std::string fileName, second;
  bool operator==(const FormView&) const = default;
};

std::vector<FormView> Forms(const TDEInfoRec& db) {
  std::vector<FormView> v;
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get())
    v.push_back({f->Name, f->SystemForm, f->DefinitionKind, f->FileName, f->SecondFileName});
  return v;
}

}  // namespace

// An object finds its form with leading blanks and letter case ignored, so "  clients" meets
// Clients. Client List becomes a new form of kind 1 that shares CLIENTS.DBM and has CLIST.DFW as
// second file. Update flag 1 instead puts STAFF.DFW into Staff itself and drops the object's name.
// Printers stays a system form, since its objects are deleted or of type 4.
TEST(ApplicationObjects, SortsUserFormsFromSystemFormsAndAddsEntries) {
  TempDir dir;
  TDEInfoRec db;
  OpenDfW(db, dir,
          {{.name = "Clients", .fileName = "CLIENTS.DBM", .value1 = 7, .value2 = 8, .value3 = 9},
           {.name = "Staff", .fileName = "STAFF.DBM"},
           {.name = "Printers", .fileName = "PRINTERS.DBM"}},
          BuildApplicationObjects({
              {.name = "Client List", .fileName = "CLIST.DFW", .catalogueForm = "  clients"},  // adds a form
              {.name = "ignored", .fileName = "STAFF.DFW", .catalogueForm = "STAFF", .updateFlag = 1},
              {.name = "Deleted", .fileName = "X.DFW", .catalogueForm = "Printers", .deleted = true},
              {.name = "Report", .fileName = "R.DFR", .catalogueForm = "Printers", .type = 4},
              {.name = "Orphan", .fileName = "O.DFW", .catalogueForm = "No Such Form"},
              {.name = "Clients", .fileName = "CLIENTS2.DFW", .catalogueForm = "Client List"},  // built on an added form
          }));
  const std::vector<FormView> expected = {
      {"Application Objects", true, 0, "APPOBJ.DBM", ""},
      {"Client List", false, 1, "CLIENTS.DBM", "CLIST.DFW"},
      {"Clients", false, 0, "CLIENTS.DBM", ""},
      {"Clients", false, 1, "CLIENTS.DBM", "CLIENTS2.DFW"},  // behind the form of the same name
      {"Printers", true, 0, "PRINTERS.DBM", ""},
      {"Staff", false, 0, "STAFF.DBM", "STAFF.DFW"},
  };
  EXPECT_EQ(Forms(db), expected);
  const TFormRec* added = db.FindForm("Client List");
  EXPECT_EQ(added->CatalogueValue1, 7u);
  EXPECT_EQ(added->CatalogueValue2, 8u);
  EXPECT_EQ(added->CatalogueValue3, 9u);
  EXPECT_EQ(added->FileDate, 0.0);  // no CLIST.DFW on disk
  EXPECT_EQ(added->Owner, &db);
}

// Flag 1 changes Visits in place and the name A appears nowhere, while the object with flag 2 gets
// a form of its own. Neither second file name overwrites the other.
TEST(ApplicationObjects, UpdateThenAddOnTheSameCatalogueForm) {
  TempDir dir;
  TDEInfoRec db;
  OpenDfW(db, dir, {{.name = "Visits", .fileName = "VISITS.DBM"}},
          BuildApplicationObjects({{.name = "A", .fileName = "V1.DFW", .catalogueForm = "Visits", .updateFlag = 1},
                                   {.name = "Visit Card", .fileName = "V2.DFW", .catalogueForm = "Visits", .updateFlag = 2}}));
  const std::vector<FormView> expected = {
      {"Application Objects", true, 0, "APPOBJ.DBM", ""},
      {"Visit Card", false, 1, "VISITS.DBM", "V2.DFW"},
      {"Visits", false, 0, "VISITS.DBM", "V1.DFW"},
  };
  EXPECT_EQ(Forms(db), expected);
}

TEST(ApplicationObjects, FileDateComesFromTheObjectFile) {
  TempDir dir;
  WriteFile(dir.File("card.dfw"), "");
  std::tm local {};
  local.tm_year = 100;  // 2000
  local.tm_mday = 1;
  local.tm_hour = 12;
  // A negative value lets mktime work out daylight saving itself, so t is noon local time in
  // whatever zone the test runs.
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("card.dfw").c_str(), times, 0), 0);
  TDEInfoRec db;
  OpenDfW(db, dir, {{.name = "Visits", .fileName = "VISITS.DBM"}},
          BuildApplicationObjects({{.name = "Card", .fileName = "CARD.DFW", .catalogueForm = "Visits"},
                                   {.name = "Escape", .fileName = "..", .catalogueForm = "Visits"}}));
  // Dates count days from 30 December 1899 with the time as a fraction: 1 January 2000 is day
  // 36526 and noon adds 0.5.
  EXPECT_DOUBLE_EQ(db.FindForm("Card")->FileDate, 36526.5);
  // The name ".." would lead to an existing directory, yet its date must not be taken.
  EXPECT_EQ(db.FindForm("Escape")->FileDate, 0.0);
}

TEST(ApplicationObjects, PartialLastRecordIsIgnoredAndMissingFileFails) {
  TempDir dir;
  TDEInfoRec db;
  std::string bytes = BuildApplicationObjects({{.name = "Card", .fileName = "C.DFW", .catalogueForm = "Visits"},
                                               {.name = "Half", .fileName = "H.DFW", .catalogueForm = "Visits"}});
  // A record takes 213 bytes, so Card is whole and Half lacks its last byte.
  bytes.resize(213 + 212);
  OpenDfW(db, dir, {{.name = "Visits", .fileName = "VISITS.DBM"}}, bytes);
  EXPECT_NE(db.FindForm("Card"), nullptr);
  EXPECT_EQ(db.FindForm("Half"), nullptr);

  ::unlink(dir.File("appobj.dbm").c_str());
  EXPECT_THROW(db.Reload(), EInOutError);
  EXPECT_NE(db.FindForm("Visits"), nullptr);  // the catalogue was read before the failure
}

TEST(ApplicationObjects, WithoutTheSystemFormEveryFormStaysASystemForm) {
  TempDir dir;
  Catalogue cat = Catalogue::For(Generation::DataEaseWindows, "Windows");
  // The entries are set directly because OpenDfW would add the system form. Reload must then
  // succeed with no object file present.
  cat.entries = {{.name = "Clients", .fileName = "CLIENTS.DBM"}};
  WriteFile(dir.File("rdrrwaaa.dbm"), BuildCatalogue(cat));
  TDEInfoRec db;
  db.SetPath(dir.Path());
  db.SetFileName("rdrrwaaa.dbm");
  db.Reload();
  EXPECT_TRUE(db.FindForm("clients")->SystemForm);
}
