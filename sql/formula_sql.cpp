/*
 * Writes a parsed formula as one SQL expression by walking its tree from the root and joining the
 * texts of the operands. Operands pass through Number, Compared, Condition or Text, which add the
 * blank handling their place needs, and fields and related records end in FieldValue and Related.
 * The first failure is kept in the writer and turns later writes into empty strings, so the joined
 * text means nothing until Failed has been asked. Formula text is parsed first and then takes the
 * same path.
 */
#include "sql/formula_sql.h"

#include <set>
#include <utility>
#include <vector>

namespace veltrana {

std::string FillFormulaTemplate(const char* pattern, const std::string& a0, const std::string& a1,
                                const std::string& a2) {
  return FillPattern(pattern, {{"{0}", a0}, {"{1}", a1}, {"{2}", a2}});
}

// Sum and Count are not listed because Related already makes them 0 over no records. If is listed
// even when it has an else, since either branch may itself give a blank.
bool FormulaMayBeBlank(TFormulaOp op) {
  switch (op) {
    case TFormulaOp::Field: case TFormulaOp::Lookup: case TFormulaOp::Highest:
    case TFormulaOp::Lowest: case TFormulaOp::Any: case TFormulaOp::If:
      return true;
    default:
      return false;
  }
}

void YesNoChoices(const TFieldRec& field, std::string& yes, std::string& no) {
  // Choice 0 is skipped. Every choice that is not "yes" lands in no, so the last of several wins,
  // and an output without a matching choice keeps what the caller put in it.
  for (std::size_t i = 1; i < field.Choices.size(); ++i) {
    std::string word;
    // Case and spaces are dropped for the comparison only: " YES" matches as "yes" but is handed
    // back as " YES".
    for (char ch : field.Choices[i])
      if (ch != ' ') word += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    (word == "yes" ? yes : no) = field.Choices[i];
  }
}

namespace {

// Virtual fields named by virtual fields, at most this deep.
constexpr std::size_t kMaxInlineDepth = 8;

// Serves one formula: the alias counter, the fields being expanded and the failure all belong to a
// single run. It keeps references to the context and its dialect, so both must outlive it and
// Dialect must not be null.
class TWriter {
 public:
  explicit TWriter(const TFormulaSQLContext& context) : c_(context), f_(context.Dialect->Formulas) {}

  TFormulaProblem problem = TFormulaProblem::None;
  std::string reason;

