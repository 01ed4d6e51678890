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
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sql/sql_target.h"
#include "output/text_encoding.h"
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

std::string gSamplesDir;
std::string gTsqlDir;

struct Column {
  std::string name;
  std::string type;  // normalised: upper case, no blanks
  bool notNull = false;
  bool key = false;
  bool operator==(const Column&) const = default;
};

void PrintTo(const Column& c, std::ostream* os) {
  *os << '{' << c.name << ' ' << c.type << (c.notNull ? " NOT NULL" : "") << (c.key ? " KEY" : "") << '}';
}

using Schema = std::map<std::string, std::vector<Column>>;

std::string Normal(std::string type) {
  type = UpperText(type);
  type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
  return type;
}

// ---- Engines ----

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::uint8_t Code() const = 0;
  // Empty when the engine is there; otherwise why not.
  virtual std::string Unavailable() = 0;
  // Loads script into an empty database; returns the error (empty on
  // success) and fills schema with what the catalogue shows, types mapped
  // back to the script's spelling.
  virtual std::string Load(const std::string& script, Schema& schema, const std::string& roundTrip = "",
                           std::vector<std::string>* values = nullptr) = 0;
  // A session on an empty database: Open loads the script (returns its
  // error), Exec runs one statement (returns its error), Query returns the
  // rows of a catalogue query, Close drops everything.
  virtual std::string Open(const std::string& script) = 0;
  virtual std::string Exec(const std::string& sql) = 0;
  virtual std::vector<std::vector<std::string>> Query(const std::string& sql) = 0;
  virtual void Close() = 0;
  // What the catalogue shows of the constraints and comments: foreign keys,
  // CHECK constraints, commented columns.
  struct Catalogue {
    std::size_t foreignKeys = 0, checks = 0, columnComments = 0;
  };
  virtual Catalogue Counts() = 0;
  // The comment of a column, as the catalogue keeps it.
  virtual std::string ColumnComment(const std::string& table, const std::string& column) = 0;
  // The names of the primary keys, foreign keys and checks.
  virtual std::set<std::string> ConstraintNames() = 0;
  // Everything the catalogue says of the tables, columns and constraints,
  // one sorted line each, to compare two runs.
  virtual std::vector<std::string> Snapshot() = 0;
};

std::vector<std::string> Lines(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (const std::string& cell : row) line += cell + "|";
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string SqliteType(const std::string& declared) { return Normal(declared); }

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
      auto& columns = schema[table];
      while (sqlite3_step(st) == SQLITE_ROW)
        columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                           SqliteType(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))),
                           sqlite3_column_int(st, 2) != 0, sqlite3_column_int(st, 3) != 0});
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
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
    sqlite3_close(db);
    return error;
  }
  std::string Open(const std::string& script) override {
    sqlite3_open(":memory:", &db_);
    Exec("PRAGMA foreign_keys = ON");
    return Exec(script);
  }
  std::string Exec(const std::string& sql) override {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
    std::string error = message ? message : "unknown error";
    sqlite3_free(message);
    return error;
  }
  std::vector<std::vector<std::string>> Query(const std::string& sql) override {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      rows.emplace_back();
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        rows.back().push_back(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
    sqlite3_finalize(st);
    return rows;
  }
  void Close() override {
    sqlite3_close(db_);
    db_ = nullptr;
  }
  // SQLite keeps the CREATE TABLE text, comments included: the checks and
  // comments are counted in it.
  Catalogue Counts() override {
    Catalogue c;
    c.foreignKeys = std::stoul(Query("SELECT count(DISTINCT m.name || '/' || f.id) FROM sqlite_master m,"
                                     " pragma_foreign_key_list(m.name) f WHERE m.type = 'table'")[0][0]);
    for (const auto& row : Query("SELECT sql FROM sqlite_master WHERE type = 'table'")) {
      for (std::size_t at = 0; (at = row[0].find(" CHECK (", at)) != std::string::npos; ++at) ++c.checks;
      for (std::size_t at = 0; (at = row[0].find("-- DataEase field ", at)) != std::string::npos; ++at)
        ++c.columnComments;
    }
    return c;
  }
  // SQLite keeps no constraint names but in the CREATE TABLE text.
  std::set<std::string> ConstraintNames() override {
    std::set<std::string> names;
    static const std::regex named(R"re(\n  CONSTRAINT ("(?:[^"]|"")+"|[^ ]+) )re");
    for (const auto& row : Query("SELECT sql FROM sqlite_master WHERE type = 'table'"))
      for (std::sregex_iterator m(row[0].begin(), row[0].end(), named), end; m != end; ++m) {
        std::string name = (*m)[1];
        if (name[0] == '"') name = std::regex_replace(name.substr(1, name.size() - 2), std::regex("\"\""), "\"");
        names.insert(name);
      }
    return names;
  }
  // The kept text says IF NOT EXISTS where the statement did.
  std::vector<std::string> Snapshot() override {
    return Lines(Query("SELECT type, name, tbl_name, replace(replace(sql, 'TABLE IF NOT EXISTS ', 'TABLE '),"
                       " 'INDEX IF NOT EXISTS ', 'INDEX ') FROM sqlite_master"));
  }
  std::string ColumnComment(const std::string& table, const std::string& column) override {
    // The comment line stands before its column in the kept text.
    const auto rows = Query("SELECT sql FROM sqlite_master WHERE name = '" +
                            std::regex_replace(table, std::regex("'"), "''") + "'");
    if (rows.empty()) return "";
    const std::string& sql = rows[0][0];
    std::size_t at = sql.find("\n  \"" + column + "\" ");
    if (at == std::string::npos) at = sql.find("\n  " + column + " ");
    if (at == std::string::npos) return "";
    const std::size_t start = sql.rfind("\n  -- ", at);
    return start == std::string::npos ? "" : sql.substr(start + 6, at - start - 6);
  }

 private:
  sqlite3* db_ = nullptr;
};

TPgServer gPg;
bool gPgTried = false;
pg_conn* gPgUtf8 = nullptr;  // a UTF-8 database of that server (the server's own is LATIN1)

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

std::string PgType(std::string t) {
  static const std::map<std::string, std::string> names = {
      {"integer", "INTEGER"}, {"smallint", "SMALLINT"}, {"bigint", "BIGINT"}, {"double precision", "DOUBLEPRECISION"},
      {"date", "DATE"}, {"text", "TEXT"}, {"boolean", "BOOLEAN"}, {"time(0) without time zone", "TIME(0)"}};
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
    return gPg.Connection() && gPgUtf8 ? "" : "PostgreSQL could not be started: " + gPg.Error();
  }
  // An empty UTF-8 database for every load: dropping a thousand tables one
  // by one would pass the server's lock table.
  static std::string FreshDatabase() {
    pg_conn* c = gPg.Connection();
    if (gPgUtf8) PQfinish(gPgUtf8);
    gPgUtf8 = nullptr;
    std::string error = PgExec(c, "DROP DATABASE IF EXISTS target_test");
    if (error.empty())
      error = PgExec(c, "CREATE DATABASE target_test TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    if (!error.empty()) return error;
    const std::string conninfo = std::string("host='") + PQhost(c) + "' port='" + PQport(c) + "' user='" +
                                 PQuser(c) + "' dbname=target_test";
    gPgUtf8 = PQconnectdb(conninfo.c_str());
    if (PQstatus(gPgUtf8) != CONNECTION_OK) return PQerrorMessage(gPgUtf8);
    PgExec(gPgUtf8, "SET client_min_messages = error");
    return "";
  }
  std::string Load(const std::string& script, Schema& schema, const std::string& roundTrip,
                   std::vector<std::string>* values) override {
    pg_conn* conn = gPgUtf8;
    std::string error = PgExec(conn, script);
    if (!error.empty()) PgExec(conn, "ROLLBACK");
    std::vector<std::vector<std::string>> rows;
    PgExec(conn,
           "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull,"
           " EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = c.oid AND i.indisprimary"
           "         AND a.attnum = ANY (i.indkey))"
           " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
           " JOIN pg_attribute a ON a.attrelid = c.oid"
           " WHERE n.nspname = 'public' AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped"
           " ORDER BY c.relname, a.attnum",
           &rows);
    for (const auto& r : rows) schema[r[0]].push_back({r[1], PgType(r[2]), r[3] == "t", r[4] == "t"});
    if (error.empty() && !roundTrip.empty() && values) {
      error = PgExec(conn, roundTrip);
      std::vector<std::vector<std::string>> v;
      if (error.empty()) error = PgExec(conn, "SELECT * FROM extremes", &v);
      if (!v.empty()) *values = v[0];
    }
    const std::string fresh = FreshDatabase();
    return error.empty() ? fresh : error;
  }
  std::string Open(const std::string& script) override {
    const std::string error = Exec(script);
    if (!error.empty()) PgExec(gPgUtf8, "ROLLBACK");
    return error;
  }
  std::string Exec(const std::string& sql) override { return PgExec(gPgUtf8, sql); }
  std::vector<std::vector<std::string>> Query(const std::string& sql) override {
    std::vector<std::vector<std::string>> rows;
    PgExec(gPgUtf8, sql, &rows);
    return rows;
  }
  void Close() override { FreshDatabase(); }
  Catalogue Counts() override {
    Catalogue c;
    c.foreignKeys = std::stoul(Query("SELECT count(*) FROM pg_constraint WHERE contype = 'f'")[0][0]);
    c.checks = std::stoul(Query("SELECT count(*) FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid"
                                " WHERE c.contype = 'c' AND t.relnamespace = 'public'::regnamespace")[0][0]);
    c.columnComments = std::stoul(Query("SELECT count(*) FROM pg_description d JOIN pg_class t ON t.oid = d.objoid"
                                        " WHERE t.relnamespace = 'public'::regnamespace AND d.objsubid > 0")[0][0]);
    return c;
  }
  std::string ColumnComment(const std::string& table, const std::string& column) override {
    const auto rows = Query("SELECT col_description(a.attrelid, a.attnum) FROM pg_attribute a JOIN pg_class t"
                            " ON t.oid = a.attrelid WHERE t.relname = " + Quoted(table) + " AND a.attname = " +
                            Quoted(column));
    return rows.empty() ? "" : rows[0][0];
  }
  static std::string Quoted(const std::string& s) { return "'" + std::regex_replace(s, std::regex("'"), "''") + "'"; }
  std::set<std::string> ConstraintNames() override {
    std::set<std::string> names;
    for (const auto& row : Query("SELECT conname FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid"
                                 " WHERE t.relnamespace = 'public'::regnamespace"))
      names.insert(row[0]);
    return names;
  }
  std::vector<std::string> Snapshot() override {
    std::vector<std::string> lines =
        Lines(Query("SELECT table_name, column_name, data_type, character_maximum_length, numeric_precision,"
                    " numeric_scale, is_nullable, col_description((quote_ident(table_schema) || '.' ||"
                    " quote_ident(table_name))::regclass, ordinal_position) FROM information_schema.columns"
                    " WHERE table_schema = 'public'"));
    for (const std::string& l : Lines(Query("SELECT t.relname, c.conname, pg_get_constraintdef(c.oid) FROM"
                                            " pg_constraint c JOIN pg_class t ON t.oid = c.conrelid"
                                            " WHERE t.relnamespace = 'public'::regnamespace")))
      lines.push_back(l);
    for (const std::string& l : Lines(Query("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public'")))
      lines.push_back(l);
    return lines;
  }
};

TMariaDBServer gMy;
bool gMyTried = false;

std::string MyExec(MYSQL* conn, const std::string& sql, std::vector<std::vector<std::string>>* rows = nullptr) {
  std::string error;
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0) return mysql_error(conn);
  do {
    if (MYSQL_RES* res = mysql_store_result(conn)) {
      const unsigned n = mysql_num_fields(res);
      while (MYSQL_ROW row = mysql_fetch_row(res)) {
        if (!rows) continue;
        rows->emplace_back();
        for (unsigned i = 0; i < n; ++i) rows->back().push_back(row[i] ? row[i] : "");
      }
      const bool broken = mysql_errno(conn) != 0;  // a result cut off part-way
      mysql_free_result(res);
      if (broken) return mysql_error(conn);
    } else if (mysql_field_count(conn) != 0) {
      // A statement that has rows, but they could not be read.
      return std::string("reading the result: ") + mysql_error(conn);
    }
    const int next = mysql_next_result(conn);
    if (next > 0) return mysql_error(conn);
    if (next < 0) break;
  } while (true);
  return error;
}

