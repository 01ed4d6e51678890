// A PostgreSQL server through libpq: each table's rows in one transaction
// by COPY FROM STDIN (text format), the engine's fastest path.
#include <libpq-fe.h>

#include "load/client_library.h"
#include "load/target_modules.h"

namespace veltrana {

namespace {

// The library's calls this module makes.
#define VELTRANA_LIBPQ_CALLS(X) \
  X(PQclear) X(PQconnectdb) X(PQconninfoFree) X(PQconninfoParse) X(PQerrorMessage) X(PQexec) \
  X(PQexecParams) X(PQfinish) X(PQfreemem) X(PQgetResult) X(PQgetvalue) X(PQntuples) \
  X(PQputCopyData) X(PQputCopyEnd) X(PQresultErrorMessage) X(PQresultStatus) X(PQsetClientEncoding) \
  X(PQstatus)
VELTRANA_CLIENT_LIBRARY(VELTRANA_LIBPQ_CALLS, "libpq.so.5", "PostgreSQL", "libpq5")

constexpr std::size_t kCopyChunk = 256u << 10;

// Begin opens the transaction and the COPY, Row fills buffer_, Commit ends both. Another statement
// in between would break off the COPY, so Execute, ExistingColumns and ReadRows belong outside
// that span. The two flags tell Rollback how far a failed load had got.
class TPostgresTarget : public TLoadTarget {
 public:
  explicit TPostgresTarget(const std::string& uri) : shown_(TargetWithoutPassword(uri)) {
    // libpq takes what the URI leaves out from PG* variables and ~/.pgpass.
    conn_ = PQconnectdb(uri.c_str());
    // PQconnectdb returns null when memory runs out, and PQstatus reports a null connection as
    // bad, so that case lands here too. The message is copied before PQfinish frees it.
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = ErrorText();
      PQfinish(conn_);
      conn_ = nullptr;
      throw ELoadError(shown_ + ": cannot connect: " + why);
    }
    if (PQsetClientEncoding(conn_, "UTF8") != 0) throw ELoadError(shown_ + ": the server does not take UTF-8");
    Run("SET client_min_messages = warning");
  }
  ~TPostgresTarget() override { PQfinish(conn_); }

  std::uint8_t Dialect() const override { return kDialectPostgreSQL; }
  std::string Description() const override { return "PostgreSQL " + shown_; }
  void Execute(const std::string& statement) override { Run(statement); }

  std::vector<std::string> ExistingColumns(const std::string& table) override {
    const char* params[] = {table.c_str()};
    // The name is a parameter, so it goes unquoted and must match the catalogue's spelling, letter
    // case included. A table the current schema lacks gives an empty list.
    PGresult* r = PQexecParams(conn_,
                               "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                               "current_schema() AND table_name = $1 ORDER BY ordinal_position",
                               1, nullptr, params, nullptr, nullptr, 0);
    Check(r, PGRES_TUPLES_OK, "reading the catalogue");
    std::vector<std::string> columns;
    for (int i = 0; i < PQntuples(r); ++i) columns.emplace_back(PQgetvalue(r, i, 0));
    PQclear(r);
    return columns;
  }

  void ReadRows(const TTargetTable& table, const std::vector<std::string>& quotedColumns,
                const std::function<void(const std::vector<std::string>&)>& row) override {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < quotedColumns.size(); ++i) sql += (i ? ", " : "") + quotedColumns[i] + "::text";
    PGresult* r = PQexec(conn_, (sql + " FROM " + table.Quoted).c_str());
    Check(r, PGRES_TUPLES_OK, "reading " + table.Name);
    std::vector<std::string> values(quotedColumns.size());
    for (int i = 0; i < PQntuples(r); ++i) {
      // A null arrives as an empty string, so the callback cannot tell the two apart. The vector
      // is refilled for each row; a callback that keeps one must copy it.
      for (std::size_t c = 0; c < values.size(); ++c) values[c] = PQgetvalue(r, i, static_cast<int>(c));
      row(values);
    }
    PQclear(r);
  }

