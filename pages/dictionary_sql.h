// The SQL side of the data dictionary: each form's CREATE TABLE text and
// each field's column name and type in the chosen dialect, whether that is a
// classic text (sql.h) or a migration script (sql_target.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pages/markup_text.h"
#include "sql/sql_dialects.h"
#include "dictionary/model.h"

namespace veltrana {

class TTargetScript;
class TTranslationTable;

struct TPageColumn {
  std::string Name;  // as the statement writes it (quoted where needed), UTF-8
  std::string Type;  // blanks collapsed
  bool CommentedOut = false;  // a virtual field's line inside a comment (classic text)
};

// What a migration script makes of one limit or derivation.
struct TPageFormula {
  std::string Use;     // where it goes ("DEFAULT", "CHECK", "column of view pets_v" ...), UTF-8
  std::string Sql;     // the expression (a CHECK's condition), UTF-8; empty when none
  std::string Reason;  // why it is not carried, UTF-8; empty when it is
};

struct TPageTable {
  std::vector<std::string> Lines;  // the statement, UTF-8
  std::unordered_map<const TFieldRec*, TPageColumn> Columns;  // fields without a column are absent
  // Migration scripts only: per field, its lower limit, upper limit and
  // derivation (blocks 0, 1, 2); fields without such a text are absent.
  std::unordered_map<const TFieldRec*, std::array<TPageFormula, 3>> Formulas;
};

class TPageSql {
 public:
  // encoding: the code page of the DataEase texts for a migration script
  // (empty: byte b is U+00bb); decode: the same for the classic text's bytes.
  TPageSql(TDEInfoRec& db, std::uint8_t dialect, const std::string& encoding, TDecodeText decode);
  ~TPageSql();

  // What the page calls a dialect: "PostgreSQL (PostgreSQL 12 and later)".
  static std::string DialectLabel(std::uint8_t dialect);
  bool Migration() const { return script_ != nullptr; }

  // The form's statement and columns. Errors of reading the form pass
  // through.
  TPageTable Table(TFormRec& form);

 private:
  const TSQLDialect& dialect_;
  std::uint8_t code_;
  TDecodeText decode_;
  std::unique_ptr<TTargetScript> script_;
};

}  // namespace veltrana
