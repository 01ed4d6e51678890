// The DataEase formulas in a migration script: entry defaults as DEFAULT,
// same-row derivations as computed columns, virtual fields as the form's
// view, limit formulas as CHECK; what does not translate says why.
#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <optional>
#include <unordered_set>
#include <vector>
#include <string_view>
#include <utility>

#include "output/text_encoding.h"
#include "sql/sql_target.h"
#include "util/genutils.h"
#include "util/threads.h"

namespace veltrana {

namespace {

bool Blank(const TextList& text) {
  return std::all_of(text.begin(), text.end(), [](const std::string& l) { return TrimBothView(l).empty(); });
}

// Whether a value of the formula's type goes into a column of this kind
// with the same meaning.
bool Fits(TFormulaType type, TTargetScript::TColumnKind kind) {
  using K = TTargetScript::TColumnKind;
  // A Boolean column has no case here and so fits nothing, not even a Boolean formula. That is why
  // a yes/no default is settled before this function is asked.
  switch (type) {
    case TFormulaType::Number:
    case TFormulaType::Boolean:
      return kind == K::Integer || kind == K::Decimal || kind == K::Float;
    case TFormulaType::Text:
      return kind == K::Text;
    case TFormulaType::Date:
      return kind == K::Date;
    default:
      return false;
  }
}

// A name SQLite reads as the row's id where no column of the table has
// it; empty when every one is a column's.
std::string FreeRowIdName(const std::vector<TTargetScript::TTargetColumn>& columns) {
  // Names are compared in lower case, so a column called RowID takes "rowid" and the answer
  // becomes "_rowid_". PlanTrigger treats an empty answer as a reason for no trigger.
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    const bool taken = std::any_of(columns.begin(), columns.end(),
                                   [&](const TTargetScript::TTargetColumn& c) { return LowerText(c.Name) == name; });
    if (!taken) return name;
  }
  return std::string();
}

bool Has(const char* pattern, const char* key) { return std::string_view(pattern).find(key) != std::string_view::npos; }

}  // namespace

TFormulaSQLContext TTargetScript::FormulaContext() {
  TFormulaSQLContext c;
  c.Dialect = &dialect_;
  c.Database = &db_;
  c.Names = formulaNames_.get();
  c.Name = [this](const std::string& n) { return Identifier(n); };
  c.Literal = [this](const std::string& t) { return Literal(Decoder().Decode(t)); };
  c.Table = [this](TFormRec& f) {
    if (f.SystemForm || f.Name.empty()) return std::string();
    if (!scriptForms_.empty() && !scriptForms_.count(&f)) return std::string();
    const std::vector<TColumn>& columns = Columns(f);
    const bool any = std::any_of(columns.begin(), columns.end(), [](const TColumn& c) { return !c.isVirtual; });
    return any ? QualifiedName(TableName(f)) : std::string();
  };
  c.Boolean = [this](const TFieldRec& field) {
    return options_.YesNo == TYesNo::Bool && *dialect_.BooleanType && IsYesNoField(field);
  };
  c.Column = [this](TFormRec& f, const TFieldRec& field) {
    return field.Virtual ? std::string() : ColumnOf(f, &field);
  };
  return c;
}

void TTargetScript::UseScriptForms(std::span<TFormRec* const> forms) {
  std::unordered_set<const TFormRec*> now(forms.begin(), forms.end());
  if (now == scriptForms_) return;
  scriptForms_ = std::move(now);
  formulaOutcomes_.clear();
}

const std::vector<TTargetScript::TFormulaOutcome>& TTargetScript::FormulaOutcomes(TFormRec& form) {
  auto cached = formulaOutcomes_.find(&form);
  if (cached != formulaOutcomes_.end()) return cached->second;
  if (ahead_) return AheadOutcomes(form);
  return formulaOutcomes_.emplace(&form, MakeFormulaOutcomes(form)).first->second;
}