  // The DELETE is part of the transaction, so a rollback brings the old rows back. inCopy_ is set
  // only once the server has answered PGRES_COPY_IN: if COPY is refused, Rollback finds a
  // transaction to undo but no COPY to end.
  void Begin(const TTargetTable& table, bool emptyFirst) override {
    table_ = table.Name;
    Run("BEGIN");
    inTransaction_ = true;
    if (emptyFirst) Run("DELETE FROM " + table.Quoted);
    std::string sql = "COPY " + table.Quoted + " (";
    for (std::size_t i = 0; i < table.QuotedColumns.size(); ++i) sql += (i ? ", " : "") + table.QuotedColumns[i];
    PGresult* r = PQexec(conn_, (sql + ") FROM STDIN").c_str());
    Check(r, PGRES_COPY_IN, "starting COPY into " + table.Name);
    PQclear(r);
    inCopy_ = true;
    buffer_.clear();
  }

  void Row(std::span<const TCell> cells) override {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) buffer_ += '\t';
      // Since a backslash in a value is doubled, the text \N travels as \\N and stays apart from
      // the null marker \N.
      if (cells[i].Null) {
        buffer_ += "\\N";
        continue;
      }
      for (const char c : cells[i].Text) {
        switch (c) {
          case '\\': buffer_ += "\\\\"; break;
          case '\t': buffer_ += "\\t"; break;
          case '\n': buffer_ += "\\n"; break;
          case '\r': buffer_ += "\\r"; break;
          default: buffer_ += c;
        }
      }
    }
    buffer_ += '\n';
    // Tested only at the end of a row, so a chunk can exceed 262144 bytes by part of one row;
    // Commit sends what is left.
    if (buffer_.size() >= kCopyChunk) Send();
  }

  void Commit() override {
    Send();
    inCopy_ = false;
    if (PQputCopyEnd(conn_, nullptr) != 1) throw ELoadError(Where() + ErrorText());
    // A row the server cannot take shows in this result at the latest, so COMMIT has to wait for
    // it. Drain then reads on to the null that frees the connection for the next statement.
    PGresult* r = PQgetResult(conn_);
    Check(r, PGRES_COMMAND_OK, "loading " + table_);
    PQclear(r);
    Drain();
    Run("COMMIT");
    inTransaction_ = false;
  }

  void Rollback() noexcept override {
    if (inCopy_) {
      // An error text here makes the server fail the COPY and drop the rows sent. Its failed
      // result is drained before ROLLBACK goes out.
      PQputCopyEnd(conn_, "load abandoned");
      inCopy_ = false;
    }
    Drain();
    if (inTransaction_) PQclear(PQexec(conn_, "ROLLBACK"));
    inTransaction_ = false;
  }

 private:
  std::string ErrorText() const {
    std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return why;
  }
  std::string Where() const { return shown_ + (table_.empty() ? ": " : ", table " + table_ + ": "); }
  // On success the caller still owns the result and clears it; on failure it is freed here before
  // the throw. A null result fails as well, since PQresultStatus gives PGRES_FATAL_ERROR for it,
  // and the message then comes from the connection.
  void Check(PGresult* r, ExecStatusType wanted, const std::string& what) {
    if (PQresultStatus(r) == wanted) return;
    std::string why = PQresultErrorMessage(r);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    if (why.empty()) why = ErrorText();
    PQclear(r);
    throw ELoadError(Where() + what + ": " + why);
  }
  void Run(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      PQclear(r);
      return;
    }
    Check(r, PGRES_COMMAND_OK, FirstLine(sql));
  }
  void Send() {
    if (buffer_.empty()) return;
    if (PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1)
      throw ELoadError(Where() + ErrorText());
    buffer_.clear();
  }
  void Drain() noexcept {
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
  }

  std::string shown_;
  std::string table_;
  PGconn* conn_ = nullptr;
  std::string buffer_;
  bool inTransaction_ = false;
  bool inCopy_ = false;
};

}  // namespace

std::unique_ptr<TLoadTarget> OpenPostgresTarget(const std::string& uri) {
  char* error = nullptr;
  // Only what the string itself holds is filled in, nothing from the environment or a password
  // file, so PGPASSWORD does not trip the check below.
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  if (!options) {
    const std::string why = error ? error : "cannot be read";
    PQfreemem(error);
    throw ELoadError(TargetWithoutPassword(uri) + ": " + why);
  }
  bool password = false;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::string(o->keyword) == "password" && o->val && *o->val) password = true;
  PQconninfoFree(options);
  if (password)
    throw ELoadError("the target holds a password: a password is never taken on the command line; "
                     "give it in PGPASSWORD or ~/.pgpass");
  return std::make_unique<TPostgresTarget>(uri);
}

}  // namespace veltrana