// A catalogue query skips what it cannot open with a warning only: the
// warnings, so that a short answer says why.
std::string MyWarnings(MYSQL* conn) {
  if (mysql_warning_count(conn) == 0) return "";
  std::vector<std::vector<std::string>> rows;
  std::string text = MyExec(conn, "SHOW WARNINGS", &rows);
  for (const auto& r : rows) text += (text.empty() ? "" : "; ") + r[0] + " " + r[1] + ": " + r[2];
  return text;
}

std::string MyType(const std::string& columnType) {
  std::string t = UpperText(columnType);
  // Display widths of integer types are not part of the type.
  t = std::regex_replace(t, std::regex("^(SMALLINT|INT|BIGINT)\\(\\d+\\)"), "$1");
  // The engine's BOOLEAN is TINYINT(1).
  if (t == "TINYINT(1)") t = "BOOLEAN";
  return Normal(t);
}

// The tables apart from the views (whose columns repeat theirs), in two
// plain queries: a join of the two catalogue views fails silently at
// 10,000 tables. Returns why the answer cannot be right, or "".
std::string MyCatalogue(MYSQL* conn, Schema& schema) {
  std::vector<std::vector<std::string>> tables, rows;
  std::string error = MyExec(conn,
                             "SELECT TABLE_NAME FROM information_schema.TABLES"
                             " WHERE TABLE_SCHEMA = 'load_test' AND TABLE_TYPE = 'BASE TABLE'",
                             &tables);
  if (error.empty()) error = MyWarnings(conn);
  if (error.empty())
    error = MyExec(conn,
                   "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, ORDINAL_POSITION"
                   " FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'load_test'",
                   &rows);
  if (error.empty()) error = MyWarnings(conn);
  if (error.empty() && (tables.empty() || rows.empty()))
    error = std::to_string(tables.size()) + " tables, " + std::to_string(rows.size()) +
            " columns; the server's log ends:\n" + Tail(gMy.Dir() + "/server.log");
  // Put in order here, not by the server: its sort of the columns of
  // thousands of tables spills to files.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::pair(a[0], std::stoul(a[5])) < std::pair(b[0], std::stoul(b[5]));
  });
  std::set<std::string> base;
  for (const auto& t : tables) base.insert(t[0]);
  for (const auto& r : rows)
    if (base.count(r[0])) schema[r[0]].push_back({r[1], MyType(r[2]), r[3] == "NO", r[4] == "PRI"});
  return error;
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
    std::string error = MyExec(conn, "CREATE DATABASE load_test CHARACTER SET utf8mb4; USE load_test");
    if (!error.empty()) return "making the database: " + error;
    error = MyExec(conn, script);
    std::string schemaError = MyCatalogue(conn, schema);
    if (error.empty() && !schemaError.empty()) {
      // Once at 5,000 tables the catalogue came back empty, without an
      // error, for tables the script had made: what the first reading
      // said goes to the log, and a second reading decides.
      std::cerr << "MariaDB's catalogue, read again after: " << schemaError << "\n";
      schema.clear();
      schemaError = MyCatalogue(conn, schema);
    }
    if (error.empty() && !schemaError.empty()) error = "reading the catalogue: " + schemaError;
    if (error.empty() && !roundTrip.empty() && values) {
      error = MyExec(conn, roundTrip);
      std::vector<std::vector<std::string>> v;
      if (error.empty()) error = MyExec(conn, "SELECT * FROM extremes", &v);
      if (!v.empty()) *values = v[0];
    }
    MyExec(conn, "DROP DATABASE load_test");
    return error;
  }
  std::string Open(const std::string& script) override {
    MyExec(gMy.Connection(), "CREATE DATABASE load_test CHARACTER SET utf8mb4; USE load_test");
    return Exec(script);
  }
  std::string Exec(const std::string& sql) override { return MyExec(gMy.Connection(), sql); }
  std::vector<std::vector<std::string>> Query(const std::string& sql) override {
    std::vector<std::vector<std::string>> rows;
    MyExec(gMy.Connection(), sql, &rows);
    return rows;
  }
  void Close() override { MyExec(gMy.Connection(), "DROP DATABASE load_test"); }
  Catalogue Counts() override {
    Catalogue c;
    c.foreignKeys = std::stoul(Query("SELECT count(*) FROM information_schema.REFERENTIAL_CONSTRAINTS"
                                     " WHERE CONSTRAINT_SCHEMA = 'load_test'")[0][0]);
    c.checks = std::stoul(Query("SELECT count(*) FROM information_schema.CHECK_CONSTRAINTS"
                                " WHERE CONSTRAINT_SCHEMA = 'load_test'")[0][0]);
    // A view's columns show its table's comments again.
    c.columnComments = std::stoul(Query("SELECT count(*) FROM information_schema.COLUMNS c JOIN information_schema.TABLES t"
                                        " ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME"
                                        " WHERE c.TABLE_SCHEMA = 'load_test' AND TABLE_TYPE = 'BASE TABLE'"
                                        " AND COLUMN_COMMENT <> ''")[0][0]);
    return c;
  }
  std::string ColumnComment(const std::string& table, const std::string& column) override {
    auto quoted = [](const std::string& s) {
      return "'" + std::regex_replace(std::regex_replace(s, std::regex("\\\\"), "\\\\"), std::regex("'"), "''") + "'";
    };
    const auto rows = Query("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'load_test'"
                            " AND TABLE_NAME = " + quoted(table) + " AND COLUMN_NAME = " + quoted(column));
    return rows.empty() ? "" : rows[0][0];
  }
  std::set<std::string> ConstraintNames() override {
    std::set<std::string> names;
    for (const auto& row : Query("SELECT CONSTRAINT_NAME FROM information_schema.TABLE_CONSTRAINTS"
                                 " WHERE CONSTRAINT_SCHEMA = 'load_test'"))
      names.insert(row[0]);
    return names;
  }
  std::vector<std::string> Snapshot() override {
    std::vector<std::string> lines =
        Lines(Query("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, COLUMN_COMMENT"
                    " FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'load_test'"));
    for (const std::string& l : Lines(Query("SELECT TABLE_NAME, CONSTRAINT_NAME, CONSTRAINT_TYPE FROM"
                                            " information_schema.TABLE_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = 'load_test'")))
      lines.push_back(l);
    for (const std::string& l : Lines(Query("SELECT TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME FROM"
                                            " information_schema.STATISTICS WHERE TABLE_SCHEMA = 'load_test'")))
      lines.push_back(l);
    return lines;
  }
};

