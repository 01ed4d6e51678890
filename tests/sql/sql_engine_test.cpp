// The SQL text loaded into real engines: SQLite (the library) and a
// throwaway PostgreSQL server, one table of engines that every test runs
// over. Every script must load without error, and the tables and columns
// that result must be the listed forms and their stored fields.
//
// Arguments: the directory of the sample databases (one database per
// subdirectory), then GoogleTest's own.
#include <dirent.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "sql/sql.h"
#include "dictionary/databases.h"
#include "pg_server.h"
#include "sql_fixtures.h"
#include "testkit/testkit.h"
#include "util/genutils.h"

using namespace veltrana;
using namespace veltrana::sqltest;
using namespace veltrana::testkit;

namespace {

std::string gSamplesDir;

const std::uint8_t kAllCases[] = {kCaseUpper, kCaseLower, kCaseDataEase, kCaseProper};

struct Column {
  std::string name;
  bool notNull = false;
  bool primaryKey = false;
  bool operator==(const Column&) const = default;
};

void PrintTo(const Column& c, std::ostream* os) {
  *os << '{' << c.name << (c.notNull ? " NOT NULL" : "") << (c.primaryKey ? " KEY" : "") << '}';
}

using Schema = std::map<std::string, std::vector<Column>>;  // table -> columns in order

// ---- SQLite ----

// Loads script into a fresh in-memory database; returns the error message
// (empty on success) and fills schema.
std::string LoadIntoSqlite(const std::string& script, Schema& schema) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return "cannot open an SQLite database";
  std::string error;
  char* message = nullptr;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : "unknown error";
    sqlite3_free(message);
  }
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT name, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid", -1, &st, nullptr);
  for (const auto& table : tables) {
    sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    auto& columns = schema[table];
    while (sqlite3_step(st) == SQLITE_ROW)
      columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int(st, 1) != 0,
                         sqlite3_column_int(st, 2) != 0});
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return error;
}

// ---- PostgreSQL ----

// One server for the whole program, started when first needed and stopped
// when the tests are done.
TPgServer gServer;
bool gServerTried = false;

TPgServer& SharedServer() {
  if (!gServerTried) gServer.Start();
  gServerTried = true;
  return gServer;
}

class ServerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    gServer.Stop();
    gServerTried = false;
  }
};

std::string Exec(pg_conn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  std::string error;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
  PQclear(r);
  return error;
}

