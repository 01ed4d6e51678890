/*
 * Checks that ReadFieldsOf, which reads the fields of many forms on several threads, leaves the
 * same result as asking the forms one at a time through GetFields. Two models are loaded from one
 * directory; one goes through ReadFieldsOf first, then Seen turns the forms of both into text that
 * is compared pair by pair, errors and warnings included. The last test reads through a file
 * source that records NoteInput calls, to fix their order however the threads run.
 */
#include "dictionary/field_reads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/dictionary/database_fixture.h"
#include "dictionary/errors.h"
#include "testkit/hostile_databases.h"
#include "util/file_source.h"

namespace veltrana::test {
namespace {

using testkit::DefinitionField;
using testkit::Generation;

// The pointers are borrowed: the forms belong to the list in db and last only as long as it does.
std::vector<TFormRec*> AllForms(TDEInfoRec& db) {
  std::vector<TFormRec*> forms;
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) forms.push_back(f);
  return forms;
}

// Ends each line with a bar so that the split shows: "ab" gives "ab|", while "a" and "b" give
// "a|b|".
std::string Joined(const TextList& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "|";
  return text;
}

// What a command sees of a form once it has asked for its fields.
std::string Seen(TFormRec& form) {
  std::string seen = form.Name + ": ";
  try {
    for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get())
      seen += f->Name.str() + "/" + std::to_string(f->FieldType) + "/" + std::to_string(f->Length) + "/" +
              Joined(f->LowerLimit) + Joined(f->UpperLimit) + Joined(f->Derivation) + Joined(f->Choices) + "; ";
  } catch (const std::exception& e) {
    // A failure becomes part of the text, so two models compare equal only if they fail with the
    // same message after the same fields.
    seen += std::string("error: ") + e.what();
  }
  return seen + " warning: " + form.FieldsWarning + " file: " + form.DefinitionFile + " version " +
         std::to_string(form.DefinitionVersion);
}

std::string DefinitionFileName(Generation g, const std::string& form) {
  const std::string data = TestDatabase::DataFileOf(form);
  // Needs a three-letter extension: the dot stays, so X.DBM becomes X.DBA or X.tdf.
  return data.substr(0, data.size() - 3) + (g == Generation::DataEase4 ? "DBA" : "tdf");
}

TEST(FieldReads, GiveWhatReadingTheFormsOneByOneGives) {
  for (const Generation g : {Generation::DataEase4, Generation::DataEase5, Generation::DataEaseWindows}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(GenerationName(g)) + ", " + std::to_string(threads) + " threads");
      // Enough forms for four threads; among them one without a definition
      // file and one whose file ends early.
      std::vector<std::string> names;
      // Numbering from 100 ties index to name: i = 7 is Form 107 and i = 13 is Form 113, which the
      // checks at the end look up.
      for (int i = 0; i < 70; ++i) names.push_back("Form " + std::to_string(100 + i));
      TestDatabase t(g, names);
      for (int i = 0; i < 70; ++i) {
        if (i == 7) continue;
        std::vector<DefinitionField> fields = {
            {.name = "Key " + std::to_string(i), .type = 3, .attributes = 0x08},
            {.name = "Status", .type = 8, .choices = {"open", "closed " + std::to_string(i)}},
            {.name = "Total", .type = 3, .derivation = {"Key " + std::to_string(i) + " * 2", "+ 1"}},
        };
        t.WriteDefinition(DefinitionFileName(g, names[i]), fields);
      }
      const std::string cut = t.dir.File(DefinitionFileName(g, names[13]));
      const std::string bytes = testkit::ReadFile(cut);
      testkit::WriteFile(cut, bytes.substr(0, bytes.size() - 5));
      t.Open();

      TDEInfoRec oneByOne;
      oneByOne.SetPath(t.dir.Path());
      oneByOne.SetFileName("RDRRAAAA.DBM");
      oneByOne.Reload();

      ReadFieldsOf(AllForms(t.db), threads);
      const std::vector<TFormRec*> read = AllForms(t.db), expected = AllForms(oneByOne);
      ASSERT_EQ(read.size(), expected.size());
      for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(Seen(*read[i]), Seen(*expected[i]));
      // Compared after the loop, because oneByOne is asked for its fields only inside Seen.
      EXPECT_EQ(t.db.DefinitionTextBytes, oneByOne.DefinitionTextBytes);
      // Equal texts alone would also pass if neither model noticed the damage, so the missing file
      // must show as an error and the cut one as a warning.
      EXPECT_NE(Seen(*t.db.FindForm("Form 107")).find("error: "), std::string::npos);
      EXPECT_NE(t.db.FindForm("Form 113")->FieldsWarning, "");
    }
  }
}

