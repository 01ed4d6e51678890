#include "translation/formula.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <exception>
#include <set>
#include <utility>

#include "translation/parser.h"

namespace veltrana {

namespace {

// ---------------------------------------------------------------------------
// Lexemes: the tokenizer's words, texts and comments, the operators that lie
// between them, and the comparison signs that it leaves inside words.

enum class TLexKind { Word, Text, Op };

// The views point into the text read and into its TLexed.
struct TLexeme {
  TLexKind Kind = TLexKind::Word;
  std::string_view Text;  // a text's characters without the quotes
  std::string_view Low;   // a word in lower case
  std::size_t Line = 0, Column = 0, End = 0;  // columns from 0, End one past
};

// What a character is to Lex, looked up rather than compared: every
// character of a formula passes here.
enum : std::uint8_t { kGapOperator = 1, kComparison = 2, kBlank = 4, kQuote = 8, kEquals = 16, kNoCase = 32 };
constexpr std::array<std::uint8_t, 256> kCharClass = [] {
  std::array<std::uint8_t, 256> classes{};
  for (const char c : std::string_view("()*+,./;=-")) classes[static_cast<unsigned char>(c)] |= kGapOperator;
  for (const char c : std::string_view("<>!")) classes[static_cast<unsigned char>(c)] |= kComparison;
  for (const char c : std::string_view(" \t\r\n\v\f")) classes[static_cast<unsigned char>(c)] |= kBlank;
  classes[static_cast<unsigned char>('"')] |= kQuote;
  classes[static_cast<unsigned char>('=')] |= kEquals;
  // Small letters, digits and spaces are upper case in no locale.
  for (int c = 0; c < 256; ++c)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') classes[static_cast<std::size_t>(c)] |= kNoCase;
  return classes;
}();
bool Is(char c, std::uint8_t classes) { return (kCharClass[static_cast<unsigned char>(c)] & classes) != 0; }

bool IsGapOperator(char c) { return Is(c, kGapOperator); }
bool IsBlank(char c) { return Is(c, kBlank); }

// std::tolower, in the locale of the moment; what has no case needs no call.
inline char LowerChar(char c) {
  if (Is(c, kNoCase)) return c;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string Lower(std::string_view text) {
  std::string low(text);
  for (char& c : low) c = LowerChar(c);
  return low;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What Lex makes of a text: the lexemes and what their views need besides
// the text itself. It stays where it is made, as the views point into it.
struct TLexed {
  TLexed() = default;
  TLexed(const TLexed&) = delete;
  TLexed& operator=(const TLexed&) = delete;

  std::vector<TLexeme> Lexemes;
  std::string Low;  // the words in lower case
  std::forward_list<std::string> Joined;  // texts with a quote inside ("a""b"); a list keeps them in place
  std::string Token, Reason;
  TFormulaProblem Problem = TFormulaProblem::None;
};

// The text's lines as SplitTextLines cuts them (at CR LF, lone CR and lone
// LF), as views of it.
void SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
  std::size_t start = 0;
  if (text.find('\r') == std::string_view::npos) {
    // The common case, lines ended by LF alone: found a line at a time.
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return;
  }
  start = CutTextLines(text, [&](std::string_view line) { lines.push_back(line); });
  if (start < text.size()) lines.push_back(text.substr(start));
}

// A formula's lines as views: its lines as they are read, joined by LF and
// cut by SplitLines. A line without CR or LF is itself; one with them is
// cut there, and where it ends in CR that CR and the LF after the line are
// one line end.
void FormulaLines(const TextList& text, std::vector<std::string_view>& lines) {
  for (const std::string& line : text) {
    if (!tokenizer::HasLineEnd(line)) {
      lines.emplace_back(line);
      continue;
    }
    const std::string_view l(line);
    const std::size_t start = CutTextLines(l, [&](std::string_view piece) { lines.push_back(piece); });
    if (l.back() != '\r') lines.push_back(l.substr(start));
  }
}

// Reads lines (without CR or LF) into lexemes, taking the tokenizer's words,
// texts and comments and the characters it passes over as it finds them.
// The lexemes' views point into the lines' characters and into result,
// which must outlive them unchanged.
void Lex(std::span<const std::string_view> lines, TLexed& result) {
  result.Lexemes.clear();
  result.Joined.clear();
  result.Problem = TFormulaProblem::None;
  std::size_t characters = 0;
  for (const std::string_view line : lines) characters += line.size();
  // The words' characters in lower case, one after the other: no more than
  // the text holds, so the buffer never moves.
  result.Low.resize(characters);
  char* low = result.Low.data();
  auto fail = [&](TFormulaProblem problem, std::string_view token, const char* reason) {
    result.Problem = problem;
    result.Token = std::string(token);
    result.Reason = reason;
    result.Lexemes.clear();
    return false;
  };
  // A word token may hold comparison signs and blanks other than spaces:
  // they split it. Its words are put in lower case as they are cut.
  auto word = [&](std::string_view token, std::size_t li, std::size_t column) {
    // Locals, as a store through a char pointer could change anything else.
    const char* const text = token.data();
    const std::size_t size = token.size();
    char* out = low;
    std::size_t i = 0;
    while (i < size) {
      const char c = text[i];
      if (IsBlank(c)) {
        ++i;
      } else if (Is(c, kComparison | kEquals)) {
        std::size_t j = i + 1;
        if (j < size && Is(text[j], kComparison | kEquals)) ++j;
        const std::string_view op = token.substr(i, j - i);
        result.Lexemes.push_back({TLexKind::Op, op, op, li, column + i, column + j});
        i = j;
      } else {
        std::size_t j = i;
        for (; j < size && !Is(text[j], kBlank | kComparison | kEquals | kQuote); ++j) out[j - i] = LowerChar(text[j]);
        if (j < size && text[j] == '"') {
          while (j < size && !Is(text[j], kBlank | kComparison | kEquals)) ++j;
          return fail(TFormulaProblem::Syntax, token.substr(i, j - i), "a text in quotes joined to a word");
        }
        result.Lexemes.push_back({TLexKind::Word, token.substr(i, j - i), std::string_view(out, j - i), li, column + i, column + j});
        out += j - i;
        i = j;
      }
    }
    low = out;
    return true;
  };
  auto take = [&](std::size_t li, std::size_t start, std::size_t length) {
    const std::string_view line = lines[li];
    const std::string_view token = line.substr(start, length);
    const std::size_t end = start + length;
    if (token.front() == '-') return true;  // a comment: no word begins with a minus sign
    if (token.front() != '"') {
      if (!word(token, li, start)) return false;
      // A word's token ends at a quote only where no quote closes the text.
      if (end < line.size() && line[end] == '"')
        return fail(TFormulaProblem::Syntax, line.substr(end, 20), "a text without its closing quote");
      return true;
    }
    if (token.size() < 2 || token.back() != '"') return fail(TFormulaProblem::Syntax, token, "a text without its closing quote");
    const std::string_view inner = token.substr(1, token.size() - 2);
    // Two texts that touch are one text with a quote inside ("a""b").
    if (!result.Lexemes.empty() && result.Lexemes.back().Kind == TLexKind::Text && result.Lexemes.back().Line == li &&
        result.Lexemes.back().End == start) {
      TLexeme& joined = result.Lexemes.back();
      std::string both;
      both.reserve(joined.Text.size() + 1 + inner.size());
      both.append(joined.Text).append(1, '"').append(inner);
      result.Joined.push_front(std::move(both));
      joined.Text = result.Joined.front();
      joined.End = end;
    } else {
      result.Lexemes.push_back({TLexKind::Text, inner, std::string_view(), li, start, end});
    }
    return true;
  };
  // What the tokenizer passes over: spaces, operator characters.
  auto pass = [&](std::size_t li, std::size_t i) {
    if (lines[li][i] == ' ') return;
    const std::string_view op = lines[li].substr(i, 1);
    result.Lexemes.push_back({TLexKind::Op, op, op, li, i, i + 1});
  };
  const tokenizer::TScanEnd end =
      tokenizer::Scan<TParser::kMaxTokens, TParser::kMaxColumn, TParser::kMaxLength, TParser::kMaxLine, false>(lines, take, pass);
  if (end.Complete || result.Problem != TFormulaProblem::None) return;
  // Where a limit ended the scan, the rest holds no tokens: blanks and
  // operator characters pass, and the first character of a word or a text
  // is the error.
  for (std::size_t li = end.Line, from = end.Index; li < lines.size(); ++li, from = 0) {
    const std::string_view line = lines[li];
    for (std::size_t i = from; i < line.size(); ++i) {
      const char c = line[i];
      if (IsBlank(c)) continue;
      if (c == '"') {
        fail(TFormulaProblem::Syntax, line.substr(i, 20), "a text without its closing quote");
        return;
      }
      if (!IsGapOperator(c)) {
        fail(TFormulaProblem::TooLarge, line.substr(i, 20),
             "the formula is longer than the reader takes (1000 tokens, 255 columns a line)");
        return;
      }
      const std::string_view op = line.substr(i, 1);
      result.Lexemes.push_back({TLexKind::Op, op, op, li, i, i + 1});
    }
  }
}

// ---------------------------------------------------------------------------
// The functions the reader knows, with the number of arguments each takes
// and the type of what it gives.

struct TFunction {
  // Must be in lower case, because FindFunction compares it with a lowered word. Call copies it
  // into the node, so the tree has this spelling however the formula wrote it.
  const char* Name;
  std::size_t MinArgs, MaxArgs;
  TFormulaType Result;
  // What each argument is, the last letter for the rest: n a number, t a
  // text (a number or a date is taken as its text).
  const char* Args;
};

constexpr TFunction kFunctions[] = {
    {"abs", 1, 1, TFormulaType::Number, "n"},       {"firstc", 2, 2, TFormulaType::Text, "tn"},
    {"jointext", 2, 8, TFormulaType::Text, "t"},    {"lastc", 2, 2, TFormulaType::Text, "tn"},
    {"lower", 1, 1, TFormulaType::Text, "t"},       {"midc", 3, 3, TFormulaType::Text, "tnn"},
    {"round", 1, 2, TFormulaType::Number, "nn"},    {"sqrt", 1, 1, TFormulaType::Number, "n"},
    {"textpos", 2, 2, TFormulaType::Number, "tt"},  {"upper", 1, 1, TFormulaType::Text, "t"},
};

const TFunction* FindFunction(std::string_view lowerName) {
  for (const TFunction& f : kFunctions)
    if (lowerName == f.Name) return &f;
  return nullptr;
}

// Any code but 3 and 4 is read as text. No field is a condition, so a field cannot stand alone
// after if or not; it has to be compared with something.
TFormulaType FieldType(const TFieldRec& field) {
  switch (field.FieldType) {
    case 3: return TFormulaType::Number;
    case 4: return TFormulaType::Date;
    default: return TFormulaType::Text;
  }
}

// A field's name as lexemes: words and operators, blanks dropped, words in
// lower case, so that "Post-Code" and "post - code" match alike. add takes
// each part, a view that lasts for the call only.
// Most names are words between spaces and operator characters ("No.",
// "Post-Code"), short, on one line, without texts, comments or comparison
// signs. Lex would make each word a part and each operator character a
// part of its own: so are they cut here, without the tokenizer.
constexpr std::size_t kPlainLength = 200;
// Cuts a plain name into its parts, lowering it into low (name.size()
// characters) on the way; add takes each part, a view into low. False, part
// way through, where the name is not plain.
template <class Add>
bool CutPlainName(std::string_view name, char* low, Add&& add) {
  if (name.size() > kPlainLength) return false;
  constexpr std::uint8_t kNotPlain = kComparison | kBlank | kQuote;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (c == ' ') {
      ++i;
    } else if (Is(c, kNotPlain) || (c == '-' && i + 1 < name.size() && name[i + 1] == '-')) {
      return false;
    } else if (IsGapOperator(c)) {
      low[i] = c;
      add(std::string_view(low + i, 1));
      ++i;
    } else {
      std::size_t j = i;
      for (; j < name.size() && !Is(name[j], kGapOperator | kNotPlain); ++j) low[j] = LowerChar(name[j]);
      add(std::string_view(low + i, j - i));
      i = j;
    }
  }
  return true;
}

template <class Add>
void ForEachNamePart(std::string_view name, Add&& add) {
  char low[kPlainLength];
  std::array<std::string_view, kPlainLength> found;
  std::size_t count = 0;
  if (CutPlainName(name, low, [&](std::string_view part) { found[count++] = part; })) {
    for (std::size_t k = 0; k < count; ++k) add(found[k]);
    return;
  }
  std::vector<std::string_view> lines;
  SplitLines(name, lines);
  TLexed lexed;
  Lex(lines, lexed);
  for (const TLexeme& l : lexed.Lexemes) add(l.Kind == TLexKind::Text ? std::string_view("\"") : l.Low);
}

std::vector<std::string> NameParts(std::string_view name) {
  std::vector<std::string> parts;
  ForEachNamePart(name, [&](std::string_view part) { parts.emplace_back(part); });
  return parts;
}

class TReader {
 public:
  TReader(const std::vector<TLexeme>& lexemes, TFormRec& form, TDEInfoRec& db, TFormulaNames& names)
      : lex_(lexemes), form_(form), db_(db), names_(names) {}

