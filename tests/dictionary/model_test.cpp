/*
 * Checks the in-memory database model on objects built by hand, without reading a database from
 * disk. Forms hang in one chain owned through Next, sorted without regard to letter case, and
 * FindForm gives the first of equal names. The helpers add forms through AddForm and read the
 * chain back as names, so order is compared as text and identity by pointer. Other tests cover how
 * a field's texts and shortened names behave, how very long chains are destroyed, and how lookups
 * follow a chain replaced from outside.
 */
#include "dictionary/model.h"

#include <gtest/gtest.h>

#include "util/genutils.h"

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
  // Taken before the move, which leaves form empty; it stays valid as long as db keeps the form.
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
  // A blank sorts before B, so "A B" precedes "AB". "_Tmp" comes after "ZIP" because letters
  // compare as capitals: the underscore, 0x5F, lies above Z, 0x5A, but below z, 0x7A.
  EXPECT_EQ(FormNames(db), (std::vector<std::string>{"A B", "AB", "customers", "Customers", "Orders", "ZIP", "_Tmp"}));
  EXPECT_EQ(db.FindForm("CUSTOMERS"), lower);  // the first added wins
  EXPECT_NE(db.FindForm("Customers"), upper);
  EXPECT_EQ(db.FindForm("customers "), nullptr);  // nothing is trimmed
  EXPECT_EQ(db.FindForm("Custom"), nullptr);
}

