#include "translation/parser.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace veltrana {

namespace {

// How the tokenizer sees a character. Separators part tokens outside a
// word; inside a word the minus sign parts them as well. A minus sign
// outside a word is passed over unless a second one follows: that opens a
// comment.
// CR and LF belong to words like any other character, but are told apart
// so that TranslatedFieldText learns of them while tokenizing.
enum CharClass : std::uint8_t { kPlain, kSeparator, kQuote, kMinus, kLineEnd };

constexpr std::array<CharClass, 256> kCharClasses = [] {
  std::array<CharClass, 256> classes{};
  for (const char c : {' ', '(', ')', '*', '+', ',', '.', '/', ';', '='})
    classes[static_cast<unsigned char>(c)] = kSeparator;
  classes[static_cast<unsigned char>('"')] = kQuote;
  classes[static_cast<unsigned char>('-')] = kMinus;
  classes[static_cast<unsigned char>('\r')] = kLineEnd;
  classes[static_cast<unsigned char>('\n')] = kLineEnd;
  return classes;
}();

CharClass ClassOf(char c) { return kCharClasses[static_cast<unsigned char>(c)]; }

// The index of the first quote in line from index i on; npos when none.
std::size_t FindQuote(const std::string& line, std::size_t i) {
  if (i >= line.size()) return std::string::npos;
  const void* q = std::memchr(line.data() + i, '"', line.size() - i);
  return q ? static_cast<std::size_t>(static_cast<const char*>(q) - line.data()) : std::string::npos;
}

// Whether a CR or LF stands in line from index from to index to.
bool HasLineEnd(const std::string& line, std::size_t from = 0, std::size_t to = std::string::npos) {
  to = std::min(to, line.size());
  if (from >= to) return false;
  return std::memchr(line.data() + from, '\r', to - from) || std::memchr(line.data() + from, '\n', to - from);
}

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
  // A token is opened at its first character and gets its length when it
  // ends. One that cannot be described (too many tokens, a start beyond the
  // column limit, too long, a line index too large) ends the scan: it is
  // dropped and everything from it on stays untokenized.
  std::size_t start = 0;  // column of the open token
  bool seen = false;      // a CR or LF in what has been scanned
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

  // Columns count from 1: the character at index i stands in column i + 1.
  // The end of a line ends every token.
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::string& line = lines[li];
    const std::size_t size = line.size();
    std::size_t i = 0;
    while (i < size) {
      const CharClass c = ClassOf(line[i]);
      if (c == kSeparator) {
        ++i;
        continue;
      }
      if (c == kMinus) {
        if (i + 1 < size && line[i + 1] == '-') {
          // The comment runs to the end of the line.
          if (!open(li, i + 1) || !setLength(size - start + 1)) return false;
          seen = seen || HasLineEnd(line, i + 2);
          break;
        }
        ++i;
        continue;
      }
      if (!open(li, i + 1)) return false;
      std::size_t end = i;  // the character that ends the word or opens its string
      if (c == kPlain || c == kLineEnd) {
        seen = seen || c == kLineEnd;
        end = i + 1;
        for (;;) {
          while (end < size && ClassOf(line[end]) == kPlain) ++end;
          if (end == size || ClassOf(line[end]) != kLineEnd) break;
          seen = true;
          ++end;
        }
        if (end == size) {
          if (!setLength(size - start + 1)) return false;
          break;
        }
        if (!setLength(end + 1 - start)) return false;
        if (line[end] != '"') {
          // The separator or minus sign is passed over with the word.
          i = end + 1;
          continue;
        }
      }
      // A string, on its own or joined to the word before it (one token).
      const std::size_t close = FindQuote(line, end + 1);
      seen = seen || HasLineEnd(line, end + 1, close);
      if (close == std::string::npos) {
        // Unclosed: it runs to the end of the line, but a word's token
        // keeps the word's length.
        if (c == kQuote && !setLength(size - start + 1)) return false;
        break;
      }
      if (!setLength(close + 2 - start)) return false;
      i = close + 1;
    }
  }
  lineEnd = lineEnd || seen;
  return true;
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
