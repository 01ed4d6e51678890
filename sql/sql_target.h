// Migration scripts for today's engines (PostgreSQL, MySQL/MariaDB, SQLite,
// SQL Server 2016+): one row of the dialect table (sql_dialects.h) per
// engine holds everything that differs, and one generator writes every
// migration row's script. The classic ANSI and SQL Server text of sql.h
// stays as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sql/formula_sql.h"
#include "sql/sql.h"
#include "dictionary/model.h"

namespace veltrana {

class TParser;
class TTextDecoder;
class TTranslationTable;

enum class TNamePolicy { Stored, Lower, Snake };
enum class TYesNo { Bool, Text };

// What a script does where a table it makes is there already: fail (the
// engine's error), drop what the script makes and make it again, or leave
// the table as it is.
enum class TIfExists { Fail, Drop, Skip };

// DataEase derivations and formula limits: carried as SQL (DEFAULT, the
// forms' views, CHECK) where they translate, or only as comments.
enum class TDerivations { Sql, Comment };

struct TTargetOptions {
  TNamePolicy Names = TNamePolicy::Stored;
  std::string Encoding;  // empty: byte b is U+00bb
  bool ForeignKeys = true;  // relationships as foreign keys and indexes
  bool Checks = true;       // choices and literal limits as CHECK constraints
  bool Comments = true;     // the DataEase definition as the engine's comments
  // Limits and derivations in the comments go through this table, as the
  // BRL file shows them; null: as stored.
  const TTranslationTable* Table = nullptr;
  TIfExists IfExists = TIfExists::Fail;
  // The schema of the tables, for engines that have schemas; empty: the
  // connection's default (unqualified names).
  std::string Schema = std::string();
  // Yes/no fields as the engine's true/false (Bool), or as the choice text
  // with its CHECK, as scripts were before (Text).
  TYesNo YesNo = TYesNo::Bool;
  // Text fields of 5 characters that look like HH:MM times become the
  // engine's time type; otherwise they stay text and a warning names them.
  bool TimeColumns = false;
  TDerivations Derivations = TDerivations::Sql;
  // Stored fields whose derivation reads only their own row become the
  // engine's computed columns; otherwise they stay plain columns that hold
  // what DataEase stored.
  bool ComputedColumns = false;
  // Threads that may read the formulas of a whole script ahead.
  unsigned Threads = 1;
};

// What becomes of one relationship in a migration script: a foreign key
// from the child's linking fields to the parent's primary key, or a comment
// saying why not.
struct TRelationshipLink {
  const TRelationship* Relationship = nullptr;  // the first of identical records
  std::size_t Records = 1;                      // the records that say it
  std::string FirstName;   // the sides as the relationships file names them
  std::string SecondName;  // ("Rep>name" for a report)
  bool ForeignKey = false;
  std::string Reason;  // why it is no foreign key; empty when it is one
  TFormRec* Parent = nullptr;
  TFormRec* Child = nullptr;
  // Pairs in the order of the parent's primary key.
  std::vector<TFieldRec*> ParentFields;
  std::vector<TFieldRec*> ChildFields;
};

// Every relationship of db once (DistinctRelationships: identical records
// make one link), in file order, judged on the model alone: a
// side whose linking fields are exactly its primary key (the non-virtual
// key fields, in any order) is the parent (the first side when both are).
// Reads the relationships and the forms' fields (their errors pass through).
std::vector<TRelationshipLink> PlanRelationshipLinks(TDEInfoRec& db);

// The stored field of base that holds field's values when field's form is
// a second form over base's data file: the field of the same name; null
// when base has none or field is virtual.
const TFieldRec* FieldHeldBy(TFormRec& base, const TFieldRec& field);

// The names policy's CLI name ("stored", "lower", "snake") and back.
const char* NamePolicyName(TNamePolicy policy);
bool ParseNamePolicy(const std::string& text, TNamePolicy& policy);
// --if-exists's names ("fail", "drop", "skip") and back.
const char* IfExistsName(TIfExists choice);
bool ParseIfExists(const std::string& text, TIfExists& choice);
// Why a --schema name cannot be used in dialect; empty when it can.
std::string SchemaProblem(const TSQLDialect& dialect, const std::string& schema);
// --derivations's names ("sql", "comment") and back.
const char* DerivationsName(TDerivations derivations);
bool ParseDerivations(const std::string& text, TDerivations& derivations);
// --yes-no's names ("bool", "text") and back.
const char* YesNoName(TYesNo yesNo);
bool ParseYesNo(const std::string& text, TYesNo& yesNo);

// A choice field whose two choices are "no" and "yes" (any letter case,
// blanks around them, either order).
bool IsYesNoField(const TFieldRec& field);
// A text field of 5 characters named like a time ("time", "hour") or with
// a literal limit of the form HH:MM.
bool IsTimeCandidate(const TFieldRec& field);

// One migration script of a database. Table names are settled over all
// listed forms when it is made, so a form's table has the same name whether
// it is written alone or with the others.
class TTargetScript {
 public:
  // Throws std::invalid_argument for an encoding iconv does not know.
  TTargetScript(TDEInfoRec& db, const TSQLDialect& dialect, const TTargetOptions& options);
  ~TTargetScript();

