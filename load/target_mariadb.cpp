// A MariaDB or MySQL server through the MariaDB client library: each
// table's rows in one transaction, as prepared INSERTs of many rows each
// with every value bound.
#include <mysql.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "load/client_library.h"
#include "load/target_modules.h"

namespace veltrana {

namespace {

// The library's calls this module makes.
#define VELTRANA_MARIADB_CALLS(X) \
  X(mysql_close) X(mysql_error) X(mysql_fetch_lengths) X(mysql_fetch_row) X(mysql_free_result) \
  X(mysql_init) X(mysql_options) X(mysql_query) X(mysql_real_connect) X(mysql_real_escape_string) \
  X(mysql_real_query) X(mysql_set_local_infile_handler) X(mysql_stmt_bind_param) \
  X(mysql_stmt_close) X(mysql_stmt_error) X(mysql_stmt_execute) X(mysql_stmt_init) \
  X(mysql_stmt_prepare) X(mysql_store_result) X(mysql_use_result) X(mysql_warning_count)
VELTRANA_CLIENT_LIBRARY(VELTRANA_MARIADB_CALLS, "libmariadb.so.3", "MariaDB", "libmariadb3")

std::string PercentDecoded(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A % without two hex digits after it stays as it is: a%40b becomes a@b, but a%4 and a%zz are
    // unchanged.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

// mysql://[user@]host[:port]/database[?socket=PATH]
struct TMariaAddress {
  std::string User, Host, Database, Socket;
  // 0 leaves the port to the client library.
  unsigned Port = 0;
};

TMariaAddress ParseAddress(const std::string& uri) {
  TMariaAddress a;
  std::string rest = uri.substr(uri.find("://") + 3);
  // The query goes first because a socket path holds slashes, which would confuse the search for
  // the database.
  const auto query = rest.find('?');
  if (query != std::string::npos) {
    std::string params = rest.substr(query + 1);
    rest.erase(query);
    while (!params.empty()) {
      const auto amp = params.find('&');
      const std::string p = params.substr(0, amp);
      params = amp == std::string::npos ? "" : params.substr(amp + 1);
      const auto eq = p.find('=');
      const std::string key = p.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : PercentDecoded(p.substr(eq + 1));
      if (key == "socket")
        a.Socket = value;
      else if (key == "password")
        throw ELoadError("the target holds a password: a password is never taken on the command line; "
                         "give it in MYSQL_PWD or ~/.my.cnf");
      else
        throw ELoadError("mysql target: unknown parameter " + key + " (known: socket)");
    }
  }
  const auto slash = rest.find('/');
  if (slash != std::string::npos) {
    a.Database = PercentDecoded(rest.substr(slash + 1));
    rest.erase(slash);
  }
  // The last @ ends the user part, so a user name may hold one itself.
  const auto at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string user = rest.substr(0, at);
    if (user.find(':') != std::string::npos)
      throw ELoadError("the target holds a password: a password is never taken on the command line; "
                       "give it in MYSQL_PWD or ~/.my.cnf");
    a.User = PercentDecoded(user);
    rest.erase(0, at + 1);
  }
  const auto colon = rest.rfind(':');
  if (colon != std::string::npos && rest.find(']') == std::string::npos) {
    const std::string port = rest.substr(colon + 1);
    // At most five digits, so stoul cannot overflow.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      throw ELoadError("mysql target: the port must be a number");
    a.Port = static_cast<unsigned>(std::stoul(port));
    rest.erase(colon);
  }
  a.Host = PercentDecoded(rest);
  if (a.Database.empty()) throw ELoadError("mysql target: name the database: mysql://HOST/DATABASE");
  return a;
}

// The rows of a LOAD DATA LOCAL INFILE, handed from the thread that makes
// them to the client library, which reads them as the file's bytes while
// the statement runs on a thread of its own. At most a few chunks wait.
class TRowStream {
 public:
  // Waits while four chunks are queued, so the rows made ahead of the server stay bounded in
  // memory. After Abort the chunk is dropped and the call returns at once.
  void Push(std::string chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return chunks_.size() < 4 || aborted_; });
    if (aborted_) return;
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read still hands out the queued chunks and only then reports the end.
    closed_ = true;
    changed_.notify_all();
  }
  void Abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes both sides: a waiting Push gives up and a waiting Read returns -1. A chunk that Read
    // has already begun may still be handed over first.
    aborted_ = true;
    chunks_.clear();
    changed_.notify_all();
  }
  // The client library's read: bytes copied, 0 at the end, -1 when aborted.
  int Read(char* buffer, unsigned int size) {
    // A loop, so that an empty chunk is passed over and not taken for the end, which a 0 would
    // mean. current_ and at_ belong to the reading thread alone and need no lock.
    while (at_ >= current_.size()) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !chunks_.empty() || closed_ || aborted_; });
      if (aborted_) return -1;
      // Reached with an empty queue only after Close, so this is the true end of the rows.
      if (chunks_.empty()) return 0;
      current_ = std::move(chunks_.front());
      chunks_.pop_front();
      at_ = 0;
      // A place in the queue is free: a Push that waits may go on.
      changed_.notify_all();
    }
    // A chunk may need several calls: 10 bytes read into a buffer of 4 come as 4, 4 and 2.
    const std::size_t n = std::min<std::size_t>(size, current_.size() - at_);
    std::memcpy(buffer, current_.data() + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  bool closed_ = false, aborted_ = false;
  std::string current_;
  std::size_t at_ = 0;
};

