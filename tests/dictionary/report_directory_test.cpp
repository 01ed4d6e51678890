#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "dictionary/databases.h"
#include "util/platform.h"
#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/model.h"
#include "tests/dictionary/database_fixture.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;
using veltrana::test::ErrorOf;
using veltrana::test::GenerationName;
using veltrana::test::ReportList;
using veltrana::test::TestDatabase;

namespace {

using Names = std::vector<std::string>;

const Generation kDirectoryGenerations[] = {Generation::DataEase4, Generation::DataEase5};

Names ReportNames(TDEInfoRec& db) {
  Names names;
  for (const TReport* r : ReportList(db)) names.push_back(r->Name);
  return names;
}

Names FieldNames(const TFormRec& form) {
  Names names;
  for (const TFieldRec* f = form.Fields.get(); f; f = f->Next.get()) names.push_back(f->Name);
  return names;
}

}  // namespace

TEST(ReportDirectory, ReadsReportsAndTheirQueryForms) {
  for (const Generation g : kDirectoryGenerations) {
    SCOPED_TRACE(GenerationName(g));
    const bool classic = g == Generation::DataEase4;
    TestDatabase t(g);
    t.Open();
    t.WriteReportDirectory({{.name = "Sales by Region", .fileName = "sales.rpt"},
                            {.name = "Client List", .fileName = "CLIST.RPT"}});
    // On disk in other letter case than the name the reader derives.
    t.DefineReport("sales", {"Amount", "Region"});

    const auto reports = ReportList(t.db);
    ASSERT_EQ(reports.size(), 2u);
    const TReport& sales = *reports[0];
    EXPECT_EQ(sales.Name, "Sales by Region");
    EXPECT_EQ(sales.FileName, "SALES.RPT");
    EXPECT_EQ(sales.ObjectType, 0);
    EXPECT_EQ(sales.Owner, &t.db);
    ASSERT_NE(sales.Form, nullptr);
    const TFormRec& form = *sales.Form;
    EXPECT_EQ(form.Name, "SALES.RPT");
    EXPECT_EQ(form.FileName, classic ? "SALES.dbf" : "SALES.tde");
    EXPECT_EQ(form.DefinitionKind, 2);
    EXPECT_FALSE(form.SystemForm);
    EXPECT_EQ(form.Owner, &t.db);
    EXPECT_EQ(form.Next, nullptr);
    // Read at once, not on first use.
    EXPECT_EQ(FieldNames(form), (Names{"Amount", "Region"}));
    EXPECT_EQ(form.DefinitionVersion, classic ? 2 : 5);
    EXPECT_EQ(t.db.FindForm("SALES.RPT"), nullptr);  // not in the form list

    EXPECT_EQ(reports[1]->Name, "Client List");
    EXPECT_EQ(reports[1]->FileName, "CLIST.RPT");
    EXPECT_EQ(reports[1]->Form, nullptr);  // no definition file
  }
}

TEST(ReportDirectory, RecordOffsetsByHand) {
  struct Case { Generation g; std::size_t size, name, file; };
  const Case cases[] = {{Generation::DataEase4, 39, 3, 26}, {Generation::DataEase5, 40, 4, 27}};
  for (const auto& c : cases) {
    SCOPED_TRACE(GenerationName(c.g));
    TestDatabase t(c.g);
    t.Open();
    std::string rec(c.size, 'x');  // every byte not read is noise
    rec[0] = 0;
    PutText(rec, c.name, std::string("Name\0", 5), 5);
    PutText(rec, c.file, std::string("f.r\0", 4), 4);
    WriteFile(t.dir.File(TestDatabase::kReportDirectoryFile), rec);
    const auto reports = ReportList(t.db);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->Name, "Name");
    EXPECT_EQ(reports[0]->FileName, "F.R");
  }
}

