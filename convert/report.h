// The conversion report: report.json and report.txt of one database,
// written straight from the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "convert/conversion.h"
#include "dictionary/model.h"
#include "output/json_writer.h"
#include "output/output_file.h"
#include "sql/sql_target.h"
#include "translation/parser.h"

namespace veltrana {

// "ok", "warnings" or "failed".
const char* Status(const TDatabaseOutcome& o);

// report.json and report.txt. The counts and warnings are known before the
// files are written (the status stands at their top); the forms and the
// relationships are written straight from the model into both files at
// once, so that neither is ever held whole; the names each dialect writes
// differently are noted as its script is made, while the model holds them.
class TReportMaker {
 public:
  TReportMaker(TDEInfoRec& db, const TConvertOptions& options, const std::set<const TFormRec*>& badForms)
      : db_(db), options_(options), badForms_(badForms) {}

  // The counts, and each form's warning into outcome. When this fails, the
  // report leaves the forms, the names and the relationships empty.
  void Count(TDatabaseOutcome& outcome);

  // Leaves the forms, names and relationships out of the report.
  void Abandon();

  void NoteFormError(const TFormRec* form, const std::string& error) { errors_[form] = error; }

  // The words of form and field names, once every definition is read.
  void NoteNameWords();

  // The untranslated words of a form from the tokens the BRL writer found
  // no entry for; a form not noted here is matched again when the report
  // is written.
  void NoteUncovered(const TFormRec& form, std::vector<std::string>& tokens);

  // What the target scripts make of each relationship, in file order.
  void NoteRelationships();

  // The names of one dialect (script: its target script; null for a classic
  // dialect, whose names are found again in the model as the report is
  // written), sorted: changed by a rule applied to all names, or one by one.
  void NoteDialect(const TSQLDialect& choice, TTargetScript* script, bool last);

  // What the migration scripts make of the derivations and limits, counted
  // once, with the first target dialect's script.
  void NoteFormulas(const TSQLDialect& dialect, TTargetScript& script);

  // Writes report.json to json and report.txt to text (a summary first,
  // then a little detail; report.json holds everything). A failure of either
  // output is an EInOutError; any other error comes from making the forms
  // part (Abandon, then write both again).
  void Write(TTextOutput& json, TTextOutput& text, const TDatabaseOutcome& outcome,
             const std::vector<std::string>& files, TParser& parser) const;

 private:
  // The forms part of both files (the text's into text), and the
  // untranslated words of all forms.
  void WriteForms(TJsonWriter& j, std::string& text, TParser& parser,
                  std::map<std::string, std::size_t>& allWords) const;

  // The relationships part of report.json.
  void WriteRelationships(TJsonWriter& j) const;

  // The formulas part of both files: derivations and limits translated and
  // not, where they went, and the reasons grouped.
  void WriteFormulas(TJsonWriter& j, std::string& text) const;


  // Each reason once, whatever the number of names it explains.
  std::uint32_t ReasonIndex(const std::string& why);
  const std::string& Reason(const std::string& why) { return *reasonText_[ReasonIndex(why)]; }

  // The summary at the top of report.txt.
  std::string Summary(const TDatabaseOutcome& outcome, const std::vector<std::string>& files,
                      const std::map<std::string, std::size_t>& words) const;
  // The name mapping of report.json.
  void WriteNames(TJsonWriter& j) const;

  // One name written differently from the stored one.
  struct TNameChange {
    const TFormRec* Form;
    const TFieldRec* Field;  // null: the form's table
    std::string Written;     // UTF-8, as the script writes it
    std::string Why;
  };
  // The names one rule changed in one dialect: counted, the first few kept.
  struct TRuleGroup {
    std::string Rule;
    std::size_t Count = 0;
    std::vector<TNameChange> Examples;
  };
  // A target dialect's names of one form: its table and, field by field in
  // definition order, its column (empty: the table holds none). A large
  // database has hundreds of thousands: one text per form, cut at Ends.
  struct TFormColumns {
    const TFormRec* Form;
    std::string Table;
    std::string Columns;
    std::vector<std::uint32_t> Ends;
  };
  struct TDialectNames {
    std::string Dialect;
    // A classic dialect's names are found again in the model as the report
    // is written (nothing changes them after its text); null for a target
    // dialect, whose names Forms holds.
    const TSQLDialect* Classic = nullptr;
    std::vector<TFormColumns> Forms;
    std::vector<TRuleGroup> Rules;
    std::vector<TNameChange> OneByOne;  // reserved words, suffixes, shortened names
  };
  // What the target scripts make of one relationship.
  struct TLinkNote {
    const TRelationship* Relationship;
    std::size_t Records;  // identical records it stands for
    bool ForeignKey;
    const std::string* Reason;  // one of reasons_; null for a foreign key
  };

  // The position in names.Rules of a rule's group, added at its first name.
  static std::size_t RuleGroup(TDialectNames& names, std::string_view rule);
  // A name a rule changed: counted, kept among the first few.
  static void NoteRuled(TRuleGroup& group, const TFormRec* form, const TFieldRec* field, std::string_view written);
  // A classic dialect's names of every form (NoteDialect without a script).
  void NoteClassic(const TSQLDialect& choice, TDialectNames& names);
  // A target dialect's names of every form.
  void NoteTarget(TTargetScript& script, TDialectNames& names);
  // A view's columns: those of the table of the form whose data file it shows.
  void NoteView(TTargetScript& script, TFormColumns& held);
  // The fields of a form over another form's data file that its table does
  // not hold.
  std::vector<const TFieldRec*> NotHeld(const TFormRec& form) const;

  TDEInfoRec& db_;
  const TConvertOptions& options_;
  const std::set<const TFormRec*>& badForms_;
  std::map<const TFormRec*, std::string> errors_;
  bool made_ = false;
  bool relationshipsRead_ = false;
  // The counts: report.json's name, the words report.txt says, the number.
  struct TCount {
    const char* Key;
    const char* Words;
    std::size_t Number;
  };
  std::vector<TCount> counts_;
  std::vector<TLinkNote> links_;
  // Words of form and field names are lookups and references, not
  // something to translate.
  std::unordered_set<std::string> nameWords_;
  std::unordered_map<const TFormRec*, std::map<std::string, std::size_t>> formWords_;
  std::vector<TDialectNames> names_;
  std::map<std::string, std::uint32_t> reasons_;
  std::vector<const std::string*> reasonText_;
  struct TFormulaCounts {
    std::string Dialect;  // empty: not counted (no target dialect)
    std::string Derivations;  // --derivations
    std::size_t DerivationsAll = 0, DerivationsTranslated = 0, LimitsAll = 0, LimitsTranslated = 0;
    std::map<std::string, std::size_t> Uses;     // where the translated ones went
    std::map<std::string, std::size_t> Reasons;  // why the others did not
  } formulas_;
};

}  // namespace veltrana