// Loads a table in one of two ways, settled once at connecting: LOAD DATA fed through a
// TRowStream, or batches of prepared INSERTs. Begin sets up the chosen way, Row fills chunk_ or
// the value buffers, and Commit sends the rest before the COMMIT. While LOAD DATA runs, conn_
// belongs to the loading thread, and no other call may use it until that thread is joined.
class TMariaTarget : public TLoadTarget {
 public:
  explicit TMariaTarget(const std::string& uri) : shown_(TargetWithoutPassword(uri)) {
    const TMariaAddress a = ParseAddress(uri);
    conn_ = mysql_init(nullptr);
    if (!conn_) throw ELoadError(shown_ + ": out of memory");
    // The password comes from the client's option files ([client] in
    // ~/.my.cnf) or MYSQL_PWD, never from the command line.
    mysql_options(conn_, MYSQL_READ_DEFAULT_GROUP, "client");
    // The options must be set before connecting. The cells are UTF-8, so the connection must be
    // too.
    mysql_options(conn_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    unsigned int localInfile = 1;
    mysql_options(conn_, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    const char* password = std::getenv("MYSQL_PWD");
    // Empty parts are passed as null, which leaves them to the option files and the library's
    // defaults.
    if (!mysql_real_connect(conn_, a.Host.empty() ? nullptr : a.Host.c_str(), a.User.empty() ? nullptr : a.User.c_str(),
                            password, a.Database.c_str(), a.Port, a.Socket.empty() ? nullptr : a.Socket.c_str(), 0)) {
      // The message belongs to the connection, so it is copied before the close. The close is done
      // here because a constructor that throws gets no destructor call.
      const std::string why = mysql_error(conn_);
      mysql_close(conn_);
      conn_ = nullptr;
      throw ELoadError(shown_ + ": cannot connect: " + why);
    }
    database_ = a.Database;
    // The engine's bulk path where the server allows it; else prepared
    // INSERTs of many rows.
    Query("SELECT @@local_infile", [&](MYSQL_ROW row, unsigned long*) { loadData_ = row[0] && std::string(row[0]) == "1"; });
  }
  ~TMariaTarget() override {
    // Comes first because it ends the loading thread, which still uses the connection; the
    // statements too must go before the connection does.
    Rollback();
    CloseStatements();
    mysql_close(conn_);
  }

  std::uint8_t Dialect() const override { return kDialectMySQL; }
  std::string Description() const override { return "MariaDB/MySQL " + shown_; }
  void Execute(const std::string& statement) override { Run(statement); }

  std::vector<std::string> ExistingColumns(const std::string& table) override {
    std::vector<std::string> columns;
    // The name stands in a string literal here, hence Escaped and the unquoted form.
    const std::string sql = "SELECT column_name FROM information_schema.columns WHERE table_schema = DATABASE() AND "
                            "table_name = '" + Escaped(table) + "' ORDER BY ordinal_position";
    Query(sql, [&](MYSQL_ROW row, unsigned long*) { columns.emplace_back(row[0] ? row[0] : ""); });
    return columns;
  }

  void ReadRows(const TTargetTable& table, const std::vector<std::string>& quotedColumns,
                const std::function<void(const std::vector<std::string>&)>& row) override {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < quotedColumns.size(); ++i) sql += (i ? ", " : "") + quotedColumns[i];
    // One buffer serves all rows, so the callback must copy what it wants to keep.
    std::vector<std::string> values(quotedColumns.size());
    Query(sql + " FROM " + table.Quoted, [&](MYSQL_ROW r, unsigned long* lengths) {
      // NULL arrives as an empty text. The length comes from the library, so a zero byte inside a
      // value does not cut it.
      for (std::size_t i = 0; i < values.size(); ++i) values[i].assign(r[i] ? r[i] : "", r[i] ? lengths[i] : 0);
      row(values);
    });
  }

  void Begin(const TTargetTable& table, bool emptyFirst) override {
    table_ = table.Name;
    Run("START TRANSACTION");
    // Set only once the transaction has started, so Rollback sends no ROLLBACK for one that never
    // began.
    inTransaction_ = true;
    // DELETE can be undone by Rollback; TRUNCATE would commit by itself.
    if (emptyFirst) Run("DELETE FROM " + table.Quoted);
    head_ = "INSERT INTO " + table.Quoted + " (";
    for (std::size_t i = 0; i < table.QuotedColumns.size(); ++i) head_ += (i ? ", " : "") + table.QuotedColumns[i];
    head_ += ") VALUES ";
    columns_ = table.QuotedColumns.size();
    if (loadData_) {
      // No file of this name is opened: the handler below supplies the bytes. The separators and
      // the escape character must match what Row writes.
      std::string sql = "LOAD DATA LOCAL INFILE 'veltrana-rows' INTO TABLE " + table.Quoted +
                        " CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' ESCAPED BY '\\\\' LINES TERMINATED BY '\\n' (";
      for (std::size_t i = 0; i < table.QuotedColumns.size(); ++i) sql += (i ? ", " : "") + table.QuotedColumns[i];
      sql += ")";
      stream_ = std::make_unique<TRowStream>();
      // The first function passes the stream on as the state that the read and end functions
      // receive; the last supplies the message when a read returns -1.
      mysql_set_local_infile_handler(
          conn_, [](void** state, const char*, void* stream) { *state = stream; return 0; },
          [](void* stream, char* buffer, unsigned int size) { return static_cast<TRowStream*>(stream)->Read(buffer, size); },
          [](void*) {},
          [](void*, char* message, unsigned int size) {
            std::snprintf(message, size, "the load was abandoned");
            return 2000;
          },
          stream_.get());
      // The query returns only when the server has taken all rows, so it needs its own thread
      // while Row goes on making them. The thread may not throw, so it leaves its error in
      // loadError_ for Commit.
      loading_ = std::thread([this, sql] {
        if (mysql_real_query(conn_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) loadError_ = mysql_error(conn_);
      });
      // Rows left from a table that was rolled back must not slip into this one.
      chunk_.clear();
      return;
    }
    // Many rows a statement, within the protocol's 65,535 placeholders.
    batch_ = std::max<std::size_t>(1, std::min<std::size_t>(500, 65535 / std::max<std::size_t>(1, columns_)));
    values_.assign(batch_ * columns_, std::string());
    nulls_.assign(batch_ * columns_, 0);
    rows_ = 0;
    // Statements still open were prepared for the former table's head_.
    CloseStatements();
  }

  void Row(std::span<const TCell> cells) override {
    if (stream_) {
      // LOAD DATA's own text: tab between values, \N for NULL, backslash escapes.
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) chunk_ += '\t';
        if (cells[i].Null) {
          // A text that reads \N is written as \\N below, since its backslash is doubled, so it
          // cannot be mistaken for NULL.
          chunk_ += "\\N";
          continue;
        }
        for (const char c : cells[i].Text) {
          switch (c) {
            case '\\': chunk_ += "\\\\"; break;
            case '\t': chunk_ += "\\t"; break;
            case '\n': chunk_ += "\\n"; break;
            case '\r': chunk_ += "\\r"; break;
            case '\0': chunk_ += "\\0"; break;
            default: chunk_ += c;
          }
        }
      }
      chunk_ += '\n';
      // exchange leaves chunk_ empty for the next row, which a plain move would not promise.
      if (chunk_.size() >= kChunk) stream_->Push(std::exchange(chunk_, std::string()));
      return;
    }
    // Values lie row after row: with 10 columns the third row starts at 20.
    const std::size_t base = rows_ * columns_;
    for (std::size_t i = 0; i < cells.size() && i < columns_; ++i) {
      nulls_[base + i] = cells[i].Null;
      // A copy, because the cell only views its text and the row is sent later, in Flush.
      values_[base + i].assign(cells[i].Text);
    }
    if (++rows_ == batch_) Flush();
  }