TEST(ReportDirectory, RecordCountIgnoresAShorterLastPiece) {
  struct Case { Generation g; std::size_t fileSize, expected; };
  const Case cases[] = {
      {Generation::DataEase4, 390, 10}, {Generation::DataEase4, 400, 10}, {Generation::DataEase4, 389, 9},
      {Generation::DataEase5, 400, 10}, {Generation::DataEase5, 439, 10}, {Generation::DataEase5, 399, 9},
      {Generation::DataEase4, 38, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << GenerationName(c.g) << ", " << c.fileSize << " bytes");
    TestDatabase t(c.g);
    t.Open();
    std::vector<ReportDirectoryEntry> entries;
    Names all;
    for (int i = 0; i < 12; ++i) {
      all.push_back("R" + std::to_string(i));
      entries.push_back({.name = all.back(), .fileName = "R.RPT"});
    }
    // A cut record would read as a live report if it were read.
    std::string bytes = BuildReportDirectory(c.g, entries);
    bytes.resize(c.fileSize);
    WriteFile(t.dir.File(TestDatabase::kReportDirectoryFile), bytes);
    EXPECT_EQ(ReportNames(t.db), Names(all.begin(), all.begin() + static_cast<long>(c.expected)));
  }
}

TEST(ReportDirectory, DeletedRecordsAddNoReportAndOrderIsKept) {
  for (const Generation g : kDirectoryGenerations) {
    SCOPED_TRACE(GenerationName(g));
    TestDatabase t(g);
    t.Open();
    std::vector<ReportDirectoryEntry> entries;
    const std::uint8_t flags[] = {0x00, 0x01, 0xFE, 0x03, 0x80, 0xFF, 0x10};
    for (std::size_t i = 0; i < std::size(flags); ++i)
      entries.push_back({.name = std::string(1, static_cast<char>('A' + i)), .fileName = "R.RPT", .flags = flags[i]});
    // Many records, so that some straddle the end of a 32,000-byte window.
    Names expected{"A", "C", "E", "G"};
    for (int i = 0; i < 2000; ++i) {
      entries.push_back({.name = "N" + std::to_string(i), .fileName = "R.RPT", .flags = std::uint8_t(i % 5 == 0)});
      if (i % 5 != 0) expected.push_back("N" + std::to_string(i));
    }
    t.WriteReportDirectory(entries);
    EXPECT_EQ(ReportNames(t.db), expected);
  }
}

TEST(ReportDirectory, TextsOfARecord) {
  struct Case { const char* what; std::string name, fileName, expectName, expectFileName; };
  const Case cases[] = {
      {"lower-case file name", "Sales", "abcdefgh.rpt", "Sales", "ABCDEFGH.RPT"},
      {"blanks kept in the name", " Sales  ", "A.RPT", " Sales  ", "A.RPT"},
      {"a name that fills its slot", std::string(23, 'N'), "A.RPT", std::string(23, 'N'), "A.RPT"},
      {"a file name that fills its slot", "Sales", "ABCDEFGH.RPTX", "Sales", "ABCDEFGH.RPT"},
      {"empty texts", "", "", "", ""},
      {"only letters a to z change case", "x", "\xE9t\xE9.rpt", "x", "\xE9T\xE9.RPT"},
  };
  for (const Generation g : kDirectoryGenerations) {
    TestDatabase t(g);
    t.Open();
    std::vector<ReportDirectoryEntry> entries;
    for (const auto& c : cases) entries.push_back({.name = c.name, .fileName = c.fileName});
    t.WriteReportDirectory(entries);
    const auto reports = ReportList(t.db);
    ASSERT_EQ(reports.size(), std::size(cases));
    for (std::size_t i = 0; i < reports.size(); ++i) {
      SCOPED_TRACE(testing::Message() << GenerationName(g) << ": " << cases[i].what);
      EXPECT_EQ(reports[i]->Name, cases[i].expectName);
      EXPECT_EQ(reports[i]->FileName, cases[i].expectFileName);
    }
  }
}

TEST(ReportDirectory, FileNamesStayInTheDatabaseDirectory) {
  struct Case { const char* stored; const char* expectFileName; bool expectForm; };
  const Case cases[] = {
      {"sub/B.RPT", "B.RPT", false},  // B.dbf lies in sub/ only
      {"sub\\C.RPT", "C.RPT", true},  // C.dbf lies in the database directory
      {"X:C.RPT", "C.RPT", true},
      {"../B.RPT", "B.RPT", false},
      {"..", "", false},
  };
  TestDatabase t(Generation::DataEase4);
  t.Open();
  ASSERT_EQ(::mkdir(t.dir.File("sub").c_str(), 0700), 0);
  t.DefineReport("sub/B", {"Id"});
  t.DefineReport("C", {"Id"});
  std::vector<ReportDirectoryEntry> entries;
  for (const auto& c : cases) entries.push_back({.name = c.stored, .fileName = c.stored});
  t.WriteReportDirectory(entries);
  const auto reports = ReportList(t.db);
  ASSERT_EQ(reports.size(), std::size(cases));
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(cases[i].stored);
    EXPECT_EQ(reports[i]->FileName, cases[i].expectFileName);
    EXPECT_EQ(reports[i]->Form != nullptr, cases[i].expectForm);
  }
}

