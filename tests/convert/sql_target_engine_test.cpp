// The migration scripts of the target dialects loaded into their engines:
// SQLite (the library), a throwaway PostgreSQL server, a throwaway MariaDB
// server, and for SQL Server an independent T-SQL parser plus the engine's
// documented limits. For the samples, a database of hostile names and a
// 1,000-form database, in every naming policy: every table and column must
// exist with the intended type, NULL-ness and key, and values at each
// type's extreme must come back unchanged.
//
// Arguments: the samples directory, the directory of the T-SQL checker
// (check_tsql.js with its node_modules), then GoogleTest's own.
#include <dirent.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/sql_target.h"
#include "convert/text_encoding.h"
#include "dictionary/databases.h"
#include "mariadb_server.h"
#include "pg_server.h"
#include "sql_fixtures.h"
#include "testkit/large_database.h"
#include "testkit/testkit.h"
#include "util/genutils.h"

using namespace veltrana;
using namespace veltrana::sqltest;
using namespace veltrana::testkit;

namespace {

// Both are set by main before the tests run and end without a slash of their own; the code that
// uses them adds it.
std::string gSamplesDir;
std::string gTsqlDir;

// Decides whether a missing engine fails the test or skips it. A variable CI that is set but empty
// counts as not set.
bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && *ci;
}

// One column as both sides of the comparison see it: the engine's catalogue and the generator's
// intention. Columns are kept in vectors, so their order in the table is compared too.
struct Column {
  std::string name;
  std::string type;  // normalised: upper case, no blanks
  bool notNull = false;
  bool key = false;
  // Compares all four fields, which lets EXPECT_EQ compare whole schemas.
  bool operator==(const Column&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it to print columns when a
// comparison fails; without it the output would be raw bytes.
void PrintTo(const Column& c, std::ostream* os) {
  *os << '{' << c.name << ' ' << c.type << (c.notNull ? " NOT NULL" : "") << (c.key ? " KEY" : "") << '}';
}

using Schema = std::map<std::string, std::vector<Column>>;

// Both sides of a comparison pass through this, so spelling does not matter: "decimal(33, 14)" and
// "DECIMAL(33,14)" become equal. Just the blank is removed, not tabs or line ends.
std::string Normal(std::string type) {
  type = UpperText(type);
  type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
  return type;
}

// ---- Engines ----

class Engine {
 public:
  // MakeEngines returns the engines through pointers to this base, so deleting them needs a
  // virtual destructor.
  virtual ~Engine() = default;
  // The dialect's code. CheckLoads uses it to find the dialect to generate, so it must be one that
  // TargetDialectFor knows.
  virtual std::uint8_t Code() const = 0;
  // Empty when the engine is there; otherwise why not.
  virtual std::string Unavailable() = 0;
  // Loads script into an empty database; returns the error (empty on
  // success) and fills schema with what the catalogue shows, types mapped
  // back to the script's spelling.
  virtual std::string Load(const std::string& script, Schema& schema, const std::string& roundTrip = "",
                           std::vector<std::string>* values = nullptr) = 0;
};

std::string SqliteType(const std::string& declared) { return Normal(declared); }

// Each Load opens a new database in memory, so nothing has to be emptied or removed between loads.
class SqliteEngine : public Engine {
 public:
  std::uint8_t Code() const override { return kDialectSQLite; }
  std::string Unavailable() override { return ""; }
  std::string Load(const std::string& script, Schema& schema, const std::string& roundTrip,
                   std::vector<std::string>* values) override {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    std::string error;
    char* message = nullptr;
    // An error does not end the function: the tables made before it are still read, so a failure
    // shows how far the script came.
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      error = message ? message : "unknown error";
      sqlite3_free(message);
    }
    std::vector<std::string> tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid", -1, &st,
                       nullptr);
    for (const auto& table : tables) {
      sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
      // Creates the entry even when the table yields no columns, so the table still shows in the
      // comparison.
      auto& columns = schema[table];
      while (sqlite3_step(st) == SQLITE_ROW)
        columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                           SqliteType(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))),
                           sqlite3_column_int(st, 2) != 0, sqlite3_column_int(st, 3) != 0});
      // A statement must be reset before the next table name can be bound to it.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // Values are inserted only after a load without errors; otherwise the table extremes might not
    // be there.
    if (error.empty() && !roundTrip.empty() && values) {
      if (sqlite3_exec(db, roundTrip.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : "unknown error";
        sqlite3_free(message);
      } else {
        sqlite3_prepare_v2(db, "SELECT * FROM extremes", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
          for (int i = 0; i < sqlite3_column_count(st); ++i)
            values->push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        sqlite3_finalize(st);
      }
    }
    // The statements are finalized by now. sqlite3_close refuses to close a database that still
    // has open ones.
    sqlite3_close(db);
    return error;
  }
};

