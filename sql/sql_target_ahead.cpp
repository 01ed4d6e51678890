// A migration script's work shared out over threads: the columns and checks
// of every form before the names are settled from them, then the tables a
// batch ahead of their writing. At 10,000 forms that is most of the work.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "output/text_encoding.h"
#include "sql/sql_target.h"
#include "sql/sql_target_ahead.h"
#include "translation/parser.h"
#include "translation/translation.h"
#include "util/threads.h"

namespace veltrana {

namespace {

// Thrown through a form's work ahead where it needs what it may not make
// on its thread; no std::exception, so that no handler on the way takes it
// for the form's own error.
struct TLeftBehind {};

// Fewer forms are made faster here than threads start.
constexpr std::size_t kFormsPerThread = 32;
// The tables built ahead of their writing at most: a few megabytes.
constexpr std::size_t kTablesAhead = 256;

}  // namespace

thread_local TTargetScript::TAhead* TTargetScript::ahead_ = nullptr;

TTextDecoder& TTargetScript::Decoder() const { return ahead_ ? ahead_->Decoder : *decoder_; }

std::string& TTargetScript::FieldTextBuffer() const { return ahead_ ? ahead_->TextBuffer : fieldTextBuffer_; }

TParser& TTargetScript::FieldTextParser() const {
  // One parser for every text: it is large, and each text resets it.
  std::unique_ptr<TParser>& parser = ahead_ ? ahead_->Parser : parser_;
  if (!parser) parser = std::make_unique<TParser>();
  return *parser;
}

void TTargetScript::LeaveBehind() { throw TLeftBehind(); }

std::vector<std::string>& TTargetScript::AheadWarnings() { return ahead_->Form->Warnings; }

const std::vector<TTargetScript::TFormulaOutcome>& TTargetScript::AheadOutcomes(const TFormRec& form) {
  if (ahead_->Form->Form != &form || !ahead_->Form->Outcomes) LeaveBehind();
  return *ahead_->Form->Outcomes;
}

const std::vector<TTargetScript::TTargetColumn>& TTargetScript::AheadTargetColumns(TFormRec& form) {
  TFormAhead& own = *ahead_->Form;
  if (own.Form != &form) LeaveBehind();
  if (!own.TargetColumns) own.TargetColumns = MakeTargetColumns(form);
  return *own.TargetColumns;
}

void TTargetScript::NoteTimeCandidate(const TFormRec& form, std::size_t position, std::string name) {
  if (ahead_)
    ahead_->Form->TimeCandidates.emplace_back(position, std::move(name));
  else
    timeCandidates_[{TablePosition(form), position}] = {&form, std::move(name)};
}

bool TTargetScript::RunAhead(std::vector<TFormAhead>& work, const std::function<void(TFormAhead&)>& make) {
  const std::size_t count = std::min<std::size_t>(options_.Threads, work.size() / kFormsPerThread);
  if (count < 2) return false;
  while (aheadThreads_.size() < count) aheadThreads_.push_back(std::make_unique<TAhead>(options_.Encoding));
  // The comments' translations look the table up; it indexes itself on
  // first use, so it is indexed before the threads share it.
  if (options_.Table) options_.Table->Index();
  std::atomic<std::size_t> next{0}, thread{0};
  RunOnThreads(count, [&] {
    TAhead& mine = *aheadThreads_[thread++];
    ahead_ = &mine;
    for (std::size_t i = next++; i < work.size(); i = next++) {
      TFormAhead& a = work[i];
      mine.Form = &a;
      mine.Decoder.ClearFindings();
      try {
        make(a);
        a.Done = true;
      } catch (...) {
        // made in turn, where it says what is wrong
      }
      a.SawEightBit = mine.Decoder.SawEightBitWithoutEncoding();
      a.UnmappedBytes = mine.Decoder.UnmappedBytes();
    }
    mine.Form = nullptr;
    ahead_ = nullptr;
  });
  return true;
}

void TTargetScript::Take(const TFormAhead& done) { decoder_->AddFindings(done.SawEightBit, done.UnmappedBytes); }

void TTargetScript::WorkAhead(std::span<TFormRec* const> forms) {
  if (options_.Threads < 2) return;
  const std::vector<TFormRec*> listed = ListedForms();
  if (listed.size() < 2 * kFormsPerThread) return;
  // Read before the threads share it.
  ReadPlan();
  // The columns of every listed form whose fields are read.
  std::vector<TFormAhead> work;
  for (TFormRec* form : listed)
    if (form->Fields && !columns_.count(form)) work.emplace_back(form);
  RunAhead(work, [&](TFormAhead& a) { a.Columns = MakeColumns(*a.Form); });
  for (TFormAhead& a : work) {
    if (!a.Done) continue;
    Take(a);
    columns_.emplace(a.Form, std::move(a.Columns));
    // Said again here, as the form's, in the order it said them.
    columnsOf_ = a.Form;
    for (const std::string& w : a.Warnings) Warn(w);
    columnsOf_ = nullptr;
    for (auto& [position, name] : a.TimeCandidates)
      timeCandidates_[{TablePosition(*a.Form), position}] = {a.Form, std::move(name)};
  }

  // Then the outcomes of the script's forms' formulas, and their checks,
  // where the formulas are read ahead and the names may be shared frozen.
  if (options_.Derivations != TDerivations::Sql || !namesPrepared_) return;
  work.clear();
  std::unordered_set<const TFormRec*> seen;
  for (TFormRec* form : forms) {
    if (!form || !columns_.count(form) || !seen.insert(form).second) continue;
    TFormAhead a(form);
    // Only what the script asks for: a form over another form's data file
    // has no table, and its formulas are read for its checks alone.
    a.MakeOutcomes = !formulaOutcomes_.count(form) && (options_.Checks || !ViewBase(*form));
    a.MakeChecks = !checks_.count(form);
    if (a.MakeOutcomes || a.MakeChecks) work.push_back(std::move(a));
  }
  {
    const TFrozenNames frozen(*formulaNames_);
    RunAhead(work, [&](TFormAhead& a) {
      if (a.MakeOutcomes) a.Outcomes = MakeFormulaOutcomes(*a.Form);
      if (a.MakeChecks) a.Checks = MakeChecks(*a.Form);
    });
  }
  for (TFormAhead& a : work) {
    // What is said here is the script's, in the order it is said: such a
    // form is made in turn.
    if (!a.Done || !a.Warnings.empty()) continue;
    Take(a);
    if (a.Outcomes) formulaOutcomes_.emplace(a.Form, std::move(*a.Outcomes));
    if (a.MakeChecks) checks_.emplace(a.Form, std::move(a.Checks));
    if (a.TargetColumns) targetColumns_.emplace(a.Form, std::move(*a.TargetColumns));
  }
}

TTargetScript::TTablesAhead::TTablesAhead(TTargetScript& script, std::span<TFormRec* const> forms)
    : script_(script), forms_(forms), building_(script.options_.Threads > 1) {}

TTargetScript::TTablesAhead::~TTablesAhead() = default;

void TTargetScript::TTablesAhead::Table(std::size_t i, TextList& lines) {
  if (building_ && i >= first_ + batch_.size()) {
    // The next batch, from the form asked for: the forms before it are
    // written already.
    first_ = i;
    batch_.clear();
    for (std::size_t j = i; j < forms_.size() && batch_.size() < kTablesAhead; ++j) batch_.emplace_back(forms_[j]);
    building_ = script_.RunAhead(batch_, [&](TFormAhead& a) {
      if (!script_.ViewBase(*a.Form)) script_.BuildTable(*a.Form, a.Lines);  // a view has no table
    });
    // Too few forms left for the threads: the rest are built in turn.
    if (!building_) batch_.clear();
  }
  if (i >= first_ && i < first_ + batch_.size()) {
    // Said while it was built: built again in its turn, where it says it.
    if (TFormAhead& a = batch_[i - first_]; a.Done && a.Warnings.empty()) {
      script_.Take(a);
      script_.NoteWritten(*a.Form);
      lines = std::move(a.Lines);
      return;
    }
  }
  script_.BuildTable(*forms_[i], lines);
}

}  // namespace veltrana