TEST(ReportDirectory, DataEaseForWindowsReportsAreApplicationObjects) {
  TestDatabase t(Generation::DataEaseWindows);
  AppObject deleted = ReportObject("Old", "OLD.DFR");
  deleted.deleted = true;
  AppObject chart = ReportObject("Chart", "CHART.DFC", 5);
  AppObject form = ReportObject("Client Entry", "ENTRY.DFW", 1);
  form.catalogueForm = "Clients";
  t.reportObjects = {ReportObject("  Monthly Sales", "msales.dfr", 4), deleted, chart, form,
                     ReportObject("Labels", "C:\\R\\LAB.DFR", 6), ReportObject("Long", "ABCDEFGHIJ.DFR")};
  t.Open();
  // No report directory is read: its data file does not even exist.
  struct Expect { const char* name; const char* fileName; std::int16_t type; };
  const Expect expected[] = {
      {"  Monthly Sales", "msales.dfr", 4}, {"Labels", "LAB.DFR", 6}, {"Long", "ABCDEFGHIJ.D", 4}};
  const auto reports = ReportList(t.db);
  ASSERT_EQ(reports.size(), std::size(expected));
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(reports[i]->Name, expected[i].name);
    EXPECT_EQ(reports[i]->FileName, expected[i].fileName);
    EXPECT_EQ(reports[i]->ObjectType, expected[i].type);
    EXPECT_EQ(reports[i]->Form, nullptr);
    EXPECT_EQ(reports[i]->Owner, &t.db);
  }
  // Leading blanks are part of the name.
  EXPECT_EQ(t.db.FindReport("Monthly Sales"), nullptr);
  EXPECT_EQ(t.db.FindReport("  MONTHLY sales"), reports[0]);
}

TEST(ReportDirectory, FindReportReturnsTheFirstOfNamesDifferingInCase) {
  TestDatabase dos(Generation::DataEase5);
  dos.Open();
  dos.WriteReportDirectory({{.name = "Sales", .fileName = "A.RPT"}, {.name = "SALES", .fileName = "B.RPT"}});
  TestDatabase win(Generation::DataEaseWindows);
  win.reportObjects = {ReportObject("Sales", "A.RPT"), ReportObject("SALES", "B.RPT")};
  win.Open();
  for (TestDatabase* t : {&dos, &win}) {
    SCOPED_TRACE(GenerationName(t->generation));
    for (const char* key : {"sales", "SALES", "Sales"}) {
      const TReport* found = t->db.FindReport(key);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->FileName, "A.RPT");
    }
    EXPECT_EQ(t->db.FindReport("Sale"), nullptr);
  }
}

TEST(ReportDirectory, ReadLazilyAndAgainWhileEmpty) {
  TestDatabase t(Generation::DataEase4);
  t.Open();
  const std::string file = t.dir.File(TestDatabase::kReportDirectoryFile);
  EXPECT_EQ(ErrorOf<EInOutError>([&] { t.db.GetReports(); }), "Cannot open " + file + ": No such file or directory");
  EXPECT_EQ(ErrorOf<EInOutError>([&] { t.db.FindReport("Sales"); }),
            "Cannot open " + file + ": No such file or directory");

  WriteFile(file, "");
  EXPECT_EQ(t.db.GetReports(), nullptr);
  t.WriteReportDirectory({{.name = "Gone", .fileName = "G.RPT", .flags = 1}});
  EXPECT_EQ(t.db.FindReport("Gone"), nullptr);
  t.WriteReportDirectory({{.name = "Sales", .fileName = "S.RPT"}});
  ASSERT_NE(t.db.FindReport("Sales"), nullptr);
  // Read once it has elements: the file is not looked at again until Reload.
  ::unlink(file.c_str());
  EXPECT_EQ(ReportNames(t.db), (Names{"Sales"}));
  t.db.Reload();
  EXPECT_THROW(t.db.GetReports(), EInOutError);
}

