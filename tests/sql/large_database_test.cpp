// The large-database generator, and the shortcuts that make conversion of
// large databases linear: Write All SQL's relationship index (same text as
// each form's own SQL) and the output file's hold limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "output/output_file.h"
#include "sql/sql.h"
#include "sql/sql_target.h"
#include "dictionary/field_reads.h"
#include "translation/translation.h"
#include "dictionary/errors.h"
#include "dictionary/model.h"
#include "testkit/large_database.h"
#include "testkit/testkit.h"
#include "util/genutils.h"

using namespace veltrana;
using testkit::Generation;

namespace {

constexpr Generation kGenerations[] = {Generation::DataEase4, Generation::DataEase5, Generation::DataEaseWindows};

testkit::LargeDatabase Write(const testkit::TempDir& dir, Generation generation) {
  testkit::LargeDatabaseOptions options;
  options.generation = generation;
  options.forms = 120;
  options.fields = 120 * 30;
  options.translationLines = 300;
  return testkit::WriteLargeDatabase(dir.Path(), options);
}

// Opens the database with every form's fields read, as the commands read
// them before they write.
std::unique_ptr<TDEInfoRec> OpenWithFieldsRead(const testkit::LargeDatabase& large) {
  auto db = testkit::OpenLargeDatabase(large);
  std::vector<TFormRec*> forms;
  for (TFormRec* f = db->GetForms(); f; f = f->Next.get()) forms.push_back(f);
  ReadFieldsOf(forms, 1);
  return db;
}

// Opens the database, removes the definition file of the form pick chooses
// and gives that form's name; empty when no file was removed.
std::string RemoveDefinition(const testkit::LargeDatabase& large, const std::function<TFormRec*(TDEInfoRec&)>& pick) {
  auto db = testkit::OpenLargeDatabase(large);
  TFormRec* form = pick(*db);
  if (!form || form->SystemForm) return std::string();
  // The catalogue may name the file in another letter case than the disk.
  const std::string gone =
      LowerText(std::filesystem::path(form->DefinitionFileOf(*form->DefinitionReader())).filename().string());
  bool removed = false;
  for (const auto& entry : std::filesystem::directory_iterator(large.directory))
    if (LowerText(entry.path().filename().string()) == gone) removed = std::filesystem::remove(entry.path());
  return removed ? form->Name : std::string();
}

}  // namespace

TEST(LargeDatabase, EveryGenerationReadsBackWithTheShapeItReports) {
  for (const Generation generation : kGenerations) {
    SCOPED_TRACE(static_cast<int>(generation));
    testkit::TempDir dir;
    const testkit::LargeDatabase large = Write(dir, generation);
    auto db = testkit::OpenLargeDatabase(large);

    std::size_t forms = 0, fields = 0, texts = 0;
    for (TFormRec* f = db->GetForms(); f; f = f->Next.get()) {
      if (f->SystemForm || f->Name.empty()) continue;
      ++forms;
      for (const TFieldRec* field = f->GetFields(); field; field = field->Next.get()) {
        ++fields;
        for (int k = 0; k < 3; ++k) texts += field->TextBlock(k).empty() ? 0 : 1;
      }
    }
    EXPECT_EQ(forms, large.forms);
    EXPECT_EQ(fields, large.fields);

    std::size_t relationships = 0, linked = 0;
    for (const TRelationship* r = db->GetRelationships(); r; r = r->Next.get()) {
      ++relationships;
      if (r->Components[0].Form && r->Components[1].Form && r->Components[0].Fields[0]) ++linked;
    }
    EXPECT_EQ(relationships, large.relationships);
    EXPECT_GE(linked, relationships * 8 / 10);  // most links name fields that exist

    std::size_t reports = 0;
    for (const TReport* r = db->GetReports(); r; r = r->Next.get()) {
      ++reports;
      if (!r->Form) continue;
      for (const TFieldRec* field = r->Form->Fields.get(); field; field = field->Next.get())
        for (int k = 0; k < 3; ++k) texts += field->TextBlock(k).empty() ? 0 : 1;
    }
    EXPECT_EQ(reports, large.reports);
    // Second layouts of DataEase for Windows forms repeat their form's texts.
    EXPECT_GE(texts, large.textBlocks);

    TTranslationTable table;
    table.LoadFromFile(large.translationTable);
    EXPECT_EQ(table.Lines().size(), large.translationLines);
    EXPECT_EQ(table.CheckTranslations(), -1);
  }
}