// SQL Server: the script parsed by node-sql-parser (transactsql), and the
// engine's documented limits checked on what it creates.
class TsqlParserEngine : public Engine {
 public:
  std::uint8_t Code() const override { return kDialectMSSQL; }
  std::string Unavailable() override {
    if (::access((gTsqlDir + "/node_modules/node-sql-parser").c_str(), F_OK) != 0)
      return "node-sql-parser is not installed in " + gTsqlDir + " (npm ci there)";
    return "";
  }
  std::string Load(const std::string& script, Schema& schema, const std::string&, std::vector<std::string>*) override {
    char in[] = "/tmp/veltrana-tsql-XXXXXX";
    const int fd = ::mkstemp(in);
    if (fd < 0) return "cannot create a temporary file";
    ::close(fd);
    std::ofstream(in, std::ios::binary) << script;
    const std::string command = "node '" + gTsqlDir + "/check_tsql.js' < '" + in + "'";
    std::string output;
    FILE* p = ::popen(command.c_str(), "r");
    char buffer[65536];
    std::size_t n;
    while (p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    const int status = p ? ::pclose(p) : -1;
    std::remove(in);
    if (status != 0) return "T-SQL parser: " + output.substr(0, 2000);
    std::istringstream lines(output);
    std::string line;
    std::string error;
    foreignKeys_ = 0;
    constraints_.clear();
    while (std::getline(lines, line)) {
      std::vector<std::string> f;
      std::istringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, '\t')) f.push_back(cell);
      if (f.size() == 2 && f[0] == "T") schema[f[1]];
      if (f.size() == 6 && f[0] == "C") schema[f[1]].push_back({f[2], Normal(f[3]), f[4] == "1", f[5] == "1"});
      if (f.size() == 6 && f[0] == "F") {
        ++foreignKeys_;
        constraints_.insert(f[2]);
      }
    }
    // The documented limits: identifiers of 128 characters, 1,024 columns,
    // 8,060 bytes of a row (NVARCHAR(MAX) keeps 24 bytes in the row).
    for (const auto& [table, columns] : schema) {
      auto tooLong = [](const std::string& s) { return Utf8CodePoints(s).size() > 128; };
      if (tooLong(table)) error += "identifier over 128 characters: " + table + "\n";
      if (columns.size() > 1024) error += table + ": more than 1,024 columns\n";
      std::size_t row = 4 + 2 + (columns.size() + 7) / 8 + 2;
      for (const Column& c : columns) {
        if (tooLong(c.name)) error += "identifier over 128 characters: " + c.name + "\n";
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
  // No engine runs: the script is parsed, and no statement can be run.
  std::string Open(const std::string& script) override {
    Schema parsed;
    return Load(script, parsed, "", nullptr);
  }
  std::string Exec(const std::string&) override { return "no SQL Server here"; }
  std::vector<std::vector<std::string>> Query(const std::string&) override { return {}; }
  void Close() override {}
  // The parser's reading: the foreign keys only.
  Catalogue Counts() override { return {foreignKeys_, 0, 0}; }
  std::string ColumnComment(const std::string&, const std::string&) override { return ""; }
  // The parser reads the foreign keys' names only.
  std::set<std::string> ConstraintNames() override { return constraints_; }
  std::vector<std::string> Snapshot() override { return {}; }

 private:
  std::size_t foreignKeys_ = 0;
  std::set<std::string> constraints_;
};

std::vector<std::unique_ptr<Engine>> MakeEngines() {
  std::vector<std::unique_ptr<Engine>> e;
  e.push_back(std::make_unique<SqliteEngine>());
  e.push_back(std::make_unique<PostgresEngine>());
  e.push_back(std::make_unique<MariaDBEngine>());
  e.push_back(std::make_unique<TsqlParserEngine>());
  return e;
}

class ServersEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (gPgUtf8) PQfinish(gPgUtf8);
    gPgUtf8 = nullptr;
    gPg.Stop();
    gMy.Stop();
  }
};

const TNamePolicy kPolicies[] = {TNamePolicy::Stored, TNamePolicy::Lower, TNamePolicy::Snake};

// What the script means to create: every listed form with a stored field,
// with the columns and types the generator chose.
Schema Intended(TDEInfoRec& db, const TSQLDialect& dialect, const TTargetOptions& options) {
  TTargetScript script(db, dialect, options);
  Schema schema;
  for (TFormRec* form : script.ListedForms()) {
    if (script.ViewBase(*form)) continue;  // a view of another form's table
    std::vector<Column> columns;
    for (const auto& c : script.TableColumns(*form)) columns.push_back({c.Name, Normal(c.Type), c.NotNull, c.Key});
    if (!columns.empty()) schema[script.TableName(*form)] = columns;
  }
  return schema;
}

std::size_t StoredForms(TDEInfoRec& db) {
  std::size_t n = 0;
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) {
    if (f->SystemForm || f->Name.empty() || f->SharesDataOf) continue;
    for (TFieldRec* field = f->GetFields(); field; field = field->Next.get())
      if (!field->Virtual) {
        ++n;
        break;
      }
  }
  return n;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The engine's catalogue holds every foreign key, CHECK constraint and
// column comment the script writes.
void CheckCatalogue(Engine& engine, TDEInfoRec& db, const std::string& script, const TTargetOptions& options) {
  const TSQLDialect& dialect = *TargetDialectFor(engine.Code());
  TTargetScript plan(db, dialect, options);
  std::size_t keys = 0;
  for (const auto& link : plan.RelationshipLinks(plan.ListedForms())) keys += link.ForeignKey;
  const char* commentMarker = engine.Code() == kDialectPostgreSQL ? "COMMENT ON COLUMN "
                              : engine.Code() == kDialectMySQL    ? " COMMENT '"
                                                                  : "  -- DataEase field ";
  ASSERT_EQ(engine.Open(script), "");
  const Engine::Catalogue c = engine.Counts();
  engine.Close();
  EXPECT_EQ(c.foreignKeys, keys);
  if (engine.Code() == kDialectMSSQL) return;  // no catalogue without the engine
  EXPECT_EQ(c.checks, Occurrences(script, " CHECK ("));
  EXPECT_EQ(c.columnComments, Occurrences(script, commentMarker));
}

// Loads db's whole script in every policy into engine and compares the
// catalogue with the intended schema.
void CheckLoads(Engine& engine, TDEInfoRec& db, const std::string& encoding = "") {
  const TSQLDialect& dialect = *TargetDialectFor(engine.Code());
  for (const TNamePolicy policy : kPolicies) {
    SCOPED_TRACE(std::string(dialect.Name) + ", names " + NamePolicyName(policy) + ", encoding " + encoding);
    TTargetOptions options;
    options.Names = policy;
    options.Encoding = encoding;
    std::ostringstream out;
    WriteTargetSQL(db, {}, out, dialect, options);
    Schema loaded;
    const std::string error = engine.Load(out.str(), loaded);
    EXPECT_EQ(error, "") << out.str().substr(0, 20000);
    const Schema intended = Intended(db, dialect, options);
    EXPECT_EQ(intended.size(), StoredForms(db)) << "no table may be missing";
    EXPECT_EQ(loaded, intended);
    if (policy == TNamePolicy::Stored) CheckCatalogue(engine, db, out.str(), options);
  }
}

// ---- Databases ----

std::vector<std::string> SampleDirs() {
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
  if (!files.empty()) db->SetFileName(files.front());
  db->Reload();
  return db;
}

// The keywords of every engine and of the standard, as one list.
std::vector<std::string> AllKeywords() {
  std::set<std::string> words;
  for (const TSQLDialect& d : SQLDialects())
    for (std::string_view w : d.ReservedWords) words.insert(std::string(w));
  return {words.begin(), words.end()};
}

// Hostile names: every keyword as a table and as a column name; awkward
// characters, names that collide after each transformation, empty names,
// system-column names, bytes 0x80-0xFF.
void BuildKeywords(TDEInfoRec& db) {
  const std::vector<std::string> words = AllKeywords();
  for (std::size_t start = 0, n = 1; start < words.size(); start += 150, ++n) {
    std::vector<F> fields;
    for (std::size_t i = start; i < std::min(words.size(), start + 150); ++i) fields.push_back(F(words[i]).Text(8));
    fields.front().Key();
    AddForm(db, "Keywords " + std::to_string(n), fields);
  }
  for (std::size_t i = 0; i < words.size(); ++i) AddForm(db, words[i], {F(i % 2 ? LowerText(words[i]) : words[i])});
}

void BuildHostile(TDEInfoRec& db) {
  AddForm(db, "Awkward",
          {F("Cust No").Number(0, 10).Key(), F("Cust-No"), F("cust no"), F("CUST_NO"), F("Ship\"Via"), F("a]b"),
           F("[x]"), F("x.y"), F("$dollar"), F("#temp"), F("##global"), F("50%"), F("2nd Phone"), F("O'Brien"),
           F("back\\slash"), F("`tick`"), F("x);DROP TABLE t;--"), F("*/ end"), F("Twenty Character Nme"),
           F("Twenty Character Nm2"), F(""), F("   "), F("!!!"), F("xmin"), F("ctid"), F("TableOID"),
           F("trailing  "), F("Caf\x82"), F("CAF\x90"), F("Stra\xE1" "e"), F("\x80\x81\x8D\x8F\x90\x9D\xFF"),
           F("\xE4\xE5"), F("Total").Number(2).Virtual()});
  AddForm(db, "awkward", {F("a")});
  AddForm(db, "AWKWARD ", {F("a")});
  AddForm(db, "#Temp Form", {F("a")});
  AddForm(db, "   ", {F("a")});
  AddForm(db, "Caf\x82 \xE1", {F("\x82t\x82").Key(), F("\xFF")});
  AddForm(db, "Only Virtual", {F("v").Virtual()});
}

// One form of extreme values: a 10-digit integer, the widest decimal, a
// double of 15 significant digits, a date.
void BuildExtremes(TDEInfoRec& db) {
  AddForm(db, "Extremes",
          {F("Int10").Number(0, 10), F("Wide").Number(1, 40, 25), F("Dbl").Number(2, 20), F("Day").Date()});
}

std::shared_ptr<LargeDatabase> gLarge;
std::unique_ptr<TempDir> gLargeDir;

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

