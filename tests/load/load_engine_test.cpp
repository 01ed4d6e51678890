// The loader against the engines themselves: one small database whose
// export files hold hostile values (quotes and delimiters in texts, a line
// break in a quoted value, bytes a code page lacks, impossible dates,
// two-digit years on both sides of the pivot, separators and parentheses,
// too many digits, texts one character too long, choices in other letter
// cases and out of range, a duplicate key, orphans), loaded into SQLite, a
// throwaway PostgreSQL and a throwaway MariaDB server, and as CSV files
// with each engine's load script run by its own client. Every value read
// back, every reject and every count is checked.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "load/loader.h"
#include "load/target.h"
#include "testkit/exports.h"
#include "testkit/large_database.h"
#include "testkit/testkit.h"
#include "tests/sql/mariadb_server.h"
#include "tests/sql/pg_server.h"
#include "tests/sql/sql_fixtures.h"

using namespace veltrana;
using veltrana::sqltest::AddForm;
using veltrana::sqltest::AddRelationship;
using veltrana::sqltest::F;
using veltrana::testkit::ExportLayout;
using veltrana::testkit::ExportText;
using veltrana::testkit::ReadFile;
using veltrana::testkit::TempDir;
using veltrana::testkit::WriteFile;

namespace {

// Owners (delimited, cp1252, a header line) and Pets (fixed-length) with
// the link Owners.Owner No <- Pets.Owner No.
void BuildDatabase(TDEInfoRec& db) {
  db.Name = "Loader Test";
  TFormRec& owners =
      AddForm(db, "Owners",
              {F("Owner No").Number(0, 4).Key().Required(), F("Name").Text(10).Required(), F("Town").Text(8),
               F("Joined").Date(), F("Balance").Number(1, 8, 5).Lower({"-999.99"}),
               F("Status").Choices({"Active", "Lapsed"}), F("Rate").Number(2, 8)});
  TFormRec& pets = AddForm(db, "Pets",
                           {F("Pet No").Number(0, 6).Key().Required(), F("Owner No").Number(0, 4), F("Name").Text(10),
                            F("Born").Date(), F("Owner").Text(10).Virtual()});
  AddRelationship(db, &owners, {"Owner No"}, &pets, {"Owner No"});
}

const std::vector<std::vector<std::string>> kOwnerRows = {
    {"1", "Hale", "Milton", "03/15/1998", "1,250.00", "Active", "1.5"},
    {"2", "O\"Brien, J", "Cork", "11/02/01", "(35.50)", "lapsed", "2"},
    {"3", "Li\r\nne", "X", "00/00/00", "0", "2", ""},
    {"4", "M\xFCller", "K\xF6ln", "02/30/99", "1", "Active", "1"},
    {"5", "Elevenchars", "X", "01/01/01", "1", "Active", "1"},
    {"6", "Six", "X", "01/01/01", "12345.00", "Active", "1"},
    {"1", "Dup", "X", "01/01/01", "1", "Active", "1"},
    {"7", "Seven", "X", "12/31/30", "1", "Closed", "1"},
    {"8", "\x81" "bad", "X", "01/01/01", "1", "Active", "1"},
    {"9", "Nine", "X", "01/01/30", "0.5", "1", "3.25"},
    {"10", "Ten", "X", "12/31/29", "-999.99", "Active", "-0.125"},
    {"11", "Eleven", "X", "01/01/01", "-1000.00", "Active", "1"},
    {"12", "Twelve", "X", "01/01/01", "1.005", "Active", "1"},
};

// line, field, a piece of the reason; the lines count the line break in
// owner 3's name.
struct Reject {
  std::uint64_t line;
  std::string field;
  std::string reason;
};
const std::vector<Reject> kOwnerRejects = {
    {6, "Joined", "02/30/99 is not a date"},
    {7, "Name", "11 characters"},
    {8, "Balance", "digits before the point"},
    {9, "Owner No", "duplicate key"},
    {10, "Status", "not one of the choices"},
    {11, "Name", "no character in cp1252"},
    {14, "Balance", "lower limit"},
    {15, "Balance", "digits after the point"},
};

// What each loaded owner reads back as: texts exactly, numbers by value.
const std::vector<std::vector<std::string>> kOwnersLoaded = {
    {"1", "Hale", "Milton", "1998-03-15", "1250", "Active", "1.5"},
    {"2", "O\"Brien, J", "Cork", "2001-11-02", "-35.5", "Lapsed", "2"},
    {"3", "Li\r\nne", "X", "", "0", "Lapsed", ""},
    {"9", "Nine", "X", "1930-01-01", "0.5", "Active", "3.25"},
    {"10", "Ten", "X", "2029-12-31", "-999.99", "Active", "-0.125"},
};

const std::vector<std::vector<std::string>> kPetRows = {
    {"10", "1", "Rex", "03/15/2020"},
    {"11", "99", "Ghost", "01/01/2021"},
    {"12", "", "Stray", ""},
    {"13", "2", "Tom", "02/29/2021"},
    {"14", "9", "Felix", "2024-02-29"},
};
const std::vector<std::vector<std::string>> kPetsLoaded = {
    {"10", "1", "Rex", "2020-03-15"},
    {"11", "", "Ghost", "2021-01-01"},
    {"12", "", "Stray", ""},
    {"14", "9", "Felix", "2024-02-29"},
};

// Writes the two export files into dir; a pet line one byte too long at the end.
std::string WriteExports(const std::string& scratch) {
  const std::string dir = scratch + "/exports";
  std::filesystem::create_directories(dir);
  ExportLayout owners;
  owners.header = {"Owner No", "Name", "Town", "Joined", "Balance", "Status", "Rate"};
  owners.quoted = {false, true, true, true, false, true, false};
  WriteFile(dir + "/OWNERS.CSV", ExportText(owners, kOwnerRows));
  ExportLayout pets;
  pets.fixed = true;
  pets.widths = {6, 4, 10, 10};
  pets.rightAligned = {true, true, false, false};
  WriteFile(dir + "/pets.txt", ExportText(pets, kPetRows) + std::string(31, 'x') + "\r\n");
  return dir;
}

bool SameValue(const std::string& got, const std::string& want) {
  if (got == want) return true;
  char* end1 = nullptr;
  char* end2 = nullptr;
  const double a = std::strtod(got.c_str(), &end1);
  const double b = std::strtod(want.c_str(), &end2);
  return !got.empty() && !want.empty() && *end1 == '\0' && *end2 == '\0' && std::fabs(a - b) < 1e-9;
}

// The rows of a table through the target's own reading, ordered by the
// first column, NULL as the empty text.
std::vector<std::vector<std::string>> ReadBack(TLoadTarget& target, TTargetScript& script, TFormRec& form) {
  TTargetTable table;
  table.Name = script.TableName(form);
  table.Quoted = script.QuotedName(table.Name);
  std::vector<std::string> quoted;
  for (const auto& c : script.TableColumns(form)) quoted.push_back(script.QuotedName(c.Name));
  std::map<long, std::vector<std::string>> rows;
  target.ReadRows(table, quoted, [&](const std::vector<std::string>& row) { rows[std::stol(row[0])] = row; });
  std::vector<std::vector<std::string>> r;
  for (auto& [k, row] : rows) r.push_back(row);
  return r;
}

void ExpectRows(const std::vector<std::vector<std::string>>& got, const std::vector<std::vector<std::string>>& want,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size()) << what;
    for (std::size_t c = 0; c < want[r].size(); ++c)
      EXPECT_TRUE(SameValue(got[r][c], want[r][c]))
          << what << " row " << r << " column " << c << ": got \"" << got[r][c] << "\", want \"" << want[r][c] << "\"";
  }
}

