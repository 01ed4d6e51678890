// The plain lookup the indexed table must agree with: every table line is
// parsed again at every token position and the first one that fits wins.
// Used by the tests and the benchmark only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "translation/parser.h"
#include "translation/translation.h"
#include "util/genutils.h"

namespace veltrana::reference {

// tokenAt(k) gives the text of token k, 1 <= k <= n.
template <class TokenAt>
std::optional<TTranslation> MatchTranslationWith(const TextList& lines, TokenAt tokenAt, std::size_t n) {
  TTranslation entry;
  for (const std::string& line : lines) {
    if (ParseTranslation(line, entry) != kTranslationOk) continue;
    const std::size_t d = entry.PartCount;
    if (d == 0 || d > n) continue;
    bool equal = true;
    for (std::size_t i = d; i >= 1 && equal; --i) equal = UpperText(tokenAt(n - d + i)) == UpperText(entry.Parts[i - 1]);
    if (equal) return entry;
  }
  return std::nullopt;
}

inline std::optional<TTranslation> MatchTranslation(const TextList& lines, const std::vector<std::string>& tokens,
                                                    std::size_t n) {
  if (n > tokens.size()) return std::nullopt;
  return MatchTranslationWith(lines, [&](std::size_t k) { return tokens[k - 1]; }, n);
}

// The field translation with the plain lookup, reading every token from the
// parser at the moment it is compared, after the replacements made so far.
inline void TranslateFieldText(TParser& parser, const TextList& tableLines, const TextList& source,
                               TextList& destination) {
  std::string text;
  for (const std::string& line : source) text += line + "\r\n";
  destination.clear();
  parser.SetText(text);
  parser.Tokenize();
  std::size_t n = parser.Count;
  while (n >= 1) {
    const auto entry = MatchTranslationWith(tableLines, [&](std::size_t k) { return parser.GetToken(k); }, n);
    if (!entry) {
      --n;
      continue;
    }
    const std::size_t first = n - entry->PartCount + 1;
    for (std::size_t k = n; k >= first; --k) parser.ReplaceToken(k, k == first ? entry->Replacement : "");
    n = first - 1;
  }
  destination = parser.Lines;
}

}  // namespace veltrana::reference