  // expression of node, a formula of form read in the row rowAlias.
  std::string Write(const TFormulaNode& node, TFormRec& form, const std::string& rowAlias) {
    if (Failed()) return std::string();
    switch (node.Op) {
      case TFormulaOp::Number:
        // The brackets keep a minus sign from meeting another one: negating -5 gives "(-(-5))",
        // whereas "--5" would start an SQL comment.
        return node.Text.starts_with("-") ? "(" + node.Text + ")" : node.Text;
      case TFormulaOp::Text:
        return c_.Literal(node.Text);
      case TFormulaOp::Field:
        return FieldValue(form, *node.Field, rowAlias);
      case TFormulaOp::CurrentDate:
        return Needs(f_.CurrentDate, "the date of the day");
      case TFormulaOp::CurrentTime:
        return Needs(f_.CurrentTime, "the time of day");
      case TFormulaOp::Negate:
        return "(-" + Number(*node.Args[0], form, rowAlias) + ")";
      case TFormulaOp::Add:
      case TFormulaOp::Subtract:
      case TFormulaOp::Multiply:
        // Every operation brackets itself, so the tree's grouping holds whatever the engine's
        // precedence: a sum times c becomes "((a + b) * c)".
        return "(" + Number(*node.Args[0], form, rowAlias) + Symbol(node.Op) + Number(*node.Args[1], form, rowAlias) + ")";
      case TFormulaOp::Divide:
        // Integers divide exactly, as in DataEase; by zero gives a blank.
        return "(" + Number(*node.Args[0], form, rowAlias) + " * 1.0 / NULLIF(" + Number(*node.Args[1], form, rowAlias) + ", 0))";
      case TFormulaOp::AddDays:
      case TFormulaOp::SubtractDays: {
        const char* pattern = node.Op == TFormulaOp::AddDays ? f_.AddDays : f_.SubtractDays;
        // An empty pattern is how the dialect says it has no such syntax. The patterns are
        // dereferenced here, so they must never be null.
        if (!*pattern) return Unsupported("date arithmetic");
        return FillFormulaTemplate(pattern, Write(*node.Args[0], form, rowAlias), Number(*node.Args[1], form, rowAlias));
      }
      case TFormulaOp::DaysBetween:
        if (!*f_.DaysBetween) return Unsupported("days between dates");
        return FillFormulaTemplate(f_.DaysBetween, Write(*node.Args[0], form, rowAlias), Write(*node.Args[1], form, rowAlias));
      case TFormulaOp::Equal: case TFormulaOp::NotEqual: case TFormulaOp::Less:
      case TFormulaOp::LessEqual: case TFormulaOp::Greater: case TFormulaOp::GreaterEqual:
        return "(" + Compared(*node.Args[0], form, rowAlias) + Symbol(node.Op) + Compared(*node.Args[1], form, rowAlias) + ")";
      case TFormulaOp::And:
      case TFormulaOp::Or:
        return "(" + Condition(*node.Args[0], form, rowAlias) + Symbol(node.Op) + Condition(*node.Args[1], form, rowAlias) + ")";
      case TFormulaOp::Not:
        return "(NOT " + Condition(*node.Args[0], form, rowAlias) + ")";
      case TFormulaOp::If: {
        std::string out = "CASE WHEN " + Condition(*node.Args[0], form, rowAlias) + " THEN " + Value(*node.Args[1], form, rowAlias);
        // Without an else the CASE gives NULL where the condition does not hold, and the caller
        // that calculates with it adds the COALESCE.
        if (node.Args.size() > 2) out += " ELSE " + Value(*node.Args[2], form, rowAlias);
        return out + " END";
      }
      case TFormulaOp::Call:
        return Call(node, form, rowAlias);
      case TFormulaOp::Lookup: case TFormulaOp::Sum: case TFormulaOp::Count:
      case TFormulaOp::Highest: case TFormulaOp::Lowest: case TFormulaOp::Any:
        return Related(node, form, rowAlias);
    }
    return Unsupported("this construct");
  }

  // A value as a column or a CASE branch gives it: a condition as 1 or 0.
  std::string Value(const TFormulaNode& node, TFormRec& form, const std::string& rowAlias) {
    // Write gives a bare condition, which not every engine accepts as a column value. A condition
    // that comes out NULL falls to the ELSE and reads as 0.
    if (node.Type == TFormulaType::Boolean) return "CASE WHEN " + Write(node, form, rowAlias) + " THEN 1 ELSE 0 END";
    return Write(node, form, rowAlias);
  }

  bool Failed() const { return problem != TFormulaProblem::None; }

 private:
  // Keeps only the first failure, the one nearest the cause, because callers go on joining texts
  // after it. The empty return value lets a caller fail and return in one statement.
  std::string Fail(TFormulaProblem p, std::string why) {
    if (!Failed()) {
      problem = p;
      reason = std::move(why);
    }
    return std::string();
  }
  std::string Unsupported(const std::string& what) {
    return Fail(TFormulaProblem::NotTranslated, std::string(c_.Dialect->Name) + " has no SQL for " + what + " here");
  }
  std::string Needs(const char* pattern, const std::string& what) {
    if (!*pattern) return Unsupported(what);
    return pattern;
  }
  static const char* Symbol(TFormulaOp op) {
    switch (op) {
      case TFormulaOp::Add: return " + ";
      case TFormulaOp::Subtract: return " - ";
      case TFormulaOp::Multiply: return " * ";
      case TFormulaOp::Equal: return " = ";
      case TFormulaOp::NotEqual: return " <> ";
      case TFormulaOp::Less: return " < ";
      case TFormulaOp::LessEqual: return " <= ";
      case TFormulaOp::Greater: return " > ";
      case TFormulaOp::GreaterEqual: return " >= ";
      case TFormulaOp::And: return " AND ";
      case TFormulaOp::Or: return " OR ";
      default: return " ? ";
    }
  }

