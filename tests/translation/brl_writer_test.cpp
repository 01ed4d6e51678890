/*
 * Checks the lines a BRL export makes of a form's field limits and derivations, of the shape
 * Form|Field|Kind=value with CR LF at the end. Tests build forms with AddForm, fill fields that
 * already exist through SetTexts, and run the writer by FormBRL or AllBRL into a RecordingOutput,
 * which keeps both the whole text and the separately flushed pieces. Later tests write through
 * TOutputFile to real files and to a full device, to see which bytes survive an error. The last
 * ones compare runs with and without helper threads and stop a run by its progress callback.
 */
#include "translation/brl_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dictionary/errors.h"
#include "testkit/testkit.h"
#include "tests/output/recording_output.h"
#include "tests/sql/sql_fixtures.h"

using namespace veltrana;
using namespace veltrana::testkit;
using veltrana::sqltest::AddForm;
using veltrana::sqltest::F;
using namespace std::string_literals;

using veltrana::testing::RecordingOutput;

namespace {

// The member order is what the nested braces of the tests rely on: {{"0"}, {}, {}} is a lower
// limit alone, {{}, {}, {"1"}} a derivation alone.
struct Texts {
  TextList lower, upper, derivation;
};

// Finds the field by walking the form's linked list with an exact, case-sensitive comparison of
// names, then replaces all three texts, so an empty list clears what the field had.
void SetTexts(TFormRec& form, const std::string& fieldName, const Texts& texts) {
  TFieldRec* field = form.Fields.get();
  while (field && field->Name.str() != fieldName) field = field->Next.get();
  // A failed ASSERT returns from this helper only, which must therefore be void; the calling test
  // is marked failed but runs on. The return also keeps a null field from being dereferenced
  // below.
  ASSERT_NE(field, nullptr) << fieldName;
  field->LowerLimit = texts.lower;
  field->UpperLimit = texts.upper;
  field->Derivation = texts.derivation;
}

// Takes a pointer so that a test can pass null for "no current form". With the default empty table
// no entry can match, and the texts come out as they were set.
std::string FormBRL(TFormRec* form, const TextList& table = {}, char endOfLine = kDefaultBRLEndOfLine) {
  TParser parser;
  TTranslationTable t;
  t.SetLines(table);
  RecordingOutput out;
  WriteBRL(out, form, parser, t, endOfLine);
  return out.text;
}

// Uses a new parser, table and output for each call, so nothing carries over from one export to
// the next.
std::string AllBRL(TDEInfoRec& db, const TextList& table = {}) {
  TParser parser;
  TTranslationTable t;
  t.SetLines(table);
  RecordingOutput out;
  WriteAllBRL(out, db, parser, t, kDefaultBRLEndOfLine);
  return out.text;
}

}  // namespace