// Runs script in a transaction that is rolled back afterwards, so every
// load starts from an empty database.
std::string LoadIntoPostgres(const std::string& script, Schema& schema) {
  pg_conn* conn = SharedServer().Connection();
  std::string error = Exec(conn, "BEGIN");
  if (error.empty()) error = Exec(conn, script);
  if (error.empty()) {
    PGresult* r = PQexec(conn,
                         "SELECT c.relname, a.attname, a.attnotnull,"
                         " EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = c.oid AND i.indisprimary"
                         "         AND a.attnum = ANY (i.indkey))"
                         " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                         " JOIN pg_attribute a ON a.attrelid = c.oid"
                         " WHERE n.nspname = 'public' AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped"
                         " ORDER BY c.relname, a.attnum");
    if (PQresultStatus(r) != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
    for (int i = 0; i < PQntuples(r); ++i)
      schema[PQgetvalue(r, i, 0)].push_back(
          {PQgetvalue(r, i, 1), std::string(PQgetvalue(r, i, 2)) == "t", std::string(PQgetvalue(r, i, 3)) == "t"});
    PQclear(r);
  }
  Exec(conn, "ROLLBACK");
  return error;
}

// ---- The engines ----

struct Engine {
  const char* name;     // the tests' name suffix, by which ctest picks an engine
  bool server;          // a throwaway server, skipped when it cannot start
  bool foldsUnquoted;   // unquoted names come back in lower case
  std::string (*load)(const std::string& script, Schema& schema);
};

const Engine kEngines[] = {
    {"Sqlite", false, false, LoadIntoSqlite},
    {"Postgres", true, true, LoadIntoPostgres},
};

std::string EngineName(const Engine& e) { return e.name; }
void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

// Skips the test when the engine's server cannot be started, except under
// CI, where that is a failure.
#undef REQUIRE_ENGINE
#define REQUIRE_ENGINE(engine)                                                                         \
  do {                                                                                                 \
    if ((engine).server && !SharedServer().Connection()) {                                             \
      if (sqltest::InCI()) FAIL() << (engine).name << " could not be started: " << SharedServer().Error();      \
      GTEST_SKIP() << (engine).name << " could not be started, test skipped: " << SharedServer().Error(); \
    }                                                                                                  \
  } while (false)

// ---- Expected tables ----

// Column names of fixture forms whose field names collide, in statement
// order and stored case: the second of two equal names gets a suffix.
const std::map<std::string, std::vector<std::string>> kRenamedColumns = {
    {"Shipping", {"Ship_To", "Ship_To_3", "SHIP_TO_4", "Ship_To_2", "Delivery_Address_123", "Delivery_Address_1_2"}},
};

// What the tables of the listed forms must look like after Write All SQL
// (field names already substituted). PostgreSQL folds unquoted names to
// lower case. A form without a stored column has no table.
Schema ExpectedSchema(TDEInfoRec& db, std::uint8_t fieldCase, bool foldUnquoted) {
  const TSQLDialect& ansi = ClassicDialectFor(kDialectANSI);
  auto engineName = [&](const std::string& name) {
    return foldUnquoted && !NeedsQuotes(ansi, name) ? LowerText(name) : name;
  };
  Schema schema;
  for (TFormRec* form : ListedForms(db)) {
    std::vector<Column> columns;
    const auto renamed = kRenamedColumns.find(form->Name);
    for (const bool keys : {true, false}) {
      for (const TFieldRec* f = form->GetFields(); f; f = f->Next.get()) {
        if (f->Unique != keys || f->Virtual) continue;
        const std::string name =
            renamed == kRenamedColumns.end() ? ClassicFieldName(f->Name.str()) : renamed->second.at(columns.size());
        columns.push_back({engineName(NameInCase(name, fieldCase)), f->Required || f->Unique, f->Unique});
      }
    }
    if (!columns.empty()) schema[engineName(form->Name)] = std::move(columns);
  }
  return schema;
}

std::string WriteAll(TDEInfoRec& db, std::uint8_t fieldCase) {
  std::ostringstream out;
  WriteAllSQL(db, out, kDialectANSI, fieldCase);
  return out.str();
}

// ---- Fixture databases written with the test kit ----

DefinitionField Def(const std::string& name, std::uint8_t type, std::uint8_t length, std::uint8_t attributes = 0,
                    std::uint8_t numberType = 0, std::uint8_t integerWidth = 0) {
  DefinitionField f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.attributes = attributes;
  f.numberType = numberType;
  f.integerWidth = integerWidth;
  return f;
}

constexpr std::uint8_t kRequired = 0x01;
constexpr std::uint8_t kUnique = 0x08;
constexpr std::uint8_t kVirtual = 0x80;

struct FixtureForm {
  std::string name;
  std::string stem;
  std::vector<DefinitionField> fields;
};

std::vector<FixtureForm> FixtureForms() {
  DefinitionField choice = Def("Status", 8, 10);
  choice.choices = {"Open", "Closed"};
  return {
      {"Customers",
       "CUSTOMER",
       {Def("Name", 1, 30), Def("Cust No", 3, 6, kUnique | kRequired), Def("Balance", 3, 10, 0, 1, 7),
        Def("Joined", 4, 8), Def("Total Due", 3, 12, kVirtual, 2)}},
      {"Order",
       "ORDER",
       {Def("Order No", 3, 6, kUnique), Def("Date", 4, 8), Def("Desc", 1, 40), Def("User", 1, 8, kRequired),
        Def("Select", 5, 1), choice}},
      {"Invoice Lines",
       "INVLINES",
       {Def("Invoice No", 3, 6, kUnique), Def("Line No", 3, 3, kUnique), Def("Unit Price", 3, 9, 0, 1, 6),
        Def("Amount", 3, 5, 0, 1, 5), Def("Code", 2, 4), Def("Line Total", 3, 12, kVirtual, 2)}},
      {"Notes Log",
       "NOTESLOG",
       {Def("Entry", 1, 60), Def("Posted", 4, 8, kRequired), Def("Day Total", 3, 8, kVirtual),
        Def("Week Total", 3, 8, kVirtual)}},
      {"Shipping",
       "SHIPPING",
       {Def("Ship To", 1, 30), Def("Ship-To", 1, 30, kUnique), Def("SHIP TO", 1, 30), Def("Ship_To_2", 1, 30),
        Def("Delivery Address 123", 1, 40), Def("Delivery-Address-123", 1, 40), Def("Ship:To", 3, 6, kVirtual)}},
      {"Totals Only", "TOTALS", {Def("Grand Total", 3, 12, kVirtual, 2), Def("Count", 3, 6, kVirtual | kUnique)}},
      {"No Fields", "NOFIELDS", {}},
      {"Lines */ \"x\"; DROP",
       "HOSTILE",
       {Def("Ship\"Via", 1, 10), Def("a]b", 1, 10), Def("x*/y", 1, 10), Def("2nd Phone", 1, 15, kUnique),
        Def("O'Brien", 1, 10), Def("Stra\xDF" "e", 1, 10), Def("/*note", 1, 10, kVirtual)}},
  };
}

// Writes a database of the fixture forms (plus a system form and a
// nameless entry that Write All leaves out) in the given generation.
void WriteFixture(const TempDir& dir, Generation generation) {
  Catalogue cat = Catalogue::For(generation, "Engine Fixture");
  for (const FixtureForm& form : FixtureForms()) {
    CatalogueEntry e;
    e.name = form.name;
    e.fileName = form.stem + ".DBM";
    e.secondFileName = form.stem + ".DBA";
    cat.entries.push_back(e);
    if (generation == Generation::DataEase4) {
      ClassicDefinition def;
      def.fields = form.fields;
      WriteFile(dir.File(form.stem + ".DBA"), BuildClassicDefinition(def));
    } else {
      V5Definition def;
      def.fields = form.fields;
      WriteFile(dir.File(form.stem + ".tdf"), BuildV5Definition(def));
    }
  }
  CatalogueEntry system;
  system.name = "Printers";
  system.fileName = "PRINTERS.DBM";
  system.systemForm = true;
  cat.entries.push_back(system);
  CatalogueEntry nameless;
  nameless.fileName = "NONAME.DBM";
  cat.entries.push_back(nameless);
  WriteFile(dir.File("rdrraaaa.dbm"), BuildCatalogue(cat));
}

void Open(TDEInfoRec& db, const std::string& dir, const std::string& fileName) {
  db.SetPath(WithTrailingSeparator(dir));
  db.SetFileName(fileName);
  db.Reload();
}

// Loads the Write All SQL text of the database in every field-name case
// into the engine and compares the tables with the model.
void CheckDatabaseLoads(TDEInfoRec& db, const Engine& engine) {
  for (const std::uint8_t fieldCase : kAllCases) {
    SCOPED_TRACE("field case " + std::to_string(fieldCase));
    const std::string script = WriteAll(db, fieldCase);
    Schema loaded;
    EXPECT_EQ(engine.load(script, loaded), "") << script;
    EXPECT_EQ(loaded, ExpectedSchema(db, fieldCase, engine.foldsUnquoted));
  }
}

// ---- Hostile names, built straight into the model ----

struct HostileField {
  std::string stored;
  std::string column;  // after the character substitution
  bool quoted;         // so PostgreSQL keeps its letter case
  bool key;
};

const HostileField kHostileFields[] = {
    {"Cust No", "Cust_No", false, true},
    {"ORDER", "ORDER", true, true},
    {"2nd Phone", "2nd_Phone", true, true},
    {"user", "user", true, false},
    {"Desc", "Desc", true, false},
    {"SELECT", "SELECT", true, false},
    {"Ship\"Via", "Ship\"Via", true, false},
    {"a]b", "a]b", true, false},
    {"[x]", "[x]", true, false},
    {"x*/y", "x*/y", true, false},
    {"/*note", "/*note", true, false},
    {"O'Brien", "O'Brien", true, false},
    {"Stra\xDF" "e", "Stra\xDF" "e", true, false},
    {"x);DROP TABLE t;--", "x)_DROP_TABLE_t___", true, false},
    {"\"\"", "\"\"", true, false},
    {"_plain9", "_plain9", false, false},
};

const char* const kHostileForm = "Lines */ \"x\"; DROP TABLE y; /*";

TDEInfoRec& BuildHostile(TDEInfoRec& db) {
  std::vector<F> fields;
  for (const HostileField& h : kHostileFields) {
    F f(h.stored);
    if (h.key) f.Key();
    fields.push_back(f);
  }
  fields.push_back(F("Total */ Due").Virtual());
  TFormRec& lines = AddForm(db, kHostileForm, fields);
  TFormRec& user = AddForm(db, "User", {F("Desc").Key(), F("*/").Virtual()});
  AddRelationship(db, &lines, {"x*/y", "/*note", "[x]"}, &user, {"Desc", "*/"});
  AddRelationship(db, &user, {"*/"}, &user, {"Desc"});
  return db;
}

Schema ExpectedHostile(std::uint8_t fieldCase, bool foldsUnquoted) {
  auto name = [&](const std::string& n, bool quoted) {
    const std::string cased = NameInCase(n, fieldCase);
    return foldsUnquoted && !quoted ? LowerText(cased) : cased;
  };
  Schema schema;
  auto& lines = schema[kHostileForm];
  for (const bool keys : {true, false})
    for (const HostileField& h : kHostileFields)
      if (h.key == keys) lines.push_back({name(h.column, h.quoted), h.key, h.key});
  schema["User"] = {{name("Desc", true), true, true}};
  return schema;
}

}  // namespace