TEST(FieldReads, FormsBehindOneThatFailsAreLeftToGetFields) {
  // Every form names one definition whose texts exceed what a database may
  // keep: the reads fail in turn, as one by one.
  testkit::TempDir root;
  const testkit::HostileDatabase h = testkit::WriteSharedDefinitionDatabase(root.Path(), 40);
  TDEInfoRec db, oneByOne;
  for (TDEInfoRec* d : {&db, &oneByOne}) {
    d->SetPath(h.directory);
    d->SetFileName(h.dictionaryFile);
    d->Reload();
  }
  ReadFieldsOf(AllForms(db), 4);
  const std::vector<TFormRec*> read = AllForms(db), expected = AllForms(oneByOne);
  ASSERT_EQ(read.size(), expected.size());
  std::size_t failed = 0;
  // The limit is shared by the whole database, so which forms fail depends on what was read before
  // them; both models are asked in list order.
  for (std::size_t i = 0; i < read.size(); ++i) {
    const std::string seen = Seen(*read[i]);
    EXPECT_EQ(seen, Seen(*expected[i]));
    failed += seen.find("error: ") != std::string::npos;
  }
  EXPECT_GT(failed, 0u);
  EXPECT_EQ(db.DefinitionTextBytes, oneByOne.DefinitionTextBytes);
}

// The files of a source in memory, telling in which order the inputs were noted.
class TNotingSource final : public TFileSource {
 public:
  TMemoryFileSource Files;
  std::vector<std::string> Noted;
  std::string Slow;  // opened last by whichever thread opens it
  int Open(const std::string& path, std::unique_ptr<TSourceFile>& file) override {
    // The delay comes before the open, giving other threads time to overtake; inputs noted at
    // opening would then come out of order.
    if (path == Slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Files.Open(path, file);
  }
  int Status(const std::string& path, platform::TFileStatus& status) override { return Files.Status(path, status); }
  bool ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    return Files.ListDirectory(dir, names);
  }
  bool ModifiedLocalTime(const std::string& path, std::tm& local) override {
    return Files.ModifiedLocalTime(path, local);
  }
  void NoteInput(const std::string& path, const platform::TFileStatus&) override {
    // Protects the vector if several threads note at once; it imposes no order, so Noted shows the
    // order of the calls.
    const std::lock_guard<std::mutex> guard(lock_);
    Noted.push_back(path);
  }

 private:
  std::mutex lock_;
};

TEST(FieldReads, NoteTheInputsInTheOrderOfForms) {
  // Whichever thread opens a file first, the inputs are noted form by form:
  // the name noted last for a file that two forms read stays the same.
  std::vector<std::string> names;
  for (int i = 0; i < 70; ++i) names.push_back("Form " + std::to_string(100 + i));
  TestDatabase t(Generation::DataEase5, names);
  for (const std::string& name : names) t.Define(name, {"Name"});
  t.Open();
  TNotingSource source;
  testkit::CopyIntoMemory(t.dir.Path(), source.Files);
  // Declared after source, so it is destroyed first.
  const TScopedFileSource use(source);
  std::vector<std::string> expected;
  for (TFormRec* f : AllForms(t.db))
    if (!f->SystemForm) expected.push_back(f->DefinitionFileOf(DefinitionLayout::V5));
  source.Slow = expected.front();
  for (int run = 0; run < 5; ++run) {
    source.Noted.clear();
    // Dropping the fields makes the next call read every definition again.
    for (TFormRec* f : AllForms(t.db)) f->Fields.reset();
    ReadFieldsOf(AllForms(t.db), 4);
    EXPECT_EQ(source.Noted, expected);
  }
}

}  // namespace
}  // namespace veltrana::test
