// The data dictionary: one self-contained HTML page about a database — a
// summary, the diagram of the whole database, every form with its fields
// (DataEase definition, SQL column, limits, derivation stored and
// translated), relationships, cross-references, reports, system forms and an
// index. Inline CSS and SVG; a small script adds a search box, and the page
// reads the same without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/markup_text.h"
#include "sql/sql.h"
#include "translation/translation.h"
#include "dictionary/model.h"

namespace veltrana {

struct TDictionaryOptions {
  std::uint8_t Dialect = kDialectANSI;  // for the SQL column names and types: any of SQLDialects()
  std::string Encoding;  // the code page of the texts, for a migration dialect's statements
  const TTranslationTable* Table = nullptr;  // none: derivations are shown as stored only
  TDecodeText Decode = Latin1ToUtf8;
  // Above this many forms the whole-database diagram is drawn as one
  // drawing per connected group of forms.
  std::size_t WholeDiagramLimit = 60;
  // Whether each form gets the small diagram of itself and its partners.
  bool FormDiagrams = true;
};

// What went wrong while the page was made (a definition or the
// relationships that could not be read, a diagram Graphviz could not draw);
// each is also shown on the page at its place.
struct TDictionaryReport {
  std::vector<std::string> Problems;
};

// The page as UTF-8 text. Reads whatever of the database is not read yet.
// The SQL generator rewrites field names in the model (blanks and some
// signs become "_"); the page shows the names as they were before, so pass
// a freshly loaded database.
std::string BuildDataDictionary(TDEInfoRec& db, const TDictionaryOptions& options,
                                TDictionaryReport* report = nullptr);

// The words of a formula text by the formula tokenizer, upper-cased (a to z),
// strings and comments left out: "Cust No" gives CUST, NO.
std::vector<std::string> FormulaWords(const TextList& text);

}  // namespace veltrana
