// DataEase formulas (formula.h) as SQL expressions of one engine: its date
// arithmetic, text joins, CASE and NULL rules from the dialect's row. A
// blank number counts as 0 and a blank text as "" where they are
// calculated with or compared, as DataEase shows them; a sum or count over
// no related records is 0. Other forms are read through correlated
// subqueries on the relationship's linking fields.
#pragma once

#include <functional>
#include <string>

#include "sql/sql_dialects.h"
#include "translation/formula.h"

namespace veltrana {

// What the expression needs of the script it goes into.
struct TFormulaSQLContext {
  const TSQLDialect* Dialect = nullptr;
  // A name as the statements write it (quoted where needed).
  std::function<std::string(const std::string&)> Name;
  // A text as the engine's string literal.
  std::function<std::string(const std::string&)> Literal;
  // A form's table as the statements write it; empty: the form has none.
  std::function<std::string(TFormRec&)> Table;
  // A field's column in a table (the engine's name, unquoted); empty: none.
  std::function<std::string(TFormRec&, const TFieldRec&)> Column;
  // Whether a field's column is the engine's true/false (a yes/no field):
  // a formula reads it as its choice text. Null: none is.
  std::function<bool(const TFieldRec&)> Boolean;
  // The database, for the derivations of virtual fields a formula names.
  TDEInfoRec* Database = nullptr;
  TFormulaNames* Names = nullptr;
};

struct TFormulaSQL {
  std::string Sql;  // empty when Problem says why not
  TFormulaProblem Problem = TFormulaProblem::None;
  std::string Reason;
  bool Ok() const { return Problem == TFormulaProblem::None && !Sql.empty(); }
};

// The SQL of tree, a formula of form whose row the statement calls
// rowAlias (empty: the columns unqualified, as a CHECK or a computed column
// names them). A virtual field the formula names is replaced by its own
// derivation.
TFormulaSQL FormulaToSQL(const TFormulaNode& tree, TFormRec& form, const std::string& rowAlias,
                         const TFormulaSQLContext& context);

// Reads text as a formula of form and writes its SQL: the parse error or
// the SQL's.
TFormulaSQL FormulaTextToSQL(const TextList& text, TFormRec& form, const std::string& rowAlias,
                             const TFormulaSQLContext& context);

// Values that may be blank (a field's, a lookup's, an if without else):
// where they are calculated with or compared, a blank counts as 0 or "".
bool FormulaMayBeBlank(TFormulaOp op);

// A yes/no field's two choice texts as stored, the one that says yes first.
void YesNoChoices(const TFieldRec& field, std::string& yes, std::string& no);

// A template of the dialect's formula syntax with {0}, {1}, {2} replaced.
std::string FillFormulaTemplate(const char* pattern, const std::string& a0, const std::string& a1 = std::string(),
                                const std::string& a2 = std::string());

}  // namespace veltrana
