// No connection: one clean CSV file per table (RFC 4180, UTF-8, CR LF, a
// header line, every value quoted, NULL an empty field) and load.sql, the
// script that makes the tables and loads the files with the engine's own
// client: psql's \copy, LOAD DATA LOCAL INFILE, the sqlite3 shell's .import,
// or BULK INSERT with a format file.
#include <map>
#include <memory>
#include <set>

#include "load/target_modules.h"
#include "dictionary/model.h"
#include "output/output_file.h"
#include "util/genutils.h"
#include "util/platform.h"

namespace veltrana {

namespace {

// A file name of plain characters for a table, unique in the folder.
std::string FileStem(const std::string& table, std::set<std::string>& taken) {
  // Every byte that is not a letter, digit, _ or - becomes _, so the script can write the name
  // without escaping it.
  std::string stem;
  for (const char c : table)
    stem += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
  if (stem.empty()) stem = "table";
  std::string name = stem;
  // The set holds UpperText of each name, so names that differ only in case do not share a file.
  // After "a b" gave a_b, a table A_B gets A_B_2.
  for (int k = 2; !taken.insert(UpperText(name)).second; ++k) name = stem + "_" + std::to_string(k);
  return name;
}

// A quote inside the text is doubled: a"b becomes "a""b".
std::string Quoted(std::string_view text) {
  std::string r = "\"";
  for (const char c : text) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// Rows go straight to a table's file, while everything an engine must run gathers in script_ in
// the order of the calls. A table's load command joins the script at its Commit, and Finish writes
// the whole as load.sql.
class TCsvTarget : public TLoadTarget {
 public:
  TCsvTarget(const std::string& dir, std::uint8_t dialect) : dir_(dir), dialect_(dialect) {
    if (dir_.empty()) throw ELoadError("csv target: name a folder: csv:DIR");
    const int error = platform::MakeDirectory(dir_);
    // An error from MakeDirectory counts only if no folder is there afterwards, so an existing
    // folder can be used again.
    if (error != 0 && !platform::IsDirectory(dir_))
      throw ELoadError("csv target: cannot create folder " + dir_ + ": " + platform::ErrorText(error));
    // File names are appended to dir_ directly, so it must end in a separator.
    if (dir_.back() != PathSeparator) dir_ += PathSeparator;
  }

  std::uint8_t Dialect() const override { return dialect_; }
  std::string Description() const override {
    return "CSV files and load.sql for " + std::string(SQLDialects()[dialect_].Name) + " in " + dir_;
  }
  // Nothing runs here: a statement given before a table's Commit stands before that table's load
  // command in load.sql.
  void Execute(const std::string& statement) override { script_ += statement + "\n"; }
  std::vector<std::string> ExistingColumns(const std::string&) override { return {}; }
  // The callback is never called, so a caller learns of no rows already in the table.
  void ReadRows(const TTargetTable&, const std::vector<std::string>&,
                const std::function<void(const std::vector<std::string>&)>&) override {}

  void Begin(const TTargetTable& table, bool emptyFirst) override {
    // A copy, because LoadCommand needs the names again at Commit.
    table_ = table;
    emptyFirst_ = emptyFirst;
    // The stem stays taken even when the table is rolled back, so a later table cannot get the
    // same one.
    stem_ = FileStem(table.Name, taken_);
    file_ = std::make_unique<TReplacingOutput>(dir_ + stem_ + ".csv");
    std::string header;
    for (std::size_t i = 0; i < table.Columns.size(); ++i) header += (i ? "," : "") + Quoted(table.Columns[i]);
    file_->Write(header + "\r\n");
  }

  void Row(std::span<const TCell> cells) override {
    line_.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line_ += ',';
      // NULL leaves nothing between the commas, while an empty text is written as two quotes: 5,
      // NULL and an empty text give "5",,"".
      if (cells[i].Null) continue;
      line_ += '"';
      for (const char c : cells[i].Text) {
        if (c == '"') line_ += '"';
        line_ += c;
      }
      line_ += '"';
    }
    line_ += "\r\n";
    file_->Write(line_);
  }

  void Commit() override {
    // The file is committed before its command joins the script: if this throws, load.sql does not
    // mention the table.
    file_->Commit();
    file_.reset();
    script_ += LoadCommand();
  }
  // Dropped without Commit, and with no load command added, so the script never loads this table.
  void Rollback() noexcept override { file_.reset(); }

  void Finish() override {
    TReplacingOutput out(dir_ + "load.sql");
    out.Write(Heading() + script_);
    if (dialect_ == kDialectMSSQL)
      for (const auto& [stem, format] : formats_) {
        TReplacingOutput f(dir_ + stem + ".fmt");
        f.Write(format);
        f.Commit();
      }
    // load.sql is committed last, after the format files it refers to; a failure among them leaves
    // it uncommitted.
    out.Commit();
  }

 private:
  std::string Heading() const {
    const std::string encoding = SQLDialects()[dialect_].ClientEncoding;
    return Instructions() + (encoding.empty() ? "" : encoding + "\n");
  }
  std::string Instructions() const {
    switch (dialect_) {
      case kDialectPostgreSQL:
        return "-- Run from this folder: psql -v ON_ERROR_STOP=1 -f load.sql DATABASE\n";
      case kDialectMySQL:
        return "-- Run from this folder: mariadb --local-infile=1 DATABASE < load.sql\n"
               "-- (the server must allow local_infile). DDL commits by itself in MariaDB and MySQL.\n";
      case kDialectSQLite:
        return "-- Run from this folder: sqlite3 DATABASE.db < load.sql\n";
      default:
        return "-- Run with sqlcmd -i load.sql. BULK INSERT reads the files on the server: copy this folder\n"
               "-- there and set the path below (FROM and FORMATFILE) to it. SQL Server 2017 or later.\n";
    }
  }
  // Commit calls this while table_, stem_ and emptyFirst_ still describe the table just written.
  // The file is named without its folder, which is why the instructions say where to run the
  // script.
  std::string LoadCommand() {
    const std::string file = stem_ + ".csv";
    std::string columns;
    for (std::size_t i = 0; i < table_.QuotedColumns.size(); ++i) columns += (i ? ", " : "") + table_.QuotedColumns[i];
    // Placed after the BEGIN of each dialect, so deleting the old rows and loading the new ones
    // form one transaction.
    const std::string empty = emptyFirst_ ? "DELETE FROM " + table_.Quoted + ";\n" : "";
    switch (dialect_) {
      case kDialectPostgreSQL:
        // psql ends \copy at the line's end, so the command must stay on one line. Its CSV format
        // reads an unquoted empty field as NULL and a quoted one as an empty text, just as Row
        // writes them.
        return "BEGIN;\n" + empty + "\\copy " + table_.Quoted + " (" + columns + ") FROM '" + file +
               "' WITH (FORMAT csv, HEADER true, ENCODING 'UTF8')\nCOMMIT;\n";
      case kDialectMySQL: {
        // LOAD DATA does not read an empty field as NULL, so the fields go into variables first.
        // Columns a and b give (@v1, @v2) SET a = NULLIF(@v1, ''), b = NULLIF(@v2, '').
        std::string vars, sets;
        for (std::size_t i = 0; i < table_.QuotedColumns.size(); ++i) {
          vars += (i ? ", " : "") + std::string("@v") + std::to_string(i + 1);
          sets += (i ? ", " : "") + table_.QuotedColumns[i] + " = NULLIF(@v" + std::to_string(i + 1) + ", '')";
        }
        // ESCAPED BY '' makes a backslash an ordinary character, as Row escapes nothing but
        // quotes.
        return "START TRANSACTION;\n" + empty + "LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE " + table_.Quoted +
               " CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' "
               "LINES TERMINATED BY '\\r\\n' IGNORE 1 LINES (" + vars + ") SET " + sets + ";\nCOMMIT;\n";
      }
      case kDialectSQLite: {
        std::string sets;
        for (std::size_t i = 0; i < table_.QuotedColumns.size(); ++i)
          sets += (i ? ", " : "") + table_.QuotedColumns[i] + " = NULLIF(" + table_.QuotedColumns[i] + ", '')";
        // .import takes an empty field as an empty text: NULL is put back.
        if (!table_.Partial)
          return "BEGIN;\n" + empty + ".import --csv --skip 1 " + file + " " + table_.Quoted + "\nUPDATE " +
                 table_.Quoted + " SET " + sets + ";\nCOMMIT;\n";
        // .import fills every column of a table: the computed ones are the
        // engine's, so the rows go through a temporary table.
        std::string values;
        for (std::size_t i = 0; i < table_.QuotedColumns.size(); ++i)
          values += (i ? ", " : "") + std::string("NULLIF(") + table_.QuotedColumns[i] + ", '')";
        // The temporary table has only the columns the file holds. It is dropped at the end
        // because the next such table creates it again under the same name.
        return "BEGIN;\n" + empty + "CREATE TEMP TABLE veltrana_import (" + columns + ");\n.import --csv --skip 1 " +
               "--schema temp " + file + " veltrana_import\nINSERT INTO " + table_.Quoted + " (" + columns +
               ") SELECT " + values + " FROM temp.veltrana_import;\nDROP TABLE temp.veltrana_import;\nCOMMIT;\n";
      }
      default: {
        // Kept until Finish, which writes it as the .fmt file named in the command below.
        formats_[stem_] = FormatFile();
        return "BEGIN TRANSACTION;\n" + empty + "BULK INSERT " + table_.Quoted + " FROM '" + file +
               "' WITH (FORMAT = 'CSV', FIRSTROW = 2, CODEPAGE = '65001', FIELDQUOTE = '\"', "
               "FORMATFILE = '" + stem_ + ".fmt', KEEPNULLS, TABLOCK);\nCOMMIT TRANSACTION;\n";
      }
    }
  }
  // The XML format file of a table: every field a text up to its
  // terminator, in the table's column order.
  std::string FormatFile() const {
    // FIELD entries describe the file and COLUMN entries the table; a COLUMN's SOURCE is the ID of
    // its FIELD, both counted from 1.
    std::string x =
        "<?xml version=\"1.0\"?>\r\n<BCPFORMAT xmlns=\"http://schemas.microsoft.com/sqlserver/2004/bulkload/format\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n <RECORD>\r\n";
    const std::size_t n = table_.Columns.size();
    for (std::size_t i = 0; i < n; ++i)
      x += "  <FIELD ID=\"" + std::to_string(i + 1) + "\" xsi:type=\"CharTerm\" TERMINATOR=\"" +
           (i + 1 < n ? "," : "\\r\\n") + "\"/>\r\n";
    x += " </RECORD>\r\n <ROW>\r\n";
    for (std::size_t i = 0; i < n; ++i) {
      std::string name;
      // The name stands in an XML attribute, where these four characters would break the file.
      for (const char c : table_.Columns[i]) {
        switch (c) {
          case '&': name += "&amp;"; break;
          case '<': name += "&lt;"; break;
          case '>': name += "&gt;"; break;
          case '"': name += "&quot;"; break;
          default: name += c;
        }
      }
      x += "  <COLUMN SOURCE=\"" + std::to_string(i + 1) + "\" NAME=\"" + name + "\" xsi:type=\"SQLNVARCHAR\"/>\r\n";
    }
    return x + " </ROW>\r\n</BCPFORMAT>\r\n";
  }

  std::string dir_;
  std::uint8_t dialect_;
  std::string script_;
  TTargetTable table_;
  bool emptyFirst_ = false;
  std::string stem_;
  // Lives as long as the target, so stems are unique over all its tables.
  std::set<std::string> taken_;
  // Format files by stem, filled by LoadCommand.
  std::map<std::string, std::string> formats_;
  // Set only from Begin to Commit or Rollback.
  std::unique_ptr<TReplacingOutput> file_;
  // Kept between rows so that its memory is used again.
  std::string line_;
};

}  // namespace

std::unique_ptr<TLoadTarget> OpenCsvTarget(const std::string& dir, std::uint8_t dialect) {
  return std::make_unique<TCsvTarget>(dir, dialect);
}

}  // namespace veltrana
