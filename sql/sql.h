// SQL text of a form: the CREATE TABLE statement with its comment banner,
// the relationships comment block that ends it, and the Write SQL / Write
// All SQL output that the desktop program and veltrana-cli both write.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "output/progress.h"
#include "sql/sql_dialects.h"
#include "dictionary/model.h"

namespace veltrana {

// Field-name case codes (the FieldCase setting).
inline constexpr std::uint8_t kCaseUpper = 0;
inline constexpr std::uint8_t kCaseLower = 1;
inline constexpr std::uint8_t kCaseDataEase = 2;  // names as stored
inline constexpr std::uint8_t kCaseProper = 3;

// The field name in the field-name case; empty for an unknown case code.
std::string NameInCase(const std::string& name, std::uint8_t fieldCase);

// A field's column name in the classic text: the characters blank + , - :
// ; = become "_". Only that text uses it; the model and every other output
// keep the name as read.
std::string ClassicFieldName(const std::string& name);

// The forms whose statements one classic text holds so far. Its
// relationships blocks name a written form's fields by their column names
// (ClassicFieldName), any other form's as read.
using TWrittenForms = std::unordered_set<const TFormRec*>;

// Fills lines (cleared first) with the CREATE TABLE text of form, ending
// with its relationships block, as a text of this form alone. The model is
// left as it is. Errors of reading the fields, relationships or reports pass
// through; lines then holds the text made so far.
void BuildTableSQL(TFormRec& form, TextList& lines, std::uint8_t dialect, std::uint8_t fieldCase);

// Fills list (cleared first) with the form's field names in definition order.
void ListFieldNames(TFormRec& form, TextList& list);

// Appends the comment block that lists the relationships naming form;
// nothing when the database has no relationships at all.
void AppendRelationshipsBlock(TFormRec& form, TextList& lines);

// The form names the main window lists: no system forms, no nameless forms,
// in list (name) order.
TextList ListedFormNames(const TDEInfoRec& db);

// Write SQL for one form: each line of its text followed by CR LF, then one
// empty line (CR LF). Forms written into one text share written; without
// it the text is of this form alone.
void WriteFormSQL(TFormRec& form, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase,
                  TWrittenForms* written = nullptr);

// The forms behind ListedFormNames, entry for entry: of forms whose names
// differ only in letter case each stands for its own entry.
std::vector<TFormRec*> ListedForms(TDEInfoRec& db);

// Write All SQL: WriteFormSQL for every listed form (ListedForms), once
// each, in list order, into one text. Returns the number of forms written, fewer than
// listed when progress stopped it.
std::size_t WriteAllSQL(TDEInfoRec& db, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase,
                        const TProgress& progress = {});

}  // namespace veltrana
