// The formula tokenizer: holds a text as lines, cuts it into word, string
// and comment tokens, and rewrites tokens in place. TranslateFieldText runs
// the translation table over a field's lower limit, upper limit or
// derivation with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "translation/translation.h"
#include "dictionary/model.h"  // TextList

namespace veltrana {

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
