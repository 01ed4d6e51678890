// The indexed lookup against a plain scan of the lines, on many random tables
// and texts drawn from a small vocabulary so that entries compete: the same
// last part, equal part lists, illegal lines, case variants.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "translation/parser.h"
#include "translation/translation.h"
#include "reference_translation.h"

using namespace veltrana;

namespace {

// Draws come from one generator, so the seed and the order of calls together decide the run: an
// added or removed draw changes every table and text after it.
class RandomTables {
 public:
  explicit RandomTables(unsigned seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap round for zero.
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // Token texts as the tokenizer produces them, in assorted letter case.
  std::string Word() {
    static const char* const words[] = {"a", "b", "sum", "of", "x<y", "1", "caf\xe9", "CAF\xc9",
                                        "\"s t\"", "--c", "abc\"q\"", "if"};
    std::string w = words[Pick(std::size(words))];
    // Flipping bit 0x20 changes the case of an ASCII letter, 'a' 0x61 to 'A' 0x41. High bytes stay
    // as drawn, so the words ending in \xe9 and \xc9 never become equal under a fold of a-z alone.
    for (char& c : w)
      if (Pick(3) == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = static_cast<char>(c ^ 0x20);
    return w;
  }

  std::string Blanks() { return std::string(Pick(3), ' '); }

  // Four draws in twelve give an empty line or one of the codes 1 to 3, lines the lookup has to
  // pass over. The other eight build an entry.
  std::string TableLine() {
    switch (Pick(12)) {
      case 0: return "";
      case 1: return Blanks() + Word();  // no "="
      case 2: return Blanks() + "=" + Word();  // no replacement
      case 3: return "R=" + Blanks();  // no parts
      default: break;
    }
    std::string line = Blanks() + "R" + std::to_string(Pick(50)) + Blanks() + "=";
    const std::size_t parts = 1 + Pick(4);  // four parts: code 4
    for (std::size_t i = 0; i < parts; ++i) {
      if (i > 0) line += "\\\\";
      // About one part in fifteen is left empty. Beside other parts it is legal but fits no token;
      // alone it leaves nothing after the "=".
      line += Blanks() + (Pick(15) == 0 ? std::string() : Word()) + Blanks();
    }
    return line;
  }

  TextList Table() {
    TextList lines(Pick(30));
    for (auto& line : lines) line = TableLine();
    return lines;
  }

  TextList Text() {
    static const char* const separators[] = {" ", ", ", "(", ") ", " * ", " - ", ".", "="};
    TextList lines(1 + Pick(4));
    for (auto& line : lines) {
      const std::size_t words = Pick(8);
      for (std::size_t i = 0; i < words; ++i) line += Word() + separators[Pick(std::size(separators))];
    }
    return lines;
  }

 private:
  std::mt19937 rng_;
};

// A failed ASSERT leaves only this helper, so the caller has to look at HasFailure itself. The
// part counts must agree before the loop, which indexes both entries by one count.
void ExpectSameEntry(const TTranslation* indexed, const std::optional<TTranslation>& plain) {
  ASSERT_EQ(indexed != nullptr, plain.has_value());
  if (!indexed) return;
  EXPECT_EQ(indexed->Replacement, plain->Replacement);
  ASSERT_EQ(indexed->PartCount, plain->PartCount);
  for (int i = 0; i < indexed->PartCount; ++i) EXPECT_EQ(indexed->Parts[i], plain->Parts[i]);
}

}  // namespace

TEST(IndexedLookup, AgreesWithThePlainScanOnRandomTablesAndTexts) {
  RandomTables random(20240611);
  TTranslationTable table;  // one table, changed between rounds in every way it can change
  TParser parser;
  TParser referenceParser;
  int matches = 0;
  for (int round = 0; round < 3000; ++round) {
    switch (round % 3) {
      case 0: table.SetLines(random.Table()); break;
      // Reorders the lines set in the round before, so a lookup still using the old order would
      // disagree here.
      case 1: table.CheckTranslations(); break;
      case 2: {
        std::string text;
        for (const auto& line : random.Table()) text += line + "\n";
        table.SetText(text);
        break;
      }
    }
    const TextList source = random.Text();
    SCOPED_TRACE(testing::PrintToString(table.Lines()) + " / " + testing::PrintToString(source));

    TParser tokens;
    tokens.Lines = source;
    tokens.Tokenize();
    std::vector<std::string> texts;
    for (std::size_t k = 1; k <= tokens.Count; ++k) texts.push_back(tokens.GetToken(k));
    // Runs from 0 to one past the last token, so both ends where nothing may fit are compared too.
    for (std::size_t n = 0; n <= texts.size() + 1; ++n) {
      const TTranslation* indexed = table.MatchTranslation(texts, n);
      ExpectSameEntry(indexed, reference::MatchTranslation(table.Lines(), texts, n));
      matches += indexed != nullptr;
    }

    TextList translated, expected;
    TranslateFieldText(parser, table, source, translated);
    reference::TranslateFieldText(referenceParser, table.Lines(), source, expected);
    ASSERT_EQ(translated, expected);
    // The helper's failures do not end the test, so this stops at the first round that differs.
    if (HasFailure()) return;
  }
  EXPECT_GT(matches, 1000);  // the vocabulary really makes entries fit
}

// The lines are tokenized where they stand and are joined and split only
// when one holds a line end; the result must be that of the joined text in
// every case where the two could part: line ends in words, strings and
// comments, and in text that a token limit left unscanned.
TEST(FieldTextLines, AgreeWithTheJoinedTextAtLineEndsAndLimits) {
  const TextList tableLines = {"R1 = a", "R2 = x \\\\ y", "R3 = \"s t\"", "R4 = --c", "R5 = b"};
  TTranslationTable table;
  table.SetLines(tableLines);
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += "a ";
  const std::string pad255(255, ' ');
  struct Case {
    const char* name;
    TextList source;
  };
  const Case cases[] = {
      {"no lines", {}},
      {"empty lines", {"", "a", ""}},
      {"parts across lines", {"x", "y a"}},
      {"CR in a word", {"xa\rb y"}},
      {"LF between tokens", {"a \n b"}},
      {"LF first", {"\na"}},
      {"CR LF in a string", {"\"s\r\nt\" a"}},
      {"LF in a string joined to a word", {"x\"q\ny\" a"}},
      {"CR in an unclosed string", {"a \"s\rb"}},
      {"CR LF in a comment", {"a --c\r\nb"}},
      {"CR ending a line", {"a\r", "b"}},
      {"CR after the token limit", {thousand, "b\rb"}},
      {"LF beyond the column limit", {pad255 + "x\na", "b"}},
  };
  TParser parser;
  TParser referenceParser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextList expected;
    reference::TranslateFieldText(referenceParser, tableLines, c.source, expected);
    TextList translated = {"previous contents"};
    TranslateFieldText(parser, table, c.source, translated);
    EXPECT_EQ(translated, expected);
    EXPECT_EQ(parser.Count, referenceParser.Count);
    EXPECT_TRUE(parser.Lines.empty());
    EXPECT_EQ(TranslatedFieldText(parser, table, c.source), expected);
    TextList inPlace = c.source;
    TranslateFieldText(parser, table, inPlace, inPlace);
    EXPECT_EQ(inPlace, expected);
  }
}
