#include "util/genutils.h"

#include <gtest/gtest.h>

#include <string>

using namespace veltrana;
using namespace std::string_literals;

TEST(CaseRoutines, OnlyAsciiLettersChange) {
  const std::string mixed = "DataEase_1 \x80\xE9\xC9z\0a"s;
  // The letter after the zero byte changes too, so the scan runs over the full length.
  EXPECT_EQ(UpperText(mixed), "DATAEASE_1 \x80\xE9\xC9Z\0A"s);
  EXPECT_EQ(LowerText(mixed), "dataease_1 \x80\xE9\xC9z\0a"s);
  EXPECT_EQ(UpcaseLetter('q'), 'Q');
  EXPECT_EQ(UpcaseLetter('{'), '{');   // just past 'z'
  EXPECT_EQ(UpcaseLetter('`'), '`');   // just before 'a'
  EXPECT_EQ(UpcaseLetter('\xE9'), '\xE9');
}

TEST(Trimming, SpacesAndZeroBytesOnly) {
  EXPECT_EQ(TrimTrailing("ab \0 "s), "ab");
  EXPECT_EQ(TrimTrailing("ab\t"), "ab\t");
  EXPECT_EQ(TrimTrailing(" \0"s), "");
  EXPECT_EQ(TrimBoth("  ab  "), "ab");
  EXPECT_EQ(TrimBoth("\0ab "s), "\0ab"s);  // a leading zero byte ends the scan
  EXPECT_EQ(TrimBoth("\tab"), "\tab");
  EXPECT_EQ(TrimBoth("    "), "");
}

// Every byte value at every place of a word and of the tail behind it,
// beside neighbours that could upset a word-wide test (0x80 and above,
// 0x20 and 0x7E just past the bounds).
TEST(BlankControlCharacters, EveryByteAtEveryPlace) {
  for (int byte = 0; byte < 256; ++byte)
    for (const char filler : {'a', ' ', '~', '\x80', '\xFF'})
      for (std::size_t length = 1; length <= 19; ++length)
        for (std::size_t at = 0; at < length; ++at) {
          std::string text(length, filler);
          text[at] = static_cast<char>(byte);
          std::string expected = text;
          if (byte < 0x20 || byte == 0x7F) expected[at] = ' ';
          BlankControlCharacters(text);
          ASSERT_EQ(text, expected) << "byte " << byte << " at " << at << " of " << length;
        }
  std::string several = "a\tb\r\n" + std::string(9, 'x') + "\x7F\x1F\x20\x7E";
  BlankControlCharacters(several);
  EXPECT_EQ(several, "a b  " + std::string(9, 'x') + "   ~");
}

// A byte of 0x80 or above anywhere in a word or in the tail behind it.
TEST(IsAscii, EveryByteAtEveryPlace) {
  EXPECT_TRUE(IsAscii(""));
  for (int byte = 0; byte < 256; ++byte)
    for (std::size_t length = 1; length <= 17; ++length)
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, '\x7F');
        text[at] = static_cast<char>(byte);
        ASSERT_EQ(IsAscii(text), byte < 0x80) << "byte " << byte << " at " << at << " of " << length;
      }
}

TEST(PadOrCut, AlwaysExactWidth) {
  struct Case { std::string in; int width; std::string out; };
  const Case cases[] = {
      {"", 3, "   "}, {"abcdef", 3, "abc"}, {"abc", 3, "abc"}, {"abc", 0, ""}, {"ab", 21, "ab" + std::string(19, ' ')},
  };
  // The width is passed as one byte, so a case must stay within 0 to 255; 256 would become 0.
  for (const auto& c : cases) EXPECT_EQ(PadOrCut(c.in, static_cast<std::uint8_t>(c.width)), c.out) << c.in;
}

TEST(NumberText, RightAlignedAndNeverCut) {
  // The total width is the first argument plus the second plus 2: 3 + 0 + 2 = 5 here, and 3 + 2 +
  // 2 = 7 for 1.005. A longer number keeps its digits.
  EXPECT_EQ(NumberText(3, 0, 20), "   20");
  EXPECT_EQ(NumberText(2, 0, 2), "   2");
  EXPECT_EQ(NumberText(3, 0, 123456), "123456");
  EXPECT_EQ(NumberText(3, 2, 1.005), "   1.00");  // 1.005 is just below 1.005 in binary
  EXPECT_EQ(NumberText(3, 2, -2.5), "  -2.50");
  EXPECT_EQ(NumberText(0, 0, 7), " 7");
}

TEST(ProperText, WordStartsAndSpecialRules) {
  struct Case { std::string in, out; };
  // A digit or a byte above 127 does not start a new word ("2nd", "\xE9t"), while a hyphen,
  // underscore, dot or comma does. "mc" has its effect only at the start of a word, hence "Emcee".
  const Case cases[] = {
      {"JOHN SMITH", "John Smith"},   {"smith-jones", "Smith-Jones"}, {"order_no", "Order_No"},
      {"a.b.c", "A.B.C"},             {"2nd item", "2nd Item"},       {"rock 'n' roll", "Rock 'n' Roll"},
      {"o'neil", "O'Neil"},           {"don't", "Don't"},             {"mcdonald", "McDonald"},
      {"emcee", "Emcee"},             {"  mr  smith  ", "  Mr  Smith  "}, {"tom & jerry", "Tom & Jerry"},
      {"x,y", "X,Y"},                 {"\xE9t\xE9", "\xE9t\xE9"},     {"mc", "Mc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProperText(c.in), c.out) << c.in;
}

TEST(ProperText, BlankTextComesBackUnchanged) {
  EXPECT_EQ(ProperText(""), "");
  EXPECT_EQ(ProperText("   "), "   ");
  EXPECT_EQ(ProperText(" \0 "s), " \0 "s);
}

TEST(NameComparison, UpperCasedUnsignedBytesShorterFirst) {
  EXPECT_EQ(CompareNames("abc", "ABC"), 0);
  EXPECT_LT(CompareNames("AB", "ABC"), 0);
  EXPECT_LT(CompareNames("A B", "AB"), 0);   // blank before letters
  // Folding to upper case decides this: '_' is 0x5F, above 'Z' (0x5A) but below 'z' (0x7A).
  EXPECT_GT(CompareNames("_Tmp", "ZIP"), 0);  // underscore after upper-case letters
  // 0xE9 is 233 unsigned and so above 'Z' (90); as a signed char it would be -23 and sort first.
  EXPECT_GT(CompareNames("\xE9", "z"), 0);    // bytes compare unsigned
  EXPECT_FALSE(SameName("\xE9", "\xC9"));     // accented letters are not folded
  EXPECT_FALSE(SameName("Name ", "Name"));
  EXPECT_TRUE(SameName("cUsToMeRs", "CUSTOMERS"));
}