TEST(LargeDatabase, SameOptionsGiveTheSameBytes) {
  testkit::TempDir first, second;
  const testkit::LargeDatabase a = Write(first, Generation::DataEase5);
  const testkit::LargeDatabase b = Write(second, Generation::DataEase5);
  ASSERT_EQ(a.files, b.files);
  for (const auto& entry : std::filesystem::directory_iterator(a.directory)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(testkit::ReadFile(a.directory + name), testkit::ReadFile(b.directory + name)) << name;
  }
}

TEST(LargeDatabase, OptionsOutOfRangeAreRefused) {
  testkit::TempDir dir;
  testkit::LargeDatabaseOptions options;
  options.forms = 10;
  options.fields = 10 * 256;  // more than 255 a form
  EXPECT_THROW(testkit::WriteLargeDatabase(dir.Path(), options), std::invalid_argument);
  options.forms = 10001;
  options.fields = 10001;
  EXPECT_THROW(testkit::WriteLargeDatabase(dir.Path(), options), std::invalid_argument);
}

// Write All SQL finds each form's relationships through an index built once;
// its text must be what Write SQL gives for each listed form in turn, which
// walks every relationship. The generated databases hold forms with several
// relationships, forms linked to themselves, report sides and sides without
// a form.
TEST(WriteAllSQL, SameTextAsWriteFormSQLForEveryListedForm) {
  for (const Generation generation : kGenerations) {
    SCOPED_TRACE(static_cast<int>(generation));
    testkit::TempDir dir;
    const testkit::LargeDatabase large = Write(dir, generation);
    for (const std::uint8_t dialect : {kDialectANSI, kDialectSQLServer}) {
      auto all = testkit::OpenLargeDatabase(large);
      std::ostringstream written;
      WriteAllSQL(*all, written, dialect, kCaseUpper);

      auto each = testkit::OpenLargeDatabase(large);
      std::ostringstream expected;
      TWrittenForms shared;  // one text
      for (const std::string& name : ListedFormNames(*each))
        WriteFormSQL(*each->FindForm(name), expected, dialect, kCaseUpper, &shared);
      EXPECT_EQ(written.str(), expected.str());
      EXPECT_NE(written.str().find("Relationships  ***"), std::string::npos);
    }
  }
}

