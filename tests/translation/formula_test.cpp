// The formula reader's bounds: any text is read in bounded time and stack,
// and what is beyond the bounds is an error naming why, never a tree of a
// part of it.
#include "translation/formula.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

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