  TFormula Read() {
    TFormula formula;
    if (lex_.empty()) return formula;
    auto root = Expression();
    if (root && at_ < lex_.size()) Fail(TFormulaProblem::Syntax, at_, "an operator or the end of the formula expected here");
    if (problem_ != TFormulaProblem::None) {
      formula.Problem = problem_;
      formula.Token = std::move(token_);
      formula.Reason = std::move(reason_);
      return formula;
    }
    formula.Root = std::move(root);
    return formula;
  }

 private:
  using TNode = std::unique_ptr<TFormulaNode>;

  // ---- errors and bounds
  std::nullptr_t Fail(TFormulaProblem problem, std::size_t at, std::string reason) {
    if (problem_ == TFormulaProblem::None) {
      problem_ = problem;
      token_ = at < lex_.size() ? Shown(lex_[at]) : std::string("(end of formula)");
      reason_ = std::move(reason);
    }
    return nullptr;
  }
  static std::string Shown(const TLexeme& l) {
    return l.Kind == TLexKind::Text ? "\"" + std::string(l.Text) + "\"" : std::string(l.Text);
  }
  bool Failed() const { return problem_ != TFormulaProblem::None; }

  TNode Make(TFormulaOp op, TFormulaType type) {
    // The count is raised before the test, so kMaxFormulaNodes nodes are still allowed and the
    // next one fails. The result can therefore be null, and callers must test it before they fill
    // it in.
    if (++nodes_ > kMaxFormulaNodes) return Fail(TFormulaProblem::TooLarge, at_, "the formula has more parts than the reader takes");
    auto node = std::make_unique<TFormulaNode>();
    node->Op = op;
    node->Type = type;
    return node;
  }

