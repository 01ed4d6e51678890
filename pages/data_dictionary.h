// The data dictionary: self-contained HTML pages about a database. The index
// page holds a summary, the diagram of the whole database (an overview of
// its groups for a large one), the forms, groups and reports; a folder
// beside it holds a page per form (fields with DataEase definition, SQL
// column, limits, derivation stored and translated; relationships,
// cross-references, the form's diagram, CREATE TABLE), per connected group
// of forms (its drawing), per report, and one of the system forms. Inline
// CSS and SVG, so that no page weighs more than a form's share; a small
// script adds a search box to the index, which reads the same without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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
  // Up to this many forms the index draws the whole database with its key
  // and linking fields, and a group's page draws the group so; above it the
  // index shows the overview (forms by name, groups side by side) and a
  // group's page its overview.
  std::size_t WholeDiagramLimit = 60;
  // Above this many forms the index lists groups instead of every form and
  // draws no overview (each group's page has its drawing), so that it stays
  // light.
  std::size_t OverviewLimit = 1500;
  // A page lists at most this many forms (a group's, or those without
  // relationships); a group of more has no drawing of its own.
  std::size_t FormsPerListPage = 500;
  // Whether each form gets the small diagram of itself and its partners.
  bool FormDiagrams = true;
};

// What went wrong while the page was made (a definition or the
// relationships that could not be read, a diagram Graphviz could not draw);
// each is also shown on the page at its place.
struct TDictionaryReport {
  std::vector<std::string> Problems;
};

// Receives each page as it is made: its file name (the index's, or a file
// of the pages folder) and its UTF-8 text.
using TDictionaryPageSink = std::function<void(const std::string& name, std::string html)>;

// The folder of the pages beside the index file: "index.html" gives
// "index_files", as browsers save a page with its parts.
std::string DictionaryPagesFolder(const std::string& indexName);

// Makes the pages one by one, the index (named by indexName's file name)
// last. Reads whatever of the database is not read yet; pass a freshly
// loaded database, whose names nothing has rewritten.
void BuildDataDictionary(TDEInfoRec& db, const TDictionaryOptions& options, const std::string& indexName,
                         const TDictionaryPageSink& sink, TDictionaryReport* report = nullptr);
// Every page by name ("index.html", the others by their names in the folder).
std::map<std::string, std::string> BuildDataDictionaryPages(TDEInfoRec& db, const TDictionaryOptions& options,
                                                            TDictionaryReport* report = nullptr);

// Writes the dictionary: the index at indexPath, the other pages into
// DictionaryPagesFolder beside it (made when missing). Every file replaces
// the old one whole (output_file.h); the index comes last, so it never names
// a page not yet written, and the pages of an earlier run that this one does
// not make are removed. Returns the index's size in bytes.
std::size_t WriteDataDictionary(TDEInfoRec& db, const std::string& indexPath, const TDictionaryOptions& options,
                                TDictionaryReport* report = nullptr);

// The words of a formula text by the formula tokenizer, upper-cased (a to z),
// strings and comments left out: "Cust No" gives CUST, NO.
std::vector<std::string> FormulaWords(const TextList& text);

}  // namespace veltrana