std::vector<TTargetScript::TFormulaOutcome> TTargetScript::MakeFormulaOutcomes(TFormRec& form) {
  std::vector<TFormulaOutcome> outcomes;
  const TFormulaSQLContext context = FormulaContext();
  for (TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
    const TColumn* column = StoredColumn(form, f);
    for (int block = 0; block < 3; ++block) {
      const TextList& text = f->TextBlock(block);
      if (Blank(text)) continue;
      TFormulaOutcome o;
      o.Field = f;
      o.Block = block;
      auto comment = [&](TFormulaProblem problem, std::string reason) {
        o.Use = TFormulaUse::Comment;
        o.Problem = problem;
        o.Reason = std::move(reason);
      };
      try {
      const TFormula& formula = ParsedFormula(form, *f, block);
      const std::string value = block < 2 && column ? LiteralLimit(*column, block) : std::string();
      if (!value.empty()) {
        o.Use = TFormulaUse::Check;  // a literal limit: the script's own CHECK
        o.Sql = column->quoted + (block == 0 ? " >= " : " <= ") +
                (column->kind == TColumnKind::Text ? Literal(value) : value);
      } else if (!formula.Ok()) {
        comment(formula.Empty() ? TFormulaProblem::Syntax : formula.Problem,
                formula.Empty() ? "only a comment" : formula.Error());
      } else if (block < 2) {
        // A limit: the field's value at least (at most) the formula's.
        const TFormulaUses uses = FormulaUses(*formula.Root);
        if (!column) {
          comment(TFormulaProblem::NotTranslated, "a limit of a virtual field");
        } else if (column->kind == TColumnKind::Boolean || (column->kind != TColumnKind::Text && column->type == dialect_.LongTextType)) {
          comment(TFormulaProblem::NotTranslated, "the column holds no values this limit compares");
        } else if (uses.Today) {
          comment(TFormulaProblem::NotTranslated,
                  "depends on the day a record is entered; a CHECK would reject the records entered before");
        } else if (uses.OtherForms) {
          comment(TFormulaProblem::NotTranslated, "reads other forms, which no engine's CHECK does");
        } else if (!Fits(formula.Root->Type, column->kind)) {
          comment(TFormulaProblem::Types, "the limit's value is not of the field's type");
        } else {
          const TFormulaSQL sql = FormulaToSQL(*formula.Root, form, std::string(), context);
          if (!sql.Ok()) {
            comment(sql.Problem, sql.Reason);
          } else {
            o.Use = TFormulaUse::Check;
            o.Sql = column->quoted + (block == 0 ? " >= " : " <= ") + sql.Sql;
          }
        }
      } else if (f->Virtual) {
        const TFormulaSQL sql = FormulaToSQL(*formula.Root, form, "t", context);
        if (sql.Ok()) {
          o.Use = TFormulaUse::View;
          o.Sql = sql.Sql;
        } else {
          comment(sql.Problem, sql.Reason);
        }
      } else if (!column) {
        comment(TFormulaProblem::NotTranslated, "the field has no column");
      } else if (IsEntryDefault(*formula.Root)) {
        const TFormulaNode& root = *formula.Root;
        const bool yesNo = column->kind == TColumnKind::Boolean && root.Op == TFormulaOp::Text;
        const std::string word = LowerText(TrimBoth(root.Text));
        if (yesNo && (word == "yes" || word == "no")) {
          o.Use = TFormulaUse::Default;
          o.Sql = word == "yes" ? dialect_.BooleanTrue : dialect_.BooleanFalse;
        } else if (!Fits(root.Type, column->kind) && !(root.Op == TFormulaOp::CurrentTime && column->kind == TColumnKind::Text)) {
          comment(TFormulaProblem::Types, "the default is not of the field's type");
        } else {
          const TFormulaSQL sql = FormulaToSQL(root, form, std::string(), context);
          if (sql.Ok()) {
            o.Use = TFormulaUse::Default;
            o.Sql = sql.Sql;
          } else {
            comment(sql.Problem, sql.Reason);
          }
        }
      } else {
        const TFormulaUses uses = FormulaUses(*formula.Root);
        const TFormulaSQL sql = FormulaToSQL(*formula.Root, form, uses.OtherForms || uses.Today ? "t" : "", context);
        if (!sql.Ok() && !uses.OtherForms && !uses.Today && sql.Reason.find("another form") != std::string::npos) {
          // A virtual field it names reads other forms.
          PlanStored(form, formula, FormulaToSQL(*formula.Root, form, "t", context), "reads other forms", o);
        } else if (!sql.Ok()) {
          comment(sql.Problem, sql.Reason);
        } else if (uses.OtherForms || uses.Today) {
          PlanStored(form, formula, sql, uses.OtherForms ? "reads other forms" : "depends on the day of entry", o);
        } else if (!Fits(formula.Root->Type, column->kind)) {
          comment(TFormulaProblem::Types, "the formula's value is not of the field's type");
        } else {
          o.Use = TFormulaUse::ComputedOffered;
          o.Sql = sql.Sql;
          const bool derivedInput = std::any_of(uses.OwnFields.begin(), uses.OwnFields.end(),
                                                [](const TFieldRec* u) { return !u->Virtual && !Blank(u->Derivation); });
          if (!options_.ComputedColumns) {
            o.Reason = "reads only its own record; --computed-columns makes it a computed column";
          } else if (!*dialect_.Formulas.Generated) {
            o.Reason = std::string(dialect_.Name) + " has no computed columns";
          } else if (derivedInput) {
            o.Reason = "reads a field that is derived itself; the column stays plain";
          } else {
            o.Use = TFormulaUse::Computed;
          }
        }
      }
      } catch (const std::exception& e) {
        // Another form the formula reads cannot be read: its own statement
        // says why; this formula stays a comment.
        o.Sql.clear();
        comment(TFormulaProblem::NotTranslated, std::string("reads a form that cannot be read: ") + e.what());
      }
      outcomes.push_back(std::move(o));
    }
  }
  return outcomes;
}

