// The conversion report: report.json and report.txt of one database,
// written straight from the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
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

  // The names one dialect writes differently from the stored ones. A classic
  // dialect whose script was the last to rename fields in the model (nothing
  // changes the model after it) is only counted here: its names are found
  // again in the model as the report is written, not held meanwhile.
  void NoteDialect(const TSQLDialect& choice, TTargetScript* script, bool last);

  // What the migration scripts make of the derivations and limits, counted
  // once, with the first target dialect's script.
  void NoteFormulas(const TSQLDialect& dialect, TTargetScript& script);

  // Writes report.json to json and report.txt to text. A failure of either
  // output is an EInOutError; any other error comes from making the forms
  // part (Abandon, then write both again).
  void Write(TTextOutput& json, TTextOutput& text, const TDatabaseOutcome& outcome,
             const std::vector<std::string>& files, TParser& parser) const;

 private:
  // The forms part of both files, and the untranslated words of all forms.
  void WriteForms(TJsonWriter& j, TTextOutput& text, TParser& parser,
                  std::map<std::string, std::size_t>& allWords) const;

  // The relationships part of both files.
  void WriteRelationships(TJsonWriter& j, TTextOutput& text) const;

  // The formulas part of both files: derivations and limits translated and
  // not, where they went, and the reasons grouped.
  void WriteFormulas(TJsonWriter& j, TTextOutput& text) const;

  // Calls found(field, written, why) for each field of form whose column name
  // the classic dialect writes differently from the stored name, as the
  // model stands after its script.
  template <class Found>
  void ClassicRenames(const TSQLDialect& choice, const TFormRec& form, Found&& found) const;

  // Each reason once, whatever the number of names it explains.
  std::uint32_t ReasonIndex(const std::string& why);
  const std::string& Reason(const std::string& why) { return *reasonText_[ReasonIndex(why)]; }

  // A large database renames hundreds of thousands of names, each noted in a
  // small record; a form's written names stand one after another in one text.
  struct TRename {
    const TFieldRec* Field;  // null: the form's table
    std::uint32_t WrittenSize;
    std::uint32_t Why;  // an index in reasonText_
  };
  struct TFormRenames {
    const TFormRec* Form;
    std::size_t Count;  // its records, in turn
    std::string Written;
  };
  struct TDialectNames {
    std::string Dialect;
    std::deque<TRename> Renames;  // grows without moving (or copying) what it holds
    std::vector<TFormRenames> Forms;
    // A classic dialect found again in the model as the report is written:
    // the dialect and the number of its names.
    const TSQLDialect* Classic;
    std::size_t ClassicCount;
  };
  // What the target scripts make of one relationship.
  struct TLinkNote {
    const TRelationship* Relationship;
    std::size_t Records;  // identical records it stands for
    bool ForeignKey;
    const std::string* Reason;  // one of reasons_; null for a foreign key
  };

  TDEInfoRec& db_;
  const TConvertOptions& options_;
  const std::set<const TFormRec*>& badForms_;
  std::map<const TFormRec*, std::string> errors_;
  bool made_ = false;
  bool relationshipsRead_ = false;
  std::vector<std::pair<const char*, std::size_t>> counts_;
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