  // A number that is calculated with: a blank counts as 0.
  std::string Number(const TFormulaNode& node, TFormRec& form, const std::string& rowAlias) {
    const std::string sql = Write(node, form, rowAlias);
    // A price field becomes "COALESCE(price, 0)", while a literal, a sum or a count stays as
    // written because it cannot be blank.
    if (node.Type == TFormulaType::Number && FormulaMayBeBlank(node.Op)) return "COALESCE(" + sql + ", 0)";
    return sql;
  }
  // A value that is compared: blank numbers as 0, blank texts as "".
  std::string Compared(const TFormulaNode& node, TFormRec& form, const std::string& rowAlias) {
    if (node.Type == TFormulaType::Number) return Number(node, form, rowAlias);
    const std::string sql = Write(node, form, rowAlias);
    if (node.Type == TFormulaType::Text && FormulaMayBeBlank(node.Op)) return "COALESCE(" + sql + ", '')";
    // Dates stay NULL when blank, so comparing one gives neither true nor false in SQL.
    return sql;
  }
  std::string Condition(const TFormulaNode& node, TFormRec& form, const std::string& rowAlias) {
    // A number or text is refused here instead of being left to the engine, since engines differ
    // on whether they take one as a condition.
    if (node.Type != TFormulaType::Boolean) return Fail(TFormulaProblem::Types, "a value where a condition belongs");
    return Write(node, form, rowAlias);
  }
  // A text that is joined: never NULL, numbers and dates as their text.
  std::string Text(const TFormulaNode& node, TFormRec& form, const std::string& rowAlias) {
    std::string sql = Write(node, form, rowAlias);
    // The conversion has to come before the COALESCE, so that '' is paired with a text and not
    // with a number or date.
    if (node.Type != TFormulaType::Text) sql = FillFormulaTemplate(f_.TextOf, sql);
    return FormulaMayBeBlank(node.Op) ? "COALESCE(" + sql + ", '')" : sql;
  }

  // Names are matched exactly, in lower case. Arguments are read by position without a check of
  // their count, so the tree must already carry as many as the function takes.
  std::string Call(const TFormulaNode& node, TFormRec& form, const std::string& rowAlias) {
    const std::string& name = node.Text;
    auto text = [&](std::size_t i) { return Text(*node.Args[i], form, rowAlias); };
    auto number = [&](std::size_t i) { return Number(*node.Args[i], form, rowAlias); };
    if (name == "upper") return "UPPER(" + text(0) + ")";
    if (name == "lower") return "LOWER(" + text(0) + ")";
    if (name == "abs") return "ABS(" + number(0) + ")";
    if (name == "sqrt") {
      if (!*f_.Sqrt) return Unsupported("a square root");
      return FillFormulaTemplate(f_.Sqrt, number(0));
    }
    // Without a second argument it rounds to 0 decimals.
    if (name == "round") return FillFormulaTemplate(f_.Round, number(0), node.Args.size() > 1 ? number(1) : "0");
    if (name == "midc") return FillFormulaTemplate(f_.Mid, text(0), number(1), number(2));
    if (name == "firstc") return FillFormulaTemplate(f_.Left, text(0), number(1));
    if (name == "lastc") return FillFormulaTemplate(f_.Right, text(0), number(1));
    if (name == "textpos") return FillFormulaTemplate(f_.Position, text(0), text(1));
    if (name == "jointext") {
      std::string out = f_.ConcatOpen;
      // The joiner goes between arguments only, so a dialect can describe an operator (empty open
      // and close) as well as a function call with commas.
      for (std::size_t i = 0; i < node.Args.size(); ++i) out += (i ? f_.ConcatJoin : "") + text(i);
      return out + f_.ConcatClose;
    }
    return Fail(TFormulaProblem::UnknownFunction, name + " has no SQL");
  }

