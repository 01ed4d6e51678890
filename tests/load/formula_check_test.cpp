// With --computed-columns the engine fills a same-row derivation's column
// and the loader sends no value: each row's stored value is compared with
// what the formula gives, and a row where they differ is a reject with its
// reason, never a value changed unseen. One table of cases, each a formula,
// its column and rows, loaded as a dry run.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "load/loader.h"
#include "testkit/exports.h"
#include "testkit/testkit.h"
#include "tests/sql/sql_fixtures.h"

using namespace veltrana;
using veltrana::sqltest::AddForm;
using veltrana::sqltest::F;
using veltrana::testkit::ExportLayout;
using veltrana::testkit::ExportText;
using veltrana::testkit::TempDir;
using veltrana::testkit::WriteFile;

namespace {

struct Row {
  std::vector<std::string> values;  // No, Qty, Price, Name, Start, Result
  const char* rejected;  // null: loaded; otherwise the reject's reason, with its numbers as N
};

struct Case {
  const char* formula;
  F result;
  std::vector<Row> rows;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.formula; }

F Money() { return F("Result").Number(1, 12, 9); }  // two digits after the point

const Case kCases[] = {
    {"Qty * Price", Money(),
     {{{"1", "2", "3.50", "", "", "7.00"}, nullptr},
      {{"2", "2", "3.50", "", "", "7.01"}, "not what its derivation gives (N)"},
      // A blank number counts as 0, and a blank result is no 0.
      {{"3", "", "4.00", "", "", "0.00"}, nullptr},
      {{"4", "", "4.00", "", "", ""}, "not what its derivation gives (N)"}}},
    // Rounded half away from zero to the column's scale, as the engines store it.
    {"Price / Qty", Money(),
     {{{"1", "3", "10.00", "", "", "3.33"}, nullptr},
      {{"2", "3", "10.00", "", "", "3.34"}, "not what its derivation gives (N)"},
      {{"3", "2", "0.05", "", "", "0.03"}, nullptr},
      {{"4", "-2", "0.05", "", "", "-0.03"}, nullptr},
      // By zero: a blank.
      {{"5", "0", "1.00", "", "", ""}, nullptr},
      {{"6", "0", "1.00", "", "", "0.00"}, "not what its derivation gives (a blank)"}}},
    {"if Qty > 10 and Price >= 1 then Price * 0.9 else Price end", Money(),
     {{{"1", "11", "2.00", "", "", "1.80"}, nullptr},
      {{"2", "10", "2.00", "", "", "2.00"}, nullptr},
      {{"3", "11", "0.50", "", "", "0.45"}, "not what its derivation gives (N)"}}},
    // Beyond the column's digits the engine would refuse the row.
    {"Qty * 1000", F("Result").Number(0, 4),
     {{{"1", "9", "0", "", "", "9000"}, nullptr},
      {{"2", "10", "0", "", "", "9999"}, "its derivation gives N, more than the column holds"}}},
    {"jointext(upper(Name), \"-\", lastc(Name, 3), midc(Name, 2, 2))", F("Result").Text(20),
     {{{"1", "", "", "Annabel", "", "ANNABEL-belnn"}, nullptr},
      {{"2", "", "", "", "", "-"}, nullptr},
      {{"3", "", "", "ann", "", "ann-annnn"}, "not what its derivation gives (\"...\")"}}},
    {"Start + 30", F("Result").Date(),
     {{{"1", "", "", "", "01/31/2024", "03/01/2024"}, nullptr},
      {{"2", "", "", "", "01/31/2023", "03/01/2023"}, "not what its derivation gives (N)"},
      {{"3", "", "", "", "", ""}, nullptr}}},
    // A floating-point column holds the double nearest the exact value.
    {"if Name = \"EXEMPT\" then 0 else Price * 1.1 end", F("Result").Number(2),
     {{{"1", "", "0.10", "", "", "0.11"}, nullptr},
      {{"2", "", "0.10", "EXEMPT", "", "0"}, nullptr},
      {{"3", "", "3.00", "", "", "3.3000000000000003"}, "not what its derivation gives (N)"}}},
    // Texts compared byte for byte, as PostgreSQL and SQLite compare them.
    {"if Name = \"Ann\" then 1 else 0 end", F("Result").Number(0, 2),
     {{{"1", "", "", "Ann", "", "1"}, nullptr},
      {{"2", "", "", "ann", "", "0"}, nullptr},
      {{"3", "", "", "ann", "", "1"}, "not what its derivation gives (N)"}}},
};

class ComputedColumnCheck : public ::testing::TestWithParam<Case> {};

TEST_P(ComputedColumnCheck, RejectsWhatTheEngineWouldChange) {
  const Case& c = GetParam();
  TempDir dir;
  TDEInfoRec db;
  F result = c.result;
  result.Derived({c.formula});
  AddForm(db, "Lines",
          {F("No").Number(0, 4).Key(), F("Qty").Number(0, 3), F("Price").Number(1, 10, 7), F("Name").Text(10),
           F("Start").Date(), result});
  const std::string exports = dir.File("exports");
  std::filesystem::create_directories(exports);
  std::vector<std::vector<std::string>> rows;
  std::size_t rejects = 0;
  for (const Row& r : c.rows) {
    rows.push_back(r.values);
    rejects += r.rejected != nullptr;
  }
  WriteFile(exports + "/lines.csv", ExportText(ExportLayout(), rows));
  TLoadOptions options;
  options.Data = {exports};
  options.Target = "csv:" + dir.File("out");
  options.ComputedColumns = true;
  options.DryRun = true;
  const TLoadOutcome o = LoadData(db, options);
  ASSERT_TRUE(o.Errors.empty()) << o.Errors.at(0);
  ASSERT_EQ(o.Tables.size(), 1u);
  EXPECT_EQ(o.Tables[0].Error, "");
  EXPECT_EQ(o.Tables[0].Read, c.rows.size());
  EXPECT_EQ(o.Tables[0].Rejected, rejects);
  EXPECT_EQ(o.Tables[0].Loaded, c.rows.size() - rejects);
  for (const Row& r : c.rows) {
    if (!r.rejected) continue;
    EXPECT_TRUE(o.Tables[0].Reasons.count(std::string("Result: ") + r.rejected)) << r.values[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Formulas, ComputedColumnCheck, ::testing::ValuesIn(kCases));

// What the engines do not all compute alike is refused before anything is
// loaded, with the field, the reason and the way out.
TEST(ComputedColumnCheck, RefusesWhatItCannotFollow) {
  struct Refused {
    const char* formula;
    std::uint8_t dialect;
    const char* why;
  };
  const Refused cases[] = {
      {"if Name = \"Ann\" then 1 else 0 end", kDialectMySQL, "compares texts without regard to letter case"},
      {"if Name < \"B\" then 1 else 0 end", kDialectPostgreSQL, "put in order by the engine's collation"},
      {"jointext(Name, Qty)", kDialectPostgreSQL, "a number or condition written as text"},
      {"sqrt(Qty)", kDialectPostgreSQL, "a square root"},
      {"Qty / 3", kDialectPostgreSQL, "a quotient in a floating-point column"},
  };
  for (const Refused& r : cases) {
    TempDir dir;
    TDEInfoRec db;
    const std::string formula = r.formula;
    F result = formula.starts_with("jointext") ? F("Result").Text(20)
               : formula.find('/') != std::string::npos ? F("Result").Number(2)
                                                        : F("Result").Number(1, 12, 9);
    AddForm(db, "Lines", {F("No").Number(0, 4).Key(), F("Qty").Number(0, 3), F("Name").Text(10),
                          result.Derived({r.formula})});
    const std::string exports = dir.File("exports");
    std::filesystem::create_directories(exports);
    WriteFile(exports + "/lines.csv", ExportText(ExportLayout(), {{"1", "2", "Ann", "1"}}));
    TLoadOptions options;
    options.Data = {exports};
    options.Target = "csv:" + dir.File("out");
    options.CsvDialect = r.dialect;
    options.ComputedColumns = true;
    options.DryRun = true;
    try {
      LoadData(db, options);
      ADD_FAILURE() << r.formula << ": loaded";
    } catch (const ELoadError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("field Result"), std::string::npos) << message;
      EXPECT_NE(message.find(r.why), std::string::npos) << message;
      EXPECT_NE(message.find("load without --computed-columns"), std::string::npos) << message;
    }
  }
}

}  // namespace
