// Export files as DataEase writes a form's records: delimited ASCII (texts
// in quotes) or fixed-length ASCII (each field at its width). Bytes are
// written as given, so that a test can put in what a damaged or foreign
// file would hold.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dictionary/model.h"

namespace veltrana::testkit {

struct ExportLayout {
  bool fixed = false;
  char delimiter = ',';
  char quote = '"';             // '\0': no value quoted
  std::vector<bool> quoted;     // delimited: which columns are quoted (all when empty; any value that needs it)
  std::vector<std::string> header;  // delimited: a first line naming the columns
  std::vector<std::size_t> widths;  // fixed: each column's width; a longer value is written whole
  std::vector<bool> rightAligned;   // fixed: numbers stand at the right of their width
  std::string lineEnd = "\r\n";
  bool lastLineEnd = true;
};

// The file's text: one record a line, a quote inside a quoted value doubled.
std::string ExportText(const ExportLayout& layout, const std::vector<std::vector<std::string>>& rows);

// Writes an export file of rows made-up records for each application form of
// db that has stored fields, into dir (existing, ending in "/"), named after
// the form's data file: values that fit each field (texts within its
// length, numbers within its digits, valid dates, choice texts), key values
// from the row's number. Fixed-length for every other form, delimited with a
// header line for the rest. Returns the number of files.
std::size_t WriteMadeUpExports(TDEInfoRec& db, const std::string& dir, std::size_t rows);

}  // namespace veltrana::testkit