  // The forms of a whole-database script: every listed form once, in list order.
  std::vector<TFormRec*> ListedForms() const;

  // The CREATE TABLE statement of form, with the comment lines about it.
  // Reads the form's fields (their errors pass through); changes nothing
  // in the model.
  void BuildTable(TFormRec& form, TextList& lines);

  // The whole script of forms: heading, client encoding, transaction, one
  // statement per form. Lines end in LF. progress hears (0, forms) while
  // the names are settled, then the forms written; false stops the script
  // (Write then returns false).
  bool Write(std::span<TFormRec* const> forms, std::ostream& out, const TProgress& progress = {});

  // Settles the database-wide names now (every listed form's columns, the
  // constraints, the foreign keys), as the first table built would,
  // telling progress (done, listed forms); false when progress said stop.
  // After it, a form's table costs that form alone.
  bool Settle(const TProgress& progress);

  // What the caller should tell the user: lost width, unmapped bytes, a
  // missing --encoding. Each message once.
  std::vector<std::string> Warnings() const;

  // The engine name of a form's table (after policy, renaming, suffixes).
  std::string TableName(const TFormRec& form) const;

  // A stored name under the rules every name follows (blank and the like
  // become "_", the names policy), before the engine's own words, the
  // suffixes against collisions and the engine's length limit; and the
  // stored name merely decoded. The report tells a name changed by a rule
  // from one changed on its own by them.
  std::string NameByRules(const std::string& stored) { return Name(stored, false, std::string()); }
  std::string DecodedName(const std::string& stored);

  // What a column's type holds, for a loader that checks values before
  // sending them.
  enum class TColumnKind { Text, Integer, Decimal, Float, Date, Boolean, Time };

  // The columns of a form's table, in definition order (no virtual fields).
  struct TTargetColumn {
    std::string Name;  // engine name, unquoted
    std::string Type;  // as written
    bool NotNull = false;
    bool Key = false;
    const TFieldRec* Field = nullptr;
    TColumnKind Kind = TColumnKind::Text;
    unsigned Length = 0;        // Text: the most characters; 0: any
    unsigned Precision = 0;     // Integer, Decimal: digits in all
    unsigned Scale = 0;         // Decimal: digits after the point
    unsigned IntegerBytes = 0;  // an integer type's size (2, 4, 8); 0: kept as DECIMAL or text
    std::vector<std::string> Choices;  // a choice field's texts (UTF-8), choice n at n - 1
    std::string Lower, Upper;          // the literal limits the script checks (UTF-8); empty: none
    bool Computed = false;             // the engine computes it: a loader sends no value
  };
  std::vector<TTargetColumn> TableColumns(TFormRec& form);
  // The same columns' fields and names alone, for a caller that needs no
  // more (the report's name mapping): nothing else is made or copied.
  std::vector<std::pair<const TFieldRec*, std::string>> ColumnNames(TFormRec& form);

  // The bytes of a form's row, as written, in each of the dialect's row
  // limits (TSQLDialect::RowLimits), in the engine's worst case.
  std::vector<std::size_t> RowBytes(TFormRec& form);

  // ---- Two forms over one data file (shared_data_views.cpp) ----
  // The form whose table holds form's records when form is a second form
  // over that form's data file: form is then a view of that table, since a
  // second table would split one set of records in two. Null when form
  // has a table of its own.
  TFormRec* ViewBase(const TFormRec& form) const;
  // The view's column of each field of form, in definition order: the base
  // table's column of the field of the same name; empty where the table
  // holds none (a virtual field, or a field the base form does not have).
  std::vector<std::string> ViewColumns(TFormRec& form);