TEST(ReportDirectory, NoDirectoryFormOrNoKnownLayoutOpensNothing) {
  TestDatabase none(Generation::DataEase4);
  none.reportDirectoryForm = false;
  none.Open();
  TestDatabase odd(Generation::DataEase5);
  odd.Open();
  odd.db.Version = 4;  // a version without a report directory layout
  for (TestDatabase* t : {&none, &odd}) {
    // A data file that would fail to open if the reader tried.
    ASSERT_EQ(::mkdir(t->dir.File(TestDatabase::kReportDirectoryFile).c_str(), 0700), 0);
    EXPECT_EQ(t->db.GetReports(), nullptr);
    EXPECT_EQ(t->db.FindReport(""), nullptr);
  }
}

TEST(ReportDirectory, AFailingQueryDefinitionEndsTheReadingAndLeavesNoList) {
  struct Case { const char* what; const char* fileName; const char* definitionFile; std::string bytes; bool ioError; };
  const Case cases[] = {
      {"a definition too long to address", "BAD.RPT", "BAD.dbf", std::string(70000, '\0'), false},
      // The definition readers take the name up to the first dot: the file
      // whose existence was tested is not the one they open.
      {"a file name with two dots", "A.B.RPT", "A.B.dbf", std::string(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDatabase t(Generation::DataEase4);
    t.Open();
    t.DefineReport("GOOD", {"Id"});
    WriteFile(t.dir.File(c.definitionFile), c.bytes.empty() ? BuildClassicDefinition({}) : c.bytes);
    t.WriteReportDirectory({{.name = "Good", .fileName = "GOOD.RPT"},
                            {.name = "Bad", .fileName = c.fileName},
                            {.name = "Never read", .fileName = "GOOD.RPT"}});
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (c.ioError)
        EXPECT_THROW(t.db.GetReports(), EInOutError);
      else
        EXPECT_THROW(t.db.GetReports(), EDELibError);
      // Nothing of the failed reading is left for a later call to take as
      // the whole list: the next call reads again and fails alike.
      EXPECT_EQ(t.db.Reports, nullptr);
    }
    // Once the cause is gone, every report is there.
    WriteFile(t.dir.File(c.definitionFile), BuildClassicDefinition({}));
    if (c.ioError) {
      t.DefineReport("A", {"Id"});  // the file the reader opens: A.DBF
      // A name that was missing is looked for again at the next load of the
      // database: one directory listing serves a whole load.
      ForgetDirectoryListings();
    }
    ASSERT_EQ(ReportNames(t.db), (Names{"Good", "Bad", "Never read"}));
    EXPECT_EQ(FieldNames(*t.db.Reports->Form), (Names{"Id"}));
  }
}

TEST(ReportDirectory, HostileDataFiles) {
  TestDatabase t(Generation::DataEase4);
  t.Open();
  const std::string file = t.dir.File(TestDatabase::kReportDirectoryFile);

  // More records than any database holds: refused before anything is read
  // (a sparse file, so this costs no disk space).
  WriteFile(file, "");
  ASSERT_EQ(::truncate(file.c_str(), 39 * 1000001), 0);
  std::string message = ErrorOf<EDELibError>([&] { t.db.GetReports(); });
  EXPECT_NE(message.find(file), std::string::npos) << message;
  EXPECT_NE(message.find("1000001 records"), std::string::npos) << message;
  EXPECT_EQ(t.db.Reports, nullptr);

  // A small directory whose records all name one large definition: the
  // query forms together may not grow without bound.
  DefinitionField big{.name = "Big", .lowerLimit = {std::string(18000, 'L')}, .upperLimit = {std::string(18000, 'U')},
                      .derivation = {std::string(18000, 'D')}};
  ClassicDefinition definition;
  definition.fields = {big};
  WriteFile(t.dir.File("BIG.dbf"), BuildClassicDefinition(definition));
  t.WriteReportDirectory(std::vector<ReportDirectoryEntry>(2000, {.name = "Big", .fileName = "BIG.RPT"}));
  message = ErrorOf<EDELibError>([&] { t.db.GetReports(); });
  EXPECT_NE(message.find(file), std::string::npos) << message;
  // The refusal leaves no partial list behind.
  EXPECT_EQ(t.db.Reports, nullptr);
  t.db.Reload();

  // Damaged files: reading ends normally or with a clear error, never worse.
  t.DefineReport("A", {"Id"});
  std::mt19937 rng(8);
  const std::string valid = BuildReportDirectory(
      Generation::DataEase4, {{.name = "A report", .fileName = "A.RPT"}, {.name = "Other", .fileName = "B.RPT"}});
  for (int round = 0; round < 300; ++round) {
    std::string bytes = valid;
    if (round % 3 == 0) bytes.assign(rng() % 400, '\0');
    for (int k = 0, n = 1 + static_cast<int>(rng() % 20); !bytes.empty() && k < n; ++k)
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    ::unlink(file.c_str());
    WriteFile(file, bytes);
    t.db.Reload();
    try {
      for (const TReport* r : ReportList(t.db)) {
        EXPECT_LE(r->Name.size(), 23u);
        EXPECT_EQ(r->FileName.str().find('/'), std::string::npos);
      }
    } catch (const EInOutError&) {
    } catch (const EDELibError&) {
    }
  }
}

// A directory record without a name or a file name, or with bytes that are
// no text, is kept as read with a warning; the database's summary counts
// them (and random bytes are flagged the same way).
TEST(ReportDirectoryWarnings, ImplausibleRecordsAreKeptWithWhatGivesThemAway) {
  for (const Generation g : kDirectoryGenerations) {
    SCOPED_TRACE(GenerationName(g));
    TestDatabase t(g);
    t.Open();
    t.WriteReportDirectory({{.name = "Sales", .fileName = "SALES.RPT"},
                            {.name = "", .fileName = "X.RPT"},
                            {.name = "Bell\x07", .fileName = ""},
                            {.name = "Path", .fileName = "C:\\DIR\\\x1b.RPT"}});
    const auto reports = ReportList(t.db);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0]->Warning, "");
    EXPECT_EQ(reports[1]->Warning, "record 2: no report name");
    EXPECT_EQ(reports[2]->Warning, "record 3: the report name is not text; no file name");
    EXPECT_EQ(reports[3]->Warning, "record 4: the file name is not text");
    EXPECT_EQ(ImplausibleRecordWarnings(t.db),
              (Names{"report directory: 3 of 4 records are implausible (record 2: no report name; record 3: the report "
                     "name is not text; no file name; record 4: the file name is not text)"}));
  }
}

