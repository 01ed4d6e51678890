// Fuzz target: SQL, BRL and relationship output of a fuzzed database. The
// form "Fuzz" of a small fixed catalogue gets the fuzzed definition file,
// and the database the fuzzed relationships file; then every output is
// written. The ANSI SQL of every field-name case must load into SQLite
// without any error: colliding column names get suffixes, and a form
// without a stored column has its statement in comments.
//
// Input: generation byte (0 4.x classic definition, 1 5.x, 2 DfW), the
// definition file's bytes, [--8<-- the relationships file's bytes].
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "translation/brl_writer.h"
#include "sql/relationships_writer.h"
#include "sql/sql.h"
#include "dictionary/errors.h"
#include "dictionary/model.h"
#include "fuzz/fuzz_support.h"

using namespace veltrana;

namespace {

const char* const kTable =
    "CURRENT_DATE = current \\ date\r\nSUM_OF_RELATED = sum \\ of\r\nLOOKUP_RELATED = lookup\r\n"
    "CASE WHEN = if\r\nTHEN = then\r\nELSE = else\r\nEND = end\r\n";

// A form without fields, or with virtual fields only, has no table: its
// statement is written as comments, so its text holds no statement at all.
bool HasStoredColumn(const TFormRec& form) {
  for (const TFieldRec* f = form.Fields.get(); f; f = f->Next.get())
    if (!f->Virtual) return true;
  return false;
}

// One in-memory SQLite database for the whole run; each script is loaded
// inside a transaction that is rolled back, so every script meets an empty
// database.
sqlite3* Sqlite() {
  static sqlite3* db = [] {
    sqlite3* opened = nullptr;
    if (sqlite3_open(":memory:", &opened) != SQLITE_OK) std::abort();
    return opened;
  }();
  return db;
}

void CheckLoadsInSqlite(const std::string& script, bool hasColumns) {
  if (hasColumns && !sqlite3_complete(script.c_str())) {
    std::fprintf(stderr, "SQL text is not complete:\n%s\n", script.c_str());
    std::abort();
  }
  sqlite3* db = Sqlite();
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  char* message = nullptr;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite refused the SQL text: %s\n%s\n", message ? message : "unknown error",
                 script.c_str());
    std::abort();
  }
  sqlite3_free(message);
  if (sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const testkit::Generation generation = fuzz::GenerationFromByte(data[0], true);
  const std::vector<std::string> parts = fuzz::SplitParts(data + 1, size - 1, 2);
  const fuzz::TFuzzFiles files;
  const std::string& dir = fuzz::FixedDatabase(generation);
  fuzz::Files().Add(dir + fuzz::FuzzDefinitionFile(generation), parts[0]);
  fuzz::Files().Add(dir + fuzz::kRelationshipsFile, parts[1]);

  TDEInfoRec db;
  db.SetPath(dir);
  db.SetFileName(fuzz::kCatalogueFile);
  if (!fuzz::RunReaderStep([&] { db.Reload(); })) return 0;
  TFormRec* form = db.FindForm(fuzz::kFuzzForm);
  if (!form) std::abort();  // the fixed catalogue lists it

  for (const std::uint8_t dialect : {kDialectANSI, kDialectSQLServer}) {
    for (const std::uint8_t fieldCase : {kCaseUpper, kCaseLower, kCaseDataEase, kCaseProper}) {
      TextList lines;
      if (!fuzz::RunReaderStep([&] { BuildTableSQL(*form, lines, dialect, fieldCase); })) continue;
      if (dialect != kDialectANSI) continue;
      std::string script;
      for (const std::string& line : lines) script += line + "\r\n";
      CheckLoadsInSqlite(script, HasStoredColumn(*form));
    }
  }

  TTranslationTable table;
  table.SetText(kTable);
  TParser parser;
  TStringOutput brl;
  TStringOutput rel;
  fuzz::RunReaderStep([&] {
    WriteBRL(brl, form, parser, table, kDefaultBRLEndOfLine);
    WriteRelationships(rel, db);
  });
  return 0;
}