// One server serves all PostgreSQL loads, since starting one is slow. Unavailable starts it on
// first use, and ServersEnvironment stops it.
TPgServer gPg;
// Set before the attempt, so a server that cannot start is tried once and not again by each test.
bool gPgTried = false;
pg_conn* gPgUtf8 = nullptr;  // a UTF-8 database of that server (the server's own is LATIN1)

// Runs one or more statements and returns the error, empty on success. PQexec gives back the
// result of the last statement alone, so a query for rows should stand by itself. SQL NULL arrives
// as an empty string.
std::string PgExec(pg_conn* conn, const std::string& sql, std::vector<std::vector<std::string>>* rows = nullptr) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  std::string error;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
  if (rows)
    for (int i = 0; i < PQntuples(r); ++i) {
      rows->emplace_back();
      for (int j = 0; j < PQnfields(r); ++j) rows->back().push_back(PQgetvalue(r, i, j));
    }
  PQclear(r);
  return error;
}

// Turns the catalogue's long type names into the script's: "character varying(20)" becomes
// "VARCHAR(20)" and "numeric(33,14)" becomes "DECIMAL(33,14)". The patterns are tied to the start
// of the text, so the length or precision behind the name is kept.
std::string PgType(std::string t) {
  static const std::map<std::string, std::string> names = {
      {"integer", "INTEGER"}, {"smallint", "SMALLINT"}, {"bigint", "BIGINT"}, {"double precision", "DOUBLEPRECISION"},
      {"date", "DATE"}, {"text", "TEXT"}};
  if (auto it = names.find(t); it != names.end()) return it->second;
  t = std::regex_replace(t, std::regex("^character varying"), "VARCHAR");
  t = std::regex_replace(t, std::regex("^numeric"), "DECIMAL");
  return Normal(t);
}

