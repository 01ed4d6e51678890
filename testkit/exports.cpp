#include "testkit/exports.h"

namespace veltrana::testkit {

namespace {

std::string Delimited(const ExportLayout& layout, const std::vector<std::string>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) line += layout.delimiter;
    // A value that holds the delimiter, a quote or a line break is quoted
    // whatever its column, as an exporter must.
    const bool needs = values[i].find_first_of(std::string{layout.delimiter, layout.quote, '\r', '\n'}) != std::string::npos;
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

}  // namespace veltrana::testkit