  std::string Column(TFormRec& form, const TFieldRec& field, const std::string& rowAlias) {
    const std::string column = c_.Column(form, field);
    if (column.empty()) return Fail(TFormulaProblem::NotTranslated, std::string(field.NameAsRead()) + " has no column");
    return rowAlias.empty() ? c_.Name(column) : rowAlias + "." + c_.Name(column);
  }

  // A field's value: its column, or a virtual field's own derivation.
  std::string FieldValue(TFormRec& form, const TFieldRec& field, const std::string& rowAlias) {
    // The Boolean callback may be unset, and calling an empty std::function throws, hence the test
    // before the call.
    if (!field.Virtual && c_.Boolean && c_.Boolean(field)) {
      // A yes/no field kept as true/false reads as the choice text DataEase shows.
      const std::string column = Column(form, field, rowAlias);
      std::string yes, no;
      YesNoChoices(field, yes, no);
      // NULL matches neither WHEN, so a blank yes/no field stays NULL and is treated like any
      // other blank field by the callers.
      return "CASE " + column + " WHEN " + c_.Dialect->BooleanTrue + " THEN " + c_.Literal(yes) + " WHEN " +
             c_.Dialect->BooleanFalse + " THEN " + c_.Literal(no) + " END";
    }
    if (!field.Virtual) return Column(form, field, rowAlias);
    if (field.Derivation.empty())
      return Fail(TFormulaProblem::NotTranslated, std::string(field.NameAsRead()) + " is virtual and has no derivation");
    if (!c_.Database) return Fail(TFormulaProblem::NotTranslated, std::string(field.NameAsRead()) + " is virtual");
    // inlining_ holds the fields being expanded above this one. If A is derived from B and B from
    // A, the second A is found in it and the recursion ends; a ninth nested field fails even
    // without a cycle.
    if (inlining_.size() >= kMaxInlineDepth || inlining_.count(&field))
      return Fail(TFormulaProblem::TooLarge, std::string(field.NameAsRead()) + " is derived from itself or too deeply");
    TFormula formula = ParseFormula(field.Derivation, form, *c_.Database, c_.Names);
    if (!formula.Ok())
      return Fail(formula.Problem == TFormulaProblem::None ? TFormulaProblem::NotTranslated : formula.Problem,
                  std::string(field.NameAsRead()) + ": " + (formula.Empty() ? "no derivation" : formula.Error()));
    inlining_.insert(&field);
    // The derivation reads the same row as the field, so it keeps form and rowAlias. The formula
    // must stay alive until this returns, as the tree belongs to it.
    std::string sql = Write(*formula.Root, form, rowAlias);
    // Taken out again so that the same field may be named twice side by side, as in A + A; only
    // nesting counts.
    inlining_.erase(&field);
    return sql;
  }