// One engine: where the loader sends its rows, and a fresh empty database
// for each use.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string Name() const = 0;
  virtual std::string Unavailable() = 0;
  // A new empty database's target text; csvDir gets that database's client
  // command to run a load script (empty: the engine has no client here).
  virtual std::string FreshTarget(const std::string& scratch) = 0;
  virtual std::uint8_t Dialect() const = 0;
  // Runs dir/load.sql with the engine's client against the last fresh
  // database; "" or what went wrong.
  virtual std::string RunScript(const std::string& dir) = 0;
  // A statement for the server as its administrator (MariaDB only).
  virtual void Admin(const std::string&) {}
};

int Shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class SqliteEngine : public Engine {
 public:
  std::string Name() const override { return "Sqlite"; }
  std::string Unavailable() override { return ""; }
  std::string FreshTarget(const std::string& scratch) override {
    path_ = scratch + "/db" + std::to_string(++n_) + ".sqlite";
    return "sqlite:" + path_;
  }
  std::uint8_t Dialect() const override { return kDialectSQLite; }
  std::string RunScript(const std::string& dir) override {
    if (Shell("command -v sqlite3 >/dev/null") != 0) return sqltest::InCI() ? "no sqlite3 shell" : "";
    return Shell("cd '" + dir + "' && sqlite3 -bail '" + path_ + "' < load.sql > '" + dir + "/client.log' 2>&1") == 0
               ? ""
               : ReadFile(dir + "/client.log");
  }

 private:
  std::string path_;
  int n_ = 0;
};