  void Commit() override {
    if (stream_) {
      if (!chunk_.empty()) stream_->Push(std::exchange(chunk_, std::string()));
      // Without the end mark the statement would wait for more rows and the join would never
      // return.
      stream_->Close();
      loading_.join();
      // Released before the checks below: if one throws, Rollback finds no stream and has only the
      // transaction to undo.
      stream_.reset();
      if (!loadError_.empty()) throw ELoadError(Where() + std::exchange(loadError_, std::string()));
      // A value the engine changed or dropped is a warning of LOAD DATA, not
      // an error: none may be.
      if (mysql_warning_count(conn_) > 0) throw ELoadError(Where() + FirstWarning());
    }
    // Sends the last, shorter batch; after LOAD DATA rows_ is 0 and nothing happens.
    Flush();
    CloseStatements();
    Run("COMMIT");
    // Cleared only after COMMIT succeeded, so a failure leaves the transaction for Rollback to
    // undo.
    inTransaction_ = false;
  }

  void Rollback() noexcept override {
    if (stream_) {
      // Must precede the join, as the thread may be waiting in Read for rows that will not come.
      // The stream is freed only after the join, since the thread reads from it.
      stream_->Abort();
      if (loading_.joinable()) loading_.join();
      stream_.reset();
      loadError_.clear();
    }
    CloseStatements();
    rows_ = 0;
    // mysql_query and not Run, which throws and so has no place in a noexcept method.
    if (inTransaction_) mysql_query(conn_, "ROLLBACK");
    inTransaction_ = false;
  }

