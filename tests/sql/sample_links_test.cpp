// The linking fields of every relationship of the sample databases do not
// depend on the order of work: whatever forms the SQL generator has been
// through, in whatever order and however (a click in the desktop program,
// Write SQL, Write All SQL), the relationships read afterwards link the same
// fields as relationships read first.
//
// Arguments: the directory of the sample databases (one database per
// subdirectory), then GoogleTest's own.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sql/relationships_writer.h"
#include "sql/sql.h"
#include "dictionary/databases.h"
#include "dictionary/model.h"

using namespace veltrana;

namespace {

std::string gSamplesDir;

std::vector<std::string> SampleDatabases() {
  std::vector<std::string> dirs;
  if (DIR* d = ::opendir(gSamplesDir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') dirs.push_back(WithTrailingSeparator(gSamplesDir) + e->d_name);
    ::closedir(d);
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

std::unique_ptr<TDEInfoRec> Open(const std::string& dir) {
  auto db = std::make_unique<TDEInfoRec>();
  db->SetPath(WithTrailingSeparator(dir));
  db->SetFileName(FindDictionaryFiles(WithTrailingSeparator(dir)).front());
  db->Reload();
  return db;
}

// Each linking field of each relationship as "form#position" (its place in
// the form's definition), "-" where there is none: comparable across
// separately opened copies of a database, and blind to the renaming that
// the generator does.
std::vector<std::string> ResolvedLinks(TDEInfoRec& db) {
  std::vector<std::string> links;
  for (const TRelationship* r = db.GetRelationships(); r; r = r->Next.get()) {
    for (const TRelComponent& side : r->Components) {
      for (const TFieldRec* field : side.Fields) {
        std::string link = "-";
        if (field) {
          int position = 0;
          for (const TFieldRec* f = side.Form->Fields.get(); f && f != field; f = f->Next.get()) ++position;
          link = side.Form->Name + "#" + std::to_string(position);
        }
        links.push_back(link);
      }
    }
  }
  return links;
}

// The ways a form goes through the generator.
using Step = std::function<void(TFormRec&)>;

void Click(TFormRec& form) {  // the desktop's click on a form
  if (!form.GetFields()) return;
  TextList lines, names;
  BuildTableSQL(form, lines, kDialectANSI, kCaseDataEase);
  ListFieldNames(form, names);
}

void WriteSQL(TFormRec& form) {
  std::ostringstream out;
  WriteFormSQL(form, out, kDialectSQLServer, kCaseUpper);
}

// The first listed forms that take part in a relationship.
std::vector<std::string> LinkedForms(TDEInfoRec& db, std::size_t count) {
  std::vector<std::string> names;
  for (TFormRec* form : ListedForms(db)) {
    bool linked = false;
    for (const TRelationship* r = db.GetRelationships(); r && !linked; r = r->Next.get())
      linked = r->Components[0].Form == form || r->Components[1].Form == form;
    if (linked && names.size() < count) names.push_back(form->Name);
  }
  return names;
}

}  // namespace

TEST(SampleLinks, EveryOrderOfGeneratingFormsLinksWhatReadingFirstLinks) {
  const auto dirs = SampleDatabases();
  ASSERT_FALSE(dirs.empty()) << "no sample databases in '" << gSamplesDir << "'";
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    const std::vector<std::string> first = ResolvedLinks(*Open(dir));
    ASSERT_NE(std::count(first.begin(), first.end(), "-"), static_cast<long>(first.size()));
    std::vector<std::string> forms = LinkedForms(*Open(dir), 5);
    ASSERT_EQ(forms.size(), 5u);
    std::sort(forms.begin(), forms.end());
    int orders = 0;
    do {
      for (const Step& step : {Step(Click), Step(WriteSQL)}) {
        auto db = Open(dir);
        for (const std::string& name : forms) step(*db->FindForm(name));
        std::string order;
        for (const std::string& name : forms) order += " " + name;
        ASSERT_EQ(ResolvedLinks(*db), first) << "forms generated in the order" << order;
      }
      ++orders;
    } while (std::next_permutation(forms.begin(), forms.end()));
    EXPECT_EQ(orders, 120);

    // Write All SQL, and a click before the relationships file.
    auto all = Open(dir);
    std::ostringstream out;
    WriteAllSQL(*all, out, kDialectANSI, kCaseDataEase);
    EXPECT_EQ(ResolvedLinks(*all), first);
    auto clicked = Open(dir);
    Click(*clicked->FindForm(forms.back()));
    TStringOutput rel;
    WriteRelationships(rel, *clicked);
    EXPECT_EQ(ResolvedLinks(*clicked), first);
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) gSamplesDir = argv[1];
  return RUN_ALL_TESTS();
}
