/*
 * Reads translation lines into entries, orders them, looks them up against tokens, and finds,
 * loads and saves the file that holds them. ParseTranslation turns one line into a result code and
 * an entry; CheckTranslations reorders the lines by part count, and MatchTranslation takes the
 * first legal line whose parts equal the tokens ending at n. Order is therefore part of a table's
 * meaning, and lookups must follow each change to it. The file tests hold saving and loading to
 * exact bytes, and the last ones settle where the file lies.
 */
#include "translation/translation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dictionary/errors.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;
using namespace std::string_literals;

namespace {

// Copies just the counted parts, since what lies beyond PartCount is not part of the entry.
std::vector<std::string> PartsOf(const TTranslation& entry) {
  return std::vector<std::string>(entry.Parts.begin(), entry.Parts.begin() + entry.PartCount);
}

}  // namespace

// Code 1 means no "=", 2 nothing before it, 3 nothing after it, and 4 more than three parts. An
// empty line is legal and gives 0 with no parts, while a line of blanks gives 1.
TEST(ParseTranslation, ResultCodesAndFields) {
  struct Case {
    std::string line;
    int code;
    std::string replacement;
    std::vector<std::string> parts;
  };
  // The left side is judged first, so a lone "=" gives 2 and not 3. The s suffix keeps the zero
  // byte inside the literal, and blanks around a zero byte still count as nothing after the "=".
  // Parts come back in upper case for comparing, the replacement as written.
  const Case cases[] = {
      {"", 0, "", {}},
      {"   ", 1, "", {}},
      {"total sum", 1, "", {}},
      {"=", 2, "", {}},
      {"   = SUM", 2, "", {}},
      {"total=", 3, "total", {}},
      {"total =  \0 "s, 3, "total", {}},
      {" total = sum \\\\ of ", 0, "total", {"SUM", "OF"}},
      {"Last_Name = last\\\\name", 0, "Last_Name", {"LAST", "NAME"}},
      {"My  Text = y", 0, "My  Text", {"Y"}},  // case and inner blanks kept
      {"t=a\\\\b\\\\c", 0, "t", {"A", "B", "C"}},
      {"t=a\\\\b\\\\c\\\\d", 4, "t", {"A", "B"}},  // PartCount 2 after code 4
      {"t=a\\\\b\\\\c\\\\", 4, "t", {"A", "B"}},
      {"x = a=b", 0, "x", {"A=B"}},             // only the first "=" divides
      {"x==", 0, "x", {"="}},
      {"x = \\\\b", 0, "x", {"", "B"}},         // legal, but the empty part never fits a token
      {"x = a\\b", 0, "x", {"A\\B"}},           // one backslash is no separator
      {"x = a\\\\\\b", 0, "x", {"A", "\\B"}},   // three: the first two separate
      {"x = \"abc def\"", 0, "x", {"\"ABC DEF\""}},
      {"x = caf\xe9", 0, "x", {"CAF\xe9"}},     // only a-z change case
      {"\tx\t=\ty", 0, "\tx\t", {"\tY"}},       // only blanks are trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TTranslation entry;
    EXPECT_EQ(ParseTranslation(c.line, entry), c.code);
    // Codes 0 and 4 both leave fields to compare; for the others the rule is that no parts remain.
    if (c.code == 0 || c.code == 4) {
      EXPECT_EQ(entry.Replacement, c.replacement);
      EXPECT_EQ(PartsOf(entry), c.parts);
    } else {
      EXPECT_EQ(entry.PartCount, 0);
    }
  }
}

// One entry is reused from line to line, as a table scan does, so three parts from an earlier line
// must not survive a failure.
TEST(ParseTranslation, ResetsTheEntryFirst) {
  TTranslation entry;
  ASSERT_EQ(ParseTranslation("a = b\\\\c\\\\d", entry), 0);
  EXPECT_EQ(ParseTranslation("no equals sign", entry), 1);
  EXPECT_EQ(entry.Replacement, "");
  EXPECT_EQ(entry.PartCount, 0);
  ASSERT_EQ(ParseTranslation("a = b\\\\c\\\\d", entry), 0);
  // Code 0 alone does not mean a usable entry: a caller must also see that PartCount is above
  // zero.
  EXPECT_EQ(ParseTranslation("", entry), 0);
  EXPECT_EQ(entry.PartCount, 0);
}

