// The formula tokenizer: holds a text as lines, cuts it into word, string
// and comment tokens, and rewrites tokens in place. TranslateFieldText runs
// the translation table over a field's lower limit, upper limit or
// derivation with it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "translation/translation.h"
#include "dictionary/model.h"  // TextList

namespace veltrana {

// How the tokenizer cuts lines into tokens, for TParser and for the formula
// reader, which takes the tokens as they are found and keeps no table.
namespace tokenizer {

// How the tokenizer sees a character. Separators part tokens outside a
// word; inside a word the minus sign parts them as well. A minus sign
// outside a word is passed over unless a second one follows: that opens a
// comment. CR and LF belong to words like any other character, but are told
// apart so that a scan can note them.
enum CharClass : std::uint8_t { kPlain, kSeparator, kQuote, kMinus, kLineEnd };

inline constexpr std::array<CharClass, 256> kCharClasses = [] {
  std::array<CharClass, 256> classes{};
  for (const char c : {' ', '(', ')', '*', '+', ',', '.', '/', ';', '='})
    classes[static_cast<unsigned char>(c)] = kSeparator;
  classes[static_cast<unsigned char>('"')] = kQuote;
  classes[static_cast<unsigned char>('-')] = kMinus;
  classes[static_cast<unsigned char>('\r')] = kLineEnd;
  classes[static_cast<unsigned char>('\n')] = kLineEnd;
  return classes;
}();

inline CharClass ClassOf(char c) { return kCharClasses[static_cast<unsigned char>(c)]; }

// The index of the first quote in line from index i on; npos when none.
inline std::size_t FindQuote(std::string_view line, std::size_t i) {
  if (i >= line.size()) return std::string_view::npos;
  const void* q = std::memchr(line.data() + i, '"', line.size() - i);
  return q ? static_cast<std::size_t>(static_cast<const char*>(q) - line.data()) : std::string_view::npos;
}

// Whether a CR or LF stands in line from index from to index to.
inline bool HasLineEnd(std::string_view line, std::size_t from = 0, std::size_t to = std::string_view::npos) {
  to = std::min(to, line.size());
  if (from >= to) return false;
  return std::memchr(line.data() + from, '\r', to - from) || std::memchr(line.data() + from, '\n', to - from);
}

struct TScanEnd {
  bool Complete = true;  // false: a limit or the taker ended the scan
  bool LineEnd = false;  // a CR or LF in the lines, when watched for and complete
  // Where a limit ended it: the token that could not be described begins
  // at index Index of line Line.
  std::size_t Line = 0, Index = 0;
};

// Cuts lines (strings or string views) into tokens and hands each to
// take(line index, index of its first character, length), in text order; a
// take that returns false ends the scan. The characters between tokens that
// the scan passes over (separators, minus signs) go to pass(line index,
// index), in order with the tokens. A token that cannot be described
// (beyond kMaxTokens, a start beyond column kMaxColumn, longer than
// kMaxLength, past line index kMaxLine) ends the scan: it is not taken and
// everything from it on stays untokenized.
template <std::size_t kMaxTokens, std::size_t kMaxColumn, std::size_t kMaxLength, std::size_t kMaxLine,
          bool kWatchLineEnds, class Lines, class Take, class Pass>
TScanEnd Scan(const Lines& lines, Take&& take, Pass&& pass) {
  std::size_t count = 0;
  bool seen = false;  // a CR or LF in what has been scanned
  bool limit = false;
  // Token from index i of line li, of length characters; false where it
  // ends the scan. Columns count from 1: index i stands in column i + 1.
  auto found = [&](std::size_t li, std::size_t i, std::size_t length) {
    if (count >= kMaxTokens || i + 1 > kMaxColumn || li > kMaxLine || length > kMaxLength) {
      limit = true;
      return false;
    }
    ++count;
    return static_cast<bool>(take(li, i, length));
  };
  auto stopped = [&](std::size_t li, std::size_t i) {
    TScanEnd end{false, false, 0, 0};
    if (limit) {
      end.Line = li;
      end.Index = i;
    }
    return end;
  };
  // The end of a line ends every token.
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::string_view line = lines[li];
    const std::size_t size = line.size();
    std::size_t i = 0;
    while (i < size) {
      const CharClass c = ClassOf(line[i]);
      if (c == kSeparator) {
        pass(li, i);
        ++i;
        continue;
      }
      if (c == kMinus) {
        if (i + 1 < size && line[i + 1] == '-') {
          // The comment runs to the end of the line.
          if (!found(li, i, size - i)) return stopped(li, i);
          if constexpr (kWatchLineEnds) seen = seen || HasLineEnd(line, i + 2);
          break;
        }
        pass(li, i);
        ++i;
        continue;
      }
      std::size_t end = i;  // the character that ends the word or opens its string
      if (c == kPlain || c == kLineEnd) {
        if constexpr (kWatchLineEnds) seen = seen || c == kLineEnd;
        end = i + 1;
        for (;;) {
          while (end < size && ClassOf(line[end]) == kPlain) ++end;
          if (end == size || ClassOf(line[end]) != kLineEnd) break;
          if constexpr (kWatchLineEnds) seen = true;
          ++end;
        }
        if (end == size) {
          if (!found(li, i, size - i)) return stopped(li, i);
          break;
        }
        if (line[end] != '"') {
          // The separator or minus sign is passed over with the word.
          if (!found(li, i, end - i)) return stopped(li, i);
          pass(li, end);
          i = end + 1;
          continue;
        }
      }
      // A string, on its own or joined to the word before it (one token).
      const std::size_t close = FindQuote(line, end + 1);
      if constexpr (kWatchLineEnds) seen = seen || HasLineEnd(line, end + 1, close);
      if (close == std::string_view::npos) {
        // Unclosed: it runs to the end of the line, but a word's token
        // keeps the word's length and the rest of the line is no token.
        if (!found(li, i, c == kQuote ? size - i : end - i)) return stopped(li, i);
        break;
      }
      if (!found(li, i, close + 1 - i)) return stopped(li, i);
      i = close + 1;
    }
  }
  return {true, seen, 0, 0};
}

}  // namespace tokenizer