// Every relationship shape: single, composite of two and of three fields
// (linked in another order than the key's), self, one-to-one, a report
// side, neither side keyed, a missing field, a virtual field, types that
// differ, a missing form.
void BuildShapes(TDEInfoRec& db) {
  TFormRec& owners = AddForm(db, "Owners", {F("Owner No").Number(0, 6).Key(), F("Name").Text(20).Required()});
  TFormRec& dogs = AddForm(db, "Dogs", {F("Dog No").Number(0, 6).Key(), F("Owner No").Number(0, 6).Required(),
                                        F("Owner Name").Text(20).Virtual()});
  TFormRec& orders = AddForm(db, "Orders", {F("Region").Text(4).Key(), F("Order No").Number(0, 6).Key()});
  TFormRec& lines = AddForm(db, "Order Lines", {F("Line No").Number(0, 3).Key(), F("Order No").Number(0, 6),
                                               F("Region").Text(4), F("Note").Text(10)});
  TFormRec& cells = AddForm(db, "Cells", {F("X").Number(0, 3).Key(), F("Y").Number(0, 3).Key(),
                                          F("Z").Number(0, 3).Key()});
  TFormRec& marks = AddForm(db, "Marks", {F("Mark No").Number(0, 4).Key(), F("Z").Number(0, 3),
                                          F("Y").Number(0, 3), F("X").Number(0, 3)});
  TFormRec& staff = AddForm(db, "Staff", {F("Staff No").Number(0, 4).Key(), F("Manager").Number(0, 4)});
  TFormRec& people = AddForm(db, "People", {F("Id").Number(0, 6).Key()});
  TFormRec& passports = AddForm(db, "Passports", {F("Id").Number(0, 6).Key(), F("Number").Text(9)});
  TFormRec& tags = AddForm(db, "Tags", {F("Tag").Text(6).Key(), F("Owner Code").Text(6)});
  TFormRec& report = AddReport(db, "Owner List", "OWNLIST", {F("Owner No").Number(0, 6)});
  AddRelationship(db, &owners, {"Owner No"}, &dogs, {"Owner No"});
  AddRelationship(db, &orders, {"Order No", "Region"}, &lines, {"Order No", "Region"});
  AddRelationship(db, &marks, {"X", "Y", "Z"}, &cells, {"X", "Y", "Z"});  // parent second
  AddRelationship(db, &staff, {"Staff No"}, &staff, {"Manager"});
  AddRelationship(db, &people, {"Id"}, &passports, {"Id"});
  AddRelationship(db, &report, {"Owner No"}, &owners, {"Owner No"});
  AddRelationship(db, &orders, {"Region"}, &lines, {"Region"});
  AddRelationship(db, &owners, {"Owner No"}, &dogs, {"No Such Field"});
  AddRelationship(db, &owners, {"Name"}, &dogs, {"Owner Name"});
  AddRelationship(db, &owners, {"Owner No"}, &tags, {"Owner Code"});
  AddRelationship(db, nullptr, {}, &dogs, {"Owner No"});
}

// Forms at MariaDB's row size limits (sql_target_test.cpp shows the
// counts): "In Page" at its 8,125 bytes in the page and "Definition" at its
// 65,535 bytes of row definition, each again with one byte more (a
// DECIMAL(1,0)), which moves one text (p5, w0) out of the row; a key text,
// which stays in the page whole; and a wide form as DataEase for Windows has
// them: 260 texts of mixed lengths, numbers and dates.
void BuildRowLimits(TDEInfoRec& db) {
  for (const bool more : {false, true}) {
    const std::string suffix = more ? " More" : "";
    std::vector<F> page{F("k").Number(0, 9).Key(), F("s").Number(0, 4).Required(), F("f").Text(31).Required()};
    for (int i = 0; i < 32; ++i) page.push_back(F("p" + std::to_string(i)).Text(i == 5 ? 63 : 62));
    std::vector<F> definition{F("k").Number(0, 9).Key(), F("s").Number(0, 4).Required(), F("f").Text(28).Required()};
    for (int i = 0; i < 64; ++i) definition.push_back(F("w" + std::to_string(i)).Text(255));
    if (more) {
      page.push_back(F("one more").Number(1, 1, 1).Required());
      definition.push_back(F("one more").Number(1, 1, 1).Required());
    }
    AddForm(db, "In Page" + suffix, page);
    AddForm(db, "Definition" + suffix, definition);
  }
  std::vector<F> keyed{F("k").Text(255).Key(), F("d").Date().Required(), F("s").Number(0, 4).Required(),
                       F("f").Text(61)};
  for (int i = 0; i < 27; ++i) keyed.push_back(F("p" + std::to_string(i)).Text(63));
  AddForm(db, "Key In Page", keyed);
  std::vector<F> wide{F("Record No").Number(0, 9).Key()};
  std::uint32_t r = 12345;
  for (int i = 1; i < 300; ++i) {
    r = (r * 1103515245u + 12345u) & 0x7FFFFFFFu;
    const std::string name = "Field " + std::to_string(i);
    if (i % 10 == 0) {
      wide.push_back(F(name).Number(0, 9));
    } else if (i % 15 == 0) {
      wide.push_back(F(name).Date());
    } else {
      // Short codes and names mostly, some notes.
      const std::uint32_t bucket = (r >> 8) % 100, x = r >> 16;
      wide.push_back(F(name).Text(static_cast<std::uint8_t>(bucket < 55 ? 5 + x % 36 : bucket < 85 ? 41 + x % 40
                                                                                                   : 81 + x % 175)));
    }
  }
  AddForm(db, "Wide", wide);
}

// How many texts of form the count made before these limits moved: every
// VARCHAR(n) as 4n + 2 bytes, a TEXT as 26, DECIMAL 17, DATE 4, against
// 8,000 bytes, the widest first.
std::size_t EarlierMoves(TTargetScript& script, TFormRec& form) {
  const auto columns = script.TableColumns(form);
  std::vector<std::size_t> texts;
  std::size_t total = 8 + (columns.size() + 7) / 8;
  for (const auto& c : columns) {
    if (c.Kind == TTargetScript::TColumnKind::Text) texts.push_back(4 * c.Length + 2);
    total += c.Kind == TTargetScript::TColumnKind::Text ? 4 * c.Length + 2
             : c.IntegerBytes                            ? c.IntegerBytes
             : c.Kind == TTargetScript::TColumnKind::Float ? 8
             : c.Kind == TTargetScript::TColumnKind::Date  ? 4
                                                           : 17;
  }
  std::sort(texts.rbegin(), texts.rend());
  std::size_t moved = 0;
  for (; moved < texts.size() && total > 8000; ++moved) total -= texts[moved] - 26;
  return moved;
}

std::string Q(const Engine& engine, const std::string& name) {
  const char quote = engine.Code() == kDialectMySQL ? '`' : '"';
  std::string r(1, quote);
  for (char c : name) r += c == quote ? std::string(2, c) : std::string(1, c);
  return r + quote;
}

std::string Str(const std::string& text, bool backslashEscapes = false) {
  std::string r = "'";
  for (char c : text) r += c == '\'' ? std::string("''") : c == '\\' && backslashEscapes ? std::string("\\\\") : std::string(1, c);
  return r + "'";
}

// A value that a column of field accepts (variant 1 or 2 tell rows apart).
std::string Value(const TFieldRec& field, int variant) {
  if (field.Choices.size() > 1) return Str(field.Choices[1]);
  if (field.FieldType == 3) return std::to_string(variant);
  if (field.FieldType == 4) return "'2024-01-0" + std::to_string(variant) + "'";
  return variant == 1 ? "'a'" : "'b'";
}

// An INSERT of one row into form's table: every NOT NULL column gets a
// value of the variant, then the given fields the given values.
std::string Insert(const Engine& engine, TTargetScript& script, TFormRec& form, int variant,
                   const std::map<const TFieldRec*, std::string>& set = {}) {
  const auto columns = script.TableColumns(form);
  std::string names, values;
  std::size_t i = 0;
  for (TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
    if (f->Virtual) continue;
    const auto& c = columns[i++];
    const auto it = set.find(f);
    if (it == set.end() && !c.NotNull) continue;
    names += (names.empty() ? "" : ", ") + Q(engine, c.Name);
    values += (values.empty() ? "" : ", ") + (it == set.end() ? Value(*f, variant) : it->second);
  }
  return "INSERT INTO " + Q(engine, script.TableName(form)) + " (" + names + ") VALUES (" + values + ")";
}

// For every foreign key of db: with the script of its two tables loaded,
// the engine refuses the child row without its parent and takes it once
// the parent is there. Returns the number of keys tried.
std::size_t CheckForeignKeysEnforced(Engine& engine, TDEInfoRec& db) {
  const TSQLDialect& dialect = *TargetDialectFor(engine.Code());
  TTargetScript whole(db, dialect, TTargetOptions());
  std::size_t tried = 0;
  for (const TRelationshipLink& link : whole.RelationshipLinks(whole.ListedForms())) {
    if (!link.ForeignKey) continue;
    SCOPED_TRACE(link.FirstName + " - " + link.SecondName);
    std::vector<TFormRec*> forms = {link.Parent};
    if (link.Child != link.Parent) forms.push_back(link.Child);
    std::ostringstream out;
    WriteTargetSQL(db, forms, out, dialect, TTargetOptions());
    TTargetScript script(db, dialect, TTargetOptions());
    std::map<const TFieldRec*, std::string> links;
    for (std::size_t j = 0; j < link.ChildFields.size(); ++j)
      links[link.ChildFields[j]] = Value(*link.ParentFields[j], 1);
    const std::string child = Insert(engine, script, *link.Child, 2, links);
    const std::string parent = Insert(engine, script, *link.Parent, 1);
    EXPECT_EQ(engine.Open(out.str()), "") << out.str();
    EXPECT_NE(engine.Exec(child), "") << "an orphan was taken: " << child << "\n" << out.str();
    EXPECT_EQ(engine.Exec(parent), "") << parent;
    EXPECT_EQ(engine.Exec(child), "") << child;
    engine.Close();
    ++tried;
  }
  return tried;
}

// Every table of db takes a row that fills each column: texts with as
// many 4-byte characters as they hold.
void CheckFullRowsFit(Engine& engine, TDEInfoRec& db) {
  const TSQLDialect& dialect = *TargetDialectFor(engine.Code());
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, dialect, TTargetOptions());
  TTargetScript script(db, dialect, TTargetOptions());
  ASSERT_EQ(engine.Open(out.str()), "");
  for (TFormRec* form : script.ListedForms()) {
    std::map<const TFieldRec*, std::string> full;
    for (const auto& c : script.TableColumns(*form)) {
      std::string text;
      for (unsigned i = 0; i < std::max(1u, c.Length); ++i) text += "\xF0\x9F\x98\x80";
      full[c.Field] = c.Kind == TTargetScript::TColumnKind::Text ? Str(text)
                      : c.Kind == TTargetScript::TColumnKind::Date ? "'2024-02-29'"
                                                                   : "1";
    }
    const std::string insert = Insert(engine, script, *form, 1, full);
    EXPECT_EQ(engine.Exec(insert), "") << script.TableName(*form);
  }
  engine.Close();
}