// A single pass compares neighbours and swaps them when the lower line has more parts. Lines with
// equal counts keep their order, which matters because the first fit wins. The result is the
// index, counted from 0, of the first illegal line, or -1.
TEST(CheckTranslations, OneBubblePassAndTheFirstIllegalLine) {
  struct Case {
    const char* name;
    TextList before;
    TextList after;
    int index;
  };
  // With counts 1,1,3 the first pair stays and the second swaps, giving 1,3,1; the next case is
  // the following pass, which gives 3,1,1. A line climbs one place per pass but can sink several,
  // as "junk" does past both one-part lines.
  const Case cases[] = {
      {"empty table", {}, {}, -1},
      {"1,1,3 gives 1,3,1", {"a=x", "b=y", "c=p\\\\q\\\\r"}, {"a=x", "c=p\\\\q\\\\r", "b=y"}, -1},
      {"1,3,1 gives 3,1,1", {"a=x", "c=p\\\\q\\\\r", "b=y"}, {"c=p\\\\q\\\\r", "a=x", "b=y"}, -1},
      {"falling counts stay", {"c=p\\\\q\\\\r", "d=p\\\\q", "a=x", "b=y"}, {"c=p\\\\q\\\\r", "d=p\\\\q", "a=x", "b=y"}, -1},
      {"an empty line counts as no parts", {"a=x", "", "b=y"}, {"a=x", "b=y", ""}, -1},
      // The illegal line sinks below the legal line that follows it.
      {"illegal line moved down", {"a=x", "junk", "c=p\\\\q"}, {"a=x", "c=p\\\\q", "junk"}, 2},
      // A line with no parts can sink many places in one pass.
      {"illegal line sinks twice", {"junk", "a=x", "b=y"}, {"a=x", "b=y", "junk"}, 2},
      // Code 4 counts as two parts and can move up.
      {"four parts move up", {"a=x", "t=a\\\\b\\\\c\\\\d"}, {"t=a\\\\b\\\\c\\\\d", "a=x"}, 0},
      {"only the first illegal line", {"=x", "a=x", "y="}, {"a=x", "=x", "y="}, 1},
      {"illegal line that stays", {"c=p\\\\q", "junk", ""}, {"c=p\\\\q", "junk", ""}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextList lines = c.before;
    // The lines are reordered in place, and the index refers to the order after the pass: "junk"
    // starts at 0 in one case and is reported at 2.
    EXPECT_EQ(CheckTranslations(lines), c.index);
    EXPECT_EQ(lines, c.after);
  }
}

// Parts are compared with the tokens that end at n, so for n = 2 a two-part entry needs tokens 1
// and 2, whatever follows them. An n of 0 or beyond the last token finds nothing.
TEST(MatchTranslation, FirstEntryThatFitsTheTokensEndingAtN) {
  struct Case {
    const char* name;
    TextList table;
    std::vector<std::string> tokens;
    std::size_t n;
    const char* replacement;  // nullptr: no entry fits
  };
  // In "illegal lines skipped" the four-part line keeps A and B after code 4, which would fit the
  // tokens a and b. It must be passed over by its code, not by its part count.
  const Case cases[] = {
      {"two parts, any case", {"total = sum\\\\of"}, {"Sum", "of"}, 2, "total"},
      {"whole tokens only", {"total = sum\\\\of"}, {"sumof"}, 1, nullptr},
      {"a part is a whole token", {"x = AB"}, {"ABC"}, 1, nullptr},
      {"ending at n, not at the end", {"x = a\\\\b"}, {"a", "b", "c"}, 2, "x"},
      {"more parts than tokens", {"x = a\\\\b"}, {"b"}, 1, nullptr},
      {"first line wins", {"y = b", "x = a\\\\b"}, {"a", "b"}, 2, "y"},
      {"first of equal lines", {"first = a", "second = A"}, {"a"}, 1, "first"},
      {"illegal lines skipped", {"junk", "x = a\\\\b\\\\c\\\\b", "=b", "z = b"}, {"a", "b"}, 2, "z"},
      {"empty part never fits", {"x = \\\\b", "y = b"}, {"a", "b"}, 2, "y"},
      {"a-z fold only", {"x = caf\xe9"}, {"CAF\xc9"}, 1, nullptr},
      {"a-z fold", {"x = caf\xe9"}, {"cAf\xe9"}, 1, "x"},
      {"quoted part fits a string token", {"q = \"ABC\""}, {"\"abc\""}, 1, "q"},
      {"bare part misses a string token", {"q = ABC"}, {"\"abc\""}, 1, nullptr},
      {"comment token", {"c = --note"}, {"x", "--NOTE"}, 2, "c"},
      {"n = 0", {"x = a"}, {"a"}, 0, nullptr},
      {"n beyond the tokens", {"x = a"}, {"a"}, 2, nullptr},
      {"empty table", {}, {"a"}, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTranslationTable table;
    table.SetLines(c.table);
    const TTranslation* entry = table.MatchTranslation(c.tokens, c.n);
    if (c.replacement) {
      // Stops before the entry is read through a null pointer.
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->Replacement, c.replacement);
    } else {
      EXPECT_EQ(entry, nullptr);
    }
  }
}

// A lookup comes before each change, so anything prepared from the old lines already exists and
// would give a stale answer if the change did not discard it. The entry is also asked for again
// after each change, not kept.
TEST(MatchTranslation, LookupsSeeTheCurrentLines) {
  TTranslationTable table;
  const std::vector<std::string> tokens = {"a", "b"};
  table.SetLines({"Y = b", "X = a\\\\b"});
  ASSERT_NE(table.MatchTranslation(tokens, 2), nullptr);
  EXPECT_EQ(table.MatchTranslation(tokens, 2)->Replacement, "Y");

  EXPECT_EQ(table.CheckTranslations(), -1);  // the two lines exchange places
  EXPECT_EQ(table.MatchTranslation(tokens, 2)->Replacement, "X");
  EXPECT_EQ(table.MatchTranslation(tokens, 2)->PartCount, 2);

  table.SetText("Z = B\r\n");
  EXPECT_EQ(table.MatchTranslation(tokens, 2)->Replacement, "Z");
  table.Clear();
  EXPECT_EQ(table.MatchTranslation(tokens, 2), nullptr);
  EXPECT_TRUE(table.Lines().empty());
}

// Line ends are not kept as they were, but whether the last line had one is. FinalLineEnd carries
// that from load to save, so "a" does not gain a line end.
TEST(TableFile, LoadingNormalisesLineEndsAndSavingWritesCrLf) {
  struct Case {
    std::string file;
    TextList lines;
    bool finalLineEnd;
    std::string saved;
  };
  // In "a\r\r\n" the first CR ends "a" and the CR LF after it ends an empty line, hence two lines.
  // An empty file has no lines, while a lone line end makes one empty line.
  const Case cases[] = {
      {"", {}, false, ""},
      {"a", {"a"}, false, "a"},
      {"a\r\n", {"a"}, true, "a\r\n"},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}, false, "a\r\nb\r\nc\r\nd"},
      {"a\n\rb", {"a", "", "b"}, false, "a\r\n\r\nb"},  // LF then CR: two line ends
      {"a\r\r\n", {"a", ""}, true, "a\r\n\r\n"},
      {"a\n\n", {"a", ""}, true, "a\r\n\r\n"},
      {"\r\n", {""}, true, "\r\n"},
      {"\n", {""}, true, "\r\n"},
      {"x\0=\ty \r\n"s, {"x\0=\ty "s}, true, "x\0=\ty \r\n"s},  // bytes kept as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    TempDir dir;
    WriteFile(dir.File("v.trn"), c.file);
    TTranslationTable table;
    table.LoadFromFile(dir.File("v.trn"));
    EXPECT_EQ(table.Lines(), c.lines);
    EXPECT_EQ(table.FinalLineEnd(), c.finalLineEnd);
    table.SaveToFile(dir.File("v.trn"));
    EXPECT_EQ(ReadFile(dir.File("v.trn")), c.saved);
    // What was saved loads back to the same lines.
    TTranslationTable again;
    again.LoadFromFile(dir.File("v.trn"));
    EXPECT_EQ(again.Lines(), c.lines);
    // Text gives the same bytes as the saved file, final line end or its absence included.
    EXPECT_EQ(again.Text(), c.saved);
  }
}

