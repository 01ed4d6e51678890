#include "dictionary/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrana;

namespace {

std::vector<std::string> FormNames(const TDEInfoRec& db) {
  std::vector<std::string> names;
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get()) names.push_back(f->Name);
  return names;
}

TFormRec* Add(TDEInfoRec& db, const std::string& name) {
  auto form = std::make_unique<TFormRec>(&db);
  form->Name = name;
  TFormRec* raw = form.get();
  db.AddForm(std::move(form));
  return raw;
}

}  // namespace

TEST(FormList, SortedInsertionKeepsEqualNamesInArrivalOrder) {
  TDEInfoRec db;
  TFormRec* lower = nullptr;
  TFormRec* upper = nullptr;
  for (const char* name : {"Orders", "customers", "Customers", "ZIP", "_Tmp", "AB", "A B"}) {
    TFormRec* f = Add(db, name);
    if (std::string(name) == "customers") lower = f;
    if (std::string(name) == "Customers") upper = f;
  }
  EXPECT_EQ(FormNames(db), (std::vector<std::string>{"A B", "AB", "customers", "Customers", "Orders", "ZIP", "_Tmp"}));
  EXPECT_EQ(db.FindForm("CUSTOMERS"), lower);  // the first added wins
  EXPECT_NE(db.FindForm("Customers"), upper);
  EXPECT_EQ(db.FindForm("customers "), nullptr);  // nothing is trimmed
  EXPECT_EQ(db.FindForm("Custom"), nullptr);
}

TEST(FormList, EmptyDatabaseAndNullForm) {
  TDEInfoRec db;
  EXPECT_EQ(db.GetForms(), nullptr);
  EXPECT_EQ(db.FindForm("anything"), nullptr);
  db.AddForm(nullptr);
  EXPECT_EQ(db.GetForms(), nullptr);
}

TEST(FormList, NewHeadAndAppendAtEnd) {
  TDEInfoRec db;
  Add(db, "M");
  Add(db, "Z");
  Add(db, "A");
  Add(db, "M");
  EXPECT_EQ(FormNames(db), (std::vector<std::string>{"A", "M", "M", "Z"}));
}

TEST(FormList, MillionElementListsAreDestroyedWithoutDeepRecursion) {
  auto db = std::make_unique<TDEInfoRec>();
  // Build the chains directly (AddForm walks the list) and let the
  // destructors take them down.
  std::unique_ptr<TFormRec> forms;
  std::unique_ptr<TRelationship> rels;
  for (int i = 0; i < 1'000'000; ++i) {
    auto f = std::make_unique<TFormRec>(db.get());
    f->Next = std::move(forms);
    forms = std::move(f);
    auto r = std::make_unique<TRelationship>();
    r->Next = std::move(rels);
    rels = std::move(r);
  }
  auto field = std::make_unique<TFieldRec>();
  for (int i = 0; i < 1'000'000; ++i) {
    auto next = std::make_unique<TFieldRec>();
    next->Next = std::move(field);
    field = std::move(next);
  }
  forms->Fields = std::move(field);
  db->Forms = std::move(forms);
  db->Relationships = std::move(rels);
  db.reset();
  SUCCEED();
}

TEST(Field, StartsWithOneEmptyChoiceAndEmptyTexts) {
  TFieldRec f;
  ASSERT_EQ(f.Choices.size(), 1u);
  EXPECT_EQ(f.Choices[0], "");
  EXPECT_TRUE(f.LowerLimit.empty() && f.UpperLimit.empty() && f.Derivation.empty());
  EXPECT_EQ(&f.TextBlock(0), &f.LowerLimit);
  EXPECT_EQ(&f.TextBlock(2), &f.Derivation);
}

TEST(Field, NameIsCutToTwentyCharactersAndLongKeysNeverMatch) {
  TDEInfoRec db;
  TFormRec form(&db);
  auto f = std::make_unique<TFieldRec>();
  f->Name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  EXPECT_EQ(f->Name.str(), "ABCDEFGHIJKLMNOPQRST");
  form.Fields = std::move(f);
  EXPECT_NE(form.FindField("abcdefghijklmnopqrst"), nullptr);
  EXPECT_EQ(form.FindField("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), nullptr);
}

TEST(Database, ShortTextsAndDEPath) {
  TDEInfoRec db;
  db.SetFileName("rdrraaaa.dbm.backup");
  EXPECT_EQ(db.FileName.str(), "rdrraaaa.dbm");
  EXPECT_EQ(db.GetDEPath(), "");
  db.SetDEPath("/opt/dease");
  EXPECT_EQ(db.GetDEPath(), "/opt/dease/");
  db.SetDEPath("/opt/dease/");
  EXPECT_EQ(db.GetDEPath(), "/opt/dease/");
}
