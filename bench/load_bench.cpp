// The data loader against each engine's own bulk path, side by side in one
// run: an export of ROWS rows of a 20-field form (delimited, quoted texts,
// MM/DD/YYYY dates, thousands separators) loaded by LoadData into SQLite, a
// throwaway PostgreSQL and a throwaway MariaDB server, against the same rows
// as a plain CSV file (ISO dates, plain numbers) loaded by the sqlite3
// shell's .import, psql's \copy and LOAD DATA LOCAL INFILE into the same
// table; and cat reading the export and writing a copy, with sync. Prints
// the times and the ratios. Not a test.
//
// Usage: veltrana-load-bench [ROWS] [ENGINES]   (ENGINES: any of sqlite,postgres,mariadb; default all)
#include <libpq-fe.h>
#include <mysql.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "load/loader.h"
#include "mariadb_server.h"
#include "pg_server.h"
#include "sql_fixtures.h"
#include "testkit/testkit.h"

using namespace veltrana;
using veltrana::sqltest::AddForm;
using veltrana::sqltest::F;

namespace {

// Twenty fields, in the order in which Row writes its values. Neither data file has a header line,
// and the three bulk tools fill the table by position, so adding, removing or moving a field here
// means the same change in both strings that Row builds.
void BuildForm(TDEInfoRec& db) {
  db.Name = "Bench";
  AddForm(db, "Orders",
          {F("Order No").Number(0, 8).Key().Required(), F("Customer").Number(0, 6), F("Name").Text(30),
           F("Town").Text(20), F("Address").Text(40), F("Amount").Number(1, 10, 7), F("Ordered").Date(),
           F("Status").Choices({"Open", "Paid", "Closed"}), F("Rate").Number(2, 8), F("Items").Number(0, 4),
           F("Code").Text(10), F("Total").Number(1, 12, 9), F("Shipped").Date(), F("Phone").Text(15),
           F("Weight").Number(0, 9), F("Notes").Text(25), F("Discount").Number(1, 8, 5), F("Due").Date(),
           F("Clerk").Text(8), F("Priority").Number(0, 3)});
}

// Derives a repeatable date from n. The day stays within 1 to 28, so it exists in every month. For
// n = 30 the year is 1990 + 0, the month 1 + 6 and the day 1 + 2, giving 1990-07-03 in ISO form
// and 07/03/1990 in the export's form.
std::string Date(unsigned n, bool iso) {
  const unsigned y = 1990 + n % 30, m = 1 + n % 12, d = 1 + n % 28;
  char text[16];
  if (iso)
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", y, m, d);
  else
    std::snprintf(text, sizeof text, "%02u/%02u/%04u", m, d, y);
  return text;
}

// One row as DataEase exports it, and the same values as a plain CSV line.
void Row(unsigned i, std::string& exported, std::string& plain) {
  // The second status is in lower case only in the export; the form's choice and plainStatus below
  // have "Paid". A third of the rows therefore reach the loader in a case that differs from the
  // form's.
  const char* statuses[] = {"Open", "paid", "Closed"};
  char amount[32], amountPlain[32], total[32], discount[32];
  // Unsigned arithmetic wraps, which happens from row 542,363 on, so the amount stays defined and
  // repeatable. The remainder keeps it below 1,000,000.00. Row 13 gives 102947 cents: 1029.47 in
  // the plain file and "1,029.47" in the export.
  const unsigned cents = (i * 7919u) % 100000000u;
  std::snprintf(amountPlain, sizeof amountPlain, "%u.%02u", cents / 100 % 1000000, cents % 100);
  const unsigned whole = cents / 100 % 1000000;
  // From 1,000 up the export groups the digits. The grouping comma is also the field delimiter, so
  // the number must then stand in quotes. The %03u keeps inner zeros: 1005 becomes 1,005.
  if (whole >= 1000)
    std::snprintf(amount, sizeof amount, "\"%u,%03u.%02u\"", whole / 1000, whole % 1000, cents % 100);
  else
    std::snprintf(amount, sizeof amount, "%u.%02u", whole, cents % 100);
  std::snprintf(total, sizeof total, "%u.%02u", i % 9999999, i % 100);
  std::snprintf(discount, sizeof discount, "%u.%02u", i % 999, i % 100);
  // Each name holds a comma and quotes, so every row exercises quoting. Row 1 is written as
  // "Customer 1, ""Ltd""" in both files.
  const std::string name = "Customer " + std::to_string(i % 50000) + ", \"Ltd\"";
  const std::string q = "\"";
  // Encloses the text in quotes and doubles each quote inside it, the usual CSV escape.
  auto quoted = [](const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
      if (c == '"') r += '"';
      r += c;
    }
    return r + "\"";
  };
  const std::string town = "Town " + std::to_string(i % 997);
  const std::string address = std::to_string(i % 300) + " High Street, Flat " + std::to_string(i % 40);
  const std::string code = "C" + std::to_string(i % 100000);
  const std::string phone = "0161 496 " + std::to_string(1000 + i % 9000);
  // Only every fifth row has a note. An empty one is written as a pair of quotes in the export but
  // as nothing at all in the plain file, which PostgreSQL's CSV format reads as NULL.
  const std::string notes = (i % 5) ? "" : "call before delivery";
  const std::string clerk = "CLK" + std::to_string(i % 99);
  const std::string rate = std::to_string(i % 100) + ".25";
  const std::string common1 = std::to_string(i) + "," + std::to_string(i % 999999) + "," + quoted(name) + "," +
                              quoted(town) + "," + quoted(address) + ",";
  // Rate, Items, Code and Total are spelled alike in both files. The string begins and ends with a
  // comma because it is joined between the status and the shipping date.
  const std::string tail = "," + rate + "," + std::to_string(i % 9999) + "," + quoted(code) + "," + total + ",";
  // Amounts, dates, the status and empty notes are what differ between the two lines; the
  // remaining values must stay equal, or the engines would be timed on different data. Lines end
  // in CRLF, which the LINES TERMINATED BY clause for MariaDB in main relies on.
  exported = common1 + amount + "," + q + Date(i, false) + q + "," + q + statuses[i % 3] + q + tail + q +
             Date(i + 7, false) + q + "," + quoted(phone) + "," + std::to_string(i % 999999999) + "," +
             quoted(notes) + "," + discount + "," + q + Date(i + 30, false) + q + "," + quoted(clerk) + "," +
             std::to_string(i % 999) + "\r\n";
  const char* plainStatus[] = {"Open", "Paid", "Closed"};
  plain = common1 + amountPlain + "," + Date(i, true) + "," + plainStatus[i % 3] + tail + Date(i + 7, true) + "," +
          quoted(phone) + "," + std::to_string(i % 999999999) + "," + (notes.empty() ? "" : quoted(notes)) + "," +
          discount + "," + Date(i + 30, true) + "," + quoted(clerk) + "," + std::to_string(i % 999) + "\r\n";
}