// ---- Tests, one per engine and database ----

class TargetEngines : public ::testing::TestWithParam<int> {
 protected:
  Engine& E() {
    static std::vector<std::unique_ptr<Engine>> engines = MakeEngines();
    return *engines[static_cast<std::size_t>(GetParam())];
  }
};

TEST_P(TargetEngines, SamplesLoad) {
  REQUIRE_ENGINE(E());
  const auto dirs = SampleDirs();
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
  for (const char* encoding : {"cp437", "cp850", "cp1252"}) CheckLoads(E(), db, encoding);
}

TEST_P(TargetEngines, LargeDatabaseLoads) {
  REQUIRE_ENGINE(E());
  CheckLoads(E(), Large());
}

// Thousands of forms load in a server at its default settings: the
// script's transactions stay within PostgreSQL's lock table, and MariaDB
// and SQLite take every table.
TEST_P(TargetEngines, ThousandsOfFormsLoadAtDefaultSettings) {
  REQUIRE_ENGINE(E());
  for (const std::size_t forms : {std::size_t{5000}, std::size_t{10000}}) {
    SCOPED_TRACE(std::to_string(forms) + " forms");
    TempDir dir;
    LargeDatabaseOptions options;
    options.generation = Generation::DataEase4;
    options.forms = forms;
    options.fields = forms == 5000 ? 150000 : 100000;
    options.translationLines = 0;
    const LargeDatabase large = WriteLargeDatabase(dir.Path(), options);
    auto db = OpenLargeDatabase(large);
    std::ostringstream out;
    WriteTargetSQL(*db, {}, out, *TargetDialectFor(E().Code()), TTargetOptions());
    Schema loaded;
    const std::string error = E().Load(out.str(), loaded);
    EXPECT_EQ(error, "");
    EXPECT_EQ(loaded.size(), StoredForms(*db));
  }
}

TEST_P(TargetEngines, ExtremeValuesComeBack) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  BuildExtremes(db);
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, *TargetDialectFor(E().Code()), TTargetOptions{TNamePolicy::Lower, ""});
  if (E().Code() == kDialectMSSQL) {
    // No SQL Server runs here: the parsed types must hold the values.
    Schema parsed;
    ASSERT_EQ(E().Load(out.str(), parsed), "") << out.str();
    const std::vector<Column> expected = {{"int10", "BIGINT", false, false},
                                          {"wide", "DECIMAL(33,14)", false, false},
                                          {"dbl", "FLOAT(53)", false, false},
                                          {"day", "DATE", false, false}};
    EXPECT_EQ(parsed["extremes"], expected);
    return;
  }
  const std::string insert =
      "INSERT INTO extremes VALUES (9999999999, '1234567890123456789.12345678901234', 123456789.012345,"
      " '2024-02-29')";
  Schema loaded;
  std::vector<std::string> values;
  ASSERT_EQ(E().Load(out.str(), loaded, insert, &values), "") << out.str();
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], "9999999999");
  EXPECT_EQ(values[1], "1234567890123456789.12345678901234");
  EXPECT_DOUBLE_EQ(std::stod(values[2]), 123456789.012345);
  EXPECT_EQ(values[2].substr(0, 16), "123456789.012345");
  EXPECT_EQ(values[3], "2024-02-29");
}

TEST_P(TargetEngines, ForeignKeysOfEveryShapeAreEnforced) {
  REQUIRE_ENGINE(E());
  // No SQL Server runs here: its scripts are parsed by the load tests.
  if (E().Code() == kDialectMSSQL) return;
  TDEInfoRec db;
  BuildShapes(db);
  CheckLoads(E(), db);
  EXPECT_EQ(CheckForeignKeysEnforced(E(), db), 5u);
}

// MariaDB: the tables at its row size limits keep every text, one byte
// more moves exactly one, and the engine refuses that table when it stays
// (the limits are the engine's, not a margin); a wide form moves far fewer
// texts than the count before. Every engine loads them and takes full rows.
TEST_P(TargetEngines, RowsAtTheSizeLimitsLoadAndTakeFullRows) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  BuildRowLimits(db);
  CheckLoads(E(), db);
  // 200 texts of up to 10 characters: TEXT keeps them in the page too, so
  // only CREATE TABLE can be made to pass (full rows are refused).
  TDEInfoRec shortTexts;
  std::vector<F> fields;
  for (int i = 0; i < 200; ++i) fields.push_back(F("s" + std::to_string(i)).Text(i < 2 ? 9 : 10));
  AddForm(shortTexts, "Short Texts", fields);
  CheckLoads(E(), shortTexts);
  if (E().Code() == kDialectMSSQL) return;  // no SQL Server runs here
  CheckFullRowsFit(E(), db);
  if (E().Code() != kDialectMySQL) return;
  const TSQLDialect& dialect = *TargetDialectFor(kDialectMySQL);
  TTargetScript script(db, dialect, TTargetOptions());
  std::map<std::string, std::vector<std::string>> moved;
  for (TFormRec* form : script.ListedForms())
    for (const auto& c : script.TableColumns(*form))
      if (c.Type == "TEXT") moved[form->Name].push_back(c.Name);
  EXPECT_EQ(moved["In Page"], std::vector<std::string>{});
  EXPECT_EQ(moved["In Page More"], std::vector<std::string>{"p5"});
  EXPECT_EQ(moved["Definition"], std::vector<std::string>{});
  EXPECT_EQ(moved["Definition More"], std::vector<std::string>{"w0"});
  EXPECT_EQ(moved["Key In Page"], std::vector<std::string>{});
  TFormRec* wide = nullptr;
  for (TFormRec* form : script.ListedForms())
    if (form->Name == "Wide") wide = form;
  ASSERT_NE(wide, nullptr);
  const std::size_t earlier = EarlierMoves(script, *wide);
  EXPECT_GT(earlier, 200u);
  EXPECT_LT(moved["Wide"].size() * 3, earlier * 2) << moved["Wide"].size() << " of " << earlier;

  std::ostringstream out;
  WriteTargetSQL(db, {}, out, dialect, TTargetOptions());
  const std::pair<std::string, std::string> stays[] = {{"p5", "VARCHAR(63)"}, {"w0", "VARCHAR(255)"}};
  for (const auto& [column, type] : stays) {
    SCOPED_TRACE(column);
    const std::string kept =
        std::regex_replace(out.str(), std::regex("\n  " + column + " TEXT"), "\n  " + column + " " + type);
    ASSERT_NE(kept, out.str());
    EXPECT_NE(E().Open(kept).find("Row size too large"), std::string::npos);
    E().Close();
  }
}

TEST_P(TargetEngines, SampleForeignKeysAreEnforced) {
  REQUIRE_ENGINE(E());
  // No SQL Server runs here: its scripts are parsed by the load tests.
  if (E().Code() == kDialectMSSQL) return;
  for (const std::string& dir : SampleDirs()) {
    SCOPED_TRACE(dir);
    auto db = OpenSample(dir);
    EXPECT_EQ(CheckForeignKeysEnforced(E(), *db), 8u);
  }
}

// Two forms over one data file: the catalogue's form has the table, the
// other a view of it that answers the table's rows by the fields' column
// names. SQL Server's script is parsed.
TEST_P(TargetEngines, AFormOverAnotherFormsDataFileIsAViewOfItsTable) {
  REQUIRE_ENGINE(E());
  auto db = OpenSample(gSamplesDir + "/clinic-dfw/");
  TFormRec* clients = db->FindForm("Clients");
  TFormRec* card = db->FindForm("Client Card");
  ASSERT_TRUE(clients && card);
  ASSERT_EQ(card->SharesDataOf, clients);
  const TSQLDialect& dialect = *TargetDialectFor(E().Code());
  TTargetScript plan(*db, dialect, TTargetOptions());
  EXPECT_EQ(plan.ViewBase(*card), clients);
  EXPECT_EQ(plan.ViewBase(*clients), nullptr);
  std::ostringstream out;
  WriteTargetSQL(*db, {}, out, dialect, TTargetOptions());
  ASSERT_EQ(E().Open(out.str()), "") << out.str();
  if (E().Code() == kDialectMSSQL) return;
  ASSERT_EQ(E().Exec(Insert(E(), plan, *clients, 1)), "");
  ASSERT_EQ(E().Exec(Insert(E(), plan, *clients, 2)), "");
  const std::vector<std::string> columns = plan.ViewColumns(*card);
  std::string list;
  for (const std::string& c : columns) {
    ASSERT_FALSE(c.empty());  // the table holds every field of the card
    list += (list.empty() ? "" : ", ") + Q(E(), c);
  }
  const auto rows = [&](const TFormRec& form) {
    return Lines(E().Query("SELECT " + list + " FROM " + Q(E(), plan.TableName(form))));
  };
  EXPECT_EQ(rows(*clients).size(), 2u);
  EXPECT_EQ(rows(*card), rows(*clients));
  E().Close();
}