class Engines : public ::testing::TestWithParam<Engine> {};

TEST_P(Engines, HostileNamesSurvive) {
  const Engine& engine = GetParam();
  REQUIRE_ENGINE(engine);
  for (const std::uint8_t fieldCase : kAllCases) {
    SCOPED_TRACE("field case " + std::to_string(fieldCase));
    TDEInfoRec db;
    BuildHostile(db);
    Schema loaded;
    const std::string script = WriteAll(db, fieldCase);
    EXPECT_EQ(engine.load(script, loaded), "") << script;
    EXPECT_EQ(loaded, ExpectedHostile(fieldCase, engine.foldsUnquoted)) << script;
  }
}

INSTANTIATE_TEST_SUITE_P(Classic, Engines, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return EngineName(info.param); });

class FixtureDatabases : public ::testing::TestWithParam<std::tuple<Generation, Engine>> {};

TEST_P(FixtureDatabases, Load) {
  const auto& [generation, engine] = GetParam();
  REQUIRE_ENGINE(engine);
  TempDir dir;
  WriteFixture(dir, generation);
  TDEInfoRec db;
  Open(db, dir.Path(), "rdrraaaa.dbm");
  ASSERT_EQ(ListedFormNames(db).size(), FixtureForms().size());
  CheckDatabaseLoads(db, engine);
  // The worked example's form, as the engine sees it.
  auto name = [&](const std::string& n) { return engine.foldsUnquoted ? LowerText(n) : n; };
  Schema loaded;
  engine.load(WriteAll(db, kCaseDataEase), loaded);
  EXPECT_EQ(loaded[name("Customers")], (std::vector<Column>{{name("Cust_No"), true, true},
                                                            {name("Name"), false, false},
                                                            {name("Balance"), false, false},
                                                            {name("Joined"), false, false}}));
}