class PostgresEngine : public Engine {
 public:
  std::string Name() const override { return "Postgres"; }
  std::string Unavailable() override {
    if (!started_) {
      started_ = true;
      if (!server_.Start()) error_ = server_.Error();
    }
    return error_;
  }
  std::string FreshTarget(const std::string&) override {
    database_ = "load" + std::to_string(++n_);
    PQclear(PQexec(server_.Connection(),
                   ("CREATE DATABASE " + database_ + " ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0")
                       .c_str()));
    return "postgresql:///" + database_ + "?host=" + server_.Dir() + "&user=veltrana";
  }
  std::uint8_t Dialect() const override { return kDialectPostgreSQL; }
  std::string RunScript(const std::string& dir) override {
    return Shell("cd '" + dir + "' && psql -X -q -v ON_ERROR_STOP=1 -f load.sql 'host=" + server_.Dir() +
                 " user=veltrana dbname=" + database_ + "' > '" + dir + "/client.log' 2>&1") == 0
               ? ""
               : ReadFile(dir + "/client.log");
  }

 private:
  sqltest::TPgServer server_;
  bool started_ = false;
  std::string error_;
  std::string database_;
  int n_ = 0;
};

class MariaEngine : public Engine {
 public:
  std::string Name() const override { return "MariaDB"; }
  std::string Unavailable() override {
    if (!started_) {
      started_ = true;
      if (!server_.Start()) error_ = server_.Error();
    }
    return error_;
  }
  std::string FreshTarget(const std::string&) override {
    database_ = "load" + std::to_string(++n_);
    mysql_query(server_.Connection(), ("CREATE DATABASE " + database_ + " CHARACTER SET utf8mb4").c_str());
    return "mysql://root@localhost/" + database_ + "?socket=" + server_.Dir() + "/sock";
  }
  std::uint8_t Dialect() const override { return kDialectMySQL; }
  void Admin(const std::string& statement) override { mysql_query(server_.Connection(), statement.c_str()); }
  std::string RunScript(const std::string& dir) override {
    return Shell("cd '" + dir + "' && mariadb --no-defaults --local-infile=1 -uroot -S '" + server_.Dir() + "/sock' " +
                 database_ + " < load.sql > '" + dir + "/client.log' 2>&1") == 0
               ? ""
               : ReadFile(dir + "/client.log");
  }

 private:
  sqltest::TMariaDBServer server_;
  bool started_ = false;
  std::string error_;
  std::string database_;
  int n_ = 0;
};

std::vector<std::unique_ptr<Engine>>& Engines() {
  static std::vector<std::unique_ptr<Engine>> engines = [] {
    std::vector<std::unique_ptr<Engine>> e;
    e.push_back(std::make_unique<SqliteEngine>());
    e.push_back(std::make_unique<PostgresEngine>());
    e.push_back(std::make_unique<MariaEngine>());
    return e;
  }();
  return engines;
}

class LoadEngines : public ::testing::TestWithParam<std::size_t> {
 protected:
  Engine& engine() { return *Engines()[GetParam()]; }

  TLoadOptions Options(const std::string& exports, const std::string& target, const std::string& reports) {
    TLoadOptions o;
    o.Data = {exports};
    o.Target = target;
    o.Encoding = "cp1252";
    o.ReportDir = reports;
    return o;
  }

  void CheckLoaded(TDEInfoRec& db, const std::string& target, std::uint8_t dialect) {
    auto t = OpenLoadTarget(target, dialect);
    TTargetScript script(db, SQLDialects()[dialect], {.Encoding = "cp1252"});
    ExpectRows(ReadBack(*t, script, *db.FindForm("Owners")), kOwnersLoaded, "Owners");
    ExpectRows(ReadBack(*t, script, *db.FindForm("Pets")), kPetsLoaded, "Pets");
  }

  // The same load as CSV files with their script, run into a fresh target;
  // returns that target.
  std::string LoadThroughCsv(TDEInfoRec& db, TLoadOptions options, TempDir& dir) {
    options.Target = "csv:" + dir.File("csv");
    options.CsvDialect = engine().Dialect();
    options.ReportDir = dir.File("csv-report");
    EXPECT_FALSE(LoadData(db, options).Failed());
    const std::string target = engine().FreshTarget(dir.Path());
    EXPECT_EQ(engine().RunScript(dir.File("csv")), "") << ReadFile(dir.File("csv") + "/load.sql");
    return target;
  }
};