// A migration script shares its work out over helper threads when the
// model holds every form's fields: it reads the formulas, makes the columns
// and checks, and builds the tables ahead. The script, its parts and its
// warnings are those of one thread, in every migration dialect, also where
// forms in the middle say something while their columns are made (a name
// the decoder cannot read, a time candidate) or cannot be read at all.
TEST(TargetScript, WorkOnThreadsChangesNothing) {
  testkit::TempDir dir;
  const testkit::LargeDatabase large = Write(dir, Generation::DataEase5);
  TTranslationTable table;
  table.LoadFromFile(large.translationTable);
  struct TCase {
    const char* name;
    std::string encoding;
    // Changes the model once its fields are read.
    std::function<void(TDEInfoRec&)> change;
    bool checks = true;
    bool warns = true;  // one thread warns of something
  };
  auto nth = [](TDEInfoRec& db, std::size_t n) {
    TFormRec* f = db.GetForms();
    for (; f && n; f = f->Next.get())
      if (!f->SystemForm) --n;
    return f;
  };
  const TCase cases[] = {
      {"as written", "", {}, true, false},
      {"names the decoder cannot read", "ascii",
       [&](TDEInfoRec& db) {
         nth(db, 40)->Fields->Name = "Pr\x82" "is";
         nth(db, 90)->Fields->Next->Name = "Gr\xfc\xdf" "e";
       }},
      {"eight-bit names without an encoding, and a time candidate", "",
       [&](TDEInfoRec& db) {
         nth(db, 70)->Fields->Name = "Caf\xe9";
         TFieldRec& time = *nth(db, 55)->Fields->Next;
         time.FieldType = 1;
         time.Length = 5;
         time.Virtual = false;
         time.Name = "Start Time";
       }},
      // One thread reads no formula of a form without a table where no
      // check asks for them, so their text says nothing.
      {"a form over another form's data file, without checks", "",
       [&](TDEInfoRec& db) {
         TFormRec& view = *nth(db, 30);
         view.SharesDataOf = nth(db, 29);
         TFieldRec& text = *view.Fields;
         text.FieldType = 2;
         text.Length = 20;
         text.Virtual = false;
         text.Derivation = {"\"caf\xe9\""};
       },
       false, false},
  };
  for (const std::uint8_t code : {kDialectPostgreSQL, kDialectMySQL, kDialectSQLite, kDialectMSSQL})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(code) + ": " + c.name);
      std::string scripts[2], parts[2];
      std::vector<std::string> warnings[2];
      for (int k = 0; k < 2; ++k) {
        auto db = OpenWithFieldsRead(large);
        if (c.change) c.change(*db);
        TTargetOptions options;
        options.Encoding = c.encoding;
        options.Table = &table;
        options.ComputedColumns = true;
        options.Checks = c.checks;
        options.Threads = k == 0 ? 1 : 4;
        TTargetScript script(*db, *TargetDialectFor(code), options);
        std::ostringstream out;
        script.Write(script.ListedForms(), out);
        scripts[k] = out.str();
        warnings[k] = script.Warnings();
        // The parts a loader runs, from a script of its own.
        TTargetScript loader(*db, *TargetDialectFor(code), options);
        const TTargetScript::TScriptParts p = loader.Parts(loader.ListedForms());
        for (const auto* part : {&p.Tables, &p.Indexes, &p.ForeignKeys, &p.Views, &p.Triggers})
          for (const std::string& statement : *part) parts[k] += statement + "\n;;\n";
      }
      EXPECT_GT(scripts[0].size(), 100000u);
      EXPECT_EQ(scripts[1], scripts[0]);
      EXPECT_EQ(parts[1], parts[0]);
      EXPECT_EQ(warnings[1], warnings[0]);
      if (c.warns) {
        EXPECT_GT(warnings[0].size(), 0u);
      }
    }
}

// A form whose definition is gone stops the script at its table with the
// error one thread gives, however many threads work ahead; the forms that
// look it up are left to be made in turn.
TEST(TargetScript, WorkOnThreadsKeepsTheErrorOfAFormNotRead) {
  testkit::TempDir dir;
  const testkit::LargeDatabase large = Write(dir, Generation::DataEase5);
  ASSERT_NE(RemoveDefinition(large,
                             [](TDEInfoRec& db) {
                               TFormRec* form = db.GetForms();
                               for (int i = 0; i < 60 && form; ++i) form = form->Next.get();
                               return form;
                             }),
            "");
  std::string errors[2];
  for (int k = 0; k < 2; ++k) {
    auto db = OpenWithFieldsRead(large);
    TTargetOptions options;
    options.Threads = k == 0 ? 1 : 4;
    TTargetScript script(*db, *TargetDialectFor(kDialectPostgreSQL), options);
    std::ostringstream out;
    try {
      script.Write(script.ListedForms(), out);
    } catch (const std::exception& e) {
      errors[k] = e.what();
    }
  }
  EXPECT_NE(errors[0], "");
  EXPECT_EQ(errors[1], errors[0]);
}

