// Times loading the migration script of a 1,000-form database into each
// engine: SQLite inside the script's transaction and, for comparison, with
// every statement committed by itself; a throwaway PostgreSQL server; a
// throwaway MariaDB server. Not a test: prints the times.
//
// Usage: veltrana-target-load [FORMS] [REPEATS]
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sql/sql_target.h"
#include "mariadb_server.h"
#include "pg_server.h"
#include "testkit/large_database.h"
#include "testkit/testkit.h"

using namespace veltrana;

namespace {

// Renders the migration script in memory, so that writing it stays out of the load times. The code
// must be one for which TargetDialectFor has a dialect, as the result is dereferenced at once.
std::string Script(TDEInfoRec& db, std::uint8_t code) {
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, *TargetDialectFor(code), TTargetOptions());
  return out.str();
}

// The script without its transaction: every statement commits by itself.
std::string Autocommit(const std::string& script) {
  // Drops only lines that match the two transaction statements exactly, and keeps all others in
  // order.
  std::string r;
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line))
    if (line != "BEGIN TRANSACTION;" && line != "COMMIT;") r += line + "\n";
  return r;
}

// Returns the shortest of the runs, the one least disturbed by other activity. The first failure
// ends the series with -1, which Print shows as failed. Each run has to leave the engine ready for
// the next one.
double Best(int repeats, const std::function<bool()>& run) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

bool SqliteLoad(const std::string& script, const std::string& file) {
  // Starts every run from an empty database; tables left by the previous run would make the
  // script's CREATE statements fail.
  std::remove(file.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  char* message = nullptr;
  const bool ok = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
  sqlite3_free(message);
  sqlite3_close(db);
  return ok;
}

bool PgRun(pg_conn* conn, const std::string& sql) {
  // PQexec accepts several statements in one string, stops at the first error and returns only the
  // last result, so this single check covers the whole script.
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "postgresql: %s\n", PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

// Table by table: one DROP SCHEMA of a thousand tables would pass the
// server's lock table.
bool DropSchema(pg_conn* conn) {
  PGresult* r = PQexec(conn, "SELECT format('DROP TABLE b.%I', tablename) FROM pg_tables WHERE schemaname = 'b'");
  std::vector<std::string> drops;
  // The values belong to the result and are copied into strings before PQclear frees it.
  for (int i = 0; i < PQntuples(r); ++i) drops.push_back(PQgetvalue(r, i, 0));
  PQclear(r);
  for (const std::string& d : drops)
    if (!PgRun(conn, d)) return false;
  return PgRun(conn, "DROP SCHEMA b");
}

bool MyRun(MYSQL* conn, const std::string& sql) {
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0) {
    std::fprintf(stderr, "mariadb: %s\n", mysql_error(conn));
    return false;
  }
  // A string of several statements yields one result for each, and all must be fetched before the
  // connection takes another query. mysql_next_result returns 0 while there are more, -1 at the
  // end and a positive number when a later statement failed.
  int next = 0;
  do {
    if (MYSQL_RES* res = mysql_store_result(conn)) mysql_free_result(res);
    next = mysql_next_result(conn);
    if (next > 0) {
      std::fprintf(stderr, "mariadb: %s\n", mysql_error(conn));
      return false;
    }
  } while (next == 0);
  return true;
}

void Print(const char* what, double seconds) {
  if (seconds < 0)
    std::printf("%-36s failed\n", what);
  else
    std::printf("%-36s %8.3f s\n", what, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t forms = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  testkit::TempDir dir;
  testkit::LargeDatabaseOptions options;
  options.forms = forms;
  options.fields = forms * 20;
  const auto large = testkit::WriteLargeDatabase(dir.Path(), options);
  auto db = testkit::OpenLargeDatabase(large);
  std::printf("%zu forms, %zu fields; best of %d\n", large.forms, large.fields, repeats);

  const std::string sqlite = Script(*db, kDialectSQLite);
  const std::string file = dir.File("load.sqlite");
  Print("sqlite, one transaction", Best(repeats, [&] { return SqliteLoad(sqlite, file); }));
  // Timed once, whatever REPEATS says, so the "best of" in the heading does not apply to this
  // line.
  Print("sqlite, autocommit", Best(1, [&] { return SqliteLoad(Autocommit(sqlite), file); }));

  sqltest::TPgServer pg;
  if (pg.Start()) {
    const std::string script = Script(*db, kDialectPostgreSQL);
    // The search path directs the script's tables into schema b, where DropSchema looks for them.
    // Creating and dropping the schema are inside the timed run, and the chain stops at the first
    // step that fails.
    Print("postgresql, one transaction", Best(repeats, [&] {
            return PgRun(pg.Connection(), "CREATE SCHEMA b; SET search_path = b") && PgRun(pg.Connection(), script) &&
                   PgRun(pg.Connection(), "SET search_path = public") && DropSchema(pg.Connection());
          }));
  } else {
    std::printf("postgresql: %s\n", pg.Error().c_str());
  }
  // Called before MariaDB starts, so that the two servers are not competing for the machine. An
  // engine that did not start is reported and the program goes on to the next.
  pg.Stop();

  sqltest::TMariaDBServer my;
  if (my.Start()) {
    const std::string script = Script(*db, kDialectMySQL);
    // Each run creates its own database and drops it again, so the next repeat can use the same
    // name; both steps count towards the time.
    Print("mariadb (DDL commits by itself)", Best(repeats, [&] {
            return MyRun(my.Connection(), "CREATE DATABASE b CHARACTER SET utf8mb4; USE b") &&
                   MyRun(my.Connection(), script) && MyRun(my.Connection(), "DROP DATABASE b");
          }));
  } else {
    std::printf("mariadb: %s\n", my.Error().c_str());
  }
  my.Stop();
  return 0;
}