// Choices and literal limits are CHECK constraints: each row below is
// taken or refused by the engine itself.
TEST_P(TargetEngines, ChecksAreEnforced) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Rules", {F("No").Number(0, 4).Key(), F("Qty").Number(0, 4).Lower({"1"}).Upper({"999"}),
                                         F("Price").Number(1, 10, 7).Lower({" 0.01 "}),
                                         F("Grade").Text(2).Lower({"\"B\""}).Upper({"\"D\""}),
                                         F("Status").Text(10).Choices({"Open", "It's shut"}),
                                         F("Due").Date().Lower({"current date"}),
                                         F("Level").Number(0, 4).Lower({"Qty * 2"}),
                                         F("Total").Number(1, 10, 7).Derived({"Qty * Price"})});
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, *TargetDialectFor(E().Code()), TTargetOptions());
  if (E().Code() == kDialectMSSQL) {
    EXPECT_EQ(E().Open(out.str()), "") << out.str();
    return;
  }
  TTargetScript script(db, *TargetDialectFor(E().Code()), TTargetOptions());
  struct Row {
    const char* field;
    std::string value;
    bool taken;
  };
  const Row rows[] = {
      {"Qty", "1", true},         {"Qty", "999", true},          {"Qty", "0", false},
      {"Qty", "1000", false},     {"Price", "0.01", true},       {"Price", "0.00", false},
      {"Grade", "'B'", true},     {"Grade", "'C'", true},        {"Grade", "'A'", false},
      {"Grade", "'E'", false},    {"Status", "'Open'", true},    {"Status", "'It''s shut'", true},
      {"Status", "'Closed'", false}, {"Due", "'1990-01-01'", true}, {"Level", "0", true},
  };
  ASSERT_EQ(E().Open(out.str()), "") << out.str();
  int key = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " = " + row.value);
    const TFieldRec* field = form.FindField(row.field);
    ASSERT_NE(field, nullptr);
    const std::string insert =
        Insert(E(), script, form, 1, {{form.GetFields(), std::to_string(++key)}, {field, row.value}});
    EXPECT_EQ(E().Exec(insert).empty(), row.taken) << insert << "\n" << out.str();
  }
  const Engine::Catalogue c = E().Counts();
  EXPECT_EQ(c.checks, 7u);          // Qty twice, Price, Grade twice, Status, Level's formula
  EXPECT_EQ(c.columnComments, 7u);  // every field with choices, limits or a derivation
  E().Close();
}

// Every constraint has the name a DBA's later scripts can rely on:
// pk_TABLE, fk_CHILD_PARENT[_n], ck_TABLE_COLUMN[_n], as the catalogue keeps
// them (MariaDB calls every primary key PRIMARY; the T-SQL parser reads the
// foreign keys' names only).
TEST_P(TargetEngines, ConstraintsHaveStableNames) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  BuildShapes(db);
  AddForm(db, "Rules", {F("No").Number(0, 4).Key(), F("Qty").Number(0, 4).Lower({"1"}).Upper({"999"}),
                        F("Status").Text(10).Choices({"Open", "Shut"})});
  const TSQLDialect& dialect = *TargetDialectFor(E().Code());
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, dialect, TTargetOptions());
  ASSERT_EQ(E().Open(out.str()), "") << out.str();
  const std::set<std::string> names = E().ConstraintNames();
  E().Close();
  TTargetScript script(db, dialect, TTargetOptions());
  std::set<std::string> expected;
  const bool foreignKeysOnly = E().Code() == kDialectMSSQL;
  for (TFormRec* form : script.ListedForms()) {
    const std::string pk = script.PrimaryKeyName(*form);
    if (!pk.empty() && !foreignKeysOnly) expected.insert(E().Code() == kDialectMySQL ? "PRIMARY" : pk);
    for (const std::string& c : script.CheckNames(*form))
      if (!foreignKeysOnly) expected.insert(c);
  }
  const auto links = script.RelationshipLinks(script.ListedForms());
  for (std::size_t i = 0; i < links.size(); ++i)
    if (links[i].ForeignKey) expected.insert(script.ForeignKeyName(i));
  EXPECT_EQ(names, expected) << out.str();
  for (const char* name : {"fk_Dogs_Owners", "fk_Order_Lines_Orders", "fk_Marks_Cells", "fk_Staff_Staff",
                           "fk_Passports_People"})
    EXPECT_EQ(names.count(name), 1u) << name;
  if (foreignKeysOnly) return;
  for (const char* name : {"ck_Rules_Qty", "ck_Rules_Qty_2", "ck_Rules_Status"}) EXPECT_EQ(names.count(name), 1u) << name;
  if (E().Code() != kDialectMySQL) {
    for (const char* name : {"pk_Owners", "pk_Order_Lines", "pk_Rules"}) EXPECT_EQ(names.count(name), 1u) << name;
  }
}

// A script made with --if-exists drop runs again to the same catalogue
// (on MariaDB too, where a failed run leaves what it made); without it a
// second run fails; skip leaves the tables that are there, and their rows,
// as they are.
TEST_P(TargetEngines, ScriptsRunAgain) {
  REQUIRE_ENGINE(E());
  const TSQLDialect& dialect = *TargetDialectFor(E().Code());
  for (const std::string& dir : SampleDirs()) {
    SCOPED_TRACE(dir);
    auto db = OpenSample(dir);
    auto script = [&](TIfExists choice) {
      TTargetOptions options;
      options.IfExists = choice;
      std::ostringstream out;
      WriteTargetSQL(*db, {}, out, dialect, options);
      return out.str();
    };
    const std::string drop = script(TIfExists::Drop);
    const std::string skip = script(TIfExists::Skip);
    if (E().Code() == kDialectMSSQL) {
      EXPECT_EQ(E().Open(drop), "") << drop;
      EXPECT_EQ(E().Open(skip), "") << skip;
      continue;
    }
    ASSERT_EQ(E().Open(drop), "") << drop;
    const std::vector<std::string> first = E().Snapshot();
    EXPECT_EQ(E().Exec(drop), "");
    EXPECT_EQ(E().Snapshot(), first);
    EXPECT_NE(E().Exec(script(TIfExists::Fail)), "") << "a second run without --if-exists fails";
    E().Exec("ROLLBACK");  // where the failed run left its transaction open
    TTargetScript plan(*db, dialect, TTargetOptions());
    TFormRec* parent = nullptr;
    for (const auto& link : plan.RelationshipLinks(plan.ListedForms()))
      if (link.ForeignKey && !parent) parent = link.Parent;
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(E().Exec(Insert(E(), plan, *parent, 1)), "");
    EXPECT_EQ(E().Exec(skip), "") << skip;
    EXPECT_EQ(E().Snapshot(), first);
    EXPECT_EQ(E().Query("SELECT count(*) FROM " + Q(E(), plan.TableName(*parent)))[0][0], "1");
    E().Close();
    // A half-built schema (the first tables only, as MariaDB keeps them
    // after a failure) is completed by skip. SQLite's script is one
    // transaction, which leaves nothing half-built, and its foreign keys
    // live inside CREATE TABLE.
    if (dialect.ForeignKeys != TForeignKeyPlacement::AlterTable) continue;
    ASSERT_EQ(E().Open("SELECT 1"), "");
    std::vector<TFormRec*> some = plan.ListedForms();
    some.resize(some.size() / 2);
    std::ostringstream half;
    WriteTargetSQL(*db, some, half, dialect, TTargetOptions());
    ASSERT_EQ(E().Exec(half.str()), "");
    EXPECT_EQ(E().Exec(skip), "");
    EXPECT_EQ(E().Snapshot(), first);
    E().Close();
  }
}

// A yes/no column takes true and false, as literals and as the loader's
// texts, and nothing else; under --time-columns an HH:MM column takes a time
// of day and refuses others. SQL Server's script is parsed.
TEST_P(TargetEngines, YesNoAndTimeColumnsHoldTheirValues) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Visits", {F("No").Number(0, 4).Key(), F("Paid").Choices({"No", "Yes"}),
                                          F("At").Text(5).Lower({"\"00:00\""})});
  const TSQLDialect& dialect = *TargetDialectFor(E().Code());
  TTargetOptions options;
  options.TimeColumns = true;
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, dialect, options);
  CheckLoads(E(), db);
  if (E().Code() == kDialectMSSQL) {
    Schema parsed;
    ASSERT_EQ(E().Load(out.str(), parsed), "") << out.str();
    const std::vector<Column> expected = {{"No", "SMALLINT", true, true}, {"Paid", "BIT", false, false},
                                          {"At", "TIME(0)", false, false}};
    EXPECT_EQ(parsed["Visits"], expected);
    return;
  }
  TTargetScript script(db, dialect, options);
  struct Row {
    const char* field;
    std::string value;
    bool taken;
  };
  const Row rows[] = {
      {"Paid", "TRUE", true},          {"Paid", "FALSE", true},          {"Paid", Str(dialect.BooleanTrue), true},
      {"Paid", Str(dialect.BooleanFalse), true}, {"Paid", "2", false},   {"Paid", "'maybe'", false},
      {"Paid", "-1", false},           {"At", "'09:30'", true},          {"At", "'23:59'", true},
      {"At", "'25:00'", false},        {"At", "'24:00'", false},
  };
  ASSERT_EQ(E().Open(out.str()), "") << out.str();
  int key = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " = " + row.value);
    const std::string insert =
        Insert(E(), script, form, 1, {{form.GetFields(), std::to_string(++key)}, {form.FindField(row.field), row.value}});
    EXPECT_EQ(E().Exec(insert).empty(), row.taken) << insert << "\n" << out.str();
  }
  E().Close();
}