  // ---- looking at lexemes
  bool IsWord(std::size_t k, const char* word) const {
    // The bound is tested here, so callers may ask about at_ + 1 at the end of the formula. word
    // must be given in lower case; a text in quotes never counts as a keyword.
    return k < lex_.size() && lex_[k].Kind == TLexKind::Word && lex_[k].Low == word;
  }
  bool IsOp(std::size_t k, const char* op) const {
    return k < lex_.size() && lex_[k].Kind == TLexKind::Op && lex_[k].Text == op;
  }
  bool Touching(std::size_t a, std::size_t b) const {
    // Only b is tested against the end, so a must be a valid index. The two touch when one ends in
    // the column where the other begins.
    return b < lex_.size() && lex_[a].Line == lex_[b].Line && lex_[a].End == lex_[b].Column;
  }

  // ---- the grammar, loosest first
  struct TDepth {
    // Counts a level for as long as the method runs, whichever way it returns. Expression, NotTerm
    // and Unary each hold one, so a plain value is read at level 3 and each pair of parentheses
    // adds 3 more. Every cycle of calls in the grammar passes through one of these, which bounds
    // the stack.
    TReader& r;
    explicit TDepth(TReader& reader) : r(reader) { ++r.depth_; }
    ~TDepth() { --r.depth_; }
  };
  bool Deep() {
    if (depth_ <= kMaxFormulaDepth) return false;
    Fail(TFormulaProblem::TooLarge, at_, "the formula nests deeper than the reader takes");
    return true;
  }

  TNode Expression() {
    TDepth d(*this);
    if (Deep()) return nullptr;
    TNode left = AndTerm();
    // Looping instead of recursing makes operators of one level group from the left: a or b or c
    // becomes (or (or a b) c). The same holds for and, for + and -, and for * and /.
    while (left && IsWord(at_, "or")) {
      const std::size_t opAt = at_++;
      // AndTerm runs as an argument, so the right side is read before Logical checks the types.
      // opAt keeps the place of the word or for the message.
      left = Logical(TFormulaOp::Or, std::move(left), AndTerm(), opAt);
    }
    return left;
  }
  TNode AndTerm() {
    TNode left = NotTerm();
    while (left && IsWord(at_, "and")) {
      const std::size_t opAt = at_++;
      left = Logical(TFormulaOp::And, std::move(left), NotTerm(), opAt);
    }
    return left;
  }
  TNode NotTerm() {
    TDepth d(*this);
    if (Deep()) return nullptr;
    // not stands above Comparison, so not a = b negates the whole comparison. It calls itself, so
    // not not is allowed too.
    if (IsWord(at_, "not")) {
      ++at_;
      const std::size_t notAt = at_ - 1;
      TNode operand = NotTerm();
      if (!operand) return nullptr;
      if (!IsCondition(operand->Type)) return Fail(TFormulaProblem::Types, notAt, "not takes a condition, not " + TypeName(operand->Type));
      TNode node = Make(TFormulaOp::Not, TFormulaType::Boolean);
      if (node) node->Args.push_back(std::move(operand));
      return node;
    }
    return Comparison();
  }
  TNode Logical(TFormulaOp op, TNode left, TNode right, std::size_t opAt) {
    // The right side comes in unchecked, so an operand that failed is caught here, with its
    // problem already noted.
    if (!left || !right) return nullptr;
    for (const TNode* side : {&left, &right})
      if (!IsCondition((*side)->Type))
        return Fail(TFormulaProblem::Types, opAt,
                    std::string(op == TFormulaOp::And ? "and" : "or") + " joins conditions, not " + TypeName((*side)->Type));
    TNode node = Make(op, TFormulaType::Boolean);
    if (!node) return nullptr;
    node->Args.push_back(std::move(left));
    node->Args.push_back(std::move(right));
    return node;
  }

  // The comparison at at_, if any: its operator and how many lexemes it takes.
  bool ComparisonAt(TFormulaOp& op, std::size_t& length) const {
    if (at_ >= lex_.size() || lex_[at_].Kind != TLexKind::Op) return false;
    const std::string_view t = lex_[at_].Text;
    length = 1;
    if (t == "=") op = TFormulaOp::Equal;
    else if (t == "<>" || t == "!=") op = TFormulaOp::NotEqual;
    else if (t == "<=" || t == "=<") op = TFormulaOp::LessEqual;
    else if (t == ">=" || t == "=>") op = TFormulaOp::GreaterEqual;
    else if (t == "<") op = TFormulaOp::Less;
    else if (t == ">") op = TFormulaOp::Greater;
    else return false;
    // "<" or ">" then "=" apart: the tokenizer splits "<=" when "=" ends a word.
    if ((op == TFormulaOp::Less || op == TFormulaOp::Greater) && IsOp(at_ + 1, "=") && Touching(at_, at_ + 1)) {
      op = op == TFormulaOp::Less ? TFormulaOp::LessEqual : TFormulaOp::GreaterEqual;
      length = 2;
    }
    return true;
  }

  TNode Comparison() {
    TNode left = Additive();
    TFormulaOp op;
    std::size_t length = 0;
    // Without a comparison sign the arithmetic value itself goes up, so an expression need not be
    // a condition.
    if (!left || !ComparisonAt(op, length)) return left;
    const std::size_t opAt = at_;
    at_ += length;
    TNode right = Additive();
    if (!right) return nullptr;
    if (!Comparable(left->Type, right->Type))
      return Fail(TFormulaProblem::Types, opAt, "compares " + TypeName(left->Type) + " with " + TypeName(right->Type));
    TNode node = Make(op, TFormulaType::Boolean);
    if (!node) return nullptr;
    node->Args.push_back(std::move(left));
    node->Args.push_back(std::move(right));
    // Comparisons do not chain: in 1 < a < 5 the second < is refused, since its left side would be
    // the condition 1 < a.
    TFormulaOp again;
    if (ComparisonAt(again, length))
      return Fail(TFormulaProblem::Syntax, at_, "a comparison cannot follow a comparison; use and");
    return node;
  }