TEST_P(LoadEngines, EveryValueReadBackEveryRejectExplainedAndCountsAddUp) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  const std::string exports = WriteExports(dir.Path());
  TDEInfoRec db;
  BuildDatabase(db);
  const std::string target = engine().FreshTarget(dir.Path());
  const std::string reports = dir.File("report");
  const TLoadOutcome o = LoadData(db, Options(exports, target, reports));
  ASSERT_FALSE(o.Failed()) << (o.Errors.empty() ? o.Tables.at(0).Error + o.Tables.at(1).Error : o.Errors[0]);
  ASSERT_EQ(o.Tables.size(), 2u);
  EXPECT_EQ(o.Tables[0].Form, "Owners") << "the parent first";
  EXPECT_EQ(o.Tables[0].Read, kOwnerRows.size());
  EXPECT_EQ(o.Tables[0].Loaded, kOwnersLoaded.size());
  EXPECT_EQ(o.Tables[0].Rejected, kOwnerRejects.size());
  EXPECT_EQ(o.Tables[1].Read, kPetRows.size() + 1);
  EXPECT_EQ(o.Tables[1].Loaded, kPetsLoaded.size());
  EXPECT_EQ(o.Tables[1].Orphans, 1u) << "pet 11's owner 99 does not exist";
  for (const TTableOutcome& t : o.Tables) EXPECT_EQ(t.Read, t.Loaded + t.Rejected) << t.Form;
  CheckLoaded(db, target, engine().Dialect());

  // Each reject: the line as read, and why.
  const std::string why = ReadFile(reports + "/rejects/Owners.why.csv");
  std::istringstream lines(why);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "line,field,value,reason\r");
  for (const Reject& r : kOwnerRejects) {
    ASSERT_TRUE(std::getline(lines, line)) << "missing reject of line " << r.line;
    EXPECT_EQ(line.substr(0, line.find(',')), std::to_string(r.line));
    EXPECT_NE(line.find("\"" + r.field + "\""), std::string::npos) << line;
    EXPECT_NE(line.find(r.reason), std::string::npos) << line;
  }
  const std::string rejected = ReadFile(reports + "/rejects/Owners.txt");
  EXPECT_NE(rejected.find("4,\"M\xFCller\",\"K\xF6ln\",\"02/30/99\",1,\"Active\",1\r\n"), std::string::npos)
      << "a rejected row is kept as read, in its code page";
  EXPECT_NE(ReadFile(reports + "/rejects/Pets.why.csv").find("line of 31 bytes"), std::string::npos);
  EXPECT_NE(ReadFile(reports + "/rejects/Pets.orphans.csv").find("\"Owner No\",\"99\",\"Owners\""), std::string::npos);
  EXPECT_NE(ReadFile(reports + "/load-report.txt").find("Status: rejects"), std::string::npos);
  const std::string json = ReadFile(reports + "/load-report.json");
  EXPECT_NE(json.find("\"status\": \"rejects\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"rejected\": 8"), std::string::npos) << json;
}

TEST_P(LoadEngines, ReplaceGivesTheSameTablesAndAppendFindsTheKeysAlreadyThere) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  const std::string exports = WriteExports(dir.Path());
  TDEInfoRec db;
  BuildDatabase(db);
  const std::string target = engine().FreshTarget(dir.Path());
  TLoadOptions options = Options(exports, target, dir.File("report"));
  LoadData(db, options);
  options.Mode = TLoadMode::Replace;
  const TLoadOutcome replaced = LoadData(db, options);
  ASSERT_FALSE(replaced.Failed()) << (replaced.Errors.empty() ? replaced.Tables.at(0).Error : replaced.Errors[0]);
  CheckLoaded(db, target, engine().Dialect());

  options.Mode = TLoadMode::Append;
  const TLoadOutcome appended = LoadData(db, options);
  ASSERT_FALSE(appended.Failed()) << (appended.Errors.empty() ? appended.Tables.at(0).Error : appended.Errors[0]);
  EXPECT_EQ(appended.Tables[0].Loaded, 0u) << "every owner is there already: a duplicate key each";
  CheckLoaded(db, target, engine().Dialect());

  options.Mode = TLoadMode::Create;
  EXPECT_THROW(LoadData(db, options), ELoadError) << "create refuses tables that are there";
}

TEST_P(LoadEngines, CsvFilesLoadWithTheEnginesOwnClientToTheSameRows) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  const std::string exports = WriteExports(dir.Path());
  TDEInfoRec db;
  BuildDatabase(db);
  const std::string csv = dir.File("csv");
  TLoadOptions options = Options(exports, "csv:" + csv, dir.File("report"));
  options.CsvDialect = engine().Dialect();
  const TLoadOutcome o = LoadData(db, options);
  ASSERT_FALSE(o.Failed());
  const std::string target = engine().FreshTarget(dir.Path());
  const std::string error = engine().RunScript(csv);
  ASSERT_EQ(error, "") << ReadFile(csv + "/load.sql");
  CheckLoaded(db, target, engine().Dialect());
}