class PostgresEngine : public Engine {
 public:
  std::uint8_t Code() const override { return kDialectPostgreSQL; }
  std::string Unavailable() override {
    if (!gPgTried) {
      gPgTried = true;
      if (gPg.Start()) {
        const std::string error = FreshDatabase();
        if (!error.empty()) return error;
      }
    }
    // Later calls judge by the two connections alone, since the attempt is not repeated.
    return gPg.Connection() && gPgUtf8 ? "" : "PostgreSQL could not be started: " + gPg.Error();
  }
  // An empty UTF-8 database for every load: dropping a thousand tables one
  // by one would pass the server's lock table.
  static std::string FreshDatabase() {
    pg_conn* c = gPg.Connection();
    // DROP DATABASE fails while a session is connected to the database, so this connection is
    // closed first. The commands themselves run on the server's other connection, which is to the
    // database postgres.
    if (gPgUtf8) PQfinish(gPgUtf8);
    gPgUtf8 = nullptr;
    std::string error = PgExec(c, "DROP DATABASE IF EXISTS target_test");
    // template0 is the template that may be copied with an encoding other than its own; the
    // cluster is LATIN1. The C locale fits any encoding.
    if (error.empty())
      error = PgExec(c, "CREATE DATABASE target_test TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    if (!error.empty()) return error;
    // The address is read from the open connection, so this code need not know where the server's
    // socket lies.
    const std::string conninfo = std::string("host='") + PQhost(c) + "' port='" + PQport(c) + "' user='" +
                                 PQuser(c) + "' dbname=target_test";
    gPgUtf8 = PQconnectdb(conninfo.c_str());
    if (PQstatus(gPgUtf8) != CONNECTION_OK) return PQerrorMessage(gPgUtf8);
    // Keeps libpq from printing the server's notices among the test output.
    PgExec(gPgUtf8, "SET client_min_messages = error");
    return "";
  }
  std::string Load(const std::string& script, Schema& schema, const std::string& roundTrip,
                   std::vector<std::string>* values) override {
    pg_conn* conn = gPgUtf8;
    std::string error = PgExec(conn, script);
    // If the failed script had opened a transaction, the server would refuse the catalogue query
    // below until it is rolled back.
    if (!error.empty()) PgExec(conn, "ROLLBACK");
    std::vector<std::vector<std::string>> rows;
    // Positive attribute numbers leave out system columns such as ctid and xmin. Ordering by
    // number gives the columns in the order of their creation, which the comparison needs. Only
    // ordinary tables of the schema public are listed.
    PgExec(conn,
           "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull,"
           " EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = c.oid AND i.indisprimary"
           "         AND a.attnum = ANY (i.indkey))"
           " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
           " JOIN pg_attribute a ON a.attrelid = c.oid"
           " WHERE n.nspname = 'public' AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped"
           " ORDER BY c.relname, a.attnum",
           &rows);
    // Booleans arrive as the texts "t" and "f".
    for (const auto& r : rows) schema[r[0]].push_back({r[1], PgType(r[2]), r[3] == "t", r[4] == "t"});
    if (error.empty() && !roundTrip.empty() && values) {
      error = PgExec(conn, roundTrip);
      std::vector<std::vector<std::string>> v;
      if (error.empty()) error = PgExec(conn, "SELECT * FROM extremes", &v);
      if (!v.empty()) *values = v[0];
    }
    // Done after a failed load too, so the next one starts empty. The load's own error takes
    // precedence over an error from here.
    const std::string fresh = FreshDatabase();
    return error.empty() ? fresh : error;
  }
};

// Shared by all MariaDB loads in the same way as gPg: started on first use and stopped by
// ServersEnvironment.
TMariaDBServer gMy;
bool gMyTried = false;

// Runs a text of several statements and walks through all their results. The connection accepts no
// new query while results are pending, so they are fetched even when the caller passes no rows.
// Rows of all result sets go into the same list, with NULL as an empty string.
std::string MyExec(MYSQL* conn, const std::string& sql, std::vector<std::vector<std::string>>* rows = nullptr) {
  std::string error;
  // This reports a failure of the first statement only. Errors of the later ones come from
  // mysql_next_result below.
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0) return mysql_error(conn);
  do {
    // Null for a statement that returns no rows, such as CREATE TABLE, and then there is nothing
    // to free.
    if (MYSQL_RES* res = mysql_store_result(conn)) {
      const unsigned n = mysql_num_fields(res);
      while (MYSQL_ROW row = mysql_fetch_row(res)) {
        if (!rows) continue;
        rows->emplace_back();
        for (unsigned i = 0; i < n; ++i) rows->back().push_back(row[i] ? row[i] : "");
      }
      mysql_free_result(res);
    }
    // Zero means that another result waits, -1 that there is none left, and a positive number that
    // the next statement failed.
    const int next = mysql_next_result(conn);
    if (next > 0) return mysql_error(conn);
    if (next < 0) break;
  } while (true);
  return error;
}

std::string MyType(const std::string& columnType) {
  std::string t = UpperText(columnType);
  // Display widths of integer types are not part of the type.
  t = std::regex_replace(t, std::regex("^(SMALLINT|INT|BIGINT)\\(\\d+\\)"), "$1");
  return Normal(t);
}

