/*
 * Splits field texts into tokens, edits them in place and translates them, checking the exact
 * result at each stage. Text enters through Lines or SetText, Tokenize records positions and
 * Count, and GetToken and ReplaceToken then work by token number from 1. TranslateFieldText runs
 * that sequence against a table, going from the last token to the first so that positions still to
 * be used stay valid. The last tests fix the limits at which collecting tokens stops.
 */
#include "translation/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/testkit.h"

using namespace veltrana;
using namespace std::string_literals;

namespace {

// Assigns Lines directly, so a case's lines reach Tokenize without passing through the splitting
// in SetText.
std::vector<std::string> TokensOf(const TextList& lines) {
  TParser parser;
  parser.Lines = lines;
  parser.Tokenize();
  std::vector<std::string> tokens;
  for (std::size_t k = 1; k <= parser.Count; ++k) tokens.push_back(parser.GetToken(k));
  return tokens;
}

// The destination starts with a stale line, so every case also shows that old contents are
// dropped, even where the source is empty.
TextList Translate(const TextList& table, const TextList& source) {
  TParser parser;
  TTranslationTable t;
  t.SetLines(table);
  TextList out = {"previous contents"};
  TranslateFieldText(parser, t, source, out);
  return out;
}

}  // namespace

TEST(Tokenize, StatesAndTheirConsequences) {
  struct Case {
    TextList lines;
    std::vector<std::string> tokens;
  };
  // In "x--note" the first minus ends the word x and is used up. The second then stands alone
  // before a letter and merely separates, so no comment begins. In "x --note" the blank has
  // already ended the word, and both minuses open the comment.
  const Case cases[] = {
      {{"IF(Price > 100, Qty * 2) --note"}, {"IF", "Price", ">", "100", "Qty", "2", "--note"}},
      {{"3.14"}, {"3", "14"}},  // a full stop splits a number
      {{"a<b"}, {"a<b"}},
      {{"a>=b"}, {"a>", "b"}},
      {{"a;b/c=d,e+f*g"}, {"a", "b", "c", "d", "e", "f", "g"}},
      {{"x -y"}, {"x", "y"}},             // a lone minus separates
      {{"x --note"}, {"x", "--note"}},
      {{"x--note"}, {"x", "note"}},       // the minus ending a word is consumed
      {{"a-b"}, {"a", "b"}},
      {{"x -"}, {"x"}},                   // a minus last on the line
      {{"- -"}, {}},
      {{"--"}, {"--"}},
      {{"---x"}, {"---x"}},
      {{"abc\"def\""}, {"abc\"def\""}},   // the string joins the word
      {{"abc \"def\""}, {"abc", "\"def\""}},
      {{"abc\"d e\"fg"}, {"abc\"d e\"", "fg"}},
      {{"\"a b, c-d (e)\""}, {"\"a b, c-d (e)\""}},
      {{"\"\""}, {"\"\""}},
      {{"x \"open string"}, {"x", "\"open string"}},  // runs to the end of its line
      {{"abc\"open"}, {"abc"}},           // a word followed by an open string is the word alone
      {{"x -- a \"quoted\" comment"}, {"x", "-- a \"quoted\" comment"}},
      {{"\tab:c[1]\xe9"}, {"\tab:c[1]\xe9"}},  // tab, colon, brackets, high bytes are word characters
      {{"\xe9+\xfc"}, {"\xe9", "\xfc"}},
      {{"(( , ));"}, {}},
      {{""}, {}},
      {{}, {}},
      // Every line starts between tokens: nothing carries over a line end.
      {{"x \"open", "y\""}, {"x", "\"open", "y"}},
      {{"a --c \"q", "b"}, {"a", "--c \"q", "b"}},
      {{"abc\"open", "def\""}, {"abc", "def"}},
      {{"a", "", "b c"}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    EXPECT_EQ(TokensOf(c.lines), c.tokens);
  }
}

// Line counts from 0, Start from 1, and an empty line keeps its index. In the third line, two
// blanks put "s" at column 3 with length 3, quotes included; after a blank, abc"d" runs from 7 to
// 12, and --x starts at 14.
TEST(Tokenize, PositionsByLineColumnAndLength) {
  TParser parser;
  parser.SetText("IF(Price > 100\r\n\r\n  \"s\" abc\"d\" --x");
  EXPECT_EQ(parser.Count, 0);
  parser.Tokenize();
  struct Pos { int line, start, length; };
  const Pos expected[] = {{0, 1, 2}, {0, 4, 5}, {0, 10, 1}, {0, 12, 3}, {2, 3, 3}, {2, 7, 6}, {2, 14, 3}};
  // Must hold before the loop, which reads Tokens by the length of the expected list.
  ASSERT_EQ(parser.Count, std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(parser.Tokens[k].Line, expected[k].line);
    EXPECT_EQ(parser.Tokens[k].Start, expected[k].start);
    EXPECT_EQ(parser.Tokens[k].Length, expected[k].length);
  }
}

// CR, LF and CR LF each end one line, so the pair does not add an empty line. The line end after
// "w" adds no line either, while the empty line before it is kept.
TEST(ParserText, SetTextSplitsAtEveryLineEndAndResetsCount) {
  TParser parser;
  parser.SetText("a b");
  parser.Tokenize();
  ASSERT_EQ(parser.Count, 2);
  parser.SetText("x\ry\nz\r\n\r\nw\r\n");
  EXPECT_EQ(parser.Count, 0);
  EXPECT_EQ(parser.Lines, (TextList{"x", "y", "z", "", "w"}));
  EXPECT_EQ(parser.GetToken(1), "");  // nothing counted until Tokenize
  parser.SetText("");
  EXPECT_TRUE(parser.Lines.empty());
}

TEST(ParserText, GetTokenAndReplaceToken) {
  TParser parser;
  parser.SetText("alpha beta,gamma");
  parser.Tokenize();
  ASSERT_EQ(parser.Count, 3);
  EXPECT_EQ(parser.GetToken(0), "");
  EXPECT_EQ(parser.GetToken(4), "");
  // 1000 is the last number the token table can hold, yet it still gives an empty text because
  // only 3 tokens are counted.
  EXPECT_EQ(parser.GetToken(1000), "");

  parser.ReplaceToken(0, "x");  // out of range: no change
  parser.ReplaceToken(4, "x");
  EXPECT_EQ(parser.Lines, TextList{"alpha beta,gamma"});

  // Right to left, each replacement leaves the positions to its left valid.
  parser.ReplaceToken(3, "G");
  // The text goes from "alpha beta,G" to "alpha ,G" here. The next call lengthens the first token
  // by 5 characters, which would have shifted the other two had they still been waiting.
  parser.ReplaceToken(2, "");
  parser.ReplaceToken(1, "A long one");
  EXPECT_EQ(parser.Lines, TextList{"A long one ,G"});
  EXPECT_EQ(parser.Tokens[0].Length, 5);  // no token entry changes

  // Stale positions beyond a shortened line stay inside it.
  parser.SetText("alpha beta,gamma");
  parser.Tokenize();
  for (std::size_t k = 3; k >= 1; --k) parser.ReplaceToken(k, "");
  EXPECT_EQ(parser.Lines, TextList{" ,"});
  // Token 3 was recorded at column 12, but the line now has 2 characters. Reading gives nothing,
  // and the replacement below lands at the line's end.
  EXPECT_EQ(parser.GetToken(3), "");
  parser.ReplaceToken(3, "!");
  EXPECT_EQ(parser.Lines, TextList{" ,!"});
}

TEST(TranslateFieldText, WorkedExamples) {
  struct Case {
    const char* name;
    TextList table;
    TextList source;
    TextList expected;
  };
  // A match puts its replacement at its first token and empties the others, leaving separators
  // alone. So "LAST NAME + 1" keeps the blank between the names and the one before "+", which
  // gives two in a row. With P and Q over "a b c", Q takes tokens 2 and 3; the scan goes on at
  // token 1, where P has too few tokens left.
  const Case cases[] = {
      {"empty source", {"x = a"}, {}, {}},
      {"empty table", {}, {"IF(a > 1, \"x\") --c", "", "b"}, {"IF(a > 1, \"x\") --c", "", "b"}},
      {"no tokens", {"x = a"}, {"  ( , );", ""}, {"  ( , );", ""}},
      {"Sum of", {"total = sum\\\\of"}, {"Sum of + sumof"}, {"total  + sumof"}},
      {"Last_Name keeps two blanks", {"Last_Name = last\\\\name"}, {"LAST NAME + 1"}, {"Last_Name  + 1"}},
      {"Y above X", {"Y = b", "X = a\\\\b"}, {"A B"}, {"A Y"}},
      {"X above Y", {"X = a\\\\b", "Y = b"}, {"A B"}, {"X "}},
      {"quoted part", {"q = \"ABC\""}, {"\"abc\" abc"}, {"q abc"}},
      {"bare part", {"q = ABC"}, {"\"abc\" abc"}, {"\"abc\" q"}},
      {"run across a line end", {"AB = a\\\\b"}, {"x a", "b y"}, {"x AB", " y"}},
      {"one-part entries keep every separator",
       {"1 = a", "2 = b"},
       {"a,b (a)", "", "  b;a-b"},
       {"1,2 (1)", "", "  2;1-2"}},
      // From the last token to the first: the match at the end consumes b.
      {"scan from the last token", {"P = a\\\\b", "Q = b\\\\c"}, {"a b c"}, {"a Q "}},
      {"three parts", {"T3 = a\\\\b\\\\c", "T1 = c"}, {"a b c"}, {"T3  "}},
      // Text put in by a replacement is never looked at again.
      {"no chained replacement", {"b = a", "c = b"}, {"a"}, {"b"}},
      {"replacement feeds no earlier match", {"A = c", "Z = a\\\\b"}, {"c b"}, {"A b"}},
      {"comment and joined string", {"rem = --NOTE", "w = x\"y\""}, {"x\"y\" --note"}, {"w rem"}},
      {"replacement case and blanks kept", {"  My  Name   = n"}, {"(n)"}, {"(My  Name)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Translate(c.table, c.source), c.expected);
  }
}

// Line order decides which entry wins. With Y first, B is taken alone; once the check has moved
// the two-part X up, both tokens go to X. The saved file must carry the new order, so that a
// freshly loaded table translates as the one in memory does.
TEST(TranslateFieldText, YAboveXBeforeAndAfterASave) {
  testkit::TempDir dir;
  TTranslationTable table;
  table.SetLines({"Y=B", "X=A\\\\B"}, true);
  TParser parser;
  TextList out;
  TranslateFieldText(parser, table, {"A B"}, out);
  EXPECT_EQ(out, TextList{"A Y"});

  ASSERT_EQ(table.CheckTranslations(), -1);
  table.SaveToFile(dir.File("v.trn"));
  EXPECT_EQ(testkit::ReadFile(dir.File("v.trn")), "X=A\\\\B\r\nY=B\r\n");
  TranslateFieldText(parser, table, {"A B"}, out);
  EXPECT_EQ(out, TextList{"X "});

  TTranslationTable loaded;
  loaded.LoadFromFile(dir.File("v.trn"));
  TranslateFieldText(parser, loaded, {"A B"}, out);
  EXPECT_EQ(out, TextList{"X "});
}

// The source has to be read before the destination is cleared, or this call would lose its own
// input.
TEST(TranslateFieldText, SourceMayBeTheDestination) {
  TParser parser;
  TTranslationTable table;
  table.SetLines({"b = a"});
  TextList text = {"a", "a a"};
  TranslateFieldText(parser, table, text, text);
  EXPECT_EQ(text, (TextList{"b", "b b"}));
}

TEST(TokenLimits, TokensBeyondTheTableAreLeftUntranslated) {
  // 1,005 tokens over several lines: the first 1,000 are translated.
  TextList source;
  std::string line;
  for (int i = 0; i < 1005; ++i) {
    line += "a ";
    // Cutting at 200 characters, 100 tokens, keeps the columns below their own limit, so only the
    // token count is reached.
    if (line.size() >= 200) {
      source.push_back(line);
      line.clear();
    }
  }
  source.push_back(line);
  TParser parser;
  TTranslationTable table;
  table.SetLines({"b = a"});
  TextList out;
  TranslateFieldText(parser, table, source, out);
  EXPECT_EQ(parser.Count, TParser::kMaxTokens);
  std::string all;
  for (const auto& l : out) all += l;
  EXPECT_EQ(all.find('a'), 2000u);  // 1,000 "b " pairs, then the untouched rest
  EXPECT_EQ(std::count(all.begin(), all.end(), 'a'), 5);
}

// Collecting stops for the whole text, not just the line, at the first token that starts past
// column 255 or is longer than 255 characters. That is why the "b" on a following line is missing
// from the counts of those cases.
TEST(TokenLimits, ColumnLengthAndLineLimits) {
  struct Case {
    const char* name;
    TextList lines;
    std::size_t count;  // tokens collected
  };
  const std::string pad254(254, ' ');
  const std::string pad255(255, ' ');
  const std::string long255(255, 'w');
  const std::string long256(256, 'w');
  // Lengths include quotes and dashes: the joined string is 100 + 1 + 154 + 1 = 256, one too many.
  // A long line by itself does no harm, as the 1,000 trailing blanks show.
  const Case cases[] = {
      {"start at column 255", {pad254 + "x y"}, 1},
      {"start at column 256 stops", {"a " + std::string(253, ' ') + "x", "b"}, 1},
      {"start beyond column 255 stops", {pad255 + "x", "b"}, 0},
      {"word of 255", {long255, "b"}, 2},
      {"word of 256 stops", {"a " + long256, "b"}, 1},
      {"string of 255", {"\"" + std::string(253, 's') + "\"", "b"}, 2},
      {"string of 256 stops", {"a \"" + std::string(254, 's') + "\" b"}, 1},
      {"open string of 256 stops", {"a \"" + std::string(255, 's'), "b"}, 1},
      {"joined string of 256 stops", {"a " + std::string(100, 'w') + "\"" + std::string(154, 's') + "\" b"}, 1},
      {"comment of 256 stops", {"a --" + std::string(254, 'c'), "b"}, 1},
      {"long line after the tokens", {"a b " + std::string(1000, ' '), "c"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TParser parser;
    parser.Lines = c.lines;
    parser.Tokenize();
    EXPECT_EQ(parser.Count, c.count);
    for (std::size_t k = 1; k <= parser.Count; ++k) {
      const TTokenPos& pos = parser.Tokens[k - 1];
      ASSERT_LT(pos.Line, parser.Lines.size());
      // Start counts from 1, so Start - 1 + Length is the offset just past the token and may equal
      // the line's size.
      EXPECT_LE(pos.Start - 1u + pos.Length, parser.Lines[pos.Line].size());
    }
  }

  // A token past line index 65,535 cannot be placed.
  TParser parser;
  // These 65,536 lines end at index 65,535, where "last" is still collected; the line added after
  // them has index 65,536, and its token is not.
  parser.Lines.assign(65536, "");
  parser.Lines[65535] = "last";
  parser.Lines.push_back("beyond");
  parser.Tokenize();
  ASSERT_EQ(parser.Count, 1);
  EXPECT_EQ(parser.GetToken(1), "last");
  EXPECT_EQ(parser.Tokens[0].Line, 65535);
}