// Names and DataEase texts that try to end a literal or a comment, or to
// run a client command, stay inert: the script loads, the comment comes
// back whole, and no line of the script starts a command.
TEST_P(TargetEngines, HostileTextsStayLiterals) {
  REQUIRE_ENGINE(E());
  const std::vector<std::string> texts = {
      "it's", "back\\slash\\", "\\! touch /tmp/veltrana-pwned", "x'); DROP TABLE t; --", "*/ --", "a\rGO\rb",
      "a\n.shell touch /tmp/veltrana-pwned", "a\ndelimiter //", "\\' OR 1=1 --", "a\nGO\nb",
  };
  TDEInfoRec db;
  std::vector<F> fields = {F("No").Number(0, 4).Key()};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // node-sql-parser reads a backslash in a T-SQL literal as an escape,
    // which SQL Server does not.
    if (E().Code() == kDialectMSSQL && texts[i].find('\\') != std::string::npos) continue;
    fields.push_back(F("c" + std::to_string(i)).Text(40).Choices({texts[i], "plain"}).Derived({texts[i]}));
  }
  fields.push_back(F("\\! x'\\\"`").Text(4).Lower({"\"" + texts[2] + "\""}));
  TFormRec& form = AddForm(db, "Hostile '\\ GO", fields);
  AddForm(db, "t", {F("a")});
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, *TargetDialectFor(E().Code()), TTargetOptions{TNamePolicy::Stored, ""});
  const std::string script = out.str();
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string start = TrimBoth(line);
    for (const char* command : {"\\!", ".shell", "GO", "delimiter", "\\"})
      EXPECT_NE(start.rfind(command, 0), 0u) << line;
  }
  CheckLoads(E(), db);
  if (E().Code() == kDialectMSSQL) return;
  TTargetScript plan(db, *TargetDialectFor(E().Code()), TTargetOptions());
  ASSERT_EQ(E().Open(script), "") << script;
  int key = 0;
  std::size_t i = 0;
  for (TFieldRec* f = form.GetFields()->Next.get(); f && i < texts.size(); f = f->Next.get(), ++i) {
    SCOPED_TRACE(texts[i]);
    // The choice is a value the check takes, byte for byte; in the comment
    // a line break is a blank.
    EXPECT_EQ(E().Exec(Insert(E(), plan, form, 1, {{form.GetFields(), std::to_string(++key)}, {f, Str(texts[i], E().Code() == kDialectMySQL)}})), "");
    std::string inComment = texts[i];
    for (char& c : inComment)
      if (c == '\n' || c == '\r') c = ' ';
    const std::string comment = E().ColumnComment(plan.TableName(form), f->Name.str());
    EXPECT_NE(comment.find("derivation: " + inComment), std::string::npos) << comment << "\n" << script;
  }
  EXPECT_EQ(E().Query(E().Code() == kDialectSQLite ? "SELECT count(*) FROM sqlite_master WHERE name = 't'"
                      : E().Code() == kDialectMySQL ? "SELECT count(*) FROM information_schema.TABLES WHERE TABLE_NAME = 't'"
                                                    : "SELECT count(*) FROM pg_class WHERE relname = 't'")[0][0],
            "1");
  E().Close();
}

// A choice and a literal limit that hold control characters are checked
// with their exact bytes: the value DataEase stored is taken (and comes
// back whole), the same value with a blank in its place is refused.
TEST_P(TargetEngines, ControlCharactersInChecksKeepTheirBytes) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Controls", {F("No").Number(0, 4).Key(), F("Status").Text(10).Choices({"new\nline", "plain"}),
                                            F("Code").Text(8).Lower({"\"\x1b[31m\""})});
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, *TargetDialectFor(E().Code()), TTargetOptions());
  if (E().Code() == kDialectMSSQL) {
    EXPECT_EQ(E().Open(out.str()), "") << out.str();
    return;
  }
  ASSERT_EQ(E().Open(out.str()), "") << out.str();
  TTargetScript script(db, *TargetDialectFor(E().Code()), TTargetOptions());
  const bool backslashes = E().Code() == kDialectMySQL;
  struct Row {
    const char* field;
    std::string value;
    bool taken;
  };
  const Row rows[] = {{"Status", "new\nline", true}, {"Status", "new line", false}, {"Code", "\x1b[31m", true}};
  int key = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    TFieldRec* field = form.FindField(row.field);
    ASSERT_NE(field, nullptr);
    const std::string insert = Insert(E(), script, form, 1,
                                      {{form.GetFields(), std::to_string(++key)}, {field, Str(row.value, backslashes)}});
    EXPECT_EQ(E().Exec(insert).empty(), row.taken) << insert << "\n" << out.str();
  }
  const auto columns = script.TableColumns(form);
  const std::string table = Q(E(), script.TableName(form));
  const auto status = E().Query("SELECT " + Q(E(), columns[1].Name) + " FROM " + table + " WHERE " +
                                Q(E(), columns[0].Name) + " = 1");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0][0], "new\nline");
  const auto code = E().Query("SELECT " + Q(E(), columns[2].Name) + " FROM " + table + " WHERE " +
                              Q(E(), columns[0].Name) + " = 3");
  ASSERT_EQ(code.size(), 1u);
  EXPECT_EQ(code[0][0], "\x1b[31m");
  E().Close();
}

std::string EngineName(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"Sqlite", "Postgres", "MariaDB", "TsqlParser"};
  return names[info.param];
}

// The formulas in the engines: with rows inserted, the views answer what
// DataEase shows (a lookup, a sum over related rows, an IF, a date plus
// days through a relationship of two fields), the entry defaults fill in,
// and a computed column equals its formula.
TEST_P(TargetEngines, FormulasAnswerAsDataEaseShowsThem) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  TFormRec& clients = AddForm(db, "Clients", {F("Client No").Number(0, 6).Key(), F("Name").Text(30),
                                              F("Joined").Date().Derived({"current date"}),
                                              F("Status").Text(6).Derived({"\"Active\""}),
                                              F("Entered At").Text(5).Derived({"current time"})});
  TFormRec& pets = AddForm(db, "Pets", {F("Pet No").Number(0, 6).Key(), F("Client No").Number(0, 6),
                                        F("Owner").Text(30).Virtual().Derived({"lookup Clients Name"})});
  TFormRec& invoices =
      AddForm(db, "Invoices", {F("Invoice No").Number(0, 8).Key(), F("Paid").Number(1, 12, 9),
                               F("Total").Number(1, 12, 9).Virtual().Derived({"sum of Invoice Lines Amount"}),
                               F("Balance Due").Number(1, 12, 9).Virtual().Derived({"Total - Paid"})});
  TFormRec& lines = AddForm(db, "Invoice Lines",
                            {F("Invoice No").Number(0, 8).Key(), F("Line No").Number(0, 3).Key(),
                             F("Quantity").Number(0, 3).Lower({"1"}).Upper({"Line No * 100"}),
                             F("Unit Price").Number(1, 10, 7),
                             F("Amount").Number(1, 12, 9).Derived({"Quantity * Unit Price"})});
  TFormRec& appointments = AddForm(db, "Appointments", {F("Appointment No").Number(0, 6).Key(),
                                                        F("Pet No").Number(0, 6).Key(), F("Date").Date()});
  TFormRec& reminders = AddForm(
      db, "Reminders",
      {F("Reminder No").Number(0, 8).Key(), F("Appointment No").Number(0, 6), F("Pet No").Number(0, 6),
       F("Next Visit").Date().Virtual().Derived({"lookup Appointments Date + 365"}),
       F("Note").Text(10).Virtual().Derived({"if Next Visit - Reminder No > current date then \"due\"", "else \"old\" end"})});
  TFormRec& stock = AddForm(db, "Stock", {F("Item").Text(8).Key(), F("In Stock").Number(0, 5),
                                          F("Reorder Level").Number(0, 5),
                                          F("Reorder").Text(3).Virtual().Derived({"if In Stock < Reorder Level then \"YES\"",
                                                                                  "else \"NO\"", "end  -- nightly"}),
                                          F("Active").Choices({"No", "Yes"}),
                                          F("State").Text(3).Virtual().Derived({"if Active = \"Yes\" then \"on\" else \"off\" end"})});
  AddRelationship(db, &clients, {"Client No"}, &pets, {"Client No"});
  AddRelationship(db, &invoices, {"Invoice No"}, &lines, {"Invoice No"});
  AddRelationship(db, &appointments, {"Appointment No", "Pet No"}, &reminders, {"Appointment No", "Pet No"});

  const TSQLDialect& dialect = *TargetDialectFor(E().Code());
  TTargetOptions options;
  options.Names = TNamePolicy::Snake;
  options.ComputedColumns = true;
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, dialect, options);
  const std::string script = out.str();
  EXPECT_EQ(Occurrences(script, "DEFAULT ("), 3u) << script;
  if (E().Code() == kDialectMSSQL) {
    // No SQL Server runs here: the parser takes the views, defaults and computed column.
    Schema parsed;
    EXPECT_EQ(E().Load(script, parsed), "") << script;
    EXPECT_EQ(Occurrences(script, "PERSISTED"), 1u) << script;
    return;
  }
  TTargetScript s(db, dialect, options);
  auto field = [](TFormRec& form, const char* name) { return form.FindField(name); };
  const std::string statements[] = {
      Insert(E(), s, clients, 1, {{field(clients, "Client No"), "1"}, {field(clients, "Name"), "'Ann'"}}),
      Insert(E(), s, pets, 1, {{field(pets, "Pet No"), "1"}, {field(pets, "Client No"), "1"}}),
      Insert(E(), s, clients, 1, {{field(clients, "Client No"), "2"}}),
      Insert(E(), s, pets, 1, {{field(pets, "Pet No"), "2"}, {field(pets, "Client No"), "2"}}),
      Insert(E(), s, invoices, 1, {{field(invoices, "Invoice No"), "10"}, {field(invoices, "Paid"), "5"}}),
      Insert(E(), s, invoices, 1, {{field(invoices, "Invoice No"), "11"}}),
      Insert(E(), s, lines, 1, {{field(lines, "Invoice No"), "10"}, {field(lines, "Line No"), "1"},
                                {field(lines, "Quantity"), "2"}, {field(lines, "Unit Price"), "3.5"}}),
      Insert(E(), s, lines, 1, {{field(lines, "Invoice No"), "10"}, {field(lines, "Line No"), "2"},
                                {field(lines, "Quantity"), "1"}, {field(lines, "Unit Price"), "4"}}),
      Insert(E(), s, appointments, 1, {{field(appointments, "Appointment No"), "100"}, {field(appointments, "Pet No"), "1"},
                                       {field(appointments, "Date"), "'2024-02-10'"}}),
      Insert(E(), s, appointments, 1, {{field(appointments, "Appointment No"), "100"}, {field(appointments, "Pet No"), "2"},
                                       {field(appointments, "Date"), "'2023-01-01'"}}),
      Insert(E(), s, reminders, 1, {{field(reminders, "Reminder No"), "1"}, {field(reminders, "Appointment No"), "100"},
                                    {field(reminders, "Pet No"), "1"}}),
      Insert(E(), s, stock, 1, {{field(stock, "Item"), "'A'"}, {field(stock, "In Stock"), "1"},
                                {field(stock, "Reorder Level"), "5"}, {field(stock, "Active"), dialect.BooleanTrue}}),
      Insert(E(), s, stock, 1, {{field(stock, "Item"), "'B'"}, {field(stock, "In Stock"), "9"},
                                {field(stock, "Reorder Level"), "5"}}),
  };
  ASSERT_EQ(E().Open(script), "") << script;
  for (const std::string& insert : statements) EXPECT_EQ(E().Exec(insert), "") << insert;
  // The upper limit formula is a CHECK: quantity 300 on line 2 passes 200.
  EXPECT_NE(E().Exec(Insert(E(), s, lines, 1, {{field(lines, "Invoice No"), "11"}, {field(lines, "Line No"), "2"},
                                              {field(lines, "Quantity"), "300"}})),
            "");
  struct Ask {
    const char* what;
    std::string sql;
    std::string answer;
  };
  const std::string today = dialect.Formulas.CurrentDate;
  const Ask asks[] = {
      {"defaults", "SELECT COUNT(*) FROM clients WHERE joined = " + today + " AND status = 'Active'", "2"},
      {"time of day default", "SELECT COUNT(*) FROM clients WHERE entered_at LIKE '__:__'", "2"},
      {"computed column", "SELECT COUNT(*) FROM invoice_lines WHERE amount = quantity * unit_price", "2"},
      {"lookup", "SELECT pet_no, COALESCE(owner, '-') FROM pets_v ORDER BY pet_no", "1 Ann 2 -"},
      {"sum", "SELECT invoice_no, CAST(total AS INTEGER), CAST(balance_due AS INTEGER) FROM invoices_v ORDER BY invoice_no",
       "10 11 6 11 0 0"},
      {"date + days, two linking fields", "SELECT COUNT(*) FROM reminders_v WHERE next_visit = '2025-02-09'", "1"},
      {"date arithmetic in IF", "SELECT note FROM reminders_v", "old"},
      {"IF", "SELECT item, reorder FROM stock_v ORDER BY item", "A YES B NO"},
      {"a yes/no field read as its choice text", "SELECT item, state FROM stock_v ORDER BY item", "A on B off"},
  };
  for (const Ask& ask : asks) {
    SCOPED_TRACE(ask.what);
    std::string sql = ask.sql;
    if (E().Code() == kDialectMySQL)  // MariaDB casts to SIGNED
      for (std::size_t at; (at = sql.find("AS INTEGER")) != std::string::npos;) sql.replace(at, 10, "AS SIGNED");
    std::string got;
    for (const auto& row : E().Query(sql))
      for (const std::string& cell : row) got += (got.empty() ? "" : " ") + cell;
    EXPECT_EQ(got, ask.answer) << sql;
  }
  E().Close();
}