class MariaDBEngine : public Engine {
 public:
  std::uint8_t Code() const override { return kDialectMySQL; }
  std::string Unavailable() override {
    if (!gMyTried) {
      gMyTried = true;
      gMy.Start();
    }
    return gMy.Connection() ? "" : "MariaDB could not be started: " + gMy.Error();
  }
  std::string Load(const std::string& script, Schema& schema, const std::string& roundTrip,
                   std::vector<std::string>* values) override {
    MYSQL* conn = gMy.Connection();
    // Each load gets its own database, dropped at the end whether the script worked or not. The
    // two statements in one text need the multi-statement flag that the server class sets when it
    // connects.
    MyExec(conn, "CREATE DATABASE load_test CHARACTER SET utf8mb4; USE load_test");
    std::string error = MyExec(conn, script);
    std::vector<std::vector<std::string>> rows;
    MyExec(conn,
           "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY FROM information_schema.COLUMNS"
           " WHERE TABLE_SCHEMA = 'load_test' ORDER BY TABLE_NAME, ORDINAL_POSITION",
           &rows);
    // The catalogue answers in words: "NO" under IS_NULLABLE means NOT NULL, and "PRI" marks a
    // column of the primary key.
    for (const auto& r : rows) schema[r[0]].push_back({r[1], MyType(r[2]), r[3] == "NO", r[4] == "PRI"});
    if (error.empty() && !roundTrip.empty() && values) {
      error = MyExec(conn, roundTrip);
      std::vector<std::vector<std::string>> v;
      if (error.empty()) error = MyExec(conn, "SELECT * FROM extremes", &v);
      if (!v.empty()) *values = v[0];
    }
    MyExec(conn, "DROP DATABASE load_test");
    return error;
  }
};

// SQL Server: the script parsed by node-sql-parser (transactsql), and the
// engine's documented limits checked on what it creates.
class TsqlParserEngine : public Engine {
 public:
  std::uint8_t Code() const override { return kDialectMSSQL; }
  std::string Unavailable() override {
    // Looks for the module's directory alone. If node itself is missing, Load reports it through
    // the exit status.
    if (::access((gTsqlDir + "/node_modules/node-sql-parser").c_str(), F_OK) != 0)
      return "node-sql-parser is not installed in " + gTsqlDir + " (npm ci there)";
    return "";
  }
  // Nothing is executed here, so the round trip and its values are ignored; ExtremeValuesComeBack
  // checks the parsed types instead.
  std::string Load(const std::string& script, Schema& schema, const std::string&, std::vector<std::string>*) override {
    char in[] = "/tmp/veltrana-tsql-XXXXXX";
    // popen gives a pipe in one direction, used here for the output, so the script goes to the
    // checker through a file. mkstemp creates that file under a name not in use.
    const int fd = ::mkstemp(in);
    if (fd < 0) return "cannot create a temporary file";
    ::close(fd);
    // The stream is a temporary object: it is flushed and closed at the end of this statement,
    // before node reads the file.
    std::ofstream(in, std::ios::binary) << script;
    const std::string command = "node '" + gTsqlDir + "/check_tsql.js' < '" + in + "'";
    std::string output;
    FILE* p = ::popen(command.c_str(), "r");
    char buffer[65536];
    std::size_t n;
    while (p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    // Waits for the checker to end. A failed popen gives -1 and so takes the same error path as a
    // failed parse.
    const int status = p ? ::pclose(p) : -1;
    std::remove(in);
    if (status != 0) return "T-SQL parser: " + output.substr(0, 2000);
    std::istringstream lines(output);
    std::string line;
    std::string error;
    // The checker prints one line for each table and column, with tabs between the cells. "T,
    // orders" makes an empty table entry; "C, orders, id, INT, 1, 1" adds a column that is NOT
    // NULL and in the key. Lines of another shape are passed over.
    while (std::getline(lines, line)) {
      std::vector<std::string> f;
      std::istringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, '\t')) f.push_back(cell);
      if (f.size() == 2 && f[0] == "T") schema[f[1]];
      if (f.size() == 6 && f[0] == "C") schema[f[1]].push_back({f[2], Normal(f[3]), f[4] == "1", f[5] == "1"});
    }
    // The documented limits: identifiers of 128 characters, 1,024 columns,
    // 8,060 bytes of a row (NVARCHAR(MAX) keeps 24 bytes in the row).
    for (const auto& [table, columns] : schema) {
      // Counts code points and not bytes, so a name of 100 two-byte letters is within the limit.
      auto tooLong = [](const std::string& s) { return Utf8CodePoints(s).size() > 128; };
      if (tooLong(table)) error += "identifier over 128 characters: " + table + "\n";
      if (columns.size() > 1024) error += table + ": more than 1,024 columns\n";
      // The fixed part of a row, with one bit for each column rounded up to whole bytes. Ten
      // columns give 4 + 2 + 2 + 2 = 10 bytes.
      std::size_t row = 4 + 2 + (columns.size() + 7) / 8 + 2;
      for (const Column& c : columns) {
        if (tooLong(c.name)) error += "identifier over 128 characters: " + c.name + "\n";
        // Adds the most a column can take. NVARCHAR(50) adds 2 * 50 + 2 = 102 bytes,
        // DECIMAL(33,14) adds 17 and DECIMAL(10,0) adds 9. The last branch counts 8 for a type it
        // does not list, which fits BIGINT and FLOAT(53).
        std::smatch m;
        if (std::regex_match(c.type, m, std::regex("NVARCHAR\\((\\d+)\\)")))
          row += 2 * std::stoul(m[1]) + 2;
        else if (c.type == "NVARCHAR(MAX)")
          row += 24 + 2;
        else if (std::regex_match(c.type, m, std::regex("DECIMAL\\((\\d+),\\d+\\)")))
          row += std::stoul(m[1]) <= 9 ? 5 : std::stoul(m[1]) <= 19 ? 9 : std::stoul(m[1]) <= 28 ? 13 : 17;
        else
          row += c.type == "SMALLINT" ? 2 : c.type == "INT" ? 4 : c.type == "DATE" ? 3 : 8;
      }
      if (row > 8060) error += table + ": a row may take " + std::to_string(row) + " bytes, over 8,060\n";
    }
    return error;
  }
};