  // A name as the script's statements write it (quoted where needed).
  std::string QuotedName(const std::string& name) const { return Identifier(name); }
  // A table's name as the statements write it: in the schema, when the
  // options name one.
  std::string QualifiedName(const std::string& table) const;

  // The names of the constraints of a form's table: "pk_TABLE" and one
  // "ck_TABLE_COLUMN" per CHECK, in the order the table writes its checks,
  // settled over every listed form so that they do not depend on which
  // forms a script holds.
  std::string PrimaryKeyName(TFormRec& form);
  std::vector<std::string> CheckNames(TFormRec& form);
  // The name of a relationship's foreign key ("fk_CHILD_PARENT"), by its
  // position among RelationshipLinks; empty when it is none.
  std::string ForeignKeyName(std::size_t link);

  // The script's statements in the parts a loader runs around the rows:
  // each table's CREATE TABLE with what follows it, then the indexes and
  // foreign keys that join the tables (foreign keys inside CREATE TABLE
  // stay there), and the statements that drop those foreign keys again.
  // Comment lines stay with the statement they stand before.
  struct TScriptParts {
    std::vector<std::string> Tables;
    std::vector<std::string> Indexes;
    std::vector<std::string> ForeignKeys;
    std::vector<std::string> DropForeignKeys;
    // After the foreign keys: forms over another form's data file, then
    // the views of the forms' virtual fields.
    std::vector<std::string> Views;
    // After the views: the triggers that fill stored derived fields on
    // entry (each trigger's function first), and the statements that drop
    // those triggers again, so that rows loaded keep their values.
    std::vector<std::string> Triggers;
    std::vector<std::string> DropTriggers;
  };
  TScriptParts Parts(std::span<TFormRec* const> forms);

  // PlanRelationshipLinks as this script writes them: a foreign key also
  // needs both tables among forms and column types the engine accepts as
  // a pair. Empty when the options leave foreign keys out.
  std::vector<TRelationshipLink> RelationshipLinks(std::span<TFormRec* const> forms);

  // text as a string literal of the engine, every byte kept: a control
  // character is written with the engine's function of its code, so a
  // literal never spans lines.
  std::string Literal(const std::string& utf8) const;
  // The literal of a comment or a name, where a control character is a blank.
  std::string CommentLiteral(const std::string& utf8) const;

  // What the script makes of one derivation or limit (sql_target_formulas.cpp).
  enum class TFormulaUse {
    Default,          // the column's DEFAULT (a constant, today's date or time)
    Computed,         // a computed column (--computed-columns)
    ComputedOffered,  // same-row formula; the column stays plain without --computed-columns
    Check,            // a CHECK (a literal limit, or a limit formula of the row)
    View,             // a column of the form's view
    Stored,           // a stored field derived from other forms or the day: its stored value is kept
    Trigger,          // as Stored, and a trigger fills it on entry where the insert gives none
    Comment,          // not translated: Problem and Reason say why
  };
  struct TFormulaOutcome {
    const TFieldRec* Field = nullptr;
    int Block = 2;  // 0 lower limit, 1 upper limit, 2 derivation
    TFormulaUse Use = TFormulaUse::Comment;
    std::string Sql;  // the expression (a CHECK's condition); empty when none
    // Trigger: the expression the trigger fills the column with, the row
    // read as the dialect's trigger reads it (Sql reads it as the view does).
    std::string TriggerSql;
    TFormulaProblem Problem = TFormulaProblem::None;
    std::string Reason;
  };
  // Every derivation and limit of a form, in field order (lower, upper,
  // derivation), whatever --derivations says (but a trigger's only under
  // --derivations sql).
  const std::vector<TFormulaOutcome>& FormulaOutcomes(TFormRec& form);
  // The name of a form's view ("TABLE_v" under the names policy); empty
  // when the form has no virtual field with a derivation.
  std::string ViewName(TFormRec& form);
  // CREATE VIEW of a form: every column of its table and each translated
  // virtual field; empty when there is none.
  std::string ViewStatement(TFormRec& form);
  // The name of the trigger (and of its function) that fills a stored
  // derived field on entry ("tr_TABLE_COLUMN"), settled over every listed
  // form with the views' names; empty for a field that cannot need one.
  std::string TriggerName(const TFieldRec& field);
  // The statements that make a form's triggers, each after comment lines
  // saying what it fills, and comment lines alone for a field that gets
  // none; and the statements that drop them.
  std::vector<std::string> TriggerStatements(TFormRec& form);
  std::vector<std::string> DropTriggerStatements(TFormRec& form);