void TTargetScript::ParseFormulasAhead(std::span<TFormRec* const> forms) {
  if (options_.Threads < 2 || options_.Derivations != TDerivations::Sql) return;
  // Only a model with nothing left to read: every form but the system forms
  // read (the names of every field are indexed from them) and the
  // relationships read. Then the names are built here, once, and shared
  // frozen; a formula that names what they do not hold is read later, here.
  for (const TFormRec* f = db_.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Fields) return;
  try {
    db_.GetRelationships();
  } catch (const std::exception&) {
    return;
  }
  struct TAhead {
    TFormRec* Form;
    TFieldRec* Field;
    int Block;
    std::optional<TFormula> Formula;
  };
  std::vector<TAhead> ahead;
  std::unordered_set<const TFormRec*> seen;
  for (TFormRec* form : forms) {
    if (!form || !form->Fields || !seen.insert(form).second) continue;
    for (TFieldRec* f = form->Fields.get(); f; f = f->Next.get())
      for (int block = 0; block < 3; ++block)
        if (!Blank(f->TextBlock(block)) && !parsedFormulas_.count({f, block})) ahead.push_back({form, f, block, {}});
  }
  // Fewer are read faster here than threads start.
  constexpr std::size_t kFormulasPerThread = 64;
  const std::size_t threads = std::min<std::size_t>(options_.Threads, ahead.size() / kFormulasPerThread);
  if (threads < 2) return;
  formulaNames_->Prepare(db_);
  namesPrepared_ = true;
  const TFrozenNames frozen(*formulaNames_);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < ahead.size(); i = next++) {
      TAhead& a = ahead[i];
      try {
        a.Formula = ParseFormula(a.Field->TextBlock(a.Block), *a.Form, db_, formulaNames_.get());
      } catch (...) {
        // a name the frozen names do not hold: ParsedFormula reads it
      }
    }
  };
  RunOnThreads(threads, work);
  for (TAhead& a : ahead)
    if (a.Formula)
      parsedFormulas_.emplace(std::make_pair(static_cast<const TFieldRec*>(a.Field), a.Block), std::move(*a.Formula));
}