// The old file is far longer than the new text, so bytes left over from it would show.
TEST(TableFile, SavingReplacesTheWholeFile) {
  TempDir dir;
  WriteFile(dir.File("v.trn"), std::string(1000, 'x'));
  TTranslationTable table;
  table.SetLines({"a = b", "c = d"}, true);
  table.SaveToFile(dir.File("v.trn"));
  EXPECT_EQ(ReadFile(dir.File("v.trn")), "a = b\r\nc = d\r\n");
}

// A failed load must leave the lines already in memory as they were, and the message must name the
// operation, the path and the system's reason.
TEST(TableFile, FailuresNameTheFileAndKeepTheLines) {
  TempDir dir;
  TTranslationTable table;
  table.SetLines({"x = a"});
  const std::string missing = dir.File("missing.trn");
  try {
    table.LoadFromFile(missing);
    // Reached only when nothing was thrown.
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open " + missing + ": No such file or directory");
  }
  EXPECT_EQ(table.Lines(), TextList{"x = a"});

  EXPECT_THROW(table.LoadFromFile(dir.Path()), EInOutError);  // a directory
  EXPECT_EQ(table.Lines(), TextList{"x = a"});

  // The parent directories do not exist, so the save fails on creating the file, and the message
  // says "create" where the load said "open".
  const std::string unwritable = dir.File("no/such/dir/v.trn");
  try {
    table.SaveToFile(unwritable);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create " + unwritable + ": No such file or directory");
  }
}

