#include "translation/parser.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace veltrana {

namespace {

// Characters that separate tokens outside a word; inside a word the minus
// sign separates as well.
bool IsSeparator(char c) {
  switch (c) {
    case ' ': case '(': case ')': case '*': case '+': case ',': case '.': case '/': case ';': case '=':
      return true;
    default:
      return false;
  }
}

enum class State { Between, Word, String, Comment };

}  // namespace

void TParser::SetText(const std::string& text) {
  Lines = SplitTextLines(text);
  Count = 0;
}

void TParser::Tokenize() {
  Count = 0;
  // A token is opened at its first character and gets its length when it
  // ends. One that cannot be described (too many tokens, a start beyond the
  // column limit, too long, a line index too large) ends the scan: it is
  // dropped and everything from it on stays untokenized.
  std::size_t start = 0;  // column of the open token
  auto open = [&](std::size_t lineIndex, std::size_t column) {
    if (Count >= kMaxTokens || column > kMaxColumn || lineIndex > kMaxLine) return false;
    Tokens[Count] = TTokenPos{static_cast<std::uint16_t>(lineIndex), static_cast<std::uint8_t>(column), 0};
    ++Count;
    start = column;
    return true;
  };
  auto setLength = [&](std::size_t length) {
    if (length > kMaxLength) {
      --Count;
      return false;
    }
    Tokens[Count - 1].Length = static_cast<std::uint8_t>(length);
    return true;
  };

  for (std::size_t li = 0; li < Lines.size(); ++li) {
    const std::string& line = Lines[li];
    const std::size_t size = line.size();
    State state = State::Between;
    bool stringFromWord = false;
    for (std::size_t i = 0; i < size; ++i) {
      const char c = line[i];
      const std::size_t column = i + 1;
      switch (state) {
        case State::Between:
          if (c == '"') {
            if (!open(li, column)) return;
            state = State::String;
            stringFromWord = false;
          } else if (IsSeparator(c)) {
          } else if (c == '-') {
            if (i + 1 < size && line[i + 1] == '-') {
              if (!open(li, column)) return;
              state = State::Comment;
              ++i;  // the second minus sign belongs to the comment
            }
          } else {
            if (!open(li, column)) return;
            state = State::Word;
          }
          break;
        case State::String:
          if (c == '"') {
            if (!setLength(column - start + 1)) return;
            state = State::Between;
          }
          break;
        case State::Word:
          if (c == '"') {
            // The string joins the word: one token, no new one.
            if (!setLength(column - start)) return;
            state = State::String;
            stringFromWord = true;
          } else if (IsSeparator(c) || c == '-') {
            if (!setLength(column - start)) return;
            state = State::Between;
          }
          break;
        case State::Comment:
          break;
      }
    }
    // The end of the line ends every token; a string opened after a word
    // leaves the token at the word's length.
    const bool runsToEnd =
        state == State::Word || state == State::Comment || (state == State::String && !stringFromWord);
    if (runsToEnd && !setLength(size - start + 1)) return;
  }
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
  std::string text;
  for (const std::string& line : source) {
    text += line;
    text += "\r\n";
  }
  destination.clear();
  parser.SetText(text);
  parser.Tokenize();

  // Every token is read before any is replaced: replacements run from the
  // right and only ever touch tokens already visited.
  std::vector<std::string> tokens;
  tokens.reserve(parser.Count);
  for (std::size_t k = 1; k <= parser.Count; ++k) tokens.push_back(parser.GetToken(k));

  // The replacements are found from the right, as ReplaceToken would make
  // them, and then put in one pass from the left: replacing in place would
  // move the rest of the line (long replacements included) at every match.
  struct TEdit {
    std::size_t line, from, to;
    const std::string* text;
  };
  static const std::string kNothing;
  std::vector<TEdit> edits;
  std::vector<bool> covered(uncovered ? tokens.size() : 0, false);
  std::size_t n = parser.Count;
  while (n >= 1) {
    const TTranslation* entry = table.MatchTranslation(tokens, n);
    if (!entry) {
      --n;
      continue;
    }
    const std::size_t first = n - entry->PartCount + 1;
    if (uncovered) std::fill(covered.begin() + static_cast<std::ptrdiff_t>(first - 1), covered.begin() + static_cast<std::ptrdiff_t>(n), true);
    for (std::size_t k = n; k >= first; --k) {
      const TTokenPos& pos = parser.Tokens[k - 1];
      if (pos.Line >= parser.Lines.size() || pos.Start < 1) continue;
      const std::size_t size = parser.Lines[pos.Line].size();
      const std::size_t from = std::min<std::size_t>(pos.Start - 1u, size);
      const std::size_t to = std::min<std::size_t>(from + pos.Length, size);
      edits.push_back({pos.Line, from, to, k == first ? &entry->Replacement : &kNothing});
    }
    n = first - 1;
  }
  if (uncovered)
    for (std::size_t k = 0; k < tokens.size(); ++k)
      if (!covered[k]) uncovered->push_back(std::move(tokens[k]));
  destination = std::move(parser.Lines);
  parser.Lines.clear();
  // Left to right: the edits were found in the opposite order.
  for (auto edit = edits.rbegin(); edit != edits.rend();) {
    const std::size_t line = edit->line;
    const std::string& original = destination[line];
    std::size_t size = original.size();
    for (auto e = edit; e != edits.rend() && e->line == line; ++e) size += e->text->size();
    std::string result;
    result.reserve(size);
    std::size_t done = 0;
    for (; edit != edits.rend() && edit->line == line; ++edit) {
      result.append(original, done, edit->from - std::min(done, edit->from));
      result += *edit->text;
      done = std::max(done, edit->to);
    }
    result.append(original, std::min(done, original.size()), std::string::npos);
    destination[line] = std::move(result);
  }
}

}  // namespace veltrana