TEST(FormList, FindFormPreferringCaseFindsEachOfNamesDifferingInCase) {
  TDEInfoRec db;
  EXPECT_EQ(db.FindFormPreferringCase("Pets"), nullptr);
  TFormRec* pets = Add(db, "Pets");
  TFormRec* upper = Add(db, "PETS");
  Add(db, "Owners");
  struct Case { const char* name; TFormRec* expect; };
  const Case cases[] = {
      {"Pets", pets},
      {"PETS", upper},
      {"pets", pets},  // no exact match: what FindForm finds
      {"PETS ", nullptr},
      {"Pet", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(db.FindFormPreferringCase(c.name), c.expect) << c.name;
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
  // Left to the default, each destructor would call the next through unique_ptr, a million calls
  // deep, and could exhaust the stack. That this line returns at all is what the test checks.
  db.reset();
  SUCCEED();
}

TEST(Field, StartsWithOneEmptyChoiceAndEmptyTexts) {
  TFieldRec f;
  ASSERT_EQ(f.Choices.size(), 1u);
  EXPECT_EQ(f.Choices[0], "");
  EXPECT_TRUE(f.LowerLimit.empty() && f.UpperLimit.empty() && f.Derivation.empty());
  // Compares addresses: TextBlock must hand out the field's own holder, so that a change through
  // it reaches the field.
  EXPECT_EQ(&f.TextBlock(0), &f.LowerLimit);
  EXPECT_EQ(&f.TextBlock(2), &f.Derivation);
}

// The field's text holders stand for their default until changed, and then
// behave as the lists and string they replace.
TEST(Field, TextsChangeLikeListsAndTheNameAsReadSurvivesItsOwnCopy) {
  TFieldRec f;
  f.Choices.push_back("Open");
  EXPECT_EQ(f.Choices, (TextList{"", "Open"}));
  f.Choices.clear();  // cleared, the choices are empty, not back to their entry 0
  EXPECT_TRUE(f.Choices.empty());
  f.Derivation = {"a", "b"};
  f.Derivation.Edit().push_back("c");
  EXPECT_EQ(f.TextBlock(2), (TextList{"a", "b", "c"}));
  f.Derivation.clear();
  EXPECT_EQ(f.Derivation, TextList{});

  f.Name = "Order No";
  EXPECT_EQ(f.NameAsRead(), "Order No");
  // A non-empty NameBeforeRewrite is what NameAsRead gives; while it is empty, Name itself counts
  // as the name as read.
  f.NameBeforeRewrite = f.Name;
  f.Name[5] = '_';
  // This assignment and the next read from the text they overwrite, so a holder that freed its old
  // block before copying would lose the name.
  f.NameBeforeRewrite = f.NameBeforeRewrite.str();  // from its own block
  f.NameBeforeRewrite = f.NameBeforeRewrite;
  EXPECT_EQ(f.NameAsRead(), "Order No");
  EXPECT_EQ(f.Name.str(), "Order_No");
  f.NameBeforeRewrite.clear();
  EXPECT_EQ(f.NameAsRead(), "Order_No");
}

TEST(Field, NameIsCutToTwentyCharactersAndLongKeysNeverMatch) {
  TDEInfoRec db;
  TFormRec form(&db);
  auto f = std::make_unique<TFieldRec>();
  f->Name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  EXPECT_EQ(f->Name.str(), "ABCDEFGHIJKLMNOPQRST");
  form.Fields = std::move(f);
  EXPECT_NE(form.FindField("abcdefghijklmnopqrst"), nullptr);
  // The key is not cut as the stored name was; cut to 20 characters it would match.
  EXPECT_EQ(form.FindField("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), nullptr);
}

TEST(Database, ShortTextsAndDEPath) {
  TDEInfoRec db;
  db.SetFileName("rdrraaaa.dbm.backup");
  // The holder keeps 12 characters, as many as a name of 8, a point and an extension of 3 need.
  EXPECT_EQ(db.FileName.str(), "rdrraaaa.dbm");
  EXPECT_EQ(db.GetDEPath(), "");
  db.SetDEPath("/opt/dease");
  EXPECT_EQ(db.GetDEPath(), "/opt/dease/");
  db.SetDEPath("/opt/dease/");
  EXPECT_EQ(db.GetDEPath(), "/opt/dease/");
}

namespace {

// The sorted insertion as a plain walk from the head, to check the indexed
// insertion against.
void ReferenceInsert(std::vector<std::string>& list, const std::string& name) {
  // The walk passes equal names too, so a new name lands behind those that arrived before it.
  std::size_t i = 0;
  while (i < list.size() && CompareNames(name, list[i]) >= 0) ++i;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), name);
}

}  // namespace

TEST(FormList, IndexedInsertionMatchesAWalkFromTheHead) {
  // A fixed seed and wrapping unsigned arithmetic give the same names in each run, so a failure
  // can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const std::string alphabet = "aAbB _z\xE9";
  for (int round = 0; round < 50; ++round) {
    TDEInfoRec db;
    std::vector<std::string> reference;
    std::vector<TFormRec*> added;
    for (int i = 0; i < 60; ++i) {
      std::string name;
      for (std::uint32_t n = next() % 4; n > 0; --n) name += alphabet[next() % alphabet.size()];
      added.push_back(Add(db, name));
      ReferenceInsert(reference, name);
    }
    ASSERT_EQ(FormNames(db), reference);
    // FindForm gives the first form of a name in list order.
    for (const TFormRec* f = db.GetForms(); f; f = f->Next.get()) {
      // The walk needs no check for the end of the chain: it stops at f itself at the latest.
      const TFormRec* first = db.GetForms();
      while (!SameName(first->Name, f->Name)) first = first->Next.get();
      ASSERT_EQ(db.FindForm(LowerText(f->Name)), first);
    }
  }
}

TEST(FormList, ListReplacedFromOutsideIsReindexed) {
  TDEInfoRec db;
  Add(db, "B");
  auto replacement = std::make_unique<TFormRec>(&db);
  replacement->Name = "M";
  // Bypasses AddForm and destroys form B, so a lookup that relied on an index built earlier would
  // reach a freed form.
  db.Forms = std::move(replacement);
  EXPECT_EQ(db.FindForm("B"), nullptr);
  EXPECT_NE(db.FindForm("m"), nullptr);
  Add(db, "A");
  Add(db, "Z");
  EXPECT_EQ(FormNames(db), (std::vector<std::string>{"A", "M", "Z"}));
}