TEST(TranslationFileName, ExtensionOfTheFileNameBecomesTrn) {
  struct Case { std::string exe, table; };
  // Only a full stop inside the last path component can begin an extension, so the one in
  // "veltrana-1.2" is left alone. One that opens the name, as in ".veltrana", does not count
  // either, and of several the last is taken.
  const Case cases[] = {
      {"/usr/bin/veltrana", "/usr/bin/veltrana.trn"},
      {"C:\\TOOLS\\CONVERT.EXE", "C:\\TOOLS\\CONVERT.trn"},
      {"/opt/veltrana-1.2/bin/veltrana", "/opt/veltrana-1.2/bin/veltrana.trn"},  // a directory's full stop
      {"/opt/app/veltrana.bin", "/opt/app/veltrana.trn"},
      {"/opt/app/veltrana.tar.gz", "/opt/app/veltrana.tar.trn"},
      {"/opt/app/.veltrana", "/opt/app/.veltrana.trn"},
      {"veltrana", "veltrana.trn"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslationFileName(c.exe), c.table) << c.exe;
}

// Depends on the test program's own file name: renaming the build target breaks the first check,
// and a full stop in the new name would break the second.
TEST(TranslationFileName, RunningProgramTableLiesBesideIt) {
  const std::string exe = ExecutablePath();
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "veltrana_translation_tests");
  EXPECT_EQ(TranslationFileName(), exe + ".trn");
}

// Where the table lives: beside the program when it is there or may be
// written there, otherwise in the configuration directory under its name.
TEST(TranslationFileLocation, BesideTheProgramOrInTheConfigurationDirectory) {
  TempDir dir;
  const std::string exe = dir.File("veltrana");
  const std::string config = dir.File("config/veltrana/");
  struct Case {
    bool tableExists;
    bool writable;
    std::string expected;
  };
  // An existing table wins even where the directory cannot be written. Only when there is neither
  // a table nor permission does the configuration directory take over.
  const Case cases[] = {
      {true, true, dir.File("veltrana.trn")},
      {true, false, dir.File("veltrana.trn")},
      {false, true, dir.File("veltrana.trn")},
      {false, false, config + "veltrana.trn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tableExists) + std::to_string(c.writable));
    // The directory is shared by the cases, so the file left by the first two has to be removed
    // before the third.
    if (c.tableExists)
      WriteFile(dir.File("veltrana.trn"), "A = b\r\n");
    else
      std::remove(dir.File("veltrana.trn").c_str());
    // Permission is passed in as a value, so the cases do not depend on the rights of the user
    // running them.
    EXPECT_EQ(TranslationFileLocation(exe, c.writable, config), c.expected);
  }
  // The configuration directory given without its final separator.
  EXPECT_EQ(TranslationFileLocation(exe, false, dir.File("cfg")), dir.File("cfg/veltrana.trn"));
  EXPECT_TRUE(DirectoryWritable(dir.Path()));
  EXPECT_FALSE(DirectoryWritable(dir.File("missing/")));
}

// The environment belongs to the whole process, so both variables are put back at the end. The
// checks are EXPECT, not ASSERT, so a failure still reaches that step.
TEST(TranslationFileLocation, UserConfigDirectoryFollowsXdgConfigHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the calls to setenv below may invalidate what getenv returned.
  // Afterwards the pointer serves only to tell an unset variable from an empty one.
  const std::string xdg = savedXdg ? savedXdg : "";
  const char* savedHome = std::getenv("HOME");
  const std::string home = savedHome ? savedHome : "";
  ::setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
  EXPECT_EQ(UserConfigDirectory(), "/srv/cfg/veltrana/");
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserConfigDirectory(), "/home/someone/.config/veltrana/");
  ::unsetenv("XDG_CONFIG_HOME");
  // An unset variable leads to the same fallback under HOME as a relative path does.
  EXPECT_EQ(UserConfigDirectory(), "/home/someone/.config/veltrana/");
  // Needs no else branch, since the variable is already unset here; HOME still holds the test's
  // value and does need one.
  if (savedXdg) ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  if (savedHome)
    ::setenv("HOME", home.c_str(), 1);
  else
    ::unsetenv("HOME");
}
