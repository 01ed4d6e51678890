// BRL files: for every field of one or more forms, one line per non-empty
// lower limit, upper limit and derivation, translated through the
// translation table:
//
//   form name | field name |Lower= / |Upper= / |Derivation= value CR LF
//
// where a value of several lines has them joined by the end-of-line
// character. Nothing is quoted or escaped.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "translation/parser.h"
#include "output/progress.h"
#include "translation/translation.h"
#include "dictionary/model.h"

namespace veltrana {

// The default of the BRLEndOfLine setting: one backslash.
inline constexpr char kDefaultBRLEndOfLine = '\\';

// The kind marker of text block 0 (lower limit), 1 (upper limit) and 2
// (derivation): "|Lower=", "|Upper=", "|Derivation=".
const char* BRLKindMarker(int block);

// Told, after each form's lines, the tokens of its limits and derivations
// that no entry of the table covered (convert's report lists the words among
// them without matching every text a second time).
using TUncoveredTokens = std::function<void(const TFormRec& form, std::vector<std::string>& tokens)>;

// Writes the BRL lines of form, its fields in definition order, each field's
// lower limit, upper limit and derivation in that order, skipping empty
// ones. The field names are the model's at this moment (the SQL generator
// may have rewritten them). Reads the form's definition on first use
// (GetFields); its errors pass through. The form's lines are written in one
// piece, then flushed. No form: nothing is written.
void WriteFormBRL(TTextOutput& file, TFormRec* form, TParser& parser, const TTranslationTable& table,
                  char endOfLine, const TUncoveredTokens& uncovered = {});

// Write BRL: the BRL lines of one form (the one on display; none: nothing),
// then a flush.
void WriteBRL(TTextOutput& file, TFormRec* form, TParser& parser, const TTranslationTable& table, char endOfLine);

// Write All BRL: the BRL lines of every form of the database that is not a
// system form, in list order, then a flush. Each form's definition is read
// on first use; when one fails, the command stops with that error and what
// was written before stays written. Returns the number of forms written
// (with or without lines), fewer than that when progress stopped it.
std::size_t WriteAllBRL(TTextOutput& file, TDEInfoRec& db, TParser& parser, const TTranslationTable& table,
                        char endOfLine, const TProgress& progress = {}, const TUncoveredTokens& uncovered = {},
                        unsigned threads = 1);

// The lines of the forms given, in that order, as WriteFormBRL writes each
// (no form: nothing), with progress after each form. With threads above 1
// the lines of the forms whose fields are read are made ahead on that many
// helper threads, each with its own parser; the file, progress and uncovered
// are still told everything here, in order, and the bytes are the same.
// Returns the number of forms written.
std::size_t WriteFormsBRL(TTextOutput& file, std::span<TFormRec* const> forms, TParser& parser,
                          const TTranslationTable& table, char endOfLine, const TProgress& progress = {},
                          const TUncoveredTokens& uncovered = {}, unsigned threads = 1);

// The End of Line Character command's rule for a confirmed answer: its
// first character, case kept; an empty answer gives the default.
char BRLEndOfLineFromText(const std::string& text);

}  // namespace veltrana
