// Where loaded rows go. One module per kind of target (a SQLite file, a
// PostgreSQL or MariaDB server through its own client library, CSV files
// with a load script), chosen from a table by the target's text; the loader
// above knows nothing of the engines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "load/load_types.h"
#include "sql/sql_dialects.h"

namespace veltrana {

// One value of a row: NULL, or the engine's text of it (UTF-8).
struct TCell {
  bool Null = true;
  std::string_view Text;
};

// A table as the loader hands it to a target: names quoted for the engine
// and as they are, for catalogue look-ups and file names.
struct TTargetTable {
  std::string Name;    // unquoted
  std::string Quoted;  // as a statement writes it
  std::vector<std::string> Columns;        // unquoted, in order
  std::vector<std::string> QuotedColumns;  // as a statement writes them
  // The table has more columns, which the engine computes: a row names
  // its columns.
  bool Partial = false;
};

class TLoadTarget {
 public:
  virtual ~TLoadTarget() = default;

  // The migration dialect whose script makes and fills the tables.
  virtual std::uint8_t Dialect() const = 0;
  // What the report calls the target: never a password.
  virtual std::string Description() const = 0;
  // Runs one statement of the script outside any table's transaction.
  virtual void Execute(const std::string& statement) = 0;
  // The columns of a table as the engine has them, in order; empty when the
  // engine has no such table. A target that cannot look (CSV) says nothing.
  virtual std::vector<std::string> ExistingColumns(const std::string& table) = 0;
  // Every row's values of the given columns that a table already holds
  // (append: the keys already there).
  virtual void ReadRows(const TTargetTable& table, const std::vector<std::string>& quotedColumns,
                        const std::function<void(const std::vector<std::string>&)>& row) = 0;

  // One table's rows in one transaction: Begin, Row for each, Commit.
  // Rollback leaves the table as it was before Begin. emptyFirst deletes
  // the table's rows inside the same transaction.
  virtual void Begin(const TTargetTable& table, bool emptyFirst) = 0;
  virtual void Row(std::span<const TCell> cells) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;

  // After the last table: whatever the target writes at the end (the CSV
  // target's load script).
  virtual void Finish() {}
};

// Opens a target from its text: "sqlite:PATH" or a path ending in .db,
// .sqlite or .sqlite3; "postgresql://..." or "postgres://..."; "mysql://..."
// or "mariadb://..."; "csv:DIR", whose load script is for csvDialect.
// A password in the text is refused: the engines' own files and variables
// give it. Throws ELoadError.
std::unique_ptr<TLoadTarget> OpenLoadTarget(const std::string& text, std::uint8_t csvDialect);

// The target's text as the report shows it: a password, should one be
// given, left out.
std::string TargetWithoutPassword(const std::string& text);

}  // namespace veltrana
