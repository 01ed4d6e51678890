/*
 * Checks how a relationships file becomes a list of relationships, each joining two sides that
 * have a form, up to three linking fields and a name. A typical test opens a TestDatabase, defines
 * the forms, writes records or raw bytes and reads them through GetRelationships, directly or by
 * way of the list helpers. Fixture switches such as reportObjects and relationshipsForm are set
 * before Open. A list with elements is kept until Reload, so a test that changes the file after
 * that has to reload. Failed reads, damaged files and the warnings on implausible records are
 * covered too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dictionary/databases.h"
#include "dictionary/errors.h"
#include "dictionary/model.h"
#include "tests/dictionary/database_fixture.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;
using veltrana::test::ErrorOf;
using veltrana::test::GenerationName;
using veltrana::test::RelationshipList;
using veltrana::test::SideFields;
using veltrana::test::TestDatabase;

namespace {

using Names = std::vector<std::string>;

const Generation kAllGenerations[] = {Generation::DataEase4, Generation::DataEase5, Generation::DataEaseWindows};

// Clients and Visits with their definitions.
void DefineForms(TestDatabase& t) {
  t.Define("Clients", {"Id", "Name", "Region"});
  t.Define("Visits", {"Client Id", "Date", "Region"});
}

// A record between Clients and Visits whose first side's name serves as a label: Markers reads the
// labels back, which shows which records were kept and in what order. The label needs Clients to
// be found, because a side without a form gets no name.
RelationshipRecord Marked(const std::string& marker, std::uint8_t flags = 0) {
  return {.first = {.form = "Clients", .name = marker}, .second = {.form = "Visits"}, .flags = flags};
}

Names Markers(TDEInfoRec& db) {
  Names names;
  for (const TRelationship* r : RelationshipList(db)) names.push_back(r->Components[0].Name);
  return names;
}

}  // namespace

TEST(Relationships, ReadsSidesFieldsAndNamesInEveryLayout) {
  for (const Generation g : kAllGenerations) {
    SCOPED_TRACE(GenerationName(g));
    TestDatabase t(g);
    t.Open();
    DefineForms(t);
    // The first record uses one of the three field slots, and SideFields shows the empty ones as
    // "-". The second fills all three in an order that differs from the forms' own, so a field
    // linked by position instead of by name would show.
    t.WriteRelationships({
        {.first = {.form = "Clients", .fields = {"Id"}, .name = "Client"},
         .second = {.form = "Visits", .fields = {"Client Id"}, .name = "Visits of the client"}},
        {.first = {.form = "Visits", .fields = {"Client Id", "Region", "Date"}},
         .second = {.form = "Clients", .fields = {"Id", "Region", "Name"}}},
    });
    TFormRec* clients = t.db.FindForm("Clients");
    TFormRec* visits = t.db.FindForm("Visits");
    const auto rels = RelationshipList(t.db);
    ASSERT_EQ(rels.size(), 2u);

    const TRelComponent& a = rels[0]->Components[0];
    const TRelComponent& b = rels[0]->Components[1];
    EXPECT_EQ(a.Form, clients);
    EXPECT_EQ(SideFields(a), (Names{"Id", "-", "-"}));
    EXPECT_EQ(a.Name, "Client");
    EXPECT_EQ(b.Form, visits);
    EXPECT_EQ(SideFields(b), (Names{"Client Id", "-", "-"}));
    EXPECT_EQ(b.Name, "Visits of the client");
    EXPECT_EQ(a.Fields[0], clients->FindField("Id"));  // the form's own field objects

    // Three field pairs; blank side names take the form's name.
    const TRelComponent& c = rels[1]->Components[0];
    const TRelComponent& d = rels[1]->Components[1];
    EXPECT_EQ(c.Form, visits);
    EXPECT_EQ(SideFields(c), (Names{"Client Id", "Region", "Date"}));
    EXPECT_EQ(c.Name, "Visits");
    EXPECT_EQ(d.Form, clients);
    EXPECT_EQ(SideFields(d), (Names{"Id", "Region", "Name"}));
    EXPECT_EQ(d.Name, "Clients");
  }
}

TEST(Relationships, RecordCountIgnoresAnIncompleteLastRecord) {
  // A record takes 224 bytes in the DataEase4 layout and 226 in the other two, and the count is
  // the file size divided by that, rounded down: 500 / 224 gives 2 with 52 bytes left over, 448 /
  // 226 gives 1.
  struct Case { Generation g; std::size_t fileSize; std::size_t expected; };
  const Case cases[] = {
      {Generation::DataEase4, 448, 2}, {Generation::DataEase4, 500, 2},        {Generation::DataEase4, 447, 1},
      {Generation::DataEase4, 223, 0}, {Generation::DataEase5, 452, 2},        {Generation::DataEase5, 451, 1},
      {Generation::DataEase5, 448, 1}, {Generation::DataEaseWindows, 452, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << GenerationName(c.g) << ", " << c.fileSize << " bytes");
    TestDatabase t(c.g);
    t.Open();
    DefineForms(t);
    // Three live records cut to the size: a cut record would count as live
    // if it were read.
    std::string bytes = BuildRelationships(c.g, {Marked("R1"), Marked("R2"), Marked("R3")});
    bytes.resize(c.fileSize, '\0');
    WriteFile(t.dir.File(TestDatabase::kRelationshipsFile), bytes);
    const Names all{"R1", "R2", "R3"};
    EXPECT_EQ(Markers(t.db), Names(all.begin(), all.begin() + static_cast<long>(c.expected)));
  }
}

TEST(Relationships, BitZeroOfTheFlagByteDeletesAndOrderIsKept) {
  for (const Generation g : {Generation::DataEase4, Generation::DataEase5}) {
    SCOPED_TRACE(GenerationName(g));
    TestDatabase t(g);
    t.Open();
    DefineForms(t);
    // 0x01, 0x03 and 0xFF have bit 0 set and drop B, D, F and H. 0xFE, 0x80 and 0x10 set other
    // bits without it, so C, E and G stay; a test for a non-zero byte would lose them.
    t.WriteRelationships({Marked("A", 0x00), Marked("B", 0x01), Marked("C", 0xFE), Marked("D", 0x03),
                          Marked("E", 0x80), Marked("F", 0xFF), Marked("G", 0x10), Marked("H", 0x01)});
    EXPECT_EQ(Markers(t.db), (Names{"A", "C", "E", "G"}));
  }
}

TEST(Relationships, ReadsRecordsAcrossWindowBoundaries) {
  for (const Generation g : {Generation::DataEase4, Generation::DataEase5}) {
    SCOPED_TRACE(GenerationName(g));
    TestDatabase t(g);
    t.Open();
    DefineForms(t);
    // 400 records span three 32,000-byte windows; some records straddle a
    // window's end.
    std::vector<RelationshipRecord> records;
    Names expected;
    // In the 224-byte layout record 142, counted from 0, covers bytes 31808 to 32031 and so
    // crosses offset 32000; with 226 bytes it is record 141, from 31866 to 32091.
    for (int k = 0; k < 400; ++k) {
      const std::string marker = "R" + std::to_string(k);
      records.push_back(Marked(marker, k % 7 == 3 ? 1 : 0));
      if (k % 7 != 3) expected.push_back(marker);
    }
    // Record 399 is live, because 399 is a multiple of 7, and it is the last; its three fields
    // show that the end of the file is read whole.
    records.back().second.fields = {"Region", "Date", "Client Id"};
    t.WriteRelationships(records);
    EXPECT_EQ(Markers(t.db), expected);
    EXPECT_EQ(SideFields(RelationshipList(t.db).back()->Components[1]), (Names{"Region", "Date", "Client Id"}));
  }
}

TEST(Relationships, SideFormByFormThenByReport) {
  // What the second side should become. A side that finds no form gets neither fields nor a name,
  // even when the record stores a name; one that finds a form and has a blank name takes the
  // form's.
  struct Case {
    const char* what;
    Generation g;
    const char* sideForm;
    const char* sideName;
    const char* expectForm;  // null: no form
    std::uint8_t expectKind;  // 2: a report's form; 0: a catalogue form
    Names expectFields;
    const char* expectName;
  };
  const Case cases[] = {
      {"a form, in other letter case", Generation::DataEase4, "CLIENTS", "", "Clients", 0, {"Id", "Region", "Name"},
       "Clients"},
      {"a report with a definition", Generation::DataEase4, "sales", "", "SALES.RPT", 2, {"-", "Region", "-"},
       "SALES.RPT"},
      {"a 5.x report with a definition", Generation::DataEase5, "Sales", "Turnover", "SALES.RPT", 2,
       {"-", "Region", "-"}, "Turnover"},
      {"a report without a definition", Generation::DataEase4, "Draft", "Side", nullptr, 0, {"-", "-", "-"}, ""},
      {"a name of both a form and a report", Generation::DataEase5, "Visits", "", "Visits", 0,
       {"-", "Region", "-"}, "Visits"},
      {"a name that matches nothing", Generation::DataEase4, "Nobody", "Side", nullptr, 0, {"-", "-", "-"}, ""},
      {"a DataEase for Windows report", Generation::DataEaseWindows, "Sales", "Side", nullptr, 0, {"-", "-", "-"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDatabase t(c.g);
    // The Windows case has Sales just as this object, with no report directory, and expects the
    // side to find no form through it.
    t.reportObjects = {ReportObject("Sales", "SALES.DFR")};
    t.Open();
    DefineForms(t);
    if (c.g != Generation::DataEaseWindows) {
      // Draft is listed here but gets no definition below, so its side stays without a form. The
      // report Visits shares its name with a form and has a file name of its own, which tells the
      // two apart in the result.
      t.WriteReportDirectory({{.name = "Sales", .fileName = "sales.rpt"},
                              {.name = "Draft", .fileName = "DRAFT.RPT"},
                              {.name = "Visits", .fileName = "VISREP.RPT"}});
      t.DefineReport("SALES", {"Amount", "Region"});
      t.DefineReport("visrep", {"Region"});
    }
    // The side is the second one, so that its fields are looked up after the
    // first side's.
    t.WriteRelationships({{.first = {.form = "Clients", .fields = {"Id"}},
                           .second = {.form = c.sideForm, .fields = {"Id", "region", "Name"}, .name = c.sideName}}});
    const auto rels = RelationshipList(t.db);
    ASSERT_EQ(rels.size(), 1u);
    const TRelComponent& side = rels[0]->Components[1];
    if (c.expectForm) {
      ASSERT_NE(side.Form, nullptr);
      EXPECT_EQ(side.Form->Name, c.expectForm);
      if (c.expectKind == 2) {
        EXPECT_EQ(side.Form->DefinitionKind, 2);
        EXPECT_EQ(side.Form, t.db.FindReport(c.sideForm)->Form.get());
      } else {
        // For Visits the field list would be the same from the report, "-", "Region", "-"; the
        // pointer is what proves that the form was taken.
        EXPECT_EQ(side.Form, t.db.FindForm(c.expectForm));
      }
    } else {
      EXPECT_EQ(side.Form, nullptr);
    }
    EXPECT_EQ(SideFields(side), c.expectFields);
    EXPECT_EQ(side.Name, c.expectName);
    EXPECT_EQ(SideFields(rels[0]->Components[0]), (Names{"Id", "-", "-"}));
  }
}

TEST(Relationships, FieldLookup) {
  struct Case { const char* what; std::string slot; const char* expect; };
  const Case cases[] = {
      {"exact", "Region", "Region"},
      {"other letter case", "rEGION", "Region"},
      {"blank, although the form has a nameless field", "", "-"},
      {"trailing blank", "Region ", "-"},
      {"unknown", "Zone", "-"},
      {"a full-width name", "A Twenty Letter Name", "A Twenty Letter Name"},
  };
  for (const Generation g : {Generation::DataEase4, Generation::DataEase5}) {
    TestDatabase t(g);
    t.Open();
    // The nameless second field is there to tempt a blank slot: a plain comparison of names would
    // link the two, while a blank slot has to link nothing.
    t.Define("Clients", {"Id", "", "Region", "A Twenty Letter Name"});
    t.Define("Visits", {});  // a definition without fields
    std::vector<RelationshipRecord> records;
    for (const auto& c : cases)
      records.push_back({.first = {.form = "Clients", .fields = {c.slot, c.slot, c.slot}},
                         .second = {.form = "Visits", .fields = {"Id", "Region", ""}}});
    t.WriteRelationships(records);
    const auto rels = RelationshipList(t.db);
    ASSERT_EQ(rels.size(), std::size(cases));
    for (std::size_t i = 0; i < rels.size(); ++i) {
      SCOPED_TRACE(testing::Message() << GenerationName(g) << ": " << cases[i].what);
      EXPECT_EQ(SideFields(rels[i]->Components[0]), Names(3, cases[i].expect));
      // A form without fields links none, and its side still gets its name.
      EXPECT_EQ(rels[i]->Components[1].Form, t.db.FindForm("Visits"));
      EXPECT_EQ(SideFields(rels[i]->Components[1]), (Names{"-", "-", "-"}));
      EXPECT_EQ(rels[i]->Components[1].Name, "Visits");
    }
  }
}

// What the SQL generator does to a form's field names before the
// relationships may be read: blanks and + , - : ; = become "_", the name as
// read kept beside.
void RewriteNames(TFormRec& form) {
  for (TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
    std::string name = f->Name;
    for (char& c : name)
      if (std::string(" +,-:;=").find(c) != std::string::npos) c = '_';
    if (name != f->Name.str()) {
      // Has to come before the next line, which overwrites the name as read. A name without any of
      // the replaced characters gets no such copy, and Name then still is the name as read.
      f->NameBeforeRewrite = f->Name;
      f->Name = name;
    }
  }
}

TEST(Relationships, LinkingFieldsAreFoundWhateverWasRewrittenBefore) {
  // Clients has "Client No" and "Client_No" (both read as Client_No once
  // rewritten); the record names fields by the names as stored.
  struct Case { const char* what; std::string slot; std::size_t field; };  // field: index in Clients, or npos
  const Case cases[] = {
      {"a name with a blank", "Client No", 0},
      {"the same, other letter case", "CLIENT NO", 0},
      {"a name stored with an underscore", "Client_No", 1},
      {"a name with a hyphen", "E-Mail", 2},
      {"the rewritten form of a stored name matches nothing", "E_Mail", std::string::npos},
  };
  for (const Generation g : kAllGenerations) {
    // Whether the names were rewritten before the first read must not change the links. Once
    // rewritten, fields 0 and 1 are both called Client_No, so a search by current names would give
    // field 0 for "Client_No" and nothing for "Client No".
    for (const bool rewriteFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << GenerationName(g) << (rewriteFirst ? ", names rewritten first" : ""));
      TestDatabase t(g);
      t.Open();
      t.Define("Clients", {"Client No", "Client_No", "E-Mail"});
      t.Define("Visits", {"Client No"});
      std::vector<RelationshipRecord> records;
      for (const auto& c : cases)
        records.push_back({.first = {.form = "Clients", .fields = {c.slot}}, .second = {.form = "Visits"}});
      t.WriteRelationships(records);
      TFormRec& clients = *t.db.FindForm("Clients");
      // Has to precede RelationshipList, which triggers the first read and links the fields.
      if (rewriteFirst) RewriteNames(clients);
      std::vector<TFieldRec*> fields;
      for (TFieldRec* f = clients.GetFields(); f; f = f->Next.get()) fields.push_back(f);
      const auto rels = RelationshipList(t.db);
      ASSERT_EQ(rels.size(), std::size(cases));
      for (std::size_t i = 0; i < rels.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(rels[i]->Components[0].Fields[0],
                  cases[i].field == std::string::npos ? nullptr : fields[cases[i].field]);
      }
    }
  }
}

TEST(Relationships, NamesThatFillTheirSlotsEndThere) {
  // Slots lie side by side (the first side's field 1 right before the
  // second side's, the second side's name at the end of a 224-byte record,
  // right before the next record), so a name without a zero byte would run
  // on into its neighbour.
  struct Case { Generation g; std::size_t firstFormSlot, secondFormSlot; };
  // The widths of the two sides' form name slots. In the DataEase5 layout they differ, 29 and 31,
  // so each side needs a test name of its own length.
  const Case cases[] = {{Generation::DataEase4, 30, 30}, {Generation::DataEase5, 29, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(GenerationName(c.g));
    TestDatabase t(c.g);
    t.Open();
    // These field names and the side names below are 20 characters long, which leaves no room for
    // a closing zero in their slots.
    t.Define("Clients", {"Client Identifier 20"});
    t.Define("Visits", {"Visit Identifier 20c"});
    // Form names as long as the form slots, which no catalogue entry holds.
    const std::string longA(c.firstFormSlot, 'A'), longB(c.secondFormSlot, 'B');
    TFormRec* a = nullptr;
    TFormRec* b = nullptr;
    for (auto [name, stem, out] : {std::tuple{longA, "LongA", &a}, std::tuple{longB, "LongB", &b}}) {
      auto form = std::make_unique<TFormRec>(&t.db);
      form->Name = name;
      form->FileName = TestDatabase::DataFileOf(stem);
      *out = form.get();
      t.db.AddForm(std::move(form));
      t.Define(stem, {"Id"});
    }
    t.WriteRelationships({
        {.first = {.form = "Clients", .fields = {"Client Identifier 20"}, .name = "First Side Name Full"},
         .second = {.form = "Visits", .fields = {"Visit Identifier 20c"}, .name = "Second Side Name Ful"}},
        {.first = {.form = longA, .fields = {"Id"}}, .second = {.form = longB, .fields = {"Id"}}},
    });
    const auto rels = RelationshipList(t.db);
    ASSERT_EQ(rels.size(), 2u);
    EXPECT_EQ(SideFields(rels[0]->Components[0]), (Names{"Client Identifier 20", "-", "-"}));
    EXPECT_EQ(SideFields(rels[0]->Components[1]), (Names{"Visit Identifier 20c", "-", "-"}));
    EXPECT_EQ(rels[0]->Components[0].Name, "First Side Name Full");
    EXPECT_EQ(rels[0]->Components[1].Name, "Second Side Name Ful");
    // A name cut short or run on into the next slot would match neither form, so the pointers
    // check both ends.
    EXPECT_EQ(rels[1]->Components[0].Form, a);
    EXPECT_EQ(rels[1]->Components[1].Form, b);
  }
}

TEST(Relationships, LookupOrderDecidesWhichReadFailsFirst) {
  // Each lookup may read a file: FindField the side form's definition,
  // FindReport the report directory. Files left out make the first read in
  // that order fail, which shows the order.
  struct Case {
    const char* what;
    RelationshipRecord record;
    bool defineClients, defineVisits, writeDirectory;
    const char* error;  // a part of the message; null: no error
  };
  // The first case leaves out both the definition of Clients and the report directory; the error
  // names the directory, so Sales was looked up before the fields of Clients. In the second
  // neither definition exists and the first side's is reported, although its record names no
  // fields: the definition is read even for blank slots. In the third the directory is absent and
  // no error comes, because "visits" finds the form and the reports are not searched.
  const Case cases[] = {
      {"both sides' forms before either side's fields",
       {.first = {.form = "Clients", .fields = {"Id"}}, .second = {.form = "Sales"}}, false, true, false,
       TestDatabase::kReportDirectoryFile},
      {"the first side's fields before the second side's",
       {.first = {.form = "Clients"}, .second = {.form = "Visits"}}, false, false, true, "CLIENTS.DBA"},
      {"a form before a report of the same name",
       {.first = {.form = "Clients"}, .second = {.form = "visits"}}, true, true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDatabase t(Generation::DataEase4);
    t.Open();
    if (c.defineClients) t.Define("Clients", {"Id"});
    if (c.defineVisits) t.Define("Visits", {"Id"});
    if (c.writeDirectory) t.WriteReportDirectory({{.name = "Sales", .fileName = "SALES.RPT"}});
    t.WriteRelationships({c.record});
    if (c.error) {
      const std::string message = ErrorOf<EInOutError>([&] { t.db.GetRelationships(); });
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
    } else {
      EXPECT_NO_THROW(t.db.GetRelationships());
    }
  }
}

TEST(Relationships, AFailedReadLeavesNoListAndIsReadAgainUntilTheCauseIsGone) {
  struct Case {
    const char* what;
    Generation g;
    RelationshipRecord failing;
    // Picks the exception type to expect: EDELibError when a setting is missing, EInOutError when
    // a file cannot be read.
    bool libraryError;
    const char* error;
    std::function<void(TestDatabase&)> cure;  // removes the cause
  };
  // The label Cured sits on a side whose form is in the catalogue, so it survives even where the
  // cure leaves the other side without a form: the empty report directory of the second case makes
  // Sales a name that matches nothing.
  const Case cases[] = {
      {"an unreadable definition", Generation::DataEase4,
       {.first = {.form = "Staff", .name = "Cured"}, .second = {.form = "Clients"}}, false, "STAFF.DBA",
       [](TestDatabase& t) { t.Define("Staff", {"Id"}); }},
      {"an unreadable report directory", Generation::DataEase5,
       {.first = {.form = "Clients", .name = "Cured"}, .second = {.form = "Sales"}}, false,
       TestDatabase::kReportDirectoryFile, [](TestDatabase& t) { t.WriteReportDirectory({}); }},
      {"a system form without DEPath", Generation::DataEase4,
       {.first = {.form = "Clients", .name = "Cured"}, .second = {.form = "report directory", .fields = {"Name"}}},
       true, "DEPath is not defined",
       [](TestDatabase& t) {
         // The definition of a system form is looked for under DEPath; here that is pointed at the
         // test directory, and the definition is written next.
         t.db.SetDEPath(t.dir.Path());
         t.WriteDefinition("repoform.dbs", test::NamedFields({"Name"}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Staff is in the catalogue but DefineForms gives it no definition, which is the cause of the
    // failure in the first case.
    TestDatabase t(c.g, {"Clients", "Visits", "Staff"});
    t.Open();
    DefineForms(t);
    // Good comes before the failing record, so a reader that filled the list as it went would
    // leave Good behind.
    t.WriteRelationships({Marked("Good"), c.failing, Marked("Last")});
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::string message = c.libraryError ? ErrorOf<EDELibError>([&] { t.db.GetRelationships(); })
                                                 : ErrorOf<EInOutError>([&] { t.db.GetRelationships(); });
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
      // Nothing of the failed read is left for a later call to take as the
      // whole list: the next call reads again and fails alike.
      EXPECT_EQ(t.db.Relationships, nullptr);
    }
    c.cure(t);
    // No Reload is needed after the cure: a list left null is read again by the next call.
    EXPECT_EQ(Markers(t.db), (Names{"Good", "Cured", "Last"}));
  }
}

TEST(Relationships, ReadLazilyAndAgainWhileEmpty) {
  TestDatabase t(Generation::DataEase4);
  t.Open();
  DefineForms(t);
  const std::string file = t.dir.File(TestDatabase::kRelationshipsFile);

  const std::string message = ErrorOf<EInOutError>([&] { t.db.GetRelationships(); });
  EXPECT_EQ(message, "Cannot open " + file + ": No such file or directory");

  WriteFile(file, "");
  // An empty list and one not read yet are the same null pointer, so an empty result does not
  // stick: the next two reads look at the file again, first finding just a deleted record, then a
  // live one.
  EXPECT_EQ(t.db.GetRelationships(), nullptr);
  t.WriteRelationships({Marked("Deleted", 1)});
  EXPECT_EQ(t.db.GetRelationships(), nullptr);
  t.WriteRelationships({Marked("One")});
  ASSERT_EQ(Markers(t.db), (Names{"One"}));
  // Read once it has elements: the file is not looked at again until Reload.
  ::unlink(file.c_str());
  EXPECT_EQ(Markers(t.db), (Names{"One"}));
  t.db.Reload();
  EXPECT_THROW(t.db.GetRelationships(), EInOutError);

  // Found whatever the letter case of its name on disk.
  WriteFile(t.dir.File("relation.dbm"), BuildRelationships(Generation::DataEase4, {Marked("Lower")}));
  EXPECT_EQ(Markers(t.db), (Names{"Lower"}));
}

TEST(Relationships, NoRelationshipsFormOpensNothing) {
  TestDatabase t(Generation::DataEase5);
  t.relationshipsForm = false;
  t.Open();
  // A file that would fail to open if the reader tried.
  ASSERT_EQ(::mkdir(t.dir.File(TestDatabase::kRelationshipsFile).c_str(), 0700), 0);
  EXPECT_EQ(t.db.GetRelationships(), nullptr);
}

TEST(Relationships, HostileDataFiles) {
  TestDatabase t(Generation::DataEase4);
  t.Open();
  DefineForms(t);
  const std::string file = t.dir.File(TestDatabase::kRelationshipsFile);

  // Not a regular file.
  ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
  EXPECT_EQ(ErrorOf<EInOutError>([&] { t.db.GetRelationships(); }), "Cannot open " + file + ": not a regular file");
  ASSERT_EQ(::rmdir(file.c_str()), 0);

  // More records than any database holds: refused before anything is read
  // (a sparse file, so this costs no disk space).
  WriteFile(file, "");
  // truncate grows the empty file to 224,000,224 bytes, which is 1000001 records of 224 bytes.
  ASSERT_EQ(::truncate(file.c_str(), 224 * 1000001), 0);
  const std::string message = ErrorOf<EDELibError>([&] { t.db.GetRelationships(); });
  EXPECT_NE(message.find(file), std::string::npos) << message;
  EXPECT_NE(message.find("1000001 records"), std::string::npos) << message;
  EXPECT_EQ(t.db.Relationships, nullptr);

  // Damaged files: a valid file with random bytes changed, and random
  // bytes. Reading ends normally or with a clear error, never worse.
  std::mt19937 rng(4);
  const std::string valid = BuildRelationships(
      Generation::DataEase4,
      {{.first = {.form = "Clients", .fields = {"Id", "Name"}, .name = "C"}, .second = {.form = "Visits"}},
       {.first = {.form = "Visits", .fields = {"Region"}}, .second = {.form = "Sales", .fields = {"Id"}}}});
  // Gives names that match no form a directory to be searched in; without it such a side would end
  // the read with an error before later records were reached.
  t.WriteReportDirectory({{.name = "Sales", .fileName = "SALES.RPT"}});
  t.DefineReport("SALES", {"Id"});
  for (int round = 0; round < 300; ++round) {
    std::string bytes = valid;
    // Every third round starts from 0 to 1199 zero bytes instead of the valid file. Length 0 is
    // possible, and the empty check in the loop below keeps the remainder from dividing by zero.
    if (round % 3 == 0) bytes.assign(rng() % 1200, '\0');
    for (int k = 0, n = 1 + static_cast<int>(rng() % 40); !bytes.empty() && k < n; ++k)
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    ::unlink(file.c_str());
    WriteFile(file, bytes);
    // A list kept from the last round would hide the new file.
    t.db.Reload();
    try {
      // A name slot holds 20 characters, so a longer side name would mean that the reader ran
      // beyond it.
      for (const TRelationship* r = t.db.GetRelationships(); r; r = r->Next.get())
        for (const TRelComponent& side : r->Components) EXPECT_LE(side.Name.size(), 20u);
    } catch (const EInOutError&) {
    } catch (const EDELibError&) {
    }
  }
}

// A record that names what is not there, or holds bytes that are no text,
// is kept as read with a warning saying what; a sound record has none, and
// a report without a query form links nothing. The database's summary counts them.
TEST(RelationshipWarnings, ImplausibleRecordsAreKeptWithWhatGivesThemAway) {
  // A case's position gives its record number, counted from 1, and that number appears in the
  // warnings, so inserting a case shifts the numbers in the summary text below.
  struct Case {
    const char* what;
    RelationshipRecord record;
    std::string warning;  // after "record N: "
  };
  // Made by a call, not in place: MinGW's GCC 12 takes the sides' omitted
  // names for uninitialized in an array built in place.
  const auto Record = [](RelationshipRecord r) { return r; };
  const Case cases[] = {
      {"sound", Record({.first = {.form = "Clients", .fields = {"Id"}}, .second = {.form = "Visits", .fields = {"Client Id"}}}), ""},
      {"blank side fields", Record({.first = {.form = "clients"}, .second = {.form = "Visits", .fields = {"", "Date"}}}), ""},
      // A report links through its query form; this one has none.
      {"report without a query form", Record({.first = {.form = "Clients"}, .second = {.form = "Sales"}}),
       "side 2 names the report \"Sales\", which has no query form, so it links nothing"},
      {"no form", Record({.first = {.form = "Nobody"}, .second = {.form = "Visits"}}), "side 1 names no form \"Nobody\""},
      {"blank form", Record({.first = {.form = "Clients"}, .second = {.form = ""}}), "side 2 names no form (blank)"},
      {"no field",
       Record({.first = {.form = "Clients", .fields = {"Id", "Age"}}, .second = {.form = "Visits", .fields = {"Client Id", "Date"}}}),
       "linking field 2 of side 1 names no field \"Age\""},
      {"bytes",
       Record({.first = {.form = "Cl\x01\x02", .name = "x\x7f"}, .second = {.form = "Visits", .fields = {"\x1b"}}}),
       "side 1 names no form (bytes that are not text); the name of side 1 is not text; linking field 1 of side 2 "
       "names no field (bytes that are not text)"},
  };
  TestDatabase t(Generation::DataEase5);
  t.Open();
  DefineForms(t);
  // Sales is listed but no definition is written for it, which makes it the report without a query
  // form of the third case.
  t.WriteReportDirectory({{.name = "Sales", .fileName = "SALES.RPT"}});
  std::vector<RelationshipRecord> records;
  for (const Case& c : cases) records.push_back(c.record);
  t.WriteRelationships(records);
  const auto rels = RelationshipList(t.db);
  ASSERT_EQ(rels.size(), std::size(cases));
  std::size_t implausible = 0;
  for (std::size_t i = 0; i < rels.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string expected = cases[i].warning.empty() ? "" : "record " + std::to_string(i + 1) + ": " + cases[i].warning;
    EXPECT_EQ(rels[i]->Warning, expected);
    // Adds 1 for each flagged record; here that makes 5, for records 3 to 7.
    implausible += !expected.empty();
  }
  const std::vector<std::string> summary = ImplausibleRecordWarnings(t.db);
  ASSERT_EQ(summary.size(), 1u);
  // rfind with position 0 tests whether the text starts with this prefix. The total of 7 is
  // written out and has to follow the number of cases. The summary spells out the first flagged
  // records and ends in "..." for the rest.
  EXPECT_EQ(summary[0].rfind("relationships: " + std::to_string(implausible) + " of 7 records are implausible (record 3: "
                             "side 2 names the report \"Sales\", which has no query form, so it links nothing; "
                             "record 4: side 1 names no form \"Nobody\"; record 5: ", 0), 0u) << summary[0];
  EXPECT_NE(summary[0].find("; ...)"), std::string::npos) << summary[0];
}

// Random bytes as a relationships file: every record read is flagged.
TEST(RelationshipWarnings, RandomBytesAreFlagged) {
  for (const Generation g : kAllGenerations) {
    SCOPED_TRACE(GenerationName(g));
    TestDatabase t(g);
    t.Open();
    DefineForms(t);
    // An empty directory is enough: names that match no form are then searched for and not found,
    // while a missing file would end the read with an error instead of a warning. The Windows
    // layout needs none.
    if (g != Generation::DataEaseWindows) t.WriteReportDirectory({});
    std::mt19937 random(7);
    // 40 records of 226 bytes, 9040 bytes in all; the 224-byte layout also finds 40 in them, with
    // 80 bytes left over.
    std::string bytes(226 * 40, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    WriteFile(t.dir.File(TestDatabase::kRelationshipsFile), bytes);
    std::size_t read = 0;
    for (const TRelationship* r : RelationshipList(t.db)) {
      ++read;
      EXPECT_FALSE(r->Warning.empty());
    }
    // Random flag bytes mark about half of the records as deleted, so the count is not fixed;
    // without this check an empty list would pass the loop.
    EXPECT_GT(read, 0u);
    EXPECT_EQ(ImplausibleRecordWarnings(t.db).size(), 1u);
  }
}