 private:
  std::string Where() const { return shown_ + (table_.empty() ? ": " : ", table " + table_ + ": "); }
  std::string Escaped(const std::string& s) {
    // At worst each byte is escaped to two, and the library adds a zero: O'Neil, 6 bytes, gets 13
    // and is then cut to the 7 of O\'Neil.
    std::string r(s.size() * 2 + 1, '\0');
    r.resize(mysql_real_escape_string(conn_, r.data(), s.data(), static_cast<unsigned long>(s.size())));
    return r;
  }
  void Run(const std::string& sql) {
    if (mysql_real_query(conn_, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
      throw ELoadError(Where() + mysql_error(conn_) + " (in: " + FirstLine(sql) + ")");
    // A statement that returns rows must have them read before the next.
    if (MYSQL_RES* r = mysql_store_result(conn_)) mysql_free_result(r);
  }
  void Query(const std::string& sql, const std::function<void(MYSQL_ROW, unsigned long*)>& each) {
    if (mysql_real_query(conn_, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
      throw ELoadError(Where() + mysql_error(conn_));
    // Rows come from the server one by one and are not held in memory. Until the last is read the
    // connection takes no other statement, so the callback must not send one.
    MYSQL_RES* r = mysql_use_result(conn_);
    if (!r) throw ELoadError(Where() + mysql_error(conn_));
    while (MYSQL_ROW row = mysql_fetch_row(r)) each(row, mysql_fetch_lengths(r));
    mysql_free_result(r);
  }
  MYSQL_STMT* Statement(std::size_t rows) {
    // A reference to the member, so the new statement is kept and CloseStatements frees it even
    // when preparing fails. With batches of 500, 1,234 rows run full_ twice and then partial_ once
    // with 234 rows.
    MYSQL_STMT*& s = rows == batch_ ? full_ : partial_;
    if (s) return s;
    std::string sql = head_;
    std::string one = "(";
    for (std::size_t i = 0; i < columns_; ++i) one += i ? ", ?" : "?";
    one += ")";
    for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + one;
    s = mysql_stmt_init(conn_);
    if (!s || mysql_stmt_prepare(s, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
      throw ELoadError(Where() + (s ? mysql_stmt_error(s) : "out of memory"));
    return s;
  }
  void Flush() {
    if (rows_ == 0) return;
    MYSQL_STMT* s = Statement(rows_);
    const std::size_t n = rows_ * columns_;
    // The binds point into values_, lengths_ and nullFlags_, so all three must have their final
    // size before the loop and stay untouched until the statement has run.
    binds_.assign(n, MYSQL_BIND{});
    lengths_.resize(n);
    nullFlags_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      MYSQL_BIND& b = binds_[i];
      // Every value goes as text, and the server converts it to the column's type.
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = values_[i].data();
      lengths_[i] = static_cast<unsigned long>(values_[i].size());
      b.buffer_length = lengths_[i];
      b.length = &lengths_[i];
      nullFlags_[i] = nulls_[i];
      b.is_null = &nullFlags_[i];
    }
    if (mysql_stmt_bind_param(s, binds_.data()) != 0 || mysql_stmt_execute(s) != 0)
      throw ELoadError(Where() + mysql_stmt_error(s));
    rows_ = 0;
    // Its number of rows is fixed in its text, so a later partial batch of another size could not
    // use it.
    if (s == partial_) {
      mysql_stmt_close(partial_);
      partial_ = nullptr;
    }
  }
  std::string FirstWarning() {
    std::string text = "the engine warned while loading";
    Query("SHOW WARNINGS LIMIT 1", [&](MYSQL_ROW row, unsigned long*) {
      // The third column of SHOW WARNINGS is the message.
      if (row[2]) text = row[2];
    });
    return text;
  }
  void CloseStatements() noexcept {
    if (full_) mysql_stmt_close(full_);
    if (partial_) mysql_stmt_close(partial_);
    // Nulled so that a second call does nothing and Statement prepares anew.
    full_ = partial_ = nullptr;
  }

  std::string shown_;
  std::string database_;
  std::string table_;
  MYSQL* conn_ = nullptr;
  // For a whole batch of rows, kept open through the table; partial_ serves a batch that is not
  // full.
  MYSQL_STMT* full_ = nullptr;
  MYSQL_STMT* partial_ = nullptr;
  std::string head_;
  std::size_t columns_ = 0, batch_ = 1, rows_ = 0;
  std::vector<std::string> values_;
  // One char a value, as nulls_ is filled by Row; nullFlags_ holds the same in the library's type,
  // whose addresses the binds need.
  std::vector<char> nulls_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nullFlags_;
  bool inTransaction_ = false;
  // LOAD DATA LOCAL INFILE, where the server allows it.
  static constexpr std::size_t kChunk = 1u << 20;
  bool loadData_ = false;
  // Set only while a LOAD DATA is under way: Row, Commit and Rollback choose their path by it.
  std::unique_ptr<TRowStream> stream_;
  std::thread loading_;
  // Written by the loading thread and read only after the join, so it needs no lock.
  std::string loadError_;
  std::string chunk_;
};

}  // namespace

std::unique_ptr<TLoadTarget> OpenMariaTarget(const std::string& uri) { return std::make_unique<TMariaTarget>(uri); }

}  // namespace veltrana
