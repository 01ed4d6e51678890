// Whether a row's stored value is what its column's derivation gives. With
// --computed-columns the engine fills such a column from the formula and
// the loader sends no value, so a row whose stored value differs would be
// changed unseen; the loader rejects it instead.
//
// The check reads the formula as the script's SQL does (formula_sql.h):
// blank numbers as 0 and blank texts as "" where they are calculated with
// or compared, NULL where the SQL gives NULL, numbers exactly, rounded half
// away from zero to the column's scale as the engines' exact types store
// them. What the engines do not all do alike (texts compared under a
// collation, numbers written as text, a square root) it does not check: the
// formula is then refused before anything is loaded.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "load/load_types.h"
#include "load/target.h"
#include "sql/sql_dialects.h"
#include "translation/formula.h"

namespace veltrana {

class TFormulaCheck {
 public:
  // What the check needs of the loader.
  struct TContext {
    const TSQLDialect* Dialect = nullptr;
    // The rules of the row's columns, in the row's order.
    const std::vector<TColumnRule>* Rules = nullptr;
    // A stored field's column among Rules; -1: the table has none.
    std::function<int(const TFieldRec&)> Column;
    // DataEase text (a formula's quoted text, a choice) as the loader
    // decodes the files' values.
    std::function<std::string(const std::string&)> Decode;
    // For the derivations of virtual fields a formula names.
    TDEInfoRec* Database = nullptr;
    TFormulaNames* Names = nullptr;
  };

  // The check of the column Rules[column], whose derivation is tree, a
  // formula of form. Null, with problem saying why, where the check cannot
  // be made.
  static std::unique_ptr<TFormulaCheck> Make(const TFormulaNode& tree, TFormRec& form, std::size_t column,
                                             const TContext& context, std::string& problem);
  ~TFormulaCheck();

  // true when the row's stored value of the column is what the formula
  // gives for the row; otherwise reason says what it gives, or why it could
  // not be worked out. typed and cells are the row's values as the loader
  // typed them.
  bool Check(std::span<const std::string> typed, std::span<const TCell> cells, std::string& reason) const;

  struct TNode;

 private:
  TFormulaCheck();
  std::unique_ptr<TNode> root_;
  std::size_t column_ = 0;
  TColumnRule rule_;
};

}  // namespace veltrana