// A stored field derived from another form, which DataEase fills when a
// record is entered: a row inserted without it gets the formula's value
// from its trigger, a row that gives one keeps it. Names with blanks, a
// table without a primary key (SQLite finds the row by its id; SQL Server
// makes no trigger and says why), and the script made with --if-exists
// drop and skip runs again with the triggers there.
TEST_P(TargetEngines, StoredDerivationsAreFilledOnEntry) {
  REQUIRE_ENGINE(E());
  TDEInfoRec db;
  TFormRec& appointments = AddForm(db, "Appointments", {F("Appointment No").Number(0, 6).Key(),
                                                        F("Pet No").Number(0, 6).Key(), F("Date").Date()});
  TFormRec& reminders = AddForm(db, "Reminders", {F("Reminder No").Number(0, 8).Key(), F("Appointment No").Number(0, 6),
                                                  F("Pet No").Number(0, 6),
                                                  F("Due Date").Date().Derived({"lookup Appointments Date + 365"})});
  TFormRec& notes = AddForm(db, "Notes", {F("Appointment No").Number(0, 6), F("Pet No").Number(0, 6),
                                          F("Seen").Date().Derived({"lookup Appointments Date"})});
  AddRelationship(db, &appointments, {"Appointment No", "Pet No"}, &reminders, {"Appointment No", "Pet No"});
  AddRelationship(db, &appointments, {"Appointment No", "Pet No"}, &notes, {"Appointment No", "Pet No"});
  const TSQLDialect& dialect = *TargetDialectFor(E().Code());
  auto script = [&](TIfExists choice, const std::string& schema = "") {
    TTargetOptions options;
    options.IfExists = choice;
    options.Schema = schema;
    std::ostringstream out;
    WriteTargetSQL(db, {}, out, dialect, options);
    return out.str();
  };
  const std::string fail = script(TIfExists::Fail), drop = script(TIfExists::Drop), skip = script(TIfExists::Skip);
  // In a schema: the trigger (and its function) go with the table.
  const std::string inSchema = *dialect.CreateSchema ? script(TIfExists::Drop, "dease") : std::string();
  if (E().Code() == kDialectMSSQL) {
    for (const std::string& text : {fail, drop, skip, inSchema}) {
      Schema parsed;
      EXPECT_EQ(E().Load(text, parsed), "") << text;
      EXPECT_EQ(Occurrences(text, "CREATE TRIGGER"), 1u) << text;
    }
    EXPECT_NE(fail.find("-- Stored field Seen of Notes: reads other forms; the column keeps what DataEase stored; "
                        "no trigger fills it on entry: the table has no primary key"),
              std::string::npos)
        << fail;
    return;
  }
  TTargetScript s(db, dialect, TTargetOptions());
  auto field = [](TFormRec& form, const char* name) { return form.FindField(name); };
  const std::string statements[] = {
      Insert(E(), s, appointments, 1, {{field(appointments, "Appointment No"), "100"}, {field(appointments, "Pet No"), "1"},
                                       {field(appointments, "Date"), "'2024-02-10'"}}),
      Insert(E(), s, reminders, 1, {{field(reminders, "Reminder No"), "1"}, {field(reminders, "Appointment No"), "100"},
                                    {field(reminders, "Pet No"), "1"}}),
      Insert(E(), s, reminders, 1, {{field(reminders, "Reminder No"), "2"}, {field(reminders, "Appointment No"), "100"},
                                    {field(reminders, "Pet No"), "1"}, {field(reminders, "Due Date"), "'2030-01-01'"}}),
      // No appointment to look up: the lookup's value, none.
      Insert(E(), s, reminders, 1, {{field(reminders, "Reminder No"), "3"}, {field(reminders, "Appointment No"), "100"}}),
      Insert(E(), s, notes, 1, {{field(notes, "Appointment No"), "100"}, {field(notes, "Pet No"), "1"}}),
  };
  auto name = [&](TFormRec& form, const char* field) {
    for (const auto& c : s.TableColumns(form))
      if (c.Field == form.FindField(field)) return Q(E(), c.Name);
    return std::string("?");
  };
  const std::string table = Q(E(), s.TableName(reminders)), number = name(reminders, "Reminder No"),
                    due = name(reminders, "Due Date");
  const std::string dueDates =
      "SELECT " + number + ", COALESCE(CAST(" + due + " AS CHAR(10)), '-') FROM " + table + " ORDER BY 1";
  const std::string seen = "SELECT CAST(" + name(notes, "Seen") + " AS CHAR(10)) FROM " + Q(E(), s.TableName(notes));
  auto answer = [&](const std::string& sql) {
    std::string got;
    for (const auto& row : E().Query(sql))
      for (const std::string& cell : row) got += (got.empty() ? "" : " ") + cell;
    return got;
  };
  for (const std::string* text : {&fail, &drop}) {
    SCOPED_TRACE(text == &fail ? "fail" : "drop");
    ASSERT_EQ(E().Open(*text), "") << *text;
    for (const std::string& insert : statements) EXPECT_EQ(E().Exec(insert), "") << insert;
    EXPECT_EQ(answer(dueDates), "1 2025-02-09 2 2030-01-01 3 -");
    EXPECT_EQ(answer(seen), "2024-02-10");
    // Run again over the tables and triggers there: drop makes them anew,
    // skip leaves the rows and makes the triggers again.
    EXPECT_EQ(E().Exec(text == &fail ? skip : drop), "");
    if (text == &drop) {
      EXPECT_EQ(E().Exec(statements[0]), "");
    }
    EXPECT_EQ(E().Exec(Insert(E(), s, reminders, 1, {{field(reminders, "Reminder No"), "4"},
                                                     {field(reminders, "Appointment No"), "100"},
                                                     {field(reminders, "Pet No"), "1"}})),
              "");
    EXPECT_EQ(answer("SELECT CAST(" + due + " AS CHAR(10)) FROM " + table + " WHERE " + number + " = 4"), "2025-02-09");
    EXPECT_EQ(answer("SELECT COUNT(*) FROM " + table), text == &fail ? "4" : "1");
    E().Close();
  }
  if (inSchema.empty()) return;
  ASSERT_EQ(E().Open(inSchema), "") << inSchema;
  const std::string dease = Q(E(), "dease") + ".";
  EXPECT_EQ(E().Exec("INSERT INTO " + dease + Q(E(), s.TableName(appointments)) + " (" +
                     name(appointments, "Appointment No") + ", " + name(appointments, "Pet No") + ", " +
                     name(appointments, "Date") + ") VALUES (100, 1, '2024-02-10')"),
            "");
  EXPECT_EQ(E().Exec("INSERT INTO " + dease + table + " (" + number + ", " + name(reminders, "Appointment No") + ", " +
                     name(reminders, "Pet No") + ") VALUES (1, 100, 1)"),
            "");
  EXPECT_EQ(answer("SELECT CAST(" + due + " AS CHAR(10)) FROM " + dease + table), "2025-02-09");
  EXPECT_EQ(E().Exec(inSchema), "") << "run again";
  E().Close();
}

INSTANTIATE_TEST_SUITE_P(Engines, TargetEngines, ::testing::Range(0, 4), EngineName);

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SAMPLES_DIR TSQL_CHECKER_DIR [gtest options]\n", argv[0]);
    return 2;
  }
  gSamplesDir = argv[1];
  gTsqlDir = argv[2];
  ::testing::AddGlobalTestEnvironment(new ServersEnvironment);
  return RUN_ALL_TESTS();
}
