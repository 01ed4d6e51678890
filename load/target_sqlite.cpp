// A SQLite database file, through the SQLite library: one transaction per
// table, one prepared INSERT reused for every row, values bound.
#include <sqlite3.h>

#include "load/target_modules.h"

namespace veltrana {

namespace {

// Begin prepares insert_, Row binds and steps it, Commit or Rollback finalizes it. Row may
// therefore run only between them. inTransaction_ stays set when COMMIT fails, so that Rollback
// still has its transaction to undo.
class TSqliteTarget : public TLoadTarget {
 public:
  explicit TSqliteTarget(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      // A failed open usually still hands back a connection, which holds the message and must be
      // closed; null means that there was no memory for one.
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw ELoadError(path + ": cannot open the SQLite database: " + why);
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~TSqliteTarget() override {
    // Statements go before the connection: sqlite3_close refuses while one is open. Finalizing
    // null does nothing.
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  std::uint8_t Dialect() const override { return kDialectSQLite; }
  std::string Description() const override { return "SQLite database " + path_; }

  void Execute(const std::string& statement) override { Run(statement); }

  std::vector<std::string> ExistingColumns(const std::string& table) override {
    std::vector<std::string> columns;
    sqlite3_stmt* s = Prepare("SELECT name FROM pragma_table_info(?1)");
    sqlite3_bind_text(s, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (Step(s) == SQLITE_ROW) columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return columns;
  }

  void ReadRows(const TTargetTable& table, const std::vector<std::string>& quotedColumns,
                const std::function<void(const std::vector<std::string>&)>& row) override {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < quotedColumns.size(); ++i) sql += (i ? ", " : "") + quotedColumns[i];
    sqlite3_stmt* s = Prepare(sql + " FROM " + table.Quoted);
    std::vector<std::string> values(quotedColumns.size());
    while (Step(s) == SQLITE_ROW) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, static_cast<int>(i)));
        // A null comes back as a null pointer and is passed on as empty text.
        values[i] = text ? text : "";
      }
      row(values);
    }
    sqlite3_finalize(s);
  }

  void Begin(const TTargetTable& table, bool emptyFirst) override {
    // IMMEDIATE takes the write lock at once, so another writer is waited for here, up to the busy
    // timeout of five seconds, and not halfway through the rows.
    Run("BEGIN IMMEDIATE");
    inTransaction_ = true;
    if (emptyFirst) Run("DELETE FROM " + table.Quoted);
    std::string sql = "INSERT INTO " + table.Quoted + " (";
    std::string marks;
    for (std::size_t i = 0; i < table.QuotedColumns.size(); ++i) {
      sql += (i ? ", " : "") + table.QuotedColumns[i];
      marks += i ? ", ?" : "?";
    }
    insert_ = Prepare(sql + ") VALUES (" + marks + ")");
    table_ = table.Name;
  }

  // Bindings survive a reset, so a row must bring a cell for every column of the INSERT; a shorter
  // one would repeat values of the row before.
  void Row(std::span<const TCell> cells) override {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      if (cells[i].Null)
        sqlite3_bind_null(insert_, at);
      else
        sqlite3_bind_text(insert_, at, cells[i].Text.data(), static_cast<int>(cells[i].Text.size()), SQLITE_STATIC);
    }
    // Cells are bound without a copy (SQLITE_STATIC), so they must stay alive until this step is
    // done.
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) throw ELoadError("table " + table_ + ": SQLite refused a row: " + sqlite3_errmsg(db_));
  }

  void Commit() override {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    Run("COMMIT");
    inTransaction_ = false;
  }

  void Rollback() noexcept override {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
  }

 private:
  void Run(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string why = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw ELoadError(path_ + ": " + why + " (in: " + FirstLine(sql) + ")");
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
      throw ELoadError(path_ + ": " + sqlite3_errmsg(db_) + " (in: " + FirstLine(sql) + ")");
    return s;
  }
  // On an error the statement is finalized here, so callers finalize only after a loop that ended
  // in SQLITE_DONE. The message is copied first, while it still belongs to the failed step.
  int Step(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      const std::string why = sqlite3_errmsg(db_);
      sqlite3_finalize(s);
      throw ELoadError(path_ + ": " + why);
    }
    return rc;
  }

  std::string path_;
  std::string table_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  bool inTransaction_ = false;
};

}  // namespace

std::unique_ptr<TLoadTarget> OpenSqliteTarget(const std::string& path) { return std::make_unique<TSqliteTarget>(path); }

}  // namespace veltrana