const TFormula& TTargetScript::ParsedFormula(TFormRec& form, TFieldRec& field, int block) {
  const auto key = std::make_pair(static_cast<const TFieldRec*>(&field), block);
  auto at = parsedFormulas_.find(key);
  if (at != parsedFormulas_.end()) return at->second;
  if (ahead_) LeaveBehind();
  TFormula formula = ParseFormula(field.TextBlock(block), form, db_, formulaNames_.get());
  return parsedFormulas_.emplace(key, std::move(formula)).first->second;
}

std::string TTargetScript::FormulaColumnLine(std::span<const TFormulaOutcome> outcomes, const std::string& column,
                                             const std::string& type, bool notNull, std::string& note) {
  std::string line;
  line.reserve(column.size() + type.size() + 10);
  line.append(column).append(1, ' ').append(type);
  auto add = [&](std::string_view what, const std::string& reason) {
    if (!note.empty()) note.append("; ", 2);
    note.append(what).append(reason);
  };
  for (const TFormulaOutcome& o : outcomes) {
    if (o.Block != 2) {
      if (o.Use == TFormulaUse::Comment)
        add(o.Block == 0 ? "lower limit not a CHECK: " : "upper limit not a CHECK: ", o.Reason);
      continue;
    }
    switch (o.Use) {
      case TFormulaUse::Default:
        line.append(" DEFAULT (").append(o.Sql).append(1, ')');
        break;
      case TFormulaUse::Computed:
        line = FillPattern(dialect_.Formulas.Generated, {{"{0}", o.Sql}, {"{column}", column}, {"{type}", type}});
        break;
      case TFormulaUse::ComputedOffered:
      case TFormulaUse::Stored:
      case TFormulaUse::Trigger:
        add("derivation: ", o.Reason);
        break;
      case TFormulaUse::Comment:
        add("derivation not translated: ", o.Reason);
        break;
      default:
        break;
    }
  }
  if (!note.empty()) note = CommentLine(note);
  if (notNull) line += " NOT NULL";
  return line;
}

void TTargetScript::AddFormulaChecks(TFormRec& form, std::vector<TCheck>& checks) {
  for (const TFormulaOutcome& o : FormulaOutcomes(form)) {
    if (o.Block == 2 || o.Use != TFormulaUse::Check) continue;
    // Literal limits are the script's own checks already.
    const TColumn* column = StoredColumn(form, o.Field);
    if (column && LiteralLimit(*column, o.Block).empty()) checks.push_back({column->name, o.Sql});
  }
}

void TTargetScript::SettleViewNames() {
  if (viewNamesSettled_) return;
  SettleNames();
  viewNamesSettled_ = true;
  // Over every listed form, so that a view has its name whichever forms a
  // script holds.
  for (TFormRec* form : ListedForms()) {
    // A form over another form's data file is a view already, of a table
    // that is not its own.
    if (ViewBase(*form)) continue;
    bool any = false;
    try {
      for (TFieldRec* f = form->GetFields(); f && !any; f = f->Next.get()) any = f->Virtual && !Blank(f->Derivation);
    } catch (const std::exception&) {
      continue;
    }
    if (any) viewNames_[form] = ClaimName(TableName(*form) + "_v");
  }
  // The triggers' names after every other name, so that they change none:
  // each stored field whose derivation may need one, whichever forms a
  // script holds.
  if (options_.Derivations != TDerivations::Sql || !*dialect_.Formulas.CreateTrigger) return;
  for (TFormRec* form : ListedForms()) {
    if (ViewBase(*form)) continue;
    try {
      const std::string table = TableName(*form);
      for (TFieldRec* f = form->GetFields(); f; f = f->Next.get()) {
        if (f->Virtual || Blank(f->Derivation)) continue;
        const TFormula& formula = ParsedFormula(*form, *f, 2);
        if (!formula.Ok() || IsEntryDefault(*formula.Root)) continue;
        const TFormulaUses uses = FormulaUses(*formula.Root);
        const bool readsVirtual = std::any_of(uses.OwnFields.begin(), uses.OwnFields.end(),
                                              [](const TFieldRec* u) { return u->Virtual; });
        const std::string column = ColumnOf(*form, f);
        if ((uses.OtherForms || uses.Today || readsVirtual) && !column.empty())
          triggerNames_[f] = ClaimName("tr_" + table + "_" + column);
      }
    } catch (const std::exception&) {
      continue;  // the form's table statement says why
    }
  }
}