  static bool Comparable(TFormulaType a, TFormulaType b) {
    // Unknown goes with everything. Conditions cannot be compared even with each other, and other
    // types must be equal, so a date against a text is refused.
    if (a == TFormulaType::Unknown || b == TFormulaType::Unknown) return true;
    if (a == TFormulaType::Boolean || b == TFormulaType::Boolean) return false;
    return a == b;
  }
  static std::string TypeName(TFormulaType t) {
    switch (t) {
      case TFormulaType::Number: return "a number";
      case TFormulaType::Text: return "a text";
      case TFormulaType::Date: return "a date";
      case TFormulaType::Boolean: return "a condition";
      default: return "a value";
    }
  }
  static bool IsCondition(TFormulaType t) { return t == TFormulaType::Boolean || t == TFormulaType::Unknown; }
  static bool NumberLike(TFormulaType t) { return t == TFormulaType::Number || t == TFormulaType::Unknown; }

  TNode Additive() {
    TNode left = Multiplicative();
    while (left && (IsOp(at_, "+") || IsOp(at_, "-"))) {
      const std::size_t opAt = at_;
      const bool plus = lex_[at_].Text == "+";
      ++at_;
      TNode right = Multiplicative();
      if (!right) return nullptr;
      // The types pick the operator: two numbers give plain arithmetic, a date plus or minus a
      // number moves it by days, and a date minus a date is a number of days. Other pairs are
      // refused, among them a number minus a date and a date plus a date.
      const TFormulaType a = left->Type, b = right->Type;
      TFormulaOp op;
      TFormulaType type;
      bool swap = false;
      if (NumberLike(a) && NumberLike(b)) {
        op = plus ? TFormulaOp::Add : TFormulaOp::Subtract;
        type = TFormulaType::Number;
      } else if (a == TFormulaType::Date && NumberLike(b)) {
        op = plus ? TFormulaOp::AddDays : TFormulaOp::SubtractDays;
        type = TFormulaType::Date;
      } else if (plus && NumberLike(a) && b == TFormulaType::Date) {
        op = TFormulaOp::AddDays;
        type = TFormulaType::Date;
        swap = true;
      } else if (!plus && a == TFormulaType::Date && b == TFormulaType::Date) {
        op = TFormulaOp::DaysBetween;
        type = TFormulaType::Number;
      } else {
        return Fail(TFormulaProblem::Types, opAt,
                    std::string(plus ? "adds " : "subtracts ") + TypeName(b) + (plus ? " to " : " from ") + TypeName(a));
      }
      TNode node = Make(op, type);
      if (!node) return nullptr;
      // For 7 + current date the sides are exchanged, so AddDays has the date in Args[0] and the
      // days in Args[1] whichever way it was written.
      if (swap) std::swap(left, right);
      node->Args.push_back(std::move(left));
      node->Args.push_back(std::move(right));
      left = std::move(node);
    }
    return left;
  }

  TNode Multiplicative() {
    TNode left = Unary();
    // Grouping from the left matters for division: 12 / 3 * 2 is (12 / 3) * 2, which is 8.
    while (left && (IsOp(at_, "*") || IsOp(at_, "/"))) {
      const std::size_t opAt = at_;
      const bool times = lex_[at_].Text == "*";
      ++at_;
      TNode right = Unary();
      if (!right) return nullptr;
      if (!NumberLike(left->Type) || !NumberLike(right->Type))
        return Fail(TFormulaProblem::Types, opAt,
                    std::string(times ? "multiplies " : "divides ") + TypeName(left->Type) + " by " + TypeName(right->Type));
      TNode node = Make(times ? TFormulaOp::Multiply : TFormulaOp::Divide, TFormulaType::Number);
      if (!node) return nullptr;
      node->Args.push_back(std::move(left));
      node->Args.push_back(std::move(right));
      left = std::move(node);
    }
    return left;
  }

  TNode Unary() {
    TDepth d(*this);
    if (Deep()) return nullptr;
    if (IsOp(at_, "-") || IsOp(at_, "+")) {
      const std::size_t opAt = at_;
      const bool minus = lex_[at_].Text == "-";
      ++at_;
      TNode operand = Unary();
      if (!operand) return nullptr;
      if (!NumberLike(operand->Type)) return Fail(TFormulaProblem::Types, opAt, "a sign before " + TypeName(operand->Type));
      // A plus sign leaves no trace in the tree.
      if (!minus) return operand;
      // A minus before a written number goes into its text, so -5 is one Number node. A number
      // that has a sign already is not given another: - -5 becomes Negate over -5, where joining
      // the signs would give the text --5.
      if (operand->Op == TFormulaOp::Number && !operand->Text.starts_with("-")) {
        operand->Text.insert(0, "-");
        return operand;
      }
      TNode node = Make(TFormulaOp::Negate, TFormulaType::Number);
      if (node) node->Args.push_back(std::move(operand));
      return node;
    }
    return Primary();
  }

