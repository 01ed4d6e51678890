// The formula reader's bounds: any text is read in bounded time and stack,
// and what is beyond the bounds is an error naming why, never a tree of a
// part of it.
#include "translation/formula.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <utility>

#include "tests/sql/sql_fixtures.h"
#include "translation/translation.h"

using namespace veltrana;
using namespace veltrana::sqltest;

TEST(FormulaBounds, DeepOrLongTextsAreErrorsNotCrashes) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Stock", {F("In Stock").Number(0, 5), F("Name").Text(20)});
  const std::size_t many = 200000;
  struct Case {
    const char* what;
    std::string text;
    TFormulaProblem problem;
  };
  const Case cases[] = {
      {"parentheses", std::string(many, '(') + "1" + std::string(many, ')'), TFormulaProblem::TooLarge},
      {"signs", std::string(many, '-') + "1", TFormulaProblem::Syntax},  // "--" opens a comment: nothing after it
      {"nots", [&] { std::string t; for (int i = 0; i < 5000; ++i) t += "not "; return t + "In Stock > 1"; }(),
       TFormulaProblem::TooLarge},
      {"nested ifs", [&] { std::string t; for (int i = 0; i < 5000; ++i) t += "if In Stock > 1 then "; return t + "1"; }(),
       TFormulaProblem::TooLarge},
      {"many tokens", [&] { std::string t = "1"; for (int i = 0; i < 3000; ++i) t += " + In Stock"; return t; }(),
       TFormulaProblem::TooLarge},
      {"a long line", "In Stock + " + std::string(400, ' ') + "1", TFormulaProblem::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    const TFormula f = ParseFormula(SplitTextLines(c.text), form, db);
    EXPECT_FALSE(f.Ok());
    if (c.problem == TFormulaProblem::Syntax) {
      EXPECT_TRUE(f.Empty() || f.Problem != TFormulaProblem::None);
    } else {
      EXPECT_EQ(f.Problem, c.problem) << f.Error();
    }
    // Printed, not compared with a bound: a busy machine is slow; the fuzz
    // target's time limit catches work that grows out of bounds.
    std::cout << c.what << ": " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " s\n";
  }
}

TEST(FormulaBounds, WithinTheBoundsTheTreeIsWhole) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Stock", {F("In Stock").Number(0, 5)});
  // 330 lines of 3 tokens: within the tokenizer's 1000 tokens and 255 columns.
  TextList text = {"1"};
  for (int i = 0; i < 330; ++i) text.push_back("+ In Stock");
  const TFormula f = ParseFormula(text, form, db);
  ASSERT_TRUE(f.Ok()) << f.Error();
  EXPECT_EQ(FormulaUses(*f.Root).OwnFields.size(), 1u);
  std::string nested = "1";
  for (int i = 0; i < 20; ++i) nested = "(" + nested + " + 1)";
  EXPECT_TRUE(ParseFormula({nested}, form, db).Ok());
}

// The reader takes its words, texts and comments from the tokenizer as it
// scans the lines: texts joined to words and to each other, comments, line
// ends inside a line, and what lies beyond the tokenizer's limits.
TEST(FormulaText, TokensAsTheTokenizerCutsThem) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Stock", {F("In Stock").Number(0, 5), F("Name").Text(20)});
  // n tokens "1" joined by "+", which the tokenizer passes over, on lines
  // within the column limit.
  auto ones = [](int n) {
    TextList text;
    std::string line = "1";
    for (int i = 1; i < n; ++i) {
      line += " + 1";
      if (line.size() > 200) text.push_back(std::exchange(line, ""));
    }
    text.push_back(line);
    return text;
  };
  const std::string tooLong = ": the formula is longer than the reader takes (1000 tokens, 255 columns a line)";
  struct Case {
    const char* what;
    TextList text;
    std::string read;  // the tree, or "error: " and the error
  };
  const Case cases[] = {
      {"texts that touch", {"Name = \"a\"\"b\""}, "(= [Name] \"a\"b\")"},
      {"texts apart", {"Name = \"a\" \"b\""}, "error: \"b\": an operator or the end of the formula expected here"},
      {"text joined to a word", {"In Stock\"x\" + 1"}, "error: Stock\"x\": a text in quotes joined to a word"},
      {"text after a comparison in a word", {"Name<>\"x\""}, "error: \"x\": a text in quotes joined to a word"},
      {"open text after a word", {"Name = x\"open"}, "error: \"open: a text without its closing quote"},
      {"blanks and signs inside a word", {"In Stock\t>=\t1"}, "(>= [In Stock] 1)"},
      {"comment to the end of its line", {"In Stock -- a note \"x", "+ 1"}, "(+ [In Stock] 1)"},
      {"minus signs after a word open no comment", {"In Stock--1"}, "(- [In Stock] -1)"},
      {"CR LF inside a line", {"In Stock +\r\n1"}, "(+ [In Stock] 1)"},
      {"CR ending a line", {"In Stock\r", "+ 1"}, "(+ [In Stock] 1)"},
      {"LF ending a line", {"In Stock +\n", "1"}, "(+ [In Stock] 1)"},
      {"a text does not run over a CR", {"Name = \"a\rb\""}, "error: \"a: a text without its closing quote"},
      {"a number does not run over a CR", {"1.\r5"}, "error: 5: an operator or the end of the formula expected here"},
      {"a word at column 255", {std::string(254, ' ') + "1"}, "1"},
      {"a word at column 256", {std::string(255, ' ') + "In Stock"}, "error: In Stock" + tooLong},
      {"a text at column 256", {std::string(255, ' ') + "\"abc\""}, "error: \"abc\": a text without its closing quote"},
      {"operators pass beyond column 255", {"1 +" + std::string(260, ' ') + "(1)"}, "error: 1)" + tooLong},
      {"a word of 255", {"Name = " + std::string(255, 'w')},
       "error: " + std::string(255, 'w') + ": no field of Stock and no word of a formula"},
      {"a word of 256", {"Name = " + std::string(256, 'w')}, "error: " + std::string(20, 'w') + tooLong},
      {"a comment of 255", {"1 --" + std::string(253, 'c')}, "1"},
      {"a comment of 256", {"1 --" + std::string(254, 'c')}, "error: " + std::string(20, 'c') + tooLong},
      {"1,001 tokens", ones(1001), "error: 1" + tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TFormula f = ParseFormula(c.text, form, db);
    EXPECT_EQ(f.Root ? PrintFormula(*f.Root) : "error: " + f.Error(), c.read);
  }
  // 1,000 tokens are read whole.
  const TFormula thousand = ParseFormula(ones(1000), form, db);
  EXPECT_TRUE(thousand.Ok()) << thousand.Error();
}