// The order is part of the test parameters: Range(0, 4) and the names in EngineName go by these
// positions, so a new engine has to be added in all three places.
std::vector<std::unique_ptr<Engine>> MakeEngines() {
  std::vector<std::unique_ptr<Engine>> e;
  e.push_back(std::make_unique<SqliteEngine>());
  e.push_back(std::make_unique<PostgresEngine>());
  e.push_back(std::make_unique<MariaDBEngine>());
  e.push_back(std::make_unique<TsqlParserEngine>());
  return e;
}

// GoogleTest calls TearDown once after all tests. The servers are stopped here, and not after each
// test, because the tests share them.
class ServersEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    // Closed before the server it belongs to is stopped.
    if (gPgUtf8) PQfinish(gPgUtf8);
    gPgUtf8 = nullptr;
    gPg.Stop();
    gMy.Stop();
  }
};

const TNamePolicy kPolicies[] = {TNamePolicy::Stored, TNamePolicy::Lower, TNamePolicy::Snake};

// What the script means to create: every listed form with a stored field,
// with the columns and types the generator chose.
Schema Intended(TDEInfoRec& db, const TTargetDialect& dialect, const TTargetOptions& options) {
  // Must get the same dialect and options as the WriteTargetSQL call it is compared with, since
  // both decide names and types.
  TTargetScript script(db, dialect, options);
  Schema schema;
  for (TFormRec* form : script.ListedForms()) {
    std::vector<Column> columns;
    for (const auto& c : script.TableColumns(*form)) columns.push_back({c.Name, Normal(c.Type), c.NotNull, c.Key});
    // A form without stored columns gets no table, so it must not be expected. The map also merges
    // forms that were given the same table name; CheckLoads finds such a loss by the count from
    // StoredForms.
    if (!columns.empty()) schema[script.TableName(*form)] = columns;
  }
  return schema;
}

