// What the parts of the data loader hand each other: how an export file is
// written, one record of it, and what a column accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veltrana {

// A fault that stops the load before or outside a row: an unreadable file,
// a usage error, a target that fails. The message names the file or table.
class ELoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How an export file is written.
struct TExportFormat {
  enum class TLayout { Delimited, Fixed };
  TLayout Layout = TLayout::Delimited;
  char Delimiter = ',';
  char Quote = '"';  // '\0': no quoting
  bool Header = false;  // the first record names the columns
  // Fixed layout: each column's start (0-based byte offset) and width.
  struct TSlice {
    std::size_t Start = 0;
    std::size_t Width = 0;
  };
  std::vector<TSlice> Slices;
};

// One record of an export file. The views stay valid until the reader's
// next call.
struct TExportRecord {
  std::uint64_t Line = 0;        // the line the record starts on, from 1
  std::string_view Raw;          // the record's bytes as read, without its line end
  std::vector<std::string_view> Values;
  // Why the record cannot be split (a quote never closed, a record over the
  // size limit, a fixed line of the wrong length); empty when it can.
  std::string Fault;
};

// What a column of the target accepts, from the dictionary and the script.
struct TColumnRule {
  enum class TKind { Text, Integer, Decimal, Float, Date, Boolean, Time };
  TKind Kind = TKind::Text;
  std::string Name;        // the engine's column name
  std::string FieldName;   // the DataEase field name, UTF-8
  bool NotNull = false;
  bool Key = false;
  std::size_t MaxChars = 0;  // Text: the longest text in characters; 0: no limit
  unsigned Precision = 0;    // Integer: digits; Decimal: digits in all
  unsigned Scale = 0;        // Decimal: digits after the point
  // Integer: the column type's range.
  std::int64_t Min = 0;
  std::int64_t Max = 0;
  // Choice field: the choice texts (UTF-8), choice n at index n - 1.
  // Boolean: a yes/no field's two choices, which say which number is yes.
  std::vector<std::string> Choices;
  // Boolean: what the engine is sent for yes and for no.
  std::string_view TrueText = "1";
  std::string_view FalseText = "0";
  // Literal limits of the field, as the script's CHECKs hold them (empty:
  // none); compared as numbers for numbers, as texts otherwise (dates as
  // YYYY-MM-DD, times as HH:MM).
  std::string Lower;
  std::string Upper;
};

enum class TDateOrder { MDY, DMY, YMD };

struct TValueOptions {
  TDateOrder Dates = TDateOrder::MDY;
  int CenturyPivot = 30;  // two-digit years below it are 20yy, the others 19yy
  char DecimalPoint = '.';
};

}  // namespace veltrana