  TNode Primary() {
    if (at_ >= lex_.size()) return Fail(TFormulaProblem::Syntax, at_, "a value expected");
    const TLexeme& l = lex_[at_];
    if (l.Kind == TLexKind::Text) {
      TNode node = Make(TFormulaOp::Text, TFormulaType::Text);
      if (node) node->Text = std::string(l.Text);
      ++at_;
      return node;
    }
    if (l.Kind == TLexKind::Op) {
      if (l.Text == "(") {
        ++at_;
        TNode inner = Expression();
        if (!inner) return nullptr;
        if (!IsOp(at_, ")")) return Fail(TFormulaProblem::Syntax, at_, "a closing parenthesis expected");
        ++at_;
        return inner;
      }
      if (l.Text == "." && at_ + 1 < lex_.size() && Touching(at_, at_ + 1) && AllDigits(lex_[at_ + 1].Text)) return Number();
      return Fail(TFormulaProblem::Syntax, at_, "a value expected");
    }
    const std::string_view word = l.Low;
    if (word == "if") return If();
    if (word == "lookup") return Lookup();
    if (word == "any") return Aggregate(TFormulaOp::Any, 1);
    if (IsWord(at_ + 1, "of")) {
      if (word == "sum") return Aggregate(TFormulaOp::Sum, 2);
      if (word == "count") return Aggregate(TFormulaOp::Count, 2);
      if (word == "highest") return Aggregate(TFormulaOp::Highest, 2);
      if (word == "lowest") return Aggregate(TFormulaOp::Lowest, 2);
    }
    if (word == "current" && at_ + 1 < lex_.size()) {
      const std::string what = Lower(lex_[at_ + 1].Text);
      if (what == "date" || what == "time") {
        at_ += 2;
        return Make(what == "date" ? TFormulaOp::CurrentDate : TFormulaOp::CurrentTime,
                    what == "date" ? TFormulaType::Date : TFormulaType::Text);
      }
      // The other "current" values (user, user level, ...) belong to the
      // session, which the engine does not have in a row's meaning.
      if (lex_[at_ + 1].Kind == TLexKind::Word && !FieldAt(form_, at_))
        return Fail(TFormulaProblem::NotTranslated, at_ + 1, "current " + what + " has no meaning in the engine's rows");
    }
    if (TFieldRec* field = MatchField(form_)) {
      TNode node = Make(TFormulaOp::Field, FieldType(*field));
      if (node) node->Field = field;
      return node;
    }
    if (AllDigits(l.Text)) return Number();
    if (IsOp(at_ + 1, "(")) {
      if (!FindFunction(word)) return Fail(TFormulaProblem::UnknownFunction, at_, "unknown function");
      return Call();
    }
    if (word == "then" || word == "else" || word == "end" || word == "and" || word == "or")
      return Fail(TFormulaProblem::Syntax, at_, "a value expected before " + std::string(word));
    if (TFormRec* other = MatchForm())
      return Fail(TFormulaProblem::NoRelationship, at_,
                  "names the form " + other->Name + ", not a field of " + form_.Name + " (lookup FORM FIELD reads a related form)");
    // A field of another form, named without lookup: whether a relationship
    // leads there says what is wrong.
    std::size_t longest = 0;
    TFormRec* owner = nullptr;
    for (const TFormulaNames::TFieldName* f : names_.FieldsStartingWith(db_, l.Low))
      if (f->Form != &form_ && f->Name.Count > longest && PartsAt(f->Name, at_, 1)) {
        longest = f->Name.Count;
        owner = f->Form;
      }
    if (owner) {
      if (Relationships(owner, nullptr).empty())
        return Fail(TFormulaProblem::NoRelationship, at_,
                    "a field of " + owner->Name + ", which has no relationship with " + form_.Name);
      return Fail(TFormulaProblem::UnknownName, at_,
                  "a field of " + owner->Name + ", not of " + form_.Name + " (lookup " + owner->Name + " FIELD reads it)");
    }
    return Fail(TFormulaProblem::UnknownName, at_, "no field of " + form_.Name + " and no word of a formula");
  }

  TNode Number() {
    // The digits as written, in pieces of the text: whole part, point, decimals.
    std::string_view whole, decimals;
    bool point = false;
    if (AllDigits(lex_[at_].Text)) {
      whole = lex_[at_].Text;
      ++at_;
      if (IsOp(at_, ".") && Touching(at_ - 1, at_)) {
        point = true;
        ++at_;
        if (at_ < lex_.size() && AllDigits(lex_[at_].Text) && Touching(at_ - 1, at_)) decimals = lex_[at_++].Text;
        else decimals = "0";
      }
    } else {  // ".5"
      whole = "0";
      point = true;
      decimals = lex_[at_ + 1].Text;
      at_ += 2;
    }
    // Leading zeros carry nothing and some engines read them as octal.
    std::size_t zeros = 0;
    while (zeros + 1 < whole.size() && whole[zeros] == '0') ++zeros;
    whole.remove_prefix(zeros);
    const std::size_t size = whole.size() + (point ? 1 + decimals.size() : 0);
    if (size > 38) return Fail(TFormulaProblem::TooLarge, at_ - 1, "a number of more than 38 digits");
    TNode node = Make(TFormulaOp::Number, TFormulaType::Number);
    if (node) {
      node->Text.reserve(size);
      node->Text.append(whole);
      if (point) node->Text.append(1, '.').append(decimals);
    }
    return node;
  }

  TNode If() {
    const std::size_t ifAt = at_++;
    TNode condition = Expression();
    if (!condition) return nullptr;
    if (!IsCondition(condition->Type))
      return Fail(TFormulaProblem::Types, ifAt, "if takes a condition, not " + TypeName(condition->Type));
    if (!IsWord(at_, "then")) return Fail(TFormulaProblem::Syntax, at_, "then expected");
    ++at_;
    TNode then = Expression();
    if (!then) return nullptr;
    TNode otherwise;
    if (IsWord(at_, "else")) {
      ++at_;
      otherwise = Expression();
      if (!otherwise) return nullptr;
    }
    if (!IsWord(at_, "end")) return Fail(TFormulaProblem::Syntax, at_, "end expected to close the if");
    ++at_;
    // The node takes the type of its branches, which must agree; when one is Unknown, the other
    // decides. Without else the type is that of then alone.
    TFormulaType type = then->Type;
    if (otherwise) {
      const TFormulaType o = otherwise->Type;
      if (type == TFormulaType::Unknown) type = o;
      else if (o != TFormulaType::Unknown && o != type)
        return Fail(TFormulaProblem::Types, ifAt, "then gives " + TypeName(type) + ", else " + TypeName(o));
    }
    TNode node = Make(TFormulaOp::If, type);
    if (!node) return nullptr;
    node->Args.push_back(std::move(condition));
    node->Args.push_back(std::move(then));
    // Args has three entries with an else and two without, so code that walks the tree must test
    // the size before it reads the third.
    if (otherwise) node->Args.push_back(std::move(otherwise));
    return node;
  }

  TNode Call() {
    const std::size_t nameAt = at_;
    const TFunction* f = FindFunction(lex_[at_].Low);
    at_ += 2;  // name and "("
    TNode node = Make(TFormulaOp::Call, f->Result);
    if (!node) return nullptr;
    node->Text = f->Name;
    if (!IsOp(at_, ")")) {
      while (true) {
        TNode arg = Expression();
        if (!arg) return nullptr;
        node->Args.push_back(std::move(arg));
        if (IsOp(at_, ",")) {
          ++at_;
          continue;
        }
        break;
      }
    }
    if (!IsOp(at_, ")")) return Fail(TFormulaProblem::Syntax, at_, "a comma or a closing parenthesis expected");
    ++at_;
    const std::size_t n = node->Args.size();
    if (n < f->MinArgs || n > f->MaxArgs) {
      std::string wanted = std::to_string(f->MinArgs);
      if (f->MaxArgs != f->MinArgs) wanted += " to " + std::to_string(f->MaxArgs);
      return Fail(TFormulaProblem::Arguments, nameAt,
                  std::string(f->Name) + " takes " + wanted + " argument" + (f->MaxArgs == 1 ? "" : "s") + ", not " + std::to_string(n));
    }
    const std::size_t kinds = std::char_traits<char>::length(f->Args);
    for (std::size_t i = 0; i < n; ++i) {
      const TFormulaType type = node->Args[i]->Type;
      const bool number = f->Args[std::min(i, kinds - 1)] == 'n';
      if (type == TFormulaType::Boolean || (number && !NumberLike(type)))
        return Fail(TFormulaProblem::Types, nameAt,
                    std::string(f->Name) + " takes " + (number ? "a number" : "a text") + " as argument " +
                        std::to_string(i + 1) + ", not " + TypeName(type));
    }
    return node;
  }