TEST(WriteFormBRL, OneLinePerNonEmptyTextAsRead) {
  struct Case {
    const char* what;
    std::string form, field;
    Texts texts;
    char endOfLine;
    std::string expected;
  };
  // Inside a value the end-of-line character stands between lines and not after the last: {"a",
  // "", "b"} gives a, two backslashes, b. Nothing is escaped, so a bar or backslash in a name or
  // text looks just like a separator in the expected output.
  const Case cases[] = {
      {"three-line derivation", "Orders", "Total", {{}, {}, {"Qty * Price", "  + Tax", "-- net"}}, '\\',
       "Orders|Total|Derivation=Qty * Price\\  + Tax\\-- net\r\n"},
      {"single lower limit", "Orders", "Total", {{"0"}, {}, {}}, '\\', "Orders|Total|Lower=0\r\n"},
      {"all three in order", "Orders", "Total", {{"1"}, {"2"}, {"3"}}, '\\',
       "Orders|Total|Lower=1\r\nOrders|Total|Upper=2\r\nOrders|Total|Derivation=3\r\n"},
      {"no texts", "Orders", "Total", {}, '\\', ""},
      {"one empty line is a text", "Orders", "Total", {{}, {""}, {}}, '\\', "Orders|Total|Upper=\r\n"},
      {"empty lines keep their end-of-line", "Orders", "Total", {{}, {}, {"a", "", "b"}}, '\\',
       "Orders|Total|Derivation=a\\\\b\r\n"},
      {"other end-of-line character", "Orders", "Total", {{}, {}, {"a", "b"}}, 'X',
       "Orders|Total|Derivation=aXb\r\n"},
      {"bars, equals signs and the end-of-line character unchanged", "A|B=", "x\\y|z", {{"p|q"}, {"r\\s"}, {"t", "u"}},
       '|', "A|B=|x\\y|z|Lower=p|q\r\nA|B=|x\\y|z|Upper=r\\s\r\nA|B=|x\\y|z|Derivation=t|u\r\n"},
      {"8-bit bytes", "Caf\xE9", "Gr\xFC\x01", {{"\xFF\x80"}, {}, {}}, '\\', "Caf\xE9|Gr\xFC\x01|Lower=\xFF\x80\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database for each case keeps forms of earlier cases out of the lookup and the output.
    TDEInfoRec db;
    TFormRec& form = AddForm(db, c.form, {F(c.field)});
    SetTexts(form, c.field, c.texts);
    EXPECT_EQ(FormBRL(&form, {}, c.endOfLine), c.expected);
  }
}

TEST(WriteFormBRL, FieldsInDefinitionOrderAndTranslated) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Orders", {F("Zeta"), F("Alpha"), F("Mid")});
  SetTexts(form, "Zeta", {{}, {}, {"sum of Qty", "x"}});
  SetTexts(form, "Alpha", {{"LAST NAME"}, {}, {}});
  SetTexts(form, "Mid", {});
  // Left of the equals sign stands the replacement, right of it the parts, separated by two
  // backslashes (four in the C++ literal). The first matched token takes the replacement and the
  // others become empty while the blanks stay: "sum of Qty" becomes "total", two blanks, "Qty",
  // and "LAST NAME" becomes "Last_Name" with a trailing blank.
  const TextList table = {"total = SUM \\\\ of", "Last_Name = last \\\\ name"};
  // Mid has no texts and so no line; Zeta comes before Alpha because fields are not sorted by
  // name.
  EXPECT_EQ(FormBRL(&form, table),
            "Orders|Zeta|Derivation=total  Qty\\x\r\n"
            "Orders|Alpha|Lower=Last_Name \r\n");
  // The field's own texts are not changed by the translation.
  EXPECT_EQ(form.Fields->Derivation, (TextList{"sum of Qty", "x"}));
}

TEST(WriteFormBRL, FlushesTheHeadAndEachValueLine) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Orders", {F("Total")});
  SetTexts(form, "Total", {{"0"}, {}, {"a", "", "b"}});
  TParser parser;
  TTranslationTable table;
  RecordingOutput out;
  // The separator travels with the line after it: the derivation's three lines are flushed as "a",
  // a lone backslash for the empty line, and a backslash with "b".
  WriteBRL(out, &form, parser, table, '\\');
  // The line end goes with the next piece; the command's last flush takes
  // the last one.
  EXPECT_EQ(out.flushed, (std::vector<std::string>{"Orders|Total|Lower=", "0", "\r\nOrders|Total|Derivation=", "a",
                                                   "\\", "\\b", "\r\n"}));
}

TEST(WriteBRL, NoCurrentFormWritesNothing) { EXPECT_EQ(FormBRL(nullptr), ""); }

TEST(WriteAllBRL, EveryNonSystemFormInListOrder) {
  TDEInfoRec db;
  TFormRec& orders = AddForm(db, "Orders", {F("Total")});
  TFormRec& clients = AddForm(db, "clients", {F("Name")});
  // A system form is never asked for its fields: with DEPath unset, that
  // would raise "DEPath is not defined".
  db.Version = 3;
  AddForm(db, "Users", {}, /*systemForm=*/true);
  // An empty name does not exclude a form; its line simply begins with the bar.
  TFormRec& nameless = AddForm(db, "", {F("X")});
  SetTexts(orders, "Total", {{"0"}, {}, {}});
  SetTexts(clients, "Name", {{}, {"\"Z\""}, {}});
  SetTexts(nameless, "X", {{}, {}, {"1"}});
  // The forms were added as Orders, clients and the nameless one, but are expected by name without
  // regard to case; plain byte order would put "Orders" before "clients".
  EXPECT_EQ(AllBRL(db), "|X|Derivation=1\r\nclients|Name|Upper=\"Z\"\r\nOrders|Total|Lower=0\r\n");
}

TEST(WriteAllBRL, NoDatabaseOrOnlySystemFormsWritesNothing) {
  TDEInfoRec empty;
  EXPECT_EQ(AllBRL(empty), "");
  TDEInfoRec db;
  db.Version = 3;
  TFormRec& users = AddForm(db, "Users", {F("Name")}, true);
  // With a text in place, the empty result must come from the form being a system form and not
  // from its having nothing to write.
  SetTexts(users, "Name", {{"a"}, {}, {}});
  AddForm(db, "Printers", {}, true);
  EXPECT_EQ(AllBRL(db), "");
}