std::string TTargetScript::ViewName(TFormRec& form) {
  SettleViewNames();
  auto at = viewNames_.find(&form);
  return at == viewNames_.end() ? std::string() : at->second;
}

std::string TTargetScript::ViewStatement(TFormRec& form) {
  const std::string view = ViewName(form);
  if (view.empty()) return std::string();
  const std::vector<TColumn>& columns = Columns(form);
  if (std::none_of(columns.begin(), columns.end(), [](const TColumn& c) { return !c.isVirtual; })) return std::string();
  std::vector<std::string> derived;
  std::string comments;
  for (const TFormulaOutcome& o : FormulaOutcomes(form)) {
    if (!o.Field->Virtual || o.Block != 2) continue;
    const std::string name = ColumnOf(form, o.Field);
    if (o.Use == TFormulaUse::View)
      derived.push_back(o.Sql + " AS " + Identifier(name));
    else
      comments += "-- " + CommentLine("Virtual field " + o.Field->Name.str() + ": not in the view, " + o.Reason) + "\n";
  }
  if (derived.empty()) return comments;
  // The table's columns, then the virtual fields.
  std::vector<std::string> select;
  select.reserve(columns.size() + derived.size());
  for (const TColumn& c : columns)
    if (!c.isVirtual) select.push_back("t." + c.quoted);
  for (std::string& d : derived) select.push_back(std::move(d));
  const TSQLDialect::TFormulaSyntax& f = dialect_.Formulas;
  const std::string quoted = QualifiedName(view);
  std::string create = options_.IfExists == TIfExists::Skip ? FillPattern(f.CreateViewIfMissing, {{"{view}", quoted}})
                                                            : "CREATE VIEW " + quoted + " AS";
  // A statement passed as a literal stays on one line: the literal then
  // needs no function for its line ends, which EXEC would not take.
  const std::string nl = *f.ViewWrapper ? " " : "\n";
  std::string body = create + nl + "SELECT ";
  for (std::size_t i = 0; i < select.size(); ++i) body += (i ? "," + nl + (*f.ViewWrapper ? "" : "       ") : "") + select[i];
  body += nl + "FROM " + QualifiedName(TableName(form)) + " t";
  std::string statement = *f.ViewWrapper ? FillFormulaTemplate(f.ViewWrapper, Literal(body)) : body + ";";
  return comments + "-- The virtual fields of " + CommentLine(form.Name) + ".\n" + statement;
}

// ---- Stored fields derived from other forms or the day: triggers ----

void TTargetScript::PlanStored(TFormRec& form, const TFormula& formula, const TFormulaSQL& sql, const char* reads,
                               TFormulaOutcome& o) {
  // Settles a derivation that cannot be a computed column. PlanTrigger fills o.TriggerSql when a
  // trigger is possible, and that alone decides between Trigger and Stored. If the translation
  // already failed no trigger is tried. The reason is put together from what the formula reads,
  // what happens to the column and, where there is one, why no trigger was made.
  o.Sql = sql.Sql;
  const std::string noTrigger = sql.Ok() ? PlanTrigger(form, formula, o) : std::string();
  o.Use = o.TriggerSql.empty() ? TFormulaUse::Stored : TFormulaUse::Trigger;
  o.Reason = std::string(reads) + (o.Use == TFormulaUse::Trigger
                                       ? "; a trigger fills it on entry when the insert gives none (stored values are kept)"
                                       : "; the column keeps what DataEase stored");
  if (!noTrigger.empty()) o.Reason += "; no trigger fills it on entry: " + noTrigger;
}