// Counts from the dictionary itself, without the script generator, so that a form the generator
// drops is noticed. A form counts once if it is no system form, has a name and has at least one
// field that is not virtual. A name of blanks counts as a name.
std::size_t StoredForms(TDEInfoRec& db) {
  std::size_t n = 0;
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) {
    if (f->SystemForm || f->Name.empty()) continue;
    for (TFieldRec* field = f->GetFields(); field; field = field->Next.get())
      if (!field->Virtual) {
        ++n;
        break;
      }
  }
  return n;
}

// Loads db's whole script in every policy into engine and compares the
// catalogue with the intended schema.
void CheckLoads(Engine& engine, TDEInfoRec& db, const std::string& encoding = "") {
  const TTargetDialect& dialect = *TargetDialectFor(engine.Code());
  for (const TNamePolicy policy : kPolicies) {
    // Adds the dialect, policy and encoding to failure messages, which would otherwise look alike
    // for each round of the loop.
    SCOPED_TRACE(std::string(dialect.Name) + ", names " + NamePolicyName(policy) + ", encoding " + encoding);
    TTargetOptions options;
    options.Names = policy;
    options.Encoding = encoding;
    std::ostringstream out;
    WriteTargetSQL(db, {}, out, dialect, options);
    Schema loaded;
    const std::string error = engine.Load(out.str(), loaded);
    // An expectation and not an assertion, so the other policies are still tried. The script is
    // cut to 20,000 characters, as that of the large database would flood the output.
    EXPECT_EQ(error, "") << out.str().substr(0, 20000);
    const Schema intended = Intended(db, dialect, options);
    // Comparing loaded with intended is not enough: a table missing from the generator's own list
    // would be missing on both sides.
    EXPECT_EQ(intended.size(), StoredForms(db)) << "no table may be missing";
    EXPECT_EQ(loaded, intended);
  }
}

// A macro because FAIL and GTEST_SKIP return from the function they stand in, which has to be the
// test itself. The do-while makes it a single statement that takes a semicolon.
#define REQUIRE_ENGINE(engine)                                             \
  do {                                                                     \
    const std::string why = (engine).Unavailable();                        \
    if (!why.empty()) {                                                    \
      if (InCI()) FAIL() << why;                                           \
      GTEST_SKIP() << why;                                                 \
    }                                                                      \
  } while (false)

// ---- Databases ----