 private:
  // Whether text goes into a literal as it is, and that literal.
  bool IsPlainLiteral(std::string_view text) const;
  std::string PlainLiteral(std::string_view text) const;
  // A column as the script settles it.
  struct TColumn {
    std::string name;     // engine name
    std::string quoted;   // the name as statements write it
    std::string stored;   // the DataEase name as UTF-8, for comments
    std::string type;
    std::string note;     // comment after the column, or empty
    const TFieldRec* field = nullptr;
    bool notNull = false;
    bool key = false;
    bool isVirtual = false;
    bool shortText = false;  // may become the long text type when the row is too wide
    bool longText = false;   // of the long text type
    unsigned length = 0;
    TColumnKind kind = TColumnKind::Text;
    unsigned precision = 0;
    unsigned scale = 0;
    unsigned typePrecision = 0;  // DECIMAL(p,s) as written
    unsigned typeScale = 0;
    unsigned integerBytes = 0;
  };
  // A literal limit of a column as its CHECK holds it (UTF-8; block 0
  // lower, 1 upper); empty where the limit is none or not one literal.
  std::string LiteralLimit(const TColumn& column, int block) const;
  struct TNames;
  struct TCheck {
    std::string column;  // engine name
    std::string condition;
  };
  // Cached per form: the columns are asked for by every statement that
  // names one.
  const std::vector<TColumn>& Columns(TFormRec& form);
  std::vector<TColumn> MakeColumns(TFormRec& form);
  // Cached per form: the names are settled from them before the table is written.
  const std::vector<TCheck>& Checks(TFormRec& form);
  std::vector<TCheck> MakeChecks(TFormRec& form);
  void SettleNames();
  void ClaimFormNames(TFormRec& form);
  std::string Fill(const char* pattern, const std::string& table, const std::string& name) const;
  std::vector<TFormRec*> ChildrenFirst(std::span<TFormRec* const> forms) const;
  // A column's bytes in limit, as written or as the long text type.
  std::size_t ColumnBytes(const TRowLimit& limit, const TColumn& column, bool asLongText = false) const;
  std::vector<std::size_t> RowTotals(const std::vector<TColumn>& columns) const;
  void FitRow(const std::string& table, std::vector<TColumn>& columns);
  std::string Name(const std::string& stored, bool column, const std::string& generated);
  // DataEase text (bytes) as the text of a "--" comment line.
  std::string CommentLine(const std::string& text) const;
  // A name in the space of tables and constraints, with a suffix where taken.
  std::string ClaimName(const std::string& name);
  // TableColumns without noting the form as written, made once per form:
  // every formula that names another form asks for that form's columns.
  const std::vector<TTargetColumn>& TargetColumns(TFormRec& form);
  std::vector<TTargetColumn> MakeTargetColumns(TFormRec& form);
  std::unordered_map<const TFormRec*, std::vector<TTargetColumn>> targetColumns_;
  // The formulas in the script (sql_target_formulas.cpp).
  TFormulaSQLContext FormulaContext();
  // A column's line with the outcomes of its field's formulas.
  std::string FormulaColumnLine(std::span<const TFormulaOutcome> outcomes, const std::string& column,
                                const std::string& type, bool notNull, std::string& note);
  void AddFormulaChecks(TFormRec& form, std::vector<TCheck>& checks);
  // The views and triggers of forms, each part under its heading, and the
  // statements that drop them; statement() before each statement.
  void WriteFormulaParts(std::span<TFormRec* const> forms, std::ostream& out, const std::function<void()>& statement);
  void WriteFormulaDrops(std::span<TFormRec* const> forms, std::ostream& out, const std::function<void()>& statement);
  // One part of the script: each form's texts (of), under heading before
  // the first; a form that cannot be read is left to its table statement.
  void WritePart(std::span<TFormRec* const> forms, std::ostream& out, const std::function<void()>& statement,
                 const char* heading, const std::function<std::vector<std::string>(TFormRec&)>& of);
  void SettleViewNames();
  // Whether a text holds a statement, not comment lines alone.
  static bool IsStatement(const std::string& text);
  // A stored derivation that reads other forms or the day (reads says
  // which), sql as the view reads it: Stored, or Trigger where the engine
  // can fill it on entry; the reason says which, and why no trigger.
  void PlanStored(TFormRec& form, const TFormula& formula, const TFormulaSQL& sql, const char* reads,
                  TFormulaOutcome& o);
  // The expression of a stored derivation in a trigger (o.TriggerSql); why
  // none where the engine has triggers, "" otherwise.
  std::string PlanTrigger(TFormRec& form, const TFormula& formula, TFormulaOutcome& o);
  std::unordered_map<const TFieldRec*, std::string> triggerNames_;
  // The forms of the script being written: a view reads only their tables.
  // Empty: every listed form. Changing it forgets the formulas' outcomes.
  void UseScriptForms(std::span<TFormRec* const> forms);
  std::unordered_set<const TFormRec*> scriptForms_;
  const std::unique_ptr<TFormulaNames> formulaNames_ = std::make_unique<TFormulaNames>();  // of db_
  // Each derivation or limit read once (block 0 lower, 1 upper, 2
  // derivation): the names, the outcomes and the triggers all ask.
  const TFormula& ParsedFormula(TFormRec& form, TFieldRec& field, int block);
  // Reads the formulas of the forms on options_.Threads threads, before
  // anything asks for one, where nothing they name is left to read.
  void ParseFormulasAhead(std::span<TFormRec* const> forms);
  bool namesPrepared_ = false;  // ParseFormulasAhead built every index of formulaNames_
  // ---- Columns and checks made ahead (sql_target_ahead.cpp) ----
  // Makes the columns of every listed form, then the outcomes of their
  // formulas and their checks, on options_.Threads threads, before the
  // names are settled from them. Each form's work keeps what it would have
  // said and cached, and that is taken in list order, so that nothing
  // differs from making them one form after the other; a form whose work
  // needs what is not made yet is left to be made the ordinary way.
  void WorkAhead(std::span<TFormRec* const> forms);
  struct TFormAhead;
  struct TAhead;
  // The work of this thread while WorkAhead runs; null elsewhere.
  static thread_local TAhead* ahead_;
  // The decoder of this thread's work (decoder_ outside WorkAhead).
  TTextDecoder& Decoder() const;
  // What the work ahead cannot do on its thread: make what another form's
  // work may be making. It throws, and the form is left to be made in turn.
  [[noreturn]] static void LeaveBehind();
  // Where the work ahead keeps what its form says and makes.
  static std::vector<std::string>& AheadWarnings();
  static const std::vector<TFormulaOutcome>& AheadOutcomes(const TFormRec& form);
  const std::vector<TTargetColumn>& AheadTargetColumns(TFormRec& form);
  // A text column that looks like a time, listed by the warning about them.
  void NoteTimeCandidate(const TFormRec& form, std::size_t position, std::string name);
  std::vector<TFormulaOutcome> MakeFormulaOutcomes(TFormRec& form);
  // Runs make over the forms of work on up to options_.Threads threads
  // (none when there are too few forms for more than one), each thread
  // with its own decoder; false when it ran none. Take gives a form's
  // decoder findings to the script, once its work is the script's.
  bool RunAhead(std::vector<TFormAhead>& work, const std::function<void(TFormAhead&)>& make);
  void Take(const TFormAhead& done);
  std::vector<std::unique_ptr<TAhead>> aheadThreads_;
  // The tables of a script's forms, built ahead a batch at a time in the
  // order they are written, each as BuildTable builds it; a form the work
  // ahead leaves is built in its turn.
  class TTablesAhead {
   public:
    TTablesAhead(TTargetScript& script, std::span<TFormRec* const> forms);
    ~TTablesAhead();
    // The table of forms[i]; i only grows.
    void Table(std::size_t i, TextList& lines);