  // Another form's records through the relationship: a correlated subquery.
  std::string Related(const TFormulaNode& node, TFormRec& form, const std::string& rowAlias) {
    const TRelationship& r = *node.Relationship;
    // Side is the other form's index in the relationship, 0 or 1, which makes 1 - Side the form
    // the formula belongs to.
    const TRelComponent& theirs = r.Components[node.Side];
    const TRelComponent& mine = r.Components[1 - node.Side];
    TFormRec& other = *node.Form;
    const std::string table = c_.Table(other);
    if (table.empty()) return Fail(TFormulaProblem::NotTranslated, "reads " + other.Name + ", which has no table in this script");
    // Numbers are not reused within a formula, so nested subqueries and a form related to itself
    // keep their rows apart. The caller's rowAlias must not look like r1 or r2, or the subquery
    // would hide it.
    const std::string alias = "r" + std::to_string(++aliases_);
    std::string where;
    // Linking fields are paired by position, and the first pair with a missing side ends the list.
    // Two pairs give "r1.A = t.A AND r1.B = t.B".
    for (int i = 0; i < 3 && theirs.Fields[i] && mine.Fields[i]; ++i) {
      if (!where.empty()) where += " AND ";
      where += Column(other, *theirs.Fields[i], alias) + " = " +
               Column(form, *mine.Fields[i], rowAlias.empty() ? std::string() : rowAlias);
    }
    // An unqualified column inside the subquery could bind to the inner table instead of the outer
    // row, so the link cannot be written without an alias.
    if (rowAlias.empty()) return Fail(TFormulaProblem::NotTranslated, "another form's records in a row's own expression");
    std::string what;
    if (node.Field) what = FieldValue(other, *node.Field, alias);
    if (Failed()) return std::string();
    switch (node.Op) {
      // A lookup reads the one related record; where the linking fields do
      // not make it one, the least of their values.
      case TFormulaOp::Lookup: what = Unique(other, theirs) ? what : "MIN(" + what + ")"; break;
      case TFormulaOp::Any: what = "MIN(" + what + ")"; break;
      // SUM over no rows is NULL in SQL, so the COALESCE supplies the 0.
      case TFormulaOp::Sum: what = "COALESCE(SUM(" + what + "), 0)"; break;
      // With a field only its non-NULL values are counted; without one, every related record is.
      case TFormulaOp::Count: what = node.Field ? "COUNT(" + what + ")" : "COUNT(*)"; break;
      case TFormulaOp::Highest: what = "MAX(" + what + ")"; break;
      case TFormulaOp::Lowest: what = "MIN(" + what + ")"; break;
      default: break;
    }
    return "(SELECT " + what + " FROM " + table + " " + alias + " WHERE " + where + ")";
  }

  // The linking fields of side are all of its form's key fields (the
  // non-virtual fields marked unique): one record at most.
  static bool Unique(TFormRec& form, const TRelComponent& side) {
    std::set<const TFieldRec*> linking;
    for (const TFieldRec* f : side.Fields)
      if (f) linking.insert(f);
    std::size_t keys = 0;
    for (TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
      if (!f->Unique || f->Virtual) continue;
      ++keys;
      // A key field left out of the link allows several matches: with keys Client and Pet, linking
      // on Client alone finds all of that client's pets.
      if (!linking.count(f)) return false;
    }
    // A form without key fields promises nothing. A linking field that is no key also gives false,
    // which merely adds a MIN over what is at most one record.
    return keys > 0 && keys == linking.size();
  }

  const TFormulaSQLContext& c_;
  const TSQLDialect::TFormulaSyntax& f_;
  std::set<const TFieldRec*> inlining_;
  std::size_t aliases_ = 0;
};

}  // namespace

TFormulaSQL FormulaToSQL(const TFormulaNode& tree, TFormRec& form, const std::string& rowAlias,
                         const TFormulaSQLContext& context) {
  TWriter writer(context);
  TFormulaSQL result;
  // Value rather than Write, so that a formula that is a condition as a whole comes out as 1 or 0.
  std::string sql = writer.Value(tree, form, rowAlias);
  if (writer.Failed()) {
    result.Problem = writer.problem;
    result.Reason = writer.reason;
  } else {
    result.Sql = std::move(sql);
  }
  return result;
}

TFormulaSQL FormulaTextToSQL(const TextList& text, TFormRec& form, const std::string& rowAlias,
                             const TFormulaSQLContext& context) {
  TFormulaSQL result;
  if (!context.Database) {
    result.Problem = TFormulaProblem::NotTranslated;
    result.Reason = "no database";
    return result;
  }
  TFormula formula = ParseFormula(text, form, *context.Database, context.Names);
  if (!formula.Ok()) {
    // An empty formula may carry no problem of its own, so one is set here to keep the result from
    // looking like a success.
    result.Problem = formula.Empty() ? TFormulaProblem::NotTranslated : formula.Problem;
    result.Reason = formula.Empty() ? "no formula" : formula.Error();
    return result;
  }
  return FormulaToSQL(*formula.Root, form, rowAlias, context);
}

}  // namespace veltrana