  // ---- names
  // The longest run of lexemes from at_ that is the name of one of form's
  // fields; advances past it.
  TFieldRec* MatchField(TFormRec& form) {
    std::size_t length = 0;
    TFieldRec* field = FieldAt(form, at_, &length);
    if (field) at_ += length;
    return field;
  }
  TFieldRec* FieldAt(TFormRec& form, std::size_t at, std::size_t* matched = nullptr) {
    TFieldRec* best = nullptr;
    std::size_t bestLength = 0;
    // In field order, the first of the longest wins.
    const std::vector<TFormulaNames::TFieldName>& fields = names_.FieldsOf(form);
    if (at < lex_.size() && lex_[at].Kind != TLexKind::Text) {
      const std::string_view word = lex_[at].Low;
      for (const TFormulaNames::TFieldName& f : fields) {
        // Most first parts differ in their length or first character.
        if (f.FirstPart.size() != word.size() || word.empty() || f.FirstPart[0] != word[0] || f.FirstPart != word ||
            f.Name.Count <= bestLength || !PartsAt(f.Name, at))
          continue;
        best = f.Field;
        bestLength = f.Name.Count;
      }
    }
    if (matched) *matched = bestLength;
    return best;
  }
  // Whether the name's parts stand from lexeme at on; from lexeme at +
  // from where the first ones are known to.
  bool PartsAt(TFormulaNames::TNameRef name, std::size_t at, std::size_t from = 0) const {
    const std::span<const std::string_view> parts = names_.PartsOf(name);
    if (parts.empty() || at + parts.size() > lex_.size()) return false;
    for (std::size_t k = from; k < parts.size(); ++k) {
      const TLexeme& l = lex_[at + k];
      if (l.Kind == TLexKind::Text || l.Low.size() != parts[k].size() || (!l.Low.empty() && l.Low[0] != parts[k][0]) ||
          l.Low != parts[k])
        return false;
    }
    return true;
  }

  // The longest run from at_ that names a form of the database; does not advance.
  TFormRec* MatchForm(std::size_t* matched = nullptr) {
    TFormRec* best = nullptr;
    std::size_t bestLength = 0;
    if (at_ >= lex_.size() || lex_[at_].Kind == TLexKind::Text) return nullptr;
    // The forms found begin with the word at at_: those of one word, then
    // the others by their second word, so that only the ones whose second
    // word follows are tried (a large database has hundreds of forms that
    // begin alike).
    const std::vector<TFormulaNames::TFormName>& forms = names_.FormsStartingWith(db_, lex_[at_].Low);
    const auto longer = std::partition_point(forms.begin(), forms.end(),
                                             [](const TFormulaNames::TFormName& f) { return f.Name.Count == 1; });
    auto consider = [&](auto from, auto to) {
      for (auto it = from; it != to; ++it) {
        const auto& [name, f] = *it;
        if (name.Count <= bestLength || !PartsAt(name, at_, 1)) continue;
        best = f;
        bestLength = name.Count;
      }
    };
    consider(forms.begin(), longer);
    if (at_ + 1 < lex_.size() && lex_[at_ + 1].Kind != TLexKind::Text) {
      const std::string_view second = lex_[at_ + 1].Low;
      const auto run = std::equal_range(longer, forms.end(), second, TFormulaNames::TSecondWord{names_});
      consider(run.first, run.second);
    }
    if (matched) *matched = bestLength;
    return best;
  }

  // A relationship seen from this form: the related side and its form.
  struct TRelated {
    // Components[Side] is the related form's side, and Components[1 - Side] that of the formula's
    // own form.
    const TRelationship* Relationship = nullptr;
    int Side = 0;
  };
  // The relationships between this form and other whose other side is named
  // (by form name or by the relationship's name for that side).
  std::vector<TRelated> Relationships(const TFormRec* other, const std::string* sideName) {
    std::vector<TRelated> found;
    std::vector<std::string> named;
    if (sideName) named = NameParts(*sideName);
    for (const auto& [r, side, sideParts] : names_.RelationshipsOf(db_, form_)) {
      {
        const TRelComponent& mine = r->Components[1 - side];
        const TRelComponent& theirs = r->Components[side];
        if (other && theirs.Form != other) continue;
        if (sideName && !std::ranges::equal(names_.PartsOf(sideParts), named)) continue;
        // Identical records are one relationship.
        const bool same = std::any_of(found.begin(), found.end(), [&](const TRelated& f) {
          const TRelComponent& a = f.Relationship->Components[f.Side];
          const TRelComponent& b = f.Relationship->Components[1 - f.Side];
          return a.Form == theirs.Form && std::equal(a.Fields, a.Fields + 3, theirs.Fields) &&
                 std::equal(b.Fields, b.Fields + 3, mine.Fields);
        });
        if (!same) found.push_back({r, side});
      }
    }
    return found;
  }

  // FORM [named "NAME"] or a relationship's name for the related side,
  // then (unless optional) FIELD of that form.
  TNode Related(TFormulaOp op, std::size_t keywordLength, bool fieldOptional) {
    const std::size_t keywordAt = at_;
    at_ += keywordLength;
    if (at_ >= lex_.size()) return Fail(TFormulaProblem::Syntax, at_, "a form's name expected");
    const std::size_t formAt = at_;
    std::size_t formLength = 0;
    TFormRec* other = MatchForm(&formLength);
    std::vector<TRelated> found;
    // The relationship's name for the other side, as the relationships
    // form gives it, names it as well.
    std::size_t nameLength = 0;
    std::vector<TRelated> byName;
    for (const auto& [r, side, sideParts] : names_.RelationshipsOf(db_, form_)) {
      if (r->Components[side].Name.empty()) continue;
      if (sideParts.Count > nameLength && PartsAt(sideParts, at_)) nameLength = sideParts.Count;
    }
    if (other && formLength >= nameLength) {
      at_ += formLength;
      if (IsWord(at_, "named") && at_ + 1 < lex_.size() && lex_[at_ + 1].Kind == TLexKind::Text) {
        const std::string name(lex_[at_ + 1].Text);
        at_ += 2;
        found = Relationships(other, &name);
        if (found.empty())
          return Fail(TFormulaProblem::NoRelationship, at_ - 1,
                      "no relationship named so between " + form_.Name + " and " + other->Name);
      } else {
        found = Relationships(other, nullptr);
      }
      if (found.empty()) {
        Fail(TFormulaProblem::NoRelationship, formAt,
             Keyword(op) + " without a relationship between " + form_.Name + " and " + other->Name);
        token_ = other->Name;
        return nullptr;
      }
    } else if (nameLength) {
      for (const auto& [r, side, sideParts] : names_.RelationshipsOf(db_, form_))
        if (sideParts.Count == nameLength && PartsAt(sideParts, at_) &&
            std::none_of(found.begin(), found.end(), [&, r = r](const TRelated& f) { return f.Relationship == r; }))
          found.push_back({r, side});
      at_ += nameLength;
    } else {
      return Fail(TFormulaProblem::UnknownName, formAt, Keyword(op) + " names no form and no relationship of " + form_.Name);
    }
    if (found.size() > 1)
      return Fail(TFormulaProblem::Ambiguous, formAt,
                  "more than one relationship leads there; name one (FORM named \"NAME\")");
    if (IsWord(at_, "with"))
      return Fail(TFormulaProblem::NotTranslated, at_, "conditions on the related records are not translated");
    TFormRec* related = found[0].Relationship->Components[found[0].Side].Form;
    TFieldRec* field = MatchField(*related);
    if (!field && !fieldOptional) {
      if (at_ < lex_.size())
        return Fail(TFormulaProblem::UnknownName, at_, "no field of " + related->Name);
      return Fail(TFormulaProblem::Syntax, at_, "a field of " + related->Name + " expected");
    }
    (void)keywordAt;
    TFormulaType type = field ? FieldType(*field) : TFormulaType::Number;
    if (op == TFormulaOp::Count) type = TFormulaType::Number;
    if (op == TFormulaOp::Sum && field && type != TFormulaType::Number)
      return Fail(TFormulaProblem::Types, keywordAt, "sum of " + TypeName(type));
    TNode node = Make(op, type);
    if (!node) return nullptr;
    node->Field = field;
    node->Form = related;
    node->Relationship = found[0].Relationship;
    node->Side = found[0].Side;
    return node;
  }
  static std::string Keyword(TFormulaOp op) {
    switch (op) {
      case TFormulaOp::Lookup: return "lookup";
      case TFormulaOp::Sum: return "sum of";
      case TFormulaOp::Count: return "count of";
      case TFormulaOp::Highest: return "highest of";
      case TFormulaOp::Lowest: return "lowest of";
      default: return "any";
    }
  }

