// Fuzz target: a translation table and a formula text translated through
// it (ParseTranslation, CheckTranslations, TranslateFieldText), and the
// table saved back and read again; the formula text read as a formula of a
// small database and written as each migration dialect's SQL.
//
// Input: table text --8<-- formula text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>

#include "sql/formula_sql.h"
#include "sql/sql_dialects.h"
#include "translation/formula.h"
#include "translation/parser.h"
#include "translation/translation.h"

using namespace veltrana;

#include "fuzz/fuzz_support.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "translation target: %s\n", what);
  std::abort();
}

// Two related forms built in memory (nothing is read from files): fields of
// several words, one with a minus sign, a virtual field, and a relationship
// by two fields.
struct FormulaDatabase {
  TDEInfoRec db;
  TFormRec* orders = nullptr;
  FormulaDatabase() {
    auto addForm = [&](const char* name, std::initializer_list<std::tuple<const char*, std::uint8_t, bool>> fields) {
      auto form = std::make_unique<TFormRec>(&db);
      form->Name = name;
      std::unique_ptr<TFieldRec>* slot = &form->Fields;
      for (const auto& [fieldName, type, isVirtual] : fields) {
        *slot = std::make_unique<TFieldRec>();
        (*slot)->Name = fieldName;
        (*slot)->FieldType = type;
        (*slot)->Length = 10;
        (*slot)->Virtual = isVirtual;
        (*slot)->Unique = std::string(fieldName).ends_with("No");
        if (isVirtual) (*slot)->Derivation = TextList{"lookup Clients Name"};
        slot = &(*slot)->Next;
      }
      TFormRec* raw = form.get();
      db.AddForm(std::move(form));
      return raw;
    };
    TFormRec* clients = addForm("Clients", {{"Client No", 3, false}, {"Branch No", 3, false}, {"Name", 1, false}});
    orders = addForm("Orders", {{"Order No", 3, false}, {"Client No", 3, false}, {"Branch No", 3, false},
                                {"Post-Code", 1, false}, {"Date", 4, false}, {"Amount", 3, false},
                                {"Client", 1, true}});
    auto rel = std::make_unique<TRelationship>();
    rel->Components[0] = {clients, {clients->Fields.get(), clients->Fields->Next.get(), nullptr}, "Clients"};
    TFieldRec* client = orders->Fields->Next.get();
    rel->Components[1] = {orders, {client, client->Next.get(), nullptr}, "Orders"};
    db.Relationships = std::move(rel);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 2);

  TTranslationTable table;
  table.SetText(parts[0]);
  for (const std::string& line : table.Lines()) {
    TTranslation entry;
    const int code = ParseTranslation(line, entry);
    if (code < kTranslationOk || code > kTranslationTooManyParts || entry.PartCount > 3) Fail("bad parse result");
  }

  // The save check keeps the lines, only reordered.
  TextList lines = table.Lines();
  const std::size_t before = lines.size();
  const int illegal = CheckTranslations(lines);
  if (lines.size() != before || illegal < -1 || illegal >= static_cast<int>(before)) Fail("bad check result");

  // Saving gives text that reads back as the same lines.
  TTranslationTable again;
  again.SetText(table.Text());
  if (again.Lines() != table.Lines()) Fail("table text does not read back");

  TParser parser;
  TextList source = SplitTextLines(parts[1]);
  TextList translated;
  TranslateFieldText(parser, table, source, translated);
  // In place, as the BRL writer may do it.
  TranslateFieldText(parser, table, source, source);
  if (source != translated) Fail("in-place translation differs");

  parser.SetText(parts[1]);
  parser.Tokenize();
  for (std::size_t n = 1; n <= parser.Count; ++n) (void)parser.GetToken(n);

  static FormulaDatabase formulas;
  const TFormula formula = ParseFormula(SplitTextLines(parts[1]), *formulas.orders, formulas.db);
  // A tree, an error, or nothing at all (a text without a formula); never a
  // tree and an error.
  if (formula.Root && formula.Problem != TFormulaProblem::None) Fail("formula result is both a tree and an error");
  if (formula.Ok()) {
    (void)PrintFormula(*formula.Root);
    for (const TSQLDialect& dialect : SQLDialects()) {
      if (!dialect.IsMigration()) continue;
      TFormulaSQLContext context;
      context.Dialect = &dialect;
      context.Database = &formulas.db;
      context.Name = [&dialect](const std::string& n) { return SQLIdentifier(dialect, n); };
      context.Literal = [](const std::string& t) { return "'" + t + "'"; };
      context.Table = [&dialect](TFormRec& f) { return SQLIdentifier(dialect, f.Name); };
      context.Column = [](TFormRec&, const TFieldRec& f) { return std::string(f.NameAsRead()); };
      const TFormulaSQL sql = FormulaToSQL(*formula.Root, *formulas.orders, "t", context);
      if (sql.Ok() == (sql.Problem != TFormulaProblem::None)) Fail("SQL result is neither SQL nor an error");
    }
  }
  return 0;
}