INSTANTIATE_TEST_SUITE_P(Generations, FixtureDatabases,
                         ::testing::Combine(::testing::Values(Generation::DataEase4, Generation::DataEase5),
                                            ::testing::ValuesIn(kEngines)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Generation::DataEase4 ? "DataEase4_"
                                                                                                : "DataEase5_") +
                                  EngineName(std::get<1>(info.param));
                         });

namespace {

// The sample databases of the build, one per subdirectory.
std::vector<std::string> SampleDirs() {
  std::vector<std::string> dirs;
  if (DIR* d = ::opendir(gSamplesDir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') dirs.push_back(WithTrailingSeparator(gSamplesDir) + e->d_name);
    ::closedir(d);
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

void CheckSamples(const Engine& engine) {
  const auto dirs = SampleDirs();
  ASSERT_FALSE(dirs.empty()) << "no sample databases in '" << gSamplesDir << "'";
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    const auto files = FindDictionaryFiles(WithTrailingSeparator(dir));
    ASSERT_EQ(files.size(), 1u);
    TDEInfoRec db;
    Open(db, dir, files.front());
    ASSERT_FALSE(ListedFormNames(db).empty());
    CheckDatabaseLoads(db, engine);
  }
}

}  // namespace

class SampleDatabases : public ::testing::TestWithParam<Engine> {};

TEST_P(SampleDatabases, Load) {
  REQUIRE_ENGINE(GetParam());
  CheckSamples(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Classic, SampleDatabases, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return EngineName(info.param); });

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) gSamplesDir = argv[1];
  ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
  return RUN_ALL_TESTS();
}