// A load killed while a table is half sent: the tables done stay whole, the
// one in progress stays as it was before (empty), and a replace then loads
// everything.
TEST_P(LoadEngines, AKillLeavesEachTableAsBeforeOrWhole) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  const std::string exports = WriteExports(dir.Path());
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 40000; ++i) many.push_back({std::to_string(1000 + i), "1", "Pet", "01/01/2020"});
  ExportLayout pets;
  pets.fixed = true;
  pets.widths = {6, 4, 10, 10};
  WriteFile(exports + "/pets.txt", ExportText(pets, many));
  TDEInfoRec db;
  BuildDatabase(db);
  const std::string target = engine().FreshTarget(dir.Path());
  const TLoadOptions options = Options(exports, target, dir.File("report"));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LoadData(db, options, {}, [](const TLoadProgress& p) {
      if (p.Table == 2 && p.Rows >= 20000) ::raise(SIGKILL);
      return true;
    });
    ::_exit(3);  // the kill never came
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  auto t = OpenLoadTarget(target, engine().Dialect());
  TTargetScript script(db, SQLDialects()[engine().Dialect()], {.Encoding = "cp1252"});
  ExpectRows(ReadBack(*t, script, *db.FindForm("Owners")), kOwnersLoaded, "Owners, loaded before the kill");
  EXPECT_TRUE(ReadBack(*t, script, *db.FindForm("Pets")).empty()) << "Pets, half sent when killed";
  t.reset();

  TLoadOptions again = options;
  again.Mode = TLoadMode::Replace;
  const TLoadOutcome o = LoadData(db, again);
  ASSERT_FALSE(o.Failed()) << (o.Errors.empty() ? o.Tables.at(1).Error : o.Errors[0]);
  EXPECT_EQ(o.Tables.at(1).Loaded, many.size());
}

// The program itself, which opens libpq and the MariaDB client only when a
// load reaches the engine (this test program links them, the program does
// not): a sample with its export files loads, its deliberate rejects apart.
TEST_P(LoadEngines, TheProgramOpensTheEnginesClientWhenItLoads) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  const std::string target = engine().FreshTarget(dir.Path());
  const std::string sample = "clinic-5x";
  const int status = Shell("'" VELTRANA_CLI "' load '" VELTRANA_SAMPLES_DIR "/" + sample + "' --data '" +
                           VELTRANA_EXPORTS_DIR "/" + sample + "' --encoding cp850 --into '" + target +
                           "' --report-dir '" + dir.File("report") + "' 2> '" + dir.File("said") + "'");
  const std::string said = ReadFile(dir.File("said"));
  EXPECT_EQ(status, 1) << "rejects make exit status 1: " << said;
  EXPECT_NE(said.find("33 rows read, 30 loaded, 3 rejected"), std::string::npos) << said;
}

// A MariaDB server that refuses LOAD DATA LOCAL INFILE gets the same rows
// as prepared INSERTs of many rows.
// A yes/no field and an HH:MM field under --time-columns: the values the
// loader takes become the engine's true/false and time, straight and through
// the engine's own client; the others are rejects with their reason.
// A second form over another form's data file is a view of that form's
// table: an export named after it loads into the table, once, and the view
// answers the table's rows.
TEST_P(LoadEngines, AFormOverAnotherFormsDataFileLoadsIntoTheTableAndItsViewShowsIt) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  TDEInfoRec db;
  TFormRec& card = AddForm(db, "Card", {F("No").Number(0, 4).Key(), F("Name").Text(10)});
  TFormRec& clients = AddForm(db, "Clients", {F("No").Number(0, 4).Key(), F("Name").Text(10)});
  card.SharesDataOf = &clients;
  const std::string exports = dir.File("exports");
  std::filesystem::create_directories(exports);
  WriteFile(exports + "/card.csv", ExportText(ExportLayout(), {{"1", "Ann"}, {"2", "Bo"}}));
  const std::string target = engine().FreshTarget(dir.Path());
  const TLoadOutcome o = LoadData(db, Options(exports, target, dir.File("report")));
  ASSERT_TRUE(o.Errors.empty()) << o.Errors.front();
  ASSERT_EQ(o.Tables.size(), 1u);
  EXPECT_EQ(o.Loaded, 2u);
  auto t = OpenLoadTarget(target, engine().Dialect());
  TTargetScript script(db, SQLDialects()[engine().Dialect()], {.Encoding = "cp1252"});
  const std::vector<std::vector<std::string>> rows = {{"1", "Ann"}, {"2", "Bo"}};
  ExpectRows(ReadBack(*t, script, clients), rows, "Clients");
  ExpectRows(ReadBack(*t, script, card), rows, "Card, the view");
}