std::vector<std::string> SampleDirs() {
  // readdir has no fixed order, so the list is sorted to make runs alike. A directory that cannot
  // be opened gives an empty list, which SamplesLoad reports by its count.
  std::vector<std::string> dirs;
  if (DIR* d = ::opendir(gSamplesDir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') dirs.push_back(gSamplesDir + "/" + e->d_name + "/");
    ::closedir(d);
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

std::unique_ptr<TDEInfoRec> OpenSample(const std::string& dir) {
  auto db = std::make_unique<TDEInfoRec>();
  db->SetPath(dir);
  const auto files = FindDictionaryFiles(dir);
  // With several dictionary files in the directory, the first one found is used.
  if (!files.empty()) db->SetFileName(files.front());
  db->Reload();
  return db;
}

// The keywords of every engine and of the standard, as one list.
std::vector<std::string> AllKeywords() {
  // The set drops words that several dialects share and sorts the rest, so the forms built from
  // them are the same in each run.
  std::set<std::string> words;
  for (const TTargetDialect& d : TargetDialects)
    for (std::string_view w : d.ReservedWords) words.insert(std::string(w));
  for (std::uint8_t classic : {kDialectANSI, kDialectSQLServer})
    for (std::string_view w : SQLDialectFor(classic).ReservedWords) words.insert(std::string(w));
  return {words.begin(), words.end()};
}

// Hostile names: every keyword as a table and as a column name; awkward
// characters, names that collide after each transformation, empty names,
// system-column names, bytes 0x80-0xFF.
void BuildKeywords(TDEInfoRec& db) {
  const std::vector<std::string> words = AllKeywords();
  // Splits the words into forms of up to 150 fields: 400 words would give "Keywords 1" and
  // "Keywords 2" with 150 each and "Keywords 3" with 100. The first field of each is the key, so a
  // keyword is tried in the key clause too.
  for (std::size_t start = 0, n = 1; start < words.size(); start += 150, ++n) {
    std::vector<F> fields;
    for (std::size_t i = start; i < std::min(words.size(), start + 150); ++i) fields.push_back(F(words[i]).Text(8));
    fields.front().Key();
    AddForm(db, "Keywords " + std::to_string(n), fields);
  }
  // Here each word names a table. Every second one has its column in lower case, so both spellings
  // are tried.
  for (std::size_t i = 0; i < words.size(); ++i) AddForm(db, words[i], {F(i % 2 ? LowerText(words[i]) : words[i])});
}

void BuildHostile(TDEInfoRec& db) {
  // The first four names differ just in case and separator, so they meet once these are made
  // equal. The two names beginning with "Twenty" differ in their last character alone, which
  // matters where names are shortened. The literal "Stra\xE1" is split before "e" because that
  // letter would be read as another hex digit. The virtual field at the end must not become a
  // column.
  AddForm(db, "Awkward",
          {F("Cust No").Number(0, 10).Key(), F("Cust-No"), F("cust no"), F("CUST_NO"), F("Ship\"Via"), F("a]b"),
           F("[x]"), F("x.y"), F("$dollar"), F("#temp"), F("##global"), F("50%"), F("2nd Phone"), F("O'Brien"),
           F("back\\slash"), F("`tick`"), F("x);DROP TABLE t;--"), F("*/ end"), F("Twenty Character Nme"),
           F("Twenty Character Nm2"), F(""), F("   "), F("!!!"), F("xmin"), F("ctid"), F("TableOID"),
           F("trailing  "), F("Caf\x82"), F("CAF\x90"), F("Stra\xE1" "e"), F("\x80\x81\x8D\x8F\x90\x9D\xFF"),
           F("\xE4\xE5"), F("Total").Number(2).Virtual()});
  // This form and the next share the first one's name but for case and a trailing blank, so the
  // generator has to keep three tables apart.
  AddForm(db, "awkward", {F("a")});
  AddForm(db, "AWKWARD ", {F("a")});
  AddForm(db, "#Temp Form", {F("a")});
  AddForm(db, "   ", {F("a")});
  AddForm(db, "Caf\x82 \xE1", {F("\x82t\x82").Key(), F("\xFF")});
  // Has no stored field, so neither StoredForms nor Intended counts it, and the script must not
  // create it.
  AddForm(db, "Only Virtual", {F("v").Virtual()});
}

// One form of extreme values: a 10-digit integer, the widest decimal, a
// double of 15 significant digits, a date.
void BuildExtremes(TDEInfoRec& db) {
  // ExtremeValuesComeBack inserts by position, so the order of these fields must match its INSERT
  // and its expected types.
  AddForm(db, "Extremes",
          {F("Int10").Number(0, 10), F("Wide").Number(1, 40, 25), F("Dbl").Number(2, 20), F("Day").Date()});
}

// These own the files and the description behind the database that Large returns, and so must live
// as long as it does.
std::shared_ptr<LargeDatabase> gLarge;
std::unique_ptr<TempDir> gLargeDir;

// Built on first use, so runs that filter out the large test do not pay for it. All engines then
// share the one database, so a test must not change it.
TDEInfoRec& Large() {
  static std::unique_ptr<TDEInfoRec> db;
  if (!db) {
    gLargeDir = std::make_unique<TempDir>();
    LargeDatabaseOptions options;
    options.forms = 1000;
    options.fields = 20000;
    gLarge = std::make_shared<LargeDatabase>(WriteLargeDatabase(gLargeDir->Path(), options));
    db = OpenLargeDatabase(*gLarge);
  }
  return *db;
}

// ---- Tests, one per engine and database ----

class TargetEngines : public ::testing::TestWithParam<int> {
 protected:
  // The engines are made once and kept for all tests. The parameter is the position in the list
  // from MakeEngines.
  Engine& E() {
    static std::vector<std::unique_ptr<Engine>> engines = MakeEngines();
    return *engines[static_cast<std::size_t>(GetParam())];
  }
};

TEST_P(TargetEngines, SamplesLoad) {
  REQUIRE_ENGINE(E());
  const auto dirs = SampleDirs();
  // Without this a wrong directory would give an empty loop and a test that passes without loading
  // anything.
  ASSERT_EQ(dirs.size(), 3u) << gSamplesDir;
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    auto db = OpenSample(dir);
    CheckLoads(E(), *db);
  }
}

TEST_P(TargetEngines, KeywordNamesLoad) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  BuildKeywords(db);
  CheckLoads(E(), db);
}

TEST_P(TargetEngines, HostileNamesLoad) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  BuildHostile(db);
  CheckLoads(E(), db);
  // The encoding decides which letters the bytes from 0x80 up stand for, and with them the names
  // in the script. The call before this loop covers the empty encoding.
  for (const char* encoding : {"cp437", "cp850", "cp1252"}) CheckLoads(E(), db, encoding);
}