// Characters after the first are ignored and letter case is kept.
TEST(BRLEndOfLineFromText, FirstCharacterOrBackslash) {
  EXPECT_EQ(BRLEndOfLineFromText("XYZ"), 'X');
  EXPECT_EQ(BRLEndOfLineFromText("x"), 'x');
  EXPECT_EQ(BRLEndOfLineFromText(""), '\\');
}

// ---- Writing files ----

TEST(OutputFile, ReplacesAnExistingFileAndWritesBytesUnchanged) {
  TempDir dir;
  const std::string path = dir.File("out.brl");
  // The old content is longer than the six new bytes, so a file overwritten without being cut
  // would show a tail of x.
  WriteFile(path, std::string(100, 'x'));
  TOutputFile file(path);
  // The s suffix keeps the bytes after the embedded zero; a plain C string would end there.
  file.Write("a\r\n\0\xFF\n"s);
  file.Close();
  EXPECT_EQ(ReadFile(path), "a\r\n\0\xFF\n"s);
}

TEST(OutputFile, FailuresNameTheFileAndTheReason) {
  TempDir dir;
  const std::string missing = dir.File("no such dir/out.brl");
  try {
    TOutputFile file(missing);
    FAIL() << "created " << missing;
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create " + missing + ": No such file or directory");
  }

  TOutputFile full("/dev/full");
  // Stands outside the try because the text is only held here; the device's refusal is expected
  // from Flush.
  full.Write("abc");
  try {
    full.Flush();
    FAIL() << "wrote to /dev/full";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write /dev/full: No space left on device");
  }
}

TEST(WriteAllBRL, FullDeviceIsAnError) {
  TDEInfoRec db;
  TFormRec& orders = AddForm(db, "Orders", {F("Total")});
  SetTexts(orders, "Total", {{"0"}, {}, {}});
  TParser parser;
  TTranslationTable table;
  TOutputFile full("/dev/full");
  // The error has to come out of the export call itself, since nothing here closes or flushes the
  // file afterwards.
  EXPECT_THROW(WriteAllBRL(full, db, parser, table, '\\'), EInOutError);
}

// A 4.x database on disk whose second form's definition cannot be read:
// the first form's lines, line end included, stay in the file.
TEST(WriteAllBRL, ADefinitionThatFailsKeepsWhatWasWrittenBefore) {
  TempDir dir;
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Shop");
  CatalogueEntry a, b, c;
  a.name = "Alpha";
  a.fileName = "ALPHA.DBM";
  b.name = "Beta";
  b.fileName = "BETA.DBM";
  c.name = "Gamma";
  c.fileName = "GAMMA.DBM";
  cat.entries = {c, b, a};
  WriteFile(dir.File("rdrraaaa.dbm"), BuildCatalogue(cat));

  // Alpha and Gamma share this readable definition, so the absence of Gamma's lines shows that the
  // export ended at Beta.
  ClassicDefinition def;
  DefinitionField total;
  total.name = "Total";
  total.lowerLimit = {"0"};
  total.derivation = {"Qty *", "Price"};
  def.fields = {total};
  WriteFile(dir.File("ALPHA.DBA"), BuildClassicDefinition(def));
  // BETA.DBA is missing.
  WriteFile(dir.File("GAMMA.DBA"), BuildClassicDefinition(def));

  TDEInfoRec db;
  db.SetPath(dir.Path());
  db.SetFileName("rdrraaaa.dbm");
  // Must succeed although Beta's definition is absent: fields are read when a form is first asked
  // for them, not here.
  db.Reload();

  // Alpha's fields read before: with helpers, its lines are made ahead, and
  // Beta is still read in its turn.
  db.FindForm("Alpha")->GetFields();
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const std::string path = dir.File("all.brl");
    {
      TParser parser;
      TTranslationTable table;
      // Deliberately not closed: the destructor at the end of the block puts the file in place, so
      // the block must end before ReadFile.
      TOutputFile file(path);
      try {
        WriteAllBRL(file, db, parser, table, '\\', {}, {}, threads);
        FAIL() << "Beta's definition was read";
      } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open " + dir.File("BETA.DBA")), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(ReadFile(path), "Alpha|Total|Lower=0\r\nAlpha|Total|Derivation=Qty *\\Price\r\n");
  }
}