   private:
    TTargetScript& script_;
    std::span<TFormRec* const> forms_;
    bool building_;  // false once the rest are built in turn
    std::size_t first_ = 0;
    std::vector<TFormAhead> batch_;
  };
  // Notes form as written: its warnings are the script's.
  void NoteWritten(const TFormRec& form);
  struct TFormulaKeyHash {
    std::size_t operator()(const std::pair<const TFieldRec*, int>& k) const noexcept {
      return std::hash<const TFieldRec*>()(k.first) * 3 + static_cast<std::size_t>(k.second);
    }
  };
  std::unordered_map<std::pair<const TFieldRec*, int>, TFormula, TFormulaKeyHash> parsedFormulas_;
  std::unordered_map<const TFormRec*, std::vector<TFormulaOutcome>> formulaOutcomes_;
  bool viewNamesSettled_ = false;
  std::unordered_map<const TFormRec*, std::string> viewNames_;
  std::string Identifier(const std::string& name) const;
  std::string FieldText(const TFieldRec& field) const;
  mutable std::string fieldTextBuffer_;
  // FieldText's buffer and parser: this thread's in work ahead.
  std::string& FieldTextBuffer() const;
  TParser& FieldTextParser() const;
  // A field's column (null when it has none), a stored field's only, and
  // the column's name (empty when none).
  const TColumn* ColumnFor(TFormRec& form, const TFieldRec* field);
  const TColumn* StoredColumn(TFormRec& form, const TFieldRec* field);
  std::string ColumnOf(TFormRec& form, const TFieldRec* field);
  std::string ForeignKeyClause(std::size_t link);
  std::string IndexStatement(std::size_t link);
  std::string AddForeignKeyStatement(std::size_t link);
  void Warn(const std::string& message);
  // A view's statements: made (as --if-exists asks) and dropped; the
  // creation is empty when no field of the form is held by the table.
  std::string CreateViewStatement(TFormRec& form);
  std::string DropViewStatement(const TFormRec& form) const;
  // The statements that make the views among forms, each after comment
  // lines saying what it shows; and those that drop them.
  std::vector<std::string> CreateViews(std::span<TFormRec* const> views);
  std::vector<std::string> DropViews(std::span<TFormRec* const> forms) const;
  std::size_t TablePosition(const TFormRec& form) const;