// The relationships cannot be planned when a form they join cannot be read.
// The script says so whichever forms it holds, beside what the first form
// says itself, and the forms whose formulas read the unread one are made
// in turn, as one thread makes them.
TEST(TargetScript, WorkOnThreadsKeepsWhatThePlanSays) {
  testkit::TempDir dir;
  const testkit::LargeDatabase large = Write(dir, Generation::DataEase5);
  // A form the first relationship joins.
  const std::string unread =
      RemoveDefinition(large, [](TDEInfoRec& db) { return db.GetRelationships()->Components[1].Form; });
  ASSERT_NE(unread, "");
  for (const std::uint8_t code : {kDialectMySQL, kDialectMSSQL}) {
    SCOPED_TRACE(static_cast<int>(code));
    std::string scripts[2];
    std::vector<std::string> warnings[2];
    for (int k = 0; k < 2; ++k) {
      auto db = OpenWithFieldsRead(large);
      TTargetOptions options;
      options.Threads = k == 0 ? 1 : 4;
      TTargetScript script(*db, *TargetDialectFor(code), options);
      std::vector<TFormRec*> written = script.ListedForms();
      // The first form says something while its columns are made: an
      // integer wider than the engine's numbers.
      TFieldRec& wide = *written.front()->Fields;
      wide.FieldType = 3;
      wide.NumberType = 0;
      wide.Length = 70;
      std::erase_if(written, [&](const TFormRec* f) { return f->Name == unread; });
      std::ostringstream out;
      script.Write(written, out);
      scripts[k] = out.str();
      warnings[k] = script.Warnings();
    }
    EXPECT_EQ(scripts[1], scripts[0]);
    EXPECT_EQ(warnings[1], warnings[0]);
    std::string all;
    for (const std::string& w : warnings[0]) all += w + "\n";
    EXPECT_NE(all.find("the relationships could not be read"), std::string::npos) << all;
    EXPECT_NE(all.find("is wider than"), std::string::npos) << all;
    // A script of one form, not the first one asked for its columns.
    auto db = testkit::OpenLargeDatabase(large);
    TTargetScript script(*db, *TargetDialectFor(code), TTargetOptions());
    TFormRec* one = script.ListedForms()[5];
    std::ostringstream out;
    script.Write(std::span(&one, 1), out);
    std::string said;
    for (const std::string& w : script.Warnings()) said += w + "\n";
    EXPECT_NE(said.find("the relationships could not be read"), std::string::npos) << said;
  }
}

TEST(OutputFile, HoldLimitHandsOnInBlocksAndTheRestAtTheEnd) {
  testkit::TempDir dir;
  const std::string path = dir.File("out.brl");
  // A device is written in place, so what is handed on shows at once.
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto readAll = [&] {
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  };
  {
    TOutputFile file(fifo);
    file.SetHoldLimit(8);
    file.Write("abc");
    file.Flush();
    EXPECT_EQ(readAll(), "");  // held
    file.Write("defghi");
    file.Flush();
    EXPECT_EQ(readAll(), "abcdefghi");  // the limit was reached
    file.Write("j");
    file.Flush();
    EXPECT_EQ(readAll(), "");
  }
  // A command stopped by an error still hands on every piece.
  EXPECT_EQ(readAll(), "j");
  ::close(reader);

  TOutputFile closed(path);
  closed.SetHoldLimit(1 << 16);
  closed.Write("xyz");
  closed.Flush();
  closed.Close();
  EXPECT_EQ(testkit::ReadFile(path), "xyz");

  // Write errors held back by the limit are reported by Close.
  TOutputFile full("/dev/full");
  full.SetHoldLimit(1 << 16);
  full.Write("abc");
  EXPECT_NO_THROW(full.Flush());
  try {
    full.Close();
    FAIL() << "wrote to /dev/full";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write /dev/full: No space left on device");
  }
}