  TNode Lookup() { return Related(TFormulaOp::Lookup, 1, false); }
  TNode Aggregate(TFormulaOp op, std::size_t keywordLength) {
    return Related(op, keywordLength, op == TFormulaOp::Count);
  }

  const std::vector<TLexeme>& lex_;
  TFormRec& form_;
  TDEInfoRec& db_;
  // The next lexeme to read. It may equal lex_.size(), so lex_[at_] needs a test first.
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
  std::size_t nodes_ = 0;
  TFormulaProblem problem_ = TFormulaProblem::None;
  std::string token_, reason_;
  // Borrowed from the caller of ParseFormula or from its local object; either must outlive the
  // reader.
  TFormulaNames& names_;
};

const char* OpName(TFormulaOp op) {
  switch (op) {
    case TFormulaOp::Negate: return "neg";
    case TFormulaOp::Add: return "+";
    case TFormulaOp::Subtract: return "-";
    case TFormulaOp::Multiply: return "*";
    case TFormulaOp::Divide: return "/";
    case TFormulaOp::AddDays: return "add-days";
    case TFormulaOp::SubtractDays: return "subtract-days";
    case TFormulaOp::DaysBetween: return "days-between";
    case TFormulaOp::Equal: return "=";
    case TFormulaOp::NotEqual: return "<>";
    case TFormulaOp::Less: return "<";
    case TFormulaOp::LessEqual: return "<=";
    case TFormulaOp::Greater: return ">";
    case TFormulaOp::GreaterEqual: return ">=";
    case TFormulaOp::And: return "and";
    case TFormulaOp::Or: return "or";
    case TFormulaOp::Not: return "not";
    case TFormulaOp::If: return "if";
    case TFormulaOp::Lookup: return "lookup";
    case TFormulaOp::Sum: return "sum";
    case TFormulaOp::Count: return "count";
    case TFormulaOp::Highest: return "highest";
    case TFormulaOp::Lowest: return "lowest";
    case TFormulaOp::Any: return "any";
    default: return "?";
  }
}

void Print(const TFormulaNode& node, std::string& out, std::size_t depth) {
  // A tree can be deeper than the nesting TReader counts, as a chain like 1 + 1 + 1 adds a level
  // for each operator without raising depth_. The bound here is therefore wider, and what lies
  // below it prints as "...".
  if (depth > kMaxFormulaDepth * 4) {
    out += "...";
    return;
  }
  switch (node.Op) {
    case TFormulaOp::Number: out += node.Text; return;
    case TFormulaOp::Text: out += "\"" + node.Text + "\""; return;
    case TFormulaOp::Field: out += "[" + std::string(node.Field->NameAsRead()) + "]"; return;
    case TFormulaOp::CurrentDate: out += "(current-date)"; return;
    case TFormulaOp::CurrentTime: out += "(current-time)"; return;
    default: break;
  }
  // The operator goes first: 1 + 2 * 3 prints as (+ 1 (* 2 3)), and a sum over a related form as
  // (sum FORM [FIELD]).
  out += "(";
  out += node.Op == TFormulaOp::Call ? node.Text.c_str() : OpName(node.Op);
  if (node.Form) {
    out += " " + node.Form->Name;
    // The choice yields a temporary string, which the reference keeps alive to the end of the
    // block.
    const std::string& name = node.Relationship ? node.Relationship->Components[node.Side].Name : std::string();
    if (!name.empty()) out += " named \"" + name + "\"";
    if (node.Field) out += " [" + std::string(node.Field->NameAsRead()) + "]";
  }
  for (const auto& arg : node.Args) {
    out += " ";
    Print(*arg, out, depth + 1);
  }
  out += ")";
}

void CollectUses(const TFormulaNode& node, TFormulaUses& uses, std::set<const TFieldRec*>& seen) {
  // Only Related sets Form. The field of such a node belongs to the other form and stays out of
  // OwnFields, which takes each field once, in the order of first use.
  if (node.Form) uses.OtherForms = true;
  if (node.Op == TFormulaOp::CurrentDate || node.Op == TFormulaOp::CurrentTime) uses.Today = true;
  if (node.Op == TFormulaOp::Field && seen.insert(node.Field).second) uses.OwnFields.push_back(node.Field);
  for (const auto& arg : node.Args) CollectUses(*arg, uses, seen);
}

}  // namespace

TFormulaNames::TNameRef TFormulaNames::Cut(std::string_view name) {
  TNameRef ref;
  ref.At = parts_.size();
  // A plain name's parts are views into its kept lower case copy.
  char* low = name.size() <= kPlainLength ? static_cast<char*>(text_.allocate(name.size(), 1)) : nullptr;
  if (!low || !CutPlainName(name, low, [&](std::string_view part) { parts_.push_back(part); })) {
    parts_.resize(ref.At);
    ForEachNamePart(name, [&](std::string_view part) {
      char* kept = static_cast<char*>(text_.allocate(part.size(), 1));
      std::copy(part.begin(), part.end(), kept);
      parts_.emplace_back(kept, part.size());
    });
  }
  ref.Count = parts_.size() - ref.At;
  return ref;
}

const std::vector<std::string>& TFormulaNames::Parts(const void* owner, int kind, std::string_view name) {
  auto it = copies_.find({owner, kind});
  if (it == copies_.end()) it = copies_.emplace(std::make_pair(owner, kind), NameParts(name)).first;
  return it->second;
}

const std::vector<TFormulaNames::TFieldName>& TFormulaNames::FieldsOf(TFormRec& form) {
  auto it = formFields_.find(&form);
  if (it != formFields_.end()) return it->second;
  if (Frozen) throw TNamesFrozen();
  std::vector<TFieldName> fields;
  std::size_t count = 0;
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) ++count;
  fields.reserve(count);
  for (TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
    const TNameRef name = Cut(f->NameAsRead());
    fields.push_back({name, &form, f, name.Count ? parts_[name.At] : std::string_view()});
  }
  return formFields_.emplace(&form, std::move(fields)).first->second;
}