  TDEInfoRec& db_;
  const TSQLDialect& dialect_;
  TTargetOptions options_;
  std::unique_ptr<TTextDecoder> decoder_;
  mutable std::unique_ptr<TParser> parser_;  // the comments' translations
  // The relationships as this script writes them, with the names of each
  // foreign key's constraint and index (empty: no index needed), settled
  // once for the forms of the script.
  struct TLinkNames {
    std::string constraint;
    std::string index;
  };
  void SettleLinks(std::span<TFormRec* const> forms);
  void ReadPlan();
  bool planRead_ = false;
  std::vector<TRelationshipLink> plan_;
  std::unordered_set<const TFieldRec*> childFields_;
  bool linksSettled_ = false;
  std::vector<TRelationshipLink> links_;
  // The foreign keys of each child table, by position in links_ (in order).
  std::unordered_map<const TFormRec*, std::vector<std::size_t>> childLinks_;
  std::vector<std::pair<const TFormRec*, std::string>> tables_;
  std::unordered_map<const TFormRec*, std::size_t> tablePositions_;  // in tables_
  // The words of the dialect and of the classic dialects it must also
  // accept, quoted wherever a name is one.
  std::unordered_set<std::string_view> reserved_;
  std::unordered_map<const TFormRec*, std::vector<TCheck>> checks_;
  std::vector<std::string> warnings_;
  std::unordered_map<const TFormRec*, std::vector<TColumn>> columns_;
  // Constraint and index names share one space with the tables (PostgreSQL
  // and SQL Server keep them in one namespace per schema).
  std::unique_ptr<TNames> names_;
  bool namesSettled_ = false;
  struct TFormNames {
    std::string primaryKey;
    std::vector<std::string> checks;
  };
  std::unordered_map<const TFormRec*, TFormNames> formNames_;
  std::vector<TLinkNames> planNames_;  // by position in plan_
  // Time candidates left as text, by table position and field position,
  // so the warning lists them in one order however the tables were built.
  std::map<std::pair<std::size_t, std::size_t>, std::pair<const TFormRec*, std::string>> timeCandidates_;
  // The forms whose tables were built, in order, and what was said while
  // each form's columns were chosen.
  std::vector<const TFormRec*> written_;
  std::unordered_set<const TFormRec*> writtenSet_;
  const TFormRec* columnsOf_ = nullptr;
  std::unordered_map<const TFormRec*, std::vector<std::string>> formWarnings_;
};

// Whole-database script (no forms given) or the script of the forms given.
// Returns the warnings.
std::vector<std::string> WriteTargetSQL(TDEInfoRec& db, std::span<TFormRec* const> forms, std::ostream& out,
                                        const TSQLDialect& dialect, const TTargetOptions& options);

}  // namespace veltrana
