/*
 * Makes up records for the forms of a database and writes them as import files. For each named
 * form that is not a system form, the stored fields set the layout, a value is computed from the
 * field and the row number, and ExportText joins the rows as fixed-width or delimited text. No
 * randomness is used, so the same forms and row count give the same files.
 */
#include "testkit/exports.h"

#include <algorithm>
#include <cstdint>

#include "testkit/testkit.h"

namespace veltrana::testkit {

namespace {

std::string Delimited(const ExportLayout& layout, const std::vector<std::string>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) line += layout.delimiter;
    // A value that holds the delimiter, a quote or a line break is quoted
    // whatever its column, as an exporter must.
    const bool needs = values[i].find_first_of(std::string{layout.delimiter, layout.quote, '\r', '\n'}) != std::string::npos;
    // A zero quote character turns quoting off altogether, and an empty quoted list means that all
    // columns are quoted. Inside quotes the quote character is doubled: a"b becomes "a""b".
    const bool quote =
        layout.quote && (needs || layout.quoted.empty() || (i < layout.quoted.size() && layout.quoted[i]));
    if (!quote) {
      line += values[i];
      continue;
    }
    line += layout.quote;
    for (const char c : values[i]) {
      if (c == layout.quote) line += c;
      line += c;
    }
    line += layout.quote;
  }
  return line;
}

std::string Fixed(const ExportLayout& layout, const std::vector<std::string>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Pads but does not cut: 42 in a right-aligned width of 5 gets three blanks in front, while a
    // longer value would push later columns along. FittingValue trims values beforehand.
    const std::size_t width = i < layout.widths.size() ? layout.widths[i] : values[i].size();
    const std::string pad(values[i].size() < width ? width - values[i].size() : 0, ' ');
    const bool right = i < layout.rightAligned.size() && layout.rightAligned[i];
    line += right ? pad + values[i] : values[i] + pad;
  }
  return line;
}

}  // namespace

std::string ExportText(const ExportLayout& layout, const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  if (!layout.fixed && !layout.header.empty()) text += Delimited(layout, layout.header) + layout.lineEnd;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    text += layout.fixed ? Fixed(layout, rows[r]) : Delimited(layout, rows[r]);
    if (layout.lastLineEnd || r + 1 < rows.size()) text += layout.lineEnd;
  }
  return text;
}

namespace {

std::string FieldValue(const TFieldRec& f, std::size_t row);

// A value no wider than its field, as a fixed-length file needs.
std::string FittingValue(const TFieldRec& f, std::size_t row) {
  std::string v = FieldValue(f, row);
  if (v.size() <= f.Length || f.FieldType == 8) return v;
  // Drops the century: 02/02/1951 becomes 02/02/51.
  if (f.FieldType == 4) return v.substr(0, 6) + v.substr(8);  // MM/DD/YY
  if (f.FieldType == 3) return "1";
  return v.substr(0, f.Length);
}

std::string FieldValue(const TFieldRec& f, std::size_t row) {
  const std::string n = std::to_string(row);
  switch (f.FieldType) {
    case 3: {
      if (f.NumberType == 0) {
        // A Length of 3 gives a limit of 1000, so row 1001 yields 1. Nine digits is the cap.
        const unsigned digits = std::min<unsigned>(std::max<unsigned>(1, f.Length), 9);
        std::uint64_t limit = 1;
        for (unsigned i = 0; i < digits; ++i) limit *= 10;
        return std::to_string(row % limit);
      }
      if (f.NumberType == 1) {
        const unsigned l = f.Length, w = f.IntegerWidth;
        // With Length 8 and IntegerWidth 5, scale is 2 and whole is 4, so row 12 gives 12.55. One
        // place is set aside for the decimal point.
        const unsigned scale = l > w ? l - w - 1 : 0;
        const unsigned whole = std::max(1u, w - w / 4);
        std::uint64_t limit = 1;
        for (unsigned i = 0; i < std::min(whole, 6u); ++i) limit *= 10;
        return std::to_string(row % limit) + (scale ? "." + std::string(scale, '5') : "");
      }
      return std::to_string(row) + ".5";
    }
    case 4:
      // Row 9 gives 10/10/1959. Days stop at 28, so the date exists in every month.
      return (row % 12 < 9 ? "0" : "") + std::to_string(1 + row % 12) + "/" + (row % 28 < 9 ? "0" : "") +
             std::to_string(1 + row % 28) + "/" + std::to_string(1950 + row % 70);
    case 8:
      // The first entry of Choices is passed over: with four entries, row 1 takes index 2. A field
      // with fewer than two entries gets plain text.
      if (f.Choices.size() > 1) return f.Choices[1 + row % (f.Choices.size() - 1)];
      [[fallthrough]];
    default: {
      const std::string text = (f.Unique ? "k" : "v") + n;
      return text.substr(0, f.Length);
    }
  }
}

}  // namespace

std::size_t WriteMadeUpExports(TDEInfoRec& db, const std::string& dir, std::size_t rows) {
  std::size_t files = 0;
  for (TFormRec* form = db.GetForms(); form; form = form->Next.get()) {
    if (form->SystemForm || form->Name.empty()) continue;
    ExportLayout layout;
    std::vector<const TFieldRec*> fields;
    for (const TFieldRec* f = form->GetFields(); f; f = f->Next.get()) {
      if (f->Virtual) continue;
      fields.push_back(f);
      layout.widths.push_back(f->Length);
      layout.rightAligned.push_back(f->FieldType == 3);
      layout.header.push_back(f->Name.str());
    }
    if (fields.empty()) continue;
    // Formats alternate over the files written, starting with fixed width; skipped forms do not
    // count.
    layout.fixed = files % 2 == 0;
    std::vector<std::vector<std::string>> records;
    for (std::size_t r = 1; r <= rows; ++r) {
      std::vector<std::string> values;
      for (const TFieldRec* f : fields) values.push_back(FittingValue(*f, r));
      records.push_back(std::move(values));
    }
    std::string stem = form->FileName.str();
    stem = stem.substr(0, stem.find('.'));
    // The name is appended directly, so dir must end in a separator. The form's name stands in for
    // an empty stem.
    WriteFile(dir + (stem.empty() ? form->Name : stem) + (layout.fixed ? ".txt" : ".csv"), ExportText(layout, records));
    ++files;
  }
  return files;
}

}  // namespace veltrana::testkit