// With helper threads the file, the progress and the uncovered tokens are
// told the same as without, in the same order: for more forms than the
// helpers may run ahead, a form whose lines are longer than they hold, one
// whose fields are not read yet, one given twice and none.
TEST(WriteFormsBRL, HelpersChangeNothingOfWhatIsWritten) {
  TDEInfoRec db;
  std::vector<TFormRec*> forms;
  for (int i = 0; i < 700; ++i) {
    TFormRec& form = AddForm(db, "Form " + std::to_string(i), {F("Qty"), F("Total")});
    SetTexts(form, "Total", {{"0"}, {}, {"Qty * " + std::to_string(i), "sum of Qty"}});
    forms.push_back(&form);
  }
  SetTexts(*forms[5], "Qty", {{}, {}, {std::string(100000, 'q')}});
  forms[9]->Fields.reset();
  // The repeated form and the null one take positions 701 and 702, which the run stopped after 300
  // never reaches; the full run counts both.
  forms.push_back(forms[3]);
  forms.push_back(nullptr);
  TTranslationTable table;
  table.SetLines({"sum of = SUM(", "Qty = quantity"});

  struct Written {
    std::string text;
    std::vector<std::string> told;  // progress and uncovered tokens, in order
    std::size_t forms = 0;
  };
  // Each run has its own parser and output but shares the forms and the table. Both callbacks
  // append to the same list, so their order relative to each other is compared too.
  auto write = [&](unsigned threads, std::size_t stopAfter) {
    Written w;
    TParser parser;
    RecordingOutput out;
    w.forms = WriteFormsBRL(
        out, forms, parser, table, '\\',
        [&](std::size_t done, std::size_t total) {
          w.told.push_back(std::to_string(done) + "/" + std::to_string(total));
          return done < stopAfter;
        },
        [&](const TFormRec& form, std::vector<std::string>& tokens) {
          std::string line = form.Name + ":";
          for (const std::string& t : tokens) line += " " + t;
          w.told.push_back(line);
        },
        threads);
    w.text = out.text;
    return w;
  };
  for (const std::size_t stopAfter : {std::size_t{300}, forms.size()}) {
    const Written alone = write(1, stopAfter);
    EXPECT_EQ(alone.forms, stopAfter);
    for (const unsigned threads : {2u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, stop after " + std::to_string(stopAfter));
      const Written helped = write(threads, stopAfter);
      // Helpers may have prepared forms past the stopping point; none of that may show in the
      // count, the text or the callbacks.
      EXPECT_EQ(helped.forms, alone.forms);
      EXPECT_EQ(helped.text, alone.text);
      EXPECT_EQ(helped.told, alone.told);
    }
  }
}

// Write All BRL counts every non-system form it wrote, with or without
// lines; stopped by its progress after k forms, the first k are written and
// what they wrote is flushed.
TEST(WriteAllBRL, CountsFormsAndStopsWhenProgressSaysSo) {
  TDEInfoRec db;
  TFormRec& a = AddForm(db, "A", {F("X")});
  AddForm(db, "B", {F("Y")});  // no texts: no lines, still a form written
  db.Version = 3;
  AddForm(db, "Users", {}, /*systemForm=*/true);
  TFormRec& c = AddForm(db, "C", {F("Z")});
  SetTexts(a, "X", {{"1"}, {}, {}});
  SetTexts(c, "Z", {{}, {}, {"2"}});
  // Indexed by the number of forms written: entries 1 and 2 are equal because B, the second form,
  // adds no line.
  const std::string lines[] = {"", "A|X|Lower=1\r\n", "A|X|Lower=1\r\n", "A|X|Lower=1\r\nC|Z|Derivation=2\r\n"};
  TParser parser;
  TTranslationTable table;
  for (std::size_t stopAfter = 0; stopAfter <= 3; ++stopAfter) {
    SCOPED_TRACE(stopAfter);
    RecordingOutput out;
    std::size_t lastTotal = 0;
    // For stopAfter 0 to give 0 forms and still set lastTotal, progress must be called with done
    // at 0 before the first form.
    const std::size_t written = WriteAllBRL(out, db, parser, table, '\\', [&](std::size_t done, std::size_t total) {
      lastTotal = total;
      return done < stopAfter;
    });
    EXPECT_EQ(written, stopAfter);
    // Three, not four: the system form is left out of the total as well as of the count.
    EXPECT_EQ(lastTotal, 3u);
    EXPECT_EQ(out.text, lines[stopAfter]);
    // Joined, the flushed pieces must equal the whole text; a stop that left something unflushed
    // would make them shorter.
    std::string handedOn;
    for (const std::string& piece : out.flushed) handedOn += piece;
    EXPECT_EQ(handedOn, out.text);
  }
  RecordingOutput all;
  EXPECT_EQ(WriteAllBRL(all, db, parser, table, '\\'), 3u);
  TDEInfoRec onlySystem;
  onlySystem.Version = 3;
  AddForm(onlySystem, "Users", {}, true);
  // The output still holds the previous export, so just the returned count is checked.
  EXPECT_EQ(WriteAllBRL(all, onlySystem, parser, table, '\\'), 0u);
}