// Where one token lies: line index from 0, first column from 1, length.
struct TTokenPos {
  std::uint16_t Line = 0;
  std::uint8_t Start = 0;
  std::uint8_t Length = 0;
};

class TParser {
 public:
  // What a TTokenPos and the token table can describe. Tokenize stops at the
  // first token beyond these limits and leaves the rest of the text as it
  // is: the tokens found before it are kept.
  static constexpr std::size_t kMaxTokens = 1000;
  static constexpr std::size_t kMaxColumn = 255;
  static constexpr std::size_t kMaxLength = 255;
  static constexpr std::size_t kMaxLine = 65535;

  TParser() = default;
  virtual ~TParser() = default;
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  // Token k (counted from 1) is Tokens[k - 1]; tokens 1 .. Count are valid.
  std::array<TTokenPos, kMaxTokens> Tokens{};
  std::uint16_t Count = 0;
  TextList Lines;

  // Replaces Lines with the lines of text (split at CR LF, lone CR and lone
  // LF; a line end after the last line adds no line) and sets Count to 0.
  void SetText(const std::string& text);
  // Finds the tokens of Lines, in text order.
  void Tokenize();
  // Finds the tokens of lines instead; the positions refer to lines, and
  // GetToken and ReplaceToken (which read Lines) do not apply to them.
  void Tokenize(const TextList& lines);
  // The characters of token n; empty when n is not 1 .. Count.
  std::string GetToken(std::size_t n) const;
  // Rewrites token n's line as: the text before the token, text, the text
  // after the token. No token position changes, so tokens to the right of n
  // on its line go stale: replace from right to left. n outside 1 .. Count
  // changes nothing.
  void ReplaceToken(std::size_t n, const std::string& text);

 private:
  friend const TextList& TranslatedFieldText(TParser&, const TTranslationTable&, const TextList&,
                                             std::vector<std::string>*);
  // Tokenize over lines. False when a limit ended the scan before the end;
  // otherwise lineEnd is set when a CR or LF stands in the lines.
  bool Scan(const TextList& lines, bool& lineEnd);

  // TranslatedFieldText's working storage, kept from text to text so that
  // a text allocates nothing once the buffers have grown.
  struct TEdit {
    std::size_t Line, From, To;
    const std::string* Text;
  };
  std::vector<std::string_view> tokenTexts_;
  std::vector<std::uint64_t> tokenHashes_;
  std::vector<TEdit> edits_;
  std::vector<bool> covered_;
  std::string joined_;
  std::string edited_;
  TextList translated_;
};

// Rewrites source token by token through the table, from the last token to
// the first, into destination (which loses its previous contents; it may be
// source itself). The first entry that fits the tokens ending at a position
// replaces them: its first token takes the replacement, the others become
// empty, and everything between them stays. With uncovered, the tokens that
// no entry covered are appended to it, in text order.
void TranslateFieldText(TParser& parser, const TTranslationTable& table, const TextList& source,
                        TextList& destination, std::vector<std::string>* uncovered = nullptr);

// The same without a copy: the translated lines are source itself when no
// entry fits and no line holds a line end, otherwise lines held by the
// parser until its next translation.
const TextList& TranslatedFieldText(TParser& parser, const TTranslationTable& table, const TextList& source,
                                    std::vector<std::string>* uncovered = nullptr);

}  // namespace veltrana
