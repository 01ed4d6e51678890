// Two forms over one data file: the catalogue's form gets the table, the
// other form a view of it, so that one set of records stays one table.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "output/text_encoding.h"
#include "sql/sql_dialects.h"
#include "sql/sql_target.h"
#include "util/genutils.h"

namespace veltrana {


const TFieldRec* FieldHeldBy(TFormRec& base, const TFieldRec& field) {
  if (field.Virtual) return nullptr;
  for (const TFieldRec* f = base.GetFields(); f; f = f->Next.get())
    if (!f->Virtual && SameName(f->NameAsRead(), field.NameAsRead())) return f;
  return nullptr;
}

TFormRec* TTargetScript::ViewBase(const TFormRec& form) const {
  TFormRec* base = form.SharesDataOf;
  if (!base || base == &form) return nullptr;
  // Only a listed form has a table to show.
  for (const auto& [f, name] : tables_)
    if (f == base) return base;
  return nullptr;
}

std::vector<std::string> TTargetScript::ViewColumns(TFormRec& form) {
  std::vector<std::string> columns;
  TFormRec* base = ViewBase(form);
  if (!base) return columns;
  const std::vector<TTargetColumn> held = TableColumns(*base);
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
    const TFieldRec* in = FieldHeldBy(*base, *f);
    std::string name;
    for (const TTargetColumn& c : held)
      if (in && c.Field == in) name = c.Name;
    columns.push_back(std::move(name));
  }
  return columns;
}

std::string TTargetScript::CreateViewStatement(TFormRec& form) {
  TFormRec* base = ViewBase(form);
  if (!base) return std::string();
  std::string select;
  std::vector<std::string> seen;
  for (const std::string& c : ViewColumns(form)) {
    // Two fields of the same name show one column once.
    if (c.empty() || std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    select += (select.empty() ? "SELECT " : ", ") + Identifier(c);
  }
  if (select.empty()) return std::string();
  const std::string view = QualifiedName(TableName(form));
  const std::string create = "CREATE VIEW " + view + " AS " + select + " FROM " + QualifiedName(TableName(*base));
  const bool skip = options_.IfExists == TIfExists::Skip;
  switch (dialect_.Code) {
    case kDialectSQLite:
      return (skip ? "CREATE VIEW IF NOT EXISTS " + create.substr(12) : create) + ";";
    case kDialectMySQL:
      // MySQL has no CREATE VIEW IF NOT EXISTS; a view holds no rows, so
      // making it again leaves what was there.
      return (skip ? "CREATE OR REPLACE VIEW " + create.substr(12) : create) + ";";
    case kDialectPostgreSQL: {
      if (!skip) return create + ";";
      const std::string body =
          "BEGIN IF to_regclass(" + Literal(view) + ") IS NULL THEN EXECUTE " + Literal(create) + "; END IF; END";
      // A name holding "$$" would end the block early: then made again.
      if (body.find("$$") != std::string::npos) return "CREATE OR REPLACE VIEW " + create.substr(12) + ";";
      return "DO $$ " + body + " $$;";
    }
    case kDialectMSSQL:
      // CREATE VIEW must be alone in its batch: EXEC makes it so.
      return std::string(skip ? "IF OBJECT_ID(" + Literal(view) + ", N'V') IS NULL " : "") + "EXEC(" +
             Literal(create) + ");";
    default:
      return create + ";";
  }
}

std::string TTargetScript::DropViewStatement(const TFormRec& form) const {
  return "DROP VIEW IF EXISTS " + QualifiedName(TableName(form)) + ";";
}

std::vector<std::string> TTargetScript::CreateViews(std::span<TFormRec* const> views) {
  std::vector<std::string> statements;
  for (TFormRec* form : views) {
    TFormRec* base = ViewBase(*form);
    if (!base) continue;
    std::string notHeld;
    std::string create;
    try {
      for (const TFieldRec* f = form->GetFields(); f; f = f->Next.get())
        if (!FieldHeldBy(*base, *f)) notHeld += (notHeld.empty() ? "" : ", ") + Decoder().Decode(f->Name.str());
      create = CreateViewStatement(*form);
    } catch (const std::exception& e) {
      // The table's own statement reports what cannot be read.
      statements.push_back("-- " + LineCommentText(Decoder().Decode(form->Name)) + ": no view, its fields or " +
                           LineCommentText(Decoder().Decode(base->Name)) + "'s cannot be read.\n");
      continue;
    }
    std::string text = "-- " + LineCommentText(Decoder().Decode(form->Name)) + " shares the data file " +
                       LineCommentText(Decoder().Decode(base->FileName.str())) + " with " +
                       LineCommentText(Decoder().Decode(base->Name)) + ": a view of its table" +
                       (create.empty() ? ", which holds none of its fields, so none is made" : "") + ".\n";
    if (!notHeld.empty()) text += "-- Fields the table does not hold: " + LineCommentText(notHeld) + ".\n";
    statements.push_back(text + create);
  }
  return statements;
}

std::vector<std::string> TTargetScript::DropViews(std::span<TFormRec* const> forms) const {
  std::vector<std::string> statements;
  for (const TFormRec* form : forms)
    if (ViewBase(*form)) statements.push_back(DropViewStatement(*form));
  return statements;
}

}  // namespace veltrana
