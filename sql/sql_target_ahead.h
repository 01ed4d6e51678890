// What the work of a migration script shared out over threads keeps
// (sql_target_ahead.cpp): the script's own, not for its callers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/text_encoding.h"
#include "sql/sql_target.h"
#include "translation/parser.h"

namespace veltrana {

// One form's work ahead: what it made, and what it said while making it.
struct TTargetScript::TFormAhead {
  explicit TFormAhead(TFormRec* form) : Form(form) {}
  TFormRec* Form;
  bool Done = false;
  std::vector<TColumn> Columns;
  std::vector<std::string> Warnings;
  std::vector<std::pair<std::size_t, std::string>> TimeCandidates;  // field position, name
  bool MakeOutcomes = false, MakeChecks = false;
  std::optional<std::vector<TFormulaOutcome>> Outcomes;
  std::optional<std::vector<TTargetColumn>> TargetColumns;
  std::vector<TCheck> Checks;
  TextList Lines;
  // What the decoder saw in this form's work.
  bool SawEightBit = false, UnmappedBytes = false;
};

// One thread's work: its own decoder (iconv's state is the thread's), and
// the form it works on.
struct TTargetScript::TAhead {
  explicit TAhead(const std::string& encoding) : Decoder(encoding) {}
  TTextDecoder Decoder;
  std::unique_ptr<TParser> Parser;
  std::string TextBuffer;
  TFormAhead* Form = nullptr;
};

}  // namespace veltrana