TEST_P(LoadEngines, YesNoAndTimeValuesBecomeTheEnginesTypes) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  TDEInfoRec db;
  TFormRec& visits = AddForm(db, "Visits", {F("No").Number(0, 4).Key(), F("Paid").Choices({"no", "yes"}),
                                            F("Time").Text(5)});
  const std::string exports = dir.File("exports");
  std::filesystem::create_directories(exports);
  WriteFile(exports + "/visits.csv", ExportText(ExportLayout(), {{"1", "yes", "09:30"},
                                                                 {"2", "No", "9:05"},
                                                                 {"3", "1", "23:59"},
                                                                 {"4", "maybe", "10:00"},
                                                                 {"5", "2", "25:00"},
                                                                 {"6", "3", ""}}));
  TLoadOptions options = Options(exports, engine().FreshTarget(dir.Path()), dir.File("report"));
  options.TimeColumns = true;
  TTargetOptions types;
  types.TimeColumns = true;
  TTargetScript script(db, SQLDialects()[engine().Dialect()], types);
  // What the engine reads back: true/false and the time as it keeps it.
  auto normal = [](std::vector<std::vector<std::string>> rows) {
    for (auto& row : rows) {
      row[1] = row[1] == "true" || row[1] == "1" ? "yes" : row[1] == "false" || row[1] == "0" ? "no" : row[1];
      row[2] = row[2].substr(0, 5);
    }
    return rows;
  };
  const std::vector<std::vector<std::string>> expected = {
      {"1", "yes", "09:30"}, {"2", "no", "09:05"}, {"3", "no", "23:59"}};

  const TLoadOutcome o = LoadData(db, options);
  ASSERT_TRUE(o.Errors.empty()) << o.Errors.at(0);
  ASSERT_EQ(o.Tables.size(), 1u);
  ASSERT_EQ(o.Tables[0].Error, "");
  EXPECT_EQ(o.Tables[0].Loaded, 3u);
  EXPECT_EQ(o.Tables[0].Rejected, 3u);
  auto t = OpenLoadTarget(options.Target, engine().Dialect());
  EXPECT_EQ(normal(ReadBack(*t, script, visits)), expected);
  const std::string why = ReadFile(dir.File("report") + "/rejects/Visits.why.csv");
  for (const char* reject : {"4,\"Paid\",\"maybe\",\"\"\"maybe\"\" is neither yes nor no\"",
                             "5,\"Time\",\"25:00\",\"25:00 is not a time of day (HH:MM, 00:00 to 23:59)\"",
                             "6,\"Paid\",\"3\",\"choice 3, the field has 2 choices\""})
    EXPECT_NE(why.find(reject), std::string::npos) << why;

  const std::string target = LoadThroughCsv(db, options, dir);
  if (HasFailure()) return;
  EXPECT_EQ(normal(ReadBack(*OpenLoadTarget(target, engine().Dialect()), script, visits)), expected);
}

// With --computed-columns the engine computes a same-row derivation: the
// loader sends the other columns only, directly and through the CSV files,
// and the engine's values are the ones DataEase stored; a row whose stored
// value is not the formula's is a reject.
TEST_P(LoadEngines, ComputedColumnsAreTheEnginesToFill) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  TDEInfoRec db;
  TFormRec& lines = AddForm(db, "Lines", {F("No").Number(0, 4).Key(), F("Qty").Number(0, 3),
                                          F("Amount").Number(1, 12, 9).Derived({"Qty * Price"}),
                                          F("Price").Number(1, 10, 7)});
  const std::string exports = dir.File("exports");
  std::filesystem::create_directories(exports);
  WriteFile(exports + "/lines.csv", ExportText(ExportLayout(), {{"1", "2", "7.00", "3.50"}, {"2", "", "0.00", "4.00"},
                                                                  {"3", "2", "99.00", "3.50"}}));
  TLoadOptions options = Options(exports, engine().FreshTarget(dir.Path()), dir.File("report"));
  options.ComputedColumns = true;
  TTargetOptions computed;
  computed.ComputedColumns = true;
  TTargetScript script(db, SQLDialects()[engine().Dialect()], computed);
  const std::vector<std::vector<std::string>> expected = {{"1", "2", "7", "3.5"}, {"2", "", "0", "4"}};

  const TLoadOutcome o = LoadData(db, options);
  ASSERT_TRUE(o.Errors.empty()) << o.Errors.at(0);
  ASSERT_EQ(o.Tables.size(), 1u);
  ASSERT_EQ(o.Tables[0].Error, "");
  EXPECT_EQ(o.Tables[0].Loaded, 2u);
  EXPECT_EQ(o.Tables[0].Rejected, 1u);
  EXPECT_NE(ReadFile(dir.File("report") + "/rejects/Lines.why.csv")
                .find("3,\"Amount\",\"99.00\",\"not what its derivation gives (7.00)\""),
            std::string::npos);
  ExpectRows(ReadBack(*OpenLoadTarget(options.Target, engine().Dialect()), script, lines), expected, "direct");

  const std::string target = LoadThroughCsv(db, options, dir);
  if (HasFailure()) return;
  ExpectRows(ReadBack(*OpenLoadTarget(target, engine().Dialect()), script, lines), expected, "through CSV");
}