// The names a database reserves are worked out when an output is first
// checked in its directory, from what the model held when it was read: the
// model may be gone by then, and read again (the names of the last reading
// count). Each rule speaks as it did when the names were noted at once.
TEST(ReservedNames, WorkedOutWhenFirstCheckedAfterTheModelIsGone) {
  for (const Generation g : {Generation::DataEase4, Generation::DataEase5}) {
    SCOPED_TRACE(GenerationName(g));
    TestDatabase t(g);
    t.Open();
    t.WriteReportDirectory({{.name = "Statement", .fileName = "STATEMNT.RPT"}});
    WriteFile(t.dir.File("CLIENTS.DBM"), "records");
    platform::ForgetInputFiles();
    for (int reading = 0; reading < 2; ++reading) {
      auto db = std::make_unique<TDEInfoRec>();
      db->SetPath(t.dir.Path());
      db->SetFileName("RDRRAAAA.DBM");
      db->Reload();
    }
    const std::string dir = t.dir.Path();
    EXPECT_EQ(platform::ReservedNameConflict(dir + "clients.dbm"), "it is the input file " + t.dir.File("CLIENTS.DBM"));
    EXPECT_EQ(platform::ReservedNameConflict(dir + "Visits.dbm"),
              "the database in " + dir + " names a file Visits.dbm (DataEase ignores letter case)");
    EXPECT_EQ(platform::ReservedNameConflict(dir + "statemnt.rpt"),
              "the database in " + dir + " names a file statemnt.rpt (DataEase ignores letter case)");
    EXPECT_EQ(platform::ReservedNameConflict(dir + "new.tdf"),
              "DataEase would take a .TDF file in " + dir + " for one of the database's files");
    EXPECT_EQ(platform::ReservedNameConflict(dir + "schema.sql"), "");
    TempDir elsewhere;
    EXPECT_EQ(platform::ReservedNameConflict(elsewhere.File("clients.dbm")), "");
  }
  platform::ForgetInputFiles();
}