const std::vector<TFormulaNames::TFormName>& TFormulaNames::FormsStartingWith(TDEInfoRec& db, std::string_view word) {
  if (indexed_ != &db) {
    if (Frozen) throw TNamesFrozen();
    forms_.clear();
    indexed_ = &db;
    for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) {
      const TNameRef name = Cut(f->Name);
      if (name.Count) forms_[parts_[name.At]].push_back({name, f});
    }
    // One-word names first, then by second word; names alike keep the
    // database's order, which decides between them.
    for (auto& [first, names] : forms_)
      std::stable_sort(names.begin(), names.end(), [&](const TFormName& a, const TFormName& b) {
        if ((a.Name.Count == 1) != (b.Name.Count == 1)) return a.Name.Count == 1;
        return a.Name.Count > 1 && parts_[a.Name.At + 1] < parts_[b.Name.At + 1];
      });
  }
  static const std::vector<TFormName> kNone;
  auto it = forms_.find(word);
  return it == forms_.end() ? kNone : it->second;
}

const std::vector<const TFormulaNames::TFieldName*>& TFormulaNames::FieldsStartingWith(TDEInfoRec& db,
                                                                                      std::string_view word) {
  if (fieldsIndexed_ != &db) {
    if (Frozen) throw TNamesFrozen();
    fields_.clear();
    fieldsIndexed_ = &db;
    for (TFormRec* form = db.GetForms(); form; form = form->Next.get()) {
      if (form->SystemForm) continue;
      try {
        for (const TFieldName& f : FieldsOf(*form))
          if (f.Name.Count) fields_[parts_[f.Name.At]].push_back(&f);
      } catch (const std::exception&) {
        // its own statement says why
      }
    }
  }
  static const std::vector<const TFieldName*> kNone;
  auto it = fields_.find(word);
  return it == fields_.end() ? kNone : it->second;
}

const std::vector<TFormulaNames::TRelated>& TFormulaNames::RelationshipsOf(TDEInfoRec& db, const TFormRec& form) {
  IndexRelationships(db);
  static const std::vector<TRelated> kNone;
  auto it = relationships_.find(&form);
  return it == relationships_.end() ? kNone : it->second;
}

void TFormulaNames::IndexRelationships(TDEInfoRec& db) {
  if (relationshipsIndexed_ != &db) {
    if (Frozen) throw TNamesFrozen();
    relationships_.clear();
    relationshipsIndexed_ = &db;
    for (const TRelationship* r = db.GetRelationships(); r; r = r->Next.get()) {
      const TRelComponent* c = r->Components;
      if (!c[0].Form || !c[1].Form || !c[0].Fields[0] || !c[1].Fields[0]) continue;
      relationships_[c[0].Form].push_back({r, 1, Cut(c[1].Name)});
      // A form related to itself: one side is enough.
      if (c[1].Form != c[0].Form) relationships_[c[1].Form].push_back({r, 0, Cut(c[0].Name)});
    }
  }
}

void TFormulaNames::Prepare(TDEInfoRec& db) {
  FormsStartingWith(db, std::string_view());
  FieldsStartingWith(db, std::string_view());
  IndexRelationships(db);
}

const char* FormulaProblemName(TFormulaProblem problem) {
  switch (problem) {
    case TFormulaProblem::None: return "translated";
    case TFormulaProblem::Syntax: return "not a formula the reader understands";
    case TFormulaProblem::UnknownName: return "unknown name";
    case TFormulaProblem::UnknownFunction: return "unknown function";
    case TFormulaProblem::Arguments: return "wrong number of arguments";
    case TFormulaProblem::NoRelationship: return "another form without a relationship";
    case TFormulaProblem::Ambiguous: return "more than one relationship";
    case TFormulaProblem::Types: return "values of the wrong type";
    case TFormulaProblem::NotTranslated: return "not carried into SQL";
    case TFormulaProblem::TooLarge: return "too large to read";
  }
  // Reached by a value that has no case above. With no default there, compilers can warn about a
  // problem without a text.
  return "?";
}

std::string TFormula::Error() const {
  if (Problem == TFormulaProblem::None) return std::string();
  // Example: the token foo and its reason give "foo: unknown function".
  return Token.empty() ? Reason : Token + ": " + Reason;
}

TFormula ParseFormula(const TextList& text, TFormRec& form, TDEInfoRec& db, TFormulaNames* names) {
  // The lines and lexemes of one formula keep their room for the next: one
  // set for the thread, another where a formula is read within a formula.
  thread_local std::vector<std::string_view> kept;
  thread_local TLexed keptLexed;
  thread_local bool busy = false;
  std::optional<std::vector<std::string_view>> ownLines;
  std::optional<TLexed> ownLexed;
  const bool nested = busy;
  std::vector<std::string_view>& lines = nested ? ownLines.emplace() : kept;
  TLexed& lexed = nested ? ownLexed.emplace() : keptLexed;
  busy = true;
  struct TRelease {
    bool nested;
    ~TRelease() {
      if (!nested) busy = false;
    }
  } release{nested};
  lines.clear();
  FormulaLines(text, lines);
  Lex(lines, lexed);
  if (lexed.Problem != TFormulaProblem::None) {
    TFormula formula;
    formula.Problem = lexed.Problem;
    formula.Token = std::move(lexed.Token);
    formula.Reason = std::move(lexed.Reason);
    return formula;
  }
  std::optional<TFormulaNames> local;
  if (!names) names = &local.emplace();
  TReader reader(lexed.Lexemes, form, db, *names);
  return reader.Read();
}

std::string PrintFormula(const TFormulaNode& node) {
  std::string out;
  Print(node, out, 0);
  return out;
}

TFormulaUses FormulaUses(const TFormulaNode& node) {
  TFormulaUses uses;
  std::set<const TFieldRec*> seen;
  CollectUses(node, uses, seen);
  return uses;
}

bool IsEntryDefault(const TFormulaNode& node) {
  // True for a single plain value. -5 and (5) qualify, as neither leaves a further node, while 2 +
  // 3 and a field do not.
  switch (node.Op) {
    case TFormulaOp::Number:
    case TFormulaOp::Text:
    case TFormulaOp::CurrentDate:
    case TFormulaOp::CurrentTime:
      return true;
    default:
      return false;
  }
}

}  // namespace veltrana