// A stored field derived from another form is filled on entry by a
// trigger, never by a load: a blank one loaded stays blank, in create mode
// (the triggers made after the rows) and in append mode (the triggers
// there dropped for the rows), and the trigger fills a row inserted
// afterwards, also after a cancelled load.
TEST_P(LoadEngines, TriggersOfDerivedFieldsLeaveLoadedRowsAsStored) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  TDEInfoRec db;
  TFormRec& visits = AddForm(db, "Visits", {F("Visit No").Number(0, 4).Key(), F("Date").Date()});
  TFormRec& reminders = AddForm(db, "Reminders", {F("No").Number(0, 4).Key(), F("Visit No").Number(0, 4),
                                                  F("Due Date").Date().Derived({"lookup Visits Date + 365"})});
  AddRelationship(db, &visits, {"Visit No"}, &reminders, {"Visit No"});
  const std::string exports = dir.File("exports");
  std::filesystem::create_directories(exports);
  WriteFile(exports + "/visits.csv", ExportText(ExportLayout(), {{"1", "02/10/2024"}}));
  WriteFile(exports + "/reminders.csv", ExportText(ExportLayout(), {{"1", "1", ""}, {"2", "1", "01/01/2030"}}));
  TLoadOptions options = Options(exports, engine().FreshTarget(dir.Path()), dir.File("report"));
  TTargetScript script(db, SQLDialects()[engine().Dialect()], TTargetOptions());
  ASSERT_NE(script.TriggerName(*reminders.FindField("Due Date")), "");
  // A row entered without a due date, as an application would.
  const auto columns = script.TableColumns(reminders);
  auto enter = [&](int no) {
    OpenLoadTarget(options.Target, engine().Dialect())
        ->Execute("INSERT INTO " + script.QualifiedName(script.TableName(reminders)) + " (" +
                  script.QuotedName(columns.at(0).Name) + ", " + script.QuotedName(columns.at(1).Name) + ") VALUES (" +
                  std::to_string(no) + ", 1)");
  };
  auto rows = [&] { return ReadBack(*OpenLoadTarget(options.Target, engine().Dialect()), script, reminders); };

  const TLoadOutcome created = LoadData(db, options);
  ASSERT_TRUE(created.Errors.empty()) << created.Errors.at(0);
  ExpectRows(rows(), {{"1", "1", ""}, {"2", "1", "2030-01-01"}}, "create");
  enter(3);
  ExpectRows(rows(), {{"1", "1", ""}, {"2", "1", "2030-01-01"}, {"3", "1", "2025-02-09"}}, "entered after create");

  WriteFile(exports + "/reminders.csv", ExportText(ExportLayout(), {{"4", "1", ""}}));
  options.Mode = TLoadMode::Append;
  const TLoadOutcome appended = LoadData(db, options);
  ASSERT_TRUE(appended.Errors.empty()) << appended.Errors.at(0);
  enter(5);
  ExpectRows(rows(),
             {{"1", "1", ""}, {"2", "1", "2030-01-01"}, {"3", "1", "2025-02-09"}, {"4", "1", ""}, {"5", "1", "2025-02-09"}},
             "append");

  const TLoadOutcome cancelled = LoadData(db, options, {}, [](const TLoadProgress&) { return false; });
  EXPECT_TRUE(cancelled.Cancelled);
  enter(6);
  EXPECT_EQ(rows().back(), (std::vector<std::string>{"6", "1", "2025-02-09"})) << "the trigger is there again";
}

// A large made-up application: 300 forms of every field kind, their
// exports in both layouts. Whatever the checks let through, the engine
// takes: no table fails, and every row read is loaded or rejected.
TEST_P(LoadEngines, ALargeApplicationLoadsWithEveryRowAccountedFor) {
  REQUIRE_ENGINE(engine());
  TempDir dir;
  testkit::LargeDatabaseOptions options;
  options.forms = 300;
  options.fields = 6000;
  const testkit::LargeDatabase large = testkit::WriteLargeDatabase(dir.Path() + "/", options);
  auto db = testkit::OpenLargeDatabase(large);
  const std::string exports = dir.File("exports");
  std::filesystem::create_directories(exports);
  ASSERT_GT(testkit::WriteMadeUpExports(*db, exports + "/", 25), 250u);
  TLoadOptions load;
  load.Data = {exports};
  load.Target = engine().FreshTarget(dir.Path());
  load.ReportDir = dir.File("report");
  const TLoadOutcome o = LoadData(*db, load);
  EXPECT_TRUE(o.Errors.empty()) << o.Errors.at(0);
  std::uint64_t loaded = 0;
  for (const TTableOutcome& t : o.Tables) {
    EXPECT_EQ(t.Error, "") << t.Form;
    EXPECT_EQ(t.Read, 25u) << t.Form;
    EXPECT_EQ(t.Read, t.Loaded + t.Rejected) << t.Form;
    loaded += t.Loaded;
  }
  EXPECT_GT(loaded, o.Read / 2) << "most made-up rows fit";
}