// Measures elapsed time on a clock that is never set back. Work done in child processes counts as
// well, so the timings of the command line tools include starting the shell and the client.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The command goes through the shell, which is why callers put paths in single quotes. Any status
// other than zero ends the program, so a step that failed is not reported as a time.
void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// The ratio is the loader's time over the engine's: 6 s against 4 s prints 1.50, and a value below
// 1 means the loader was faster.
void Report(const char* engine, double ours, double theirs, double cat) {
  std::printf("%-9s veltrana load %7.2f s   engine's own bulk path %7.2f s   ratio %.2f   (cat+sync %.2f s)\n",
              engine, ours, theirs, ours / theirs, cat);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned rows = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  // Engines are looked up as substrings of this argument, so their order and the separator between
  // them don't matter.
  const std::string engines = argc > 2 ? argv[2] : "sqlite,postgres,mariadb";
  testkit::TempDir dir;
  const std::string exports = dir.File("exports");
  std::filesystem::create_directories(exports);
  {
    // The streams live in a block of their own so that both files are flushed and closed before
    // cat, the size query and the loads read them.
    std::ofstream exported(exports + "/Orders.csv", std::ios::binary);
    std::ofstream plain(dir.File("plain.csv"), std::ios::binary);
    std::string e, p;
    // Counting from 1 gives each row its own Order No, the key field of the form.
    for (unsigned i = 1; i <= rows; ++i) {
      Row(i, e, p);
      exported << e;
      plain << p;
    }
  }
  // A floor for comparison: the cost of merely reading the export and getting a copy of it onto
  // the disk. It is measured once and printed beside every engine.
  const double cat = Seconds([&] {
    Run("cat '" + exports + "/Orders.csv' > '" + dir.File("copy") + "' && sync '" + dir.File("copy") + "'");
  });
  std::printf("%u rows of 20 fields, export %.0f MB\n", rows,
              static_cast<double>(std::filesystem::file_size(exports + "/Orders.csv")) / 1e6);

  TDEInfoRec db;
  BuildForm(db);
  // Loads the whole export into the target and returns the seconds taken by LoadData alone. The
  // outcome is checked after the clock stops; unless every row was loaded the program exits, so a
  // partial load cannot pass for a fast one. The same check applies to the dry run.
  auto load = [&](const std::string& target, TLoadMode mode = TLoadMode::Create, bool dry = false) {
    TLoadOptions o;
    o.DryRun = dry;
    o.Data = {exports};
    o.Target = target;
    o.Mode = mode;
    o.ReportDir = dir.File("report");
    TLoadOutcome outcome;
    const double s = Seconds([&] { outcome = LoadData(db, o); });
    if (outcome.Failed() || outcome.Loaded != rows) {
      std::fprintf(stderr, "load into %s: %llu of %u loaded, %s\n", target.c_str(),
                   static_cast<unsigned long long>(outcome.Loaded), rows,
                   outcome.Errors.empty() ? outcome.Tables.at(0).Error.c_str() : outcome.Errors[0].c_str());
      std::exit(1);
    }
    return s;
  };
  // The table the engines' own tools load into: the script's.
  auto createScript = [&](std::uint8_t dialect) {
    // Built from the same form description as the loader's, and only the table statements are
    // taken. Each call overwrites create.sql, so the returned file has to be run before the script
    // for another dialect is made.
    TTargetScript script(db, SQLDialects()[dialect], {});
    std::string sql;
    for (const std::string& s : script.Parts(script.ListedForms()).Tables) sql += s;
    const std::string path = dir.File("create.sql");
    testkit::WriteFile(path, sql);
    return path;
  };

  // Reading, typing and checking alone: what the loader itself costs.
  std::printf("reading and checking alone (--dry-run): %.2f s\n", load("sqlite:" + dir.File("dry.db"), TLoadMode::Create, true));
  if (engines.find("sqlite") != std::string::npos) {
    const double ours = load("sqlite:" + dir.File("ours.db"));
    // The table is created before the clock starts, so only the import is timed. As the table
    // already exists, .import takes every line of the file as data, including the first.
    Run("sqlite3 '" + dir.File("theirs.db") + "' < '" + createScript(kDialectSQLite) + "'");
    const double theirs = Seconds([&] {
      Run("sqlite3 '" + dir.File("theirs.db") + "' '.import --csv \"" + dir.File("plain.csv") + "\" Orders'");
    });
    Report("SQLite", ours, theirs, cat);
  }
  if (engines.find("postgres") != std::string::npos) {
    sqltest::TPgServer pg;
    if (!pg.Start()) {
      std::fprintf(stderr, "PostgreSQL: %s\n", pg.Error().c_str());
      return 1;
    }
    // Each CREATE DATABASE is sent by itself, since PostgreSQL refuses it inside a transaction
    // block. template0 is the template that allows an encoding and locale other than the cluster's
    // own.
    for (const char* name : {"ours", "theirs"})
      PQclear(PQexec(pg.Connection(),
                     (std::string("CREATE DATABASE ") + name + " ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0").c_str()));
    const double ours = load("postgresql:///ours?host=" + pg.Dir() + "&user=veltrana");
    const std::string conn = "'host=" + pg.Dir() + " user=veltrana dbname=theirs'";
    // ON_ERROR_STOP makes psql return a failure status when a statement of the file fails, without
    // which Run would not notice. -X keeps a user's psqlrc from changing the session.
    Run("psql -X -q -v ON_ERROR_STOP=1 -f '" + createScript(kDialectPostgreSQL) + "' " + conn);
    const double theirs = Seconds([&] {
      // The name passes through C++ and the shell and must reach psql still in double quotes;
      // PostgreSQL would fold a bare Orders to orders and miss the table.
      Run("psql -X -q -v ON_ERROR_STOP=1 -c \"\\copy \\\"Orders\\\" FROM '" + dir.File("plain.csv") +
          "' WITH (FORMAT csv)\" " + conn);
    });
    Report("PostgreSQL", ours, theirs, cat);
  }
  if (engines.find("mariadb") != std::string::npos) {
    sqltest::TMariaDBServer maria;
    if (!maria.Start()) {
      std::fprintf(stderr, "MariaDB: %s\n", maria.Error().c_str());
      return 1;
    }
    mysql_query(maria.Connection(), "CREATE DATABASE ours CHARACTER SET utf8mb4");
    mysql_query(maria.Connection(), "CREATE DATABASE theirs CHARACTER SET utf8mb4");
    const double ours = load("mysql://root@localhost/ours?socket=" + maria.Dir() + "/sock");
    // LOAD DATA LOCAL needs local-infile enabled on the client's side too. --no-defaults is
    // accepted only as the first option, so others have to follow it.
    const std::string client = "mariadb --no-defaults --local-infile=1 -uroot -S '" + maria.Dir() + "/sock' theirs";
    Run(client + " < '" + createScript(kDialectMySQL) + "'");
    const double theirs = Seconds([&] {
      Run(client + " -e \"LOAD DATA LOCAL INFILE '" + dir.File("plain.csv") +
          "' INTO TABLE Orders CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\\\"' "
          "LINES TERMINATED BY '\\r\\n'\"");
    });
    Report("MariaDB", ours, theirs, cat);
  }
  // The figure is the high-water mark of this process over the whole run, not of one engine, and
  // leaves out the servers and client tools, which are other processes. Linux reports it in KiB,
  // hence the division by 1024.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory of the loads: %.0f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
