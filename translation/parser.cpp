#include "translation/parser.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace veltrana {

namespace {

using tokenizer::HasLineEnd;

}  // namespace

void TParser::SetText(const std::string& text) {
  Lines = SplitTextLines(text);
  Count = 0;
}

void TParser::Tokenize() { Tokenize(Lines); }

void TParser::Tokenize(const TextList& lines) {
  bool lineEnd = false;
  Scan(lines, lineEnd);
}

bool TParser::Scan(const TextList& lines, bool& lineEnd) {
  Count = 0;
  const tokenizer::TScanEnd end = tokenizer::Scan<kMaxTokens, kMaxColumn, kMaxLength, kMaxLine, true>(
      lines, [this](std::size_t line, std::size_t index, std::size_t length) {
        Tokens[Count++] = TTokenPos{static_cast<std::uint16_t>(line), static_cast<std::uint8_t>(index + 1),
                                    static_cast<std::uint8_t>(length)};
        return true;
      },
      [](std::size_t, std::size_t) {});
  lineEnd = lineEnd || end.LineEnd;
  return end.Complete;
}

std::string TParser::GetToken(std::size_t n) const {
  if (n < 1 || n > Count) return std::string();
  const TTokenPos& pos = Tokens[n - 1];
  if (pos.Line >= Lines.size()) return std::string();
  const std::string& line = Lines[pos.Line];
  const std::size_t from = static_cast<std::size_t>(pos.Start) - 1;
  if (pos.Start < 1 || from >= line.size()) return std::string();
  return line.substr(from, pos.Length);
}

void TParser::ReplaceToken(std::size_t n, const std::string& text) {
  if (n < 1 || n > Count) return;
  const TTokenPos& pos = Tokens[n - 1];
  if (pos.Line >= Lines.size() || pos.Start < 1) return;
  std::string& line = Lines[pos.Line];
  // Positions of stale tokens may lie beyond a line that has been shortened.
  const std::size_t from = std::min<std::size_t>(pos.Start - 1u, line.size());
  const std::size_t to = std::min<std::size_t>(from + pos.Length, line.size());
  line.replace(from, to - from, text);
}

void TranslateFieldText(TParser& parser, const TTranslationTable& table, const TextList& source,
                        TextList& destination, std::vector<std::string>* uncovered) {
  const TextList& translated = TranslatedFieldText(parser, table, source, uncovered);
  // Copying into the destination's strings reuses their storage.
  if (&translated != &destination) destination = translated;
}

const TextList& TranslatedFieldText(TParser& parser, const TTranslationTable& table, const TextList& source,
                                    std::vector<std::string>* uncovered) {
  // The lines are tokenized as they stand, unless one holds a line end:
  // then they are the lines of the source joined by CR LF and split again,
  // where such a line becomes two. (Source given as parser.Lines goes that
  // way too, as the parser's lines are replaced.)
  bool split = &source == &parser.Lines;
  if (!split) {
    bool lineEnd = false;
    // What a limit left unscanned is searched apart.
    if (!parser.Scan(source, lineEnd))
      for (std::size_t i = 0; i < source.size() && !lineEnd; ++i) lineEnd = HasLineEnd(source[i]);
    split = lineEnd;
  }
  if (split) {
    std::string& text = parser.joined_;
    text.clear();
    for (const std::string& line : source) {
      text += line;
      text += "\r\n";
    }
    parser.Lines = SplitTextLines(text);
    parser.Tokenize();
  } else {
    parser.Lines.clear();
  }
  const TextList& lines = split ? parser.Lines : source;

  // Every token is read before any is replaced: replacements run from the
  // right and only ever touch tokens already visited.
  std::vector<std::string_view>& tokens = parser.tokenTexts_;
  std::vector<std::uint64_t>& hashes = parser.tokenHashes_;
  tokens.clear();
  for (std::size_t k = 0; k < parser.Count; ++k) {
    const TTokenPos& pos = parser.Tokens[k];
    const std::size_t from = static_cast<std::size_t>(pos.Start) - 1;
    if (pos.Line >= lines.size() || pos.Start < 1 || from >= lines[pos.Line].size())
      tokens.emplace_back();
    else
      tokens.push_back(std::string_view(lines[pos.Line]).substr(from, pos.Length));
  }
  TTranslationTable::TokenHashes(tokens, hashes);

  // The replacements are found from the right, as ReplaceToken would make
  // them, and then put in one pass from the left: replacing in place would
  // move the rest of the line (long replacements included) at every match.
  static const std::string kNothing;
  std::vector<TParser::TEdit>& edits = parser.edits_;
  edits.clear();
  std::vector<bool>& covered = parser.covered_;
  covered.assign(uncovered ? tokens.size() : 0, false);
  std::size_t n = parser.Count;
  while (n >= 1) {
    // Most tokens end no entry: passed over without a call.
    const TTranslation* entry =
        table.MayEndEntry(hashes[n - 1])
            ? table.MatchTranslation(std::span<const std::string_view>(tokens), std::span<const std::uint64_t>(hashes), n)
            : nullptr;
    if (!entry) {
      --n;
      continue;
    }
    const std::size_t first = n - entry->PartCount + 1;
    if (uncovered) std::fill(covered.begin() + static_cast<std::ptrdiff_t>(first - 1), covered.begin() + static_cast<std::ptrdiff_t>(n), true);
    for (std::size_t k = n; k >= first; --k) {
      const TTokenPos& pos = parser.Tokens[k - 1];
      if (pos.Line >= lines.size() || pos.Start < 1) continue;
      const std::size_t size = lines[pos.Line].size();
      const std::size_t from = std::min<std::size_t>(pos.Start - 1u, size);
      const std::size_t to = std::min<std::size_t>(from + pos.Length, size);
      edits.push_back({pos.Line, from, to, k == first ? &entry->Replacement : &kNothing});
    }
    n = first - 1;
  }
  if (uncovered)
    for (std::size_t k = 0; k < tokens.size(); ++k)
      if (!covered[k]) uncovered->emplace_back(tokens[k]);
  tokens.clear();

  TextList& translated = parser.translated_;
  if (split) {
    translated.swap(parser.Lines);
    parser.Lines.clear();
    if (edits.empty()) return translated;
  } else {
    if (edits.empty()) return source;
    // The lines' strings are reused from text to text.
    translated.resize(source.size());
  }
  // Left to right: the edits were found in the opposite order. A line of
  // the split text is rebuilt beside itself and swapped in; the old line's
  // storage serves the next one.
  const TextList& base = split ? translated : source;  // lines is emptied
  auto edit = edits.rbegin();
  for (std::size_t line = 0; line < base.size(); ++line) {
    if (edit == edits.rend() || edit->Line != line) {
      if (!split) translated[line].assign(source[line]);
      continue;
    }
    const std::string& original = base[line];
    std::string& result = split ? parser.edited_ : translated[line];
    result.clear();
    std::size_t done = 0;
    for (; edit != edits.rend() && edit->Line == line; ++edit) {
      result.append(original, done, edit->From - std::min(done, edit->From));
      result += *edit->Text;
      done = std::max(done, edit->To);
    }
    result.append(original, std::min(done, original.size()), std::string::npos);
    if (split) translated[line].swap(result);
  }
  return translated;
}

}  // namespace veltrana