std::string TTargetScript::PlanTrigger(TFormRec& form, const TFormula& formula, TFormulaOutcome& o) {
  const TSQLDialect::TFormulaSyntax& f = dialect_.Formulas;
  if (options_.Derivations != TDerivations::Sql || !*f.CreateTrigger || !formula.Root) return std::string();
  const std::vector<TTargetColumn>& columns = TargetColumns(form);
  const auto column = std::find_if(columns.begin(), columns.end(), [&](const TTargetColumn& c) { return c.Field == o.Field; });
  if (column == columns.end() || column->Computed) return std::string();
  if (!Fits(formula.Root->Type, column->Kind)) return "the formula's value is not of the field's type";
  const bool anyKey = std::any_of(columns.begin(), columns.end(), [](const TTargetColumn& c) { return c.Key; });
  if (Has(f.CreateTrigger, "{key}") && !anyKey) return "the table has no primary key to find the inserted rows by";
  if (Has(f.CreateTrigger, "{rowid}") && FreeRowIdName(columns).empty()) return "its columns hide the row's id";
  const TFormulaSQL sql = FormulaToSQL(*formula.Root, form, f.TriggerRow, FormulaContext());
  if (!sql.Ok()) return sql.Reason;
  o.TriggerSql = sql.Sql;
  return std::string();
}

std::string TTargetScript::TriggerName(const TFieldRec& field) {
  SettleViewNames();
  const auto at = triggerNames_.find(&field);
  return at == triggerNames_.end() ? std::string() : at->second;
}

std::vector<std::string> TTargetScript::TriggerStatements(TFormRec& form) {
  std::vector<std::string> statements;
  const TSQLDialect::TFormulaSyntax& f = dialect_.Formulas;
  if (options_.Derivations != TDerivations::Sql || !*f.CreateTrigger || ViewBase(form)) return statements;
  // Most forms have no stored field derived from other forms.
  const std::vector<TFormulaOutcome>& outcomes = FormulaOutcomes(form);
  if (std::none_of(outcomes.begin(), outcomes.end(), [](const TFormulaOutcome& o) {
        return o.Block == 2 && (o.Use == TFormulaUse::Stored || o.Use == TFormulaUse::Trigger);
      }))
    return statements;
  const std::vector<TTargetColumn>& columns = TargetColumns(form);
  if (columns.empty()) return statements;
  const std::string table = QualifiedName(TableName(form));
  for (const TFormulaOutcome& o : FormulaOutcomes(form)) {
    if (o.Block != 2 || (o.Use != TFormulaUse::Stored && o.Use != TFormulaUse::Trigger)) continue;
    const std::string what = "Stored field " + o.Field->Name.str() + " of " + form.Name;
    const std::string name = TriggerName(*o.Field);
    if (o.Use != TFormulaUse::Trigger || name.empty()) {
      statements.push_back("-- " + CommentLine(what + ": " + o.Reason + ".") + "\n");
      continue;
    }
    const std::string column = Identifier(ColumnOf(form, o.Field));
    std::string key;
    for (const TTargetColumn& c : columns)
      if (c.Key) key += (key.empty() ? "" : " AND ") + ("t." + Identifier(c.Name) + " = i." + Identifier(c.Name));
    // A dollar quote that neither the expression nor the column holds.
    std::string quote = "$body$";
    for (unsigned n = 2; o.TriggerSql.find(quote) != std::string::npos || column.find(quote) != std::string::npos; ++n)
      quote = "$body" + std::to_string(n) + "$";
    auto fill = [&](const char* pattern) {
      return FillPattern(pattern, {{"{0}", o.TriggerSql},
                                {"{trigger}", Identifier(name)},
                                {"{qualifiedtrigger}", QualifiedName(name)},
                                {"{table}", table},
                                {"{column}", column},
                                {"{key}", key},
                                {"{rowid}", FreeRowIdName(columns)},
                                {"{quote}", quote}});
    };
    std::string comment = "-- " + CommentLine(what + ": filled on entry when the insert gives none.") + "\n";
    if (*f.TriggerFunction) {
      statements.push_back(comment + fill(f.TriggerFunction));
      comment.clear();
    }
    // skip: a trigger of an earlier run is made again, as this script describes it.
    if (options_.IfExists == TIfExists::Skip) {
      statements.push_back(comment + fill(f.DropTrigger));
      comment.clear();
    }
    std::string create = fill(f.CreateTrigger);
    if (*dialect_.Formulas.ViewWrapper) create = FillFormulaTemplate(dialect_.Formulas.ViewWrapper, Literal(create));
    statements.push_back(comment + create);
  }
  return statements;
}