// Stopping works, and is heard, even while no row passes: the table stays
// as it was, and the reading stops without reading the rest of the file.
TEST(LoadCancel, StopsInAFileOfRejects) {
  TempDir dir;
  const std::string exports = WriteExports(dir.Path());
  std::vector<std::vector<std::string>> bad(200000, {"x", "No number", "X", "", "", "", ""});
  ExportLayout owners;
  owners.header = {"Owner No", "Name", "Town", "Joined", "Balance", "Status", "Rate"};
  WriteFile(exports + "/OWNERS.CSV", ExportText(owners, bad));
  TDEInfoRec db;
  BuildDatabase(db);
  TLoadOptions options;
  options.Data = {exports};
  options.Target = "sqlite:" + dir.File("db.sqlite");
  options.ReportDir = dir.File("report");
  int calls = 0;
  const TLoadOutcome o = LoadData(db, options, {}, [&](const TLoadProgress&) { return ++calls < 2; });
  EXPECT_TRUE(o.Cancelled);
  EXPECT_STREQ(o.Status(), "cancelled");
  ASSERT_EQ(o.Tables.size(), 1u) << "nothing after the table that was stopped";
  EXPECT_LT(o.Tables[0].Read, bad.size()) << "the reading stopped early";
  EXPECT_EQ(o.Tables[0].Loaded, 0u);
}

TEST(MariaDBWithoutLocalInfile, TheSameRowsGoAsInserts) {
  Engine& maria = *Engines()[2];
  REQUIRE_ENGINE(maria);
  TempDir dir;
  const std::string exports = WriteExports(dir.Path());
  TDEInfoRec db;
  BuildDatabase(db);
  const std::string target = maria.FreshTarget(dir.Path());
  maria.Admin("SET GLOBAL local_infile = 0");
  TLoadOptions options;
  options.Data = {exports};
  options.Target = target;
  options.Encoding = "cp1252";
  options.ReportDir = dir.File("report");
  const TLoadOutcome o = LoadData(db, options);
  maria.Admin("SET GLOBAL local_infile = 1");
  ASSERT_FALSE(o.Failed()) << (o.Errors.empty() ? o.Tables.at(0).Error + o.Tables.at(1).Error : o.Errors[0]);
  auto t = OpenLoadTarget(target, kDialectMySQL);
  TTargetScript script(db, SQLDialects()[kDialectMySQL], {.Encoding = "cp1252"});
  ExpectRows(ReadBack(*t, script, *db.FindForm("Owners")), kOwnersLoaded, "Owners");
  ExpectRows(ReadBack(*t, script, *db.FindForm("Pets")), kPetsLoaded, "Pets");
}

// SQL Server cannot run here: its load script is read by the T-SQL parser
// of the migration-script tests (BULK INSERT matched by its grammar, its
// table made by the script), and each format file is well-formed XML naming
// the table's columns in order.
TEST(CsvForSqlServer, ScriptParsesAndFormatFilesNameTheColumns) {
  const std::string checker = std::string(VELTRANA_TSQL_DIR) + "/check_tsql.js";
  if (Shell("test -d '" VELTRANA_TSQL_DIR "/node_modules/node-sql-parser' && command -v node >/dev/null") != 0) {
    if (sqltest::InCI()) FAIL() << "the T-SQL parser is not installed (npm ci in " VELTRANA_TSQL_DIR ")";
    GTEST_SKIP() << "the T-SQL parser is not installed";
  }
  TempDir dir;
  const std::string exports = WriteExports(dir.Path());
  TDEInfoRec db;
  BuildDatabase(db);
  const std::string csv = dir.File("csv");
  TLoadOptions options;
  options.Data = {exports};
  options.Target = "csv:" + csv;
  options.CsvDialect = kDialectMSSQL;
  options.Encoding = "cp1252";
  options.ReportDir = dir.File("report");
  ASSERT_FALSE(LoadData(db, options).Failed());
  ASSERT_EQ(Shell("node '" + checker + "' < '" + csv + "/load.sql' > '" + dir.File("parsed") + "'"), 0)
      << ReadFile(dir.File("parsed"));
  const std::string parsed = ReadFile(dir.File("parsed"));
  EXPECT_NE(parsed.find("B\tOwners\tOwners.csv\tOwners.fmt\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("B\tPets\tPets.csv\tPets.fmt\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("F\tPets\t"), std::string::npos) << "the foreign key after the rows: " << parsed;
  EXPECT_EQ(Shell("python3 -c \"import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
                  "names = [c.getAttribute('NAME') for c in d.getElementsByTagName('COLUMN')]; "
                  "fields = d.getElementsByTagName('FIELD'); "
                  "sys.exit(0 if names == ['Pet_No', 'Owner_No', 'Name', 'Born'] and len(fields) == 4 else 1)\" '" +
                  csv + "/Pets.fmt'"),
            0)
      << ReadFile(csv + "/Pets.fmt");
}

INSTANTIATE_TEST_SUITE_P(Engines, LoadEngines, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<std::size_t>& i) { return Engines()[i.param]->Name(); });

}  // namespace