TEST_P(TargetEngines, LargeDatabaseLoads) {
  REQUIRE_ENGINE(E());
  CheckLoads(E(), Large());
}

TEST_P(TargetEngines, ExtremeValuesComeBack) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  BuildExtremes(db);
  std::ostringstream out;
  // Lower-case names make the table extremes, which the INSERT here and the SELECT in the engines
  // rely on.
  WriteTargetSQL(db, {}, out, *TargetDialectFor(E().Code()), TTargetOptions{TNamePolicy::Lower, ""});
  if (E().Code() == kDialectMSSQL) {
    // No SQL Server runs here: the parsed types must hold the values.
    Schema parsed;
    ASSERT_EQ(E().Load(out.str(), parsed), "") << out.str();
    // 9999999999 is over 2147483647, the largest INT, so the column must be BIGINT. DECIMAL(33,14)
    // leaves 33 - 14 = 19 digits before the point, just what the value inserted below needs.
    const std::vector<Column> expected = {{"int10", "BIGINT", false, false},
                                          {"wide", "DECIMAL(33,14)", false, false},
                                          {"dbl", "FLOAT(53)", false, false},
                                          {"day", "DATE", false, false}};
    EXPECT_EQ(parsed["extremes"], expected);
    return;
  }
  // The decimal has 19 + 14 = 33 digits, about twice what a double can hold. It is quoted so that
  // no engine reads it as a floating-point literal and rounds it. The date is a leap day.
  const std::string insert =
      "INSERT INTO extremes VALUES (9999999999, '1234567890123456789.12345678901234', 123456789.012345,"
      " '2024-02-29')";
  Schema loaded;
  std::vector<std::string> values;
  ASSERT_EQ(E().Load(out.str(), loaded, insert, &values), "") << out.str();
  // Stops here if the row did not come back whole, since the lines below index into it.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], "9999999999");
  EXPECT_EQ(values[1], "1234567890123456789.12345678901234");
  EXPECT_DOUBLE_EQ(std::stod(values[2]), 123456789.012345);
  // Engines may print further digits of a double, so just the first 16 characters are compared:
  // nine digits, the point and six more. The numeric check before it covers the value as a whole.
  EXPECT_EQ(values[2].substr(0, 16), "123456789.012345");
  EXPECT_EQ(values[3], "2024-02-29");
}

std::string EngineName(const ::testing::TestParamInfo<int>& info) {
  // In the order of MakeEngines. GoogleTest allows letters, digits and underscores in these names,
  // hence no blanks or hyphens.
  static const char* const names[] = {"Sqlite", "Postgres", "MariaDB", "TsqlParser"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Engines, TargetEngines, ::testing::Range(0, 4), EngineName);

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own options out of argv, so what is counted here is the
  // program name and the two directories.
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SAMPLES_DIR TSQL_CHECKER_DIR [gtest options]\n", argv[0]);
    return 2;
  }
  gSamplesDir = argv[1];
  gTsqlDir = argv[2];
  ::testing::AddGlobalTestEnvironment(new ServersEnvironment);
  // Runs the tests and then the environment's TearDown, which stops the servers before main
  // returns.
  return RUN_ALL_TESTS();
}