std::vector<std::string> TTargetScript::DropTriggerStatements(TFormRec& form) {
  std::vector<std::string> statements;
  const TSQLDialect::TFormulaSyntax& f = dialect_.Formulas;
  if (options_.Derivations != TDerivations::Sql || !*f.CreateTrigger || ViewBase(form)) return statements;
  const std::string table = QualifiedName(TableName(form));
  for (const TFormulaOutcome& o : FormulaOutcomes(form)) {
    const std::string name = o.Use == TFormulaUse::Trigger ? TriggerName(*o.Field) : std::string();
    if (name.empty()) continue;
    auto fill = [&](const char* pattern) {
      return FillPattern(pattern, {{"{trigger}", Identifier(name)}, {"{qualifiedtrigger}", QualifiedName(name)}, {"{table}", table}});
    };
    // The trigger is dropped before its function, since the trigger depends on the function.
    statements.push_back(fill(f.DropTrigger));
    if (*f.DropTriggerFunction) statements.push_back(fill(f.DropTriggerFunction));
  }
  return statements;
}

// Skips leading lines that start with "--" and is true at the first line that does not. "--
// a\nCREATE" is a statement; "-- a\n" and an empty text are not.
bool TTargetScript::IsStatement(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 2, "--") != 0) return true;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// Writes the texts that of returns for each form. The heading waits for the first text that is not
// empty, so a part with nothing to say leaves no heading. The statement callback runs just before
// a real statement and not before comments alone. A form's texts are gathered in full before
// output, so one that throws writes nothing.
void TTargetScript::WritePart(std::span<TFormRec* const> forms, std::ostream& out,
                              const std::function<void()>& statement, const char* heading,
                              const std::function<std::vector<std::string>(TFormRec&)>& of) {
  bool any = false;
  for (TFormRec* form : forms) {
    std::vector<std::string> texts;
    try {
      texts = of(*form);
    } catch (const std::exception&) {
      continue;  // the form's table statement says why
    }
    for (const std::string& text : texts) {
      if (text.empty()) continue;
      if (!any) out << heading;
      any = true;
      if (IsStatement(text)) statement();
      out << text << (text.back() == '\n' ? "" : "\n");
    }
  }
}

void TTargetScript::WriteFormulaDrops(std::span<TFormRec* const> forms, std::ostream& out,
                                      const std::function<void()>& statement) {
  WritePart(forms, out, statement, "\n-- Drop the views first: they read the tables.\n", [this](TFormRec& form) {
    const std::string view = ViewName(form);
    if (view.empty()) return std::vector<std::string>();
    return std::vector<std::string>{FillPattern(dialect_.Formulas.DropView, {{"{view}", QualifiedName(view)}})};
  });
  WritePart(forms, out, statement, "\n-- Drop the triggers that fill derived fields on entry.\n",
            [this](TFormRec& form) { return DropTriggerStatements(form); });
}

// The views and triggers refer to the tables, so the tables must exist by the time these
// statements run.
void TTargetScript::WriteFormulaParts(std::span<TFormRec* const> forms, std::ostream& out,
                                      const std::function<void()>& statement) {
  WritePart(forms, out, statement, "\n-- Views: each form with virtual fields, read as DataEase shows them.\n",
            [this](TFormRec& form) { return std::vector<std::string>{ViewStatement(form)}; });
  WritePart(forms, out, statement,
            "\n-- Triggers: a stored field derived from other forms or the day is filled when a record is\n"
            "-- entered, as DataEase does, where the insert gives it no value.\n",
            [this](TFormRec& form) { return TriggerStatements(form); });
}

}  // namespace veltrana
