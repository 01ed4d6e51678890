/*
 * Checks the functions behind the command line tool by comparing exact text: what they print, what
 * they throw and what they count. Most tests write a few database files into a temporary
 * directory, open them through LocateDatabase, ListDatabases or OpenDatabase, and read the output
 * back from a string stream; the last two build the records in memory and need no files. Tests
 * share no state. Within a test the files pile up, so a later expectation depends on what was
 * written or removed before it.
 */
#include "cli/commands.h"
#include "output/text_encoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "dictionary/model.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;
using namespace std::string_literals;

namespace {

// Returns the bytes of a 4.x dictionary, not a file, so the caller chooses the name it is stored
// under. Without entries the catalogue lists no forms, which is enough for tests that only find or
// label a dictionary.
std::string Catalogue4(const std::string& name, std::vector<CatalogueEntry> entries = {}) {
  Catalogue cat = Catalogue::For(Generation::DataEase4, name);
  cat.entries = std::move(entries);
  return BuildCatalogue(cat);
}

}  // namespace

TEST(LocateDatabase, FileOrDirectoryWithExactlyOneDictionary) {
  TempDir dir;
  EXPECT_THROW(LocateDatabase(dir.Path()), CliError);  // none
  WriteFile(dir.File("RDRRAAAA.DBM"), Catalogue4("A"));
  // dir.Path() ends in a separator; cutting it off shows that the result gets it back, since the
  // directory must equal the full dir.Path() below.
  const auto one = LocateDatabase(dir.Path().substr(0, dir.Path().size() - 1));  // no trailing separator
  EXPECT_EQ(one.directory, dir.Path());
  EXPECT_EQ(one.fileName, "RDRRAAAA.DBM");
  WriteFile(dir.File("rdrrbaaa.dbm"), Catalogue4("B"));
  try {
    LocateDatabase(dir.Path());
    // Without this, a call that returned normally would skip the catch block and the test would
    // pass without having checked anything.
    FAIL();
  } catch (const CliError& e) {
    // With two candidates the error must name both, so that the user can choose one. Only this
    // part of the message is compared; the rest of its wording is free.
    EXPECT_NE(std::string(e.what()).find("RDRRAAAA.DBM, rdrrbaaa.dbm"), std::string::npos) << e.what();
  }
  const auto file = LocateDatabase(dir.File("rdrrbaaa.dbm"));
  EXPECT_EQ(file.directory, dir.Path());
  EXPECT_EQ(file.fileName, "rdrrbaaa.dbm");
  // A bare file name has no directory part, and the result leaves it empty instead of putting in
  // the current directory.
  EXPECT_EQ(LocateDatabase("rdrrzaaa.dbm").directory, "");
  // The name has 29 characters; a dictionary name such as rdrrbaaa.dbm has 12: eight, a dot and
  // three.
  EXPECT_THROW(LocateDatabase(dir.File("a-name-longer-than-twelve.dbm")), CliError);
}

TEST(ListDatabases, SortedLinesWithLabelsAndEveryUnreadableOneWithItsError) {
  TempDir dir;
  WriteFile(dir.File("rdrrbaaa.dbm"), Catalogue4("Second"));
  Catalogue win = Catalogue::For(Generation::DataEaseWindows, "Windows");
  WriteFile(dir.File("RDRRAAAA.DBM"), BuildCatalogue(win));
  std::ostringstream out;
  // The return value is the number of unreadable dictionaries, not the number listed: two good
  // files give 0.
  EXPECT_EQ(ListDatabases(dir.Path(), out), 0u);
  EXPECT_EQ(out.str(), "RDRRAAAA.DBM\tDfW  Windows\nrdrrbaaa.dbm\t4.x  Second\n");

  // A version code no DataEase wrote, and a header cut short: both listed
  // with their error, and the good ones around them still.
  Catalogue odd;
  odd.versionByte = 91;
  odd.name = "Odd";
  WriteFile(dir.File("rdrrcaaa.dbm"), BuildCatalogue(odd));
  WriteFile(dir.File("rdrr0aaa.dbm"), "xx");
  std::ostringstream all;
  EXPECT_EQ(ListDatabases(dir.Path(), all), 2u);
  // The order is by bytes, not by letters regardless of case: "RDRRAAAA.DBM" precedes
  // "rdrr0aaa.dbm" because 'R' (0x52) is less than 'r' (0x72). Ignoring case, the '0' would have
  // come before the 'A' and swapped the two.
  EXPECT_EQ(all.str(), "RDRRAAAA.DBM\tDfW  Windows\n"
                       "rdrr0aaa.dbm\tunreadable: Cannot read " + ListText(dir.File("rdrr0aaa.dbm")) +
                           ": unexpected end of file\n"
                       "rdrrbaaa.dbm\t4.x  Second\n"
                       "rdrrcaaa.dbm\tunreadable: " + ListText(dir.File("rdrrcaaa.dbm")) +
                           " is not a DataEase dictionary: version code 91\n");
}

TEST(ListForms, LeavesOutSystemAndNamelessForms) {
  TempDir dir;
  // The entries are deliberately unsorted, Pets before Clients, so the expected text checks the
  // sorting as well as the two omissions.
  WriteFile(dir.File("rdrraaaa.dbm"),
            Catalogue4("Clinic", {{.name = "Pets"}, {.name = "users", .systemForm = true}, {.name = ""}, {.name = "Clients"}}));
  std::ostringstream out;
  ListForms(*OpenDatabase(dir.Path(), ""), out);
  EXPECT_EQ(out.str(), "Clients\nPets\n");
}

TEST(Inspect, DocumentKeysAndLosslessText) {
  TempDir dir;
  // The names are stored as Latin-1 bytes, one of them with a control character, to follow both
  // through conversion and JSON escaping.
  WriteFile(dir.File("rdrraaaa.dbm"), Catalogue4("Caf\xE9", {{.name = "Gr\xFCn\x01", .fileName = "G.DBM", .value1 = 5}}));
  std::ostringstream out;
  auto db = OpenDatabase(dir.File("rdrraaaa.dbm"), "/opt/dease");
  EXPECT_EQ(db->GetDEPath(), "/opt/dease/");
  InspectDatabase(*db, out);
  // ordered_json keeps the keys as they stand in the text. Plain json would sort them, and the
  // check of their order below would mean nothing.
  const auto j = nlohmann::ordered_json::parse(out.str());
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "name", "path", "fileName", "recordLength", "recordCount", "forms",
                                            "reports", "relationships"}));
  EXPECT_EQ(j["name"], "Caf\u00E9");
  EXPECT_EQ(j["version"], 3);
  const auto& form = j["forms"][0];
  EXPECT_EQ(form["name"], "Gr\u00FCn\u0001");
  EXPECT_EQ(form["catalogueValue1"], 5);
  // No definition file was written for the form: its fields cannot be read.
  EXPECT_FALSE(form.contains("fields"));
  // A form that cannot be read stays in the document, with fieldsError in place of fields.
  EXPECT_NE(form["fieldsError"].get<std::string>().find("Cannot open"), std::string::npos);
  // The s suffix keeps the leading zero byte, which would end a plain C string. Bytes up to 0x7F
  // stay single and higher ones become two: 0xFF gives 0xC3 (0xC0 | 0xFF >> 6) and 0xBF (0x80 |
  // 0xFF & 0x3F).
  EXPECT_EQ(Latin1ToUtf8("\x00\x7F\x80\xFF"s), "\x00\x7F\xC2\x80\xC3\xBF"s);
}

TEST(Inspect, ReportsAndRelationshipsOrTheirErrors) {
  TempDir dir;
  WriteFile(dir.File("rdrraaaa.dbm"),
            Catalogue4("Shop", {{.name = "Clients", .fileName = "CLIENTS.DBM"},
                                {.name = "Relationships", .fileName = "RELATION.DBM", .systemForm = true},
                                {.name = "Report Directory", .fileName = "REPOFORM.DBM", .systemForm = true}}));
  ClassicDefinition def;
  def.fields = {{.name = "Id"}};
  WriteFile(dir.File("CLIENTS.DBA"), BuildClassicDefinition(def));
  // The report directory below says sales.rpt, yet this file must be found by its base name, and
  // reported with the spelling it has on disk. Draft gets no such file, so its form is null.
  WriteFile(dir.File("SALES.dbf"), BuildClassicDefinition(def));
  WriteFile(dir.File("REPOFORM.DBM"),
            BuildReportDirectory(Generation::DataEase4,
                                 {{.name = "Sales", .fileName = "sales.rpt"}, {.name = "Draft", .fileName = "D.RPT"}}));
  // The first record links a form to a report and spells the field "id", which must come back as
  // "Id", the definition's spelling. Neither side of the second leads to a form: Nobody is unknown
  // and Draft has none. That record is still listed, with nulls.
  WriteFile(dir.File("RELATION.DBM"),
            BuildRelationships(Generation::DataEase4, {{.first = {.form = "Clients", .fields = {"id"}},
                                                        .second = {.form = "Sales", .fields = {"Id"}, .name = "By"}},
                                                       {.first = {.form = "Nobody"}, .second = {.form = "Draft"}}}));
  // Opens the database anew on each call, so the second call sees that the two files have been
  // removed.
  auto inspect = [&] {
    std::ostringstream out;
    InspectDatabase(*OpenDatabase(dir.Path(), ""), out);
    return nlohmann::json::parse(out.str());
  };

  const auto j = inspect();
  // Asserted rather than expected, because indexing a const json array past its end is undefined
  // behaviour.
  ASSERT_EQ(j["reports"].size(), 2u);
  const auto& sales = j["reports"][0];
  EXPECT_EQ(sales["name"], "Sales");
  EXPECT_EQ(sales["fileName"], "SALES.RPT");
  EXPECT_EQ(sales["objectType"], 0);
  EXPECT_EQ(sales["form"]["name"], "SALES.RPT");
  EXPECT_EQ(sales["form"]["fileName"], "SALES.dbf");
  EXPECT_EQ(sales["form"]["definitionKind"], 2);
  EXPECT_EQ(sales["form"]["fields"][0]["name"], "Id");
  EXPECT_TRUE(j["reports"][1]["form"].is_null());

  const auto sides = [](const nlohmann::json& rel) { return rel["sides"]; };
  ASSERT_EQ(j["relationships"].size(), 2u);
  // Each side has three field slots, the unused ones null. The first side was given no name and
  // shows that of its form.
  EXPECT_EQ(sides(j["relationships"][0]), nlohmann::json::parse(R"([
      {"form": "Clients", "definitionKind": 0, "fields": ["Id", null, null], "name": "Clients"},
      {"form": "SALES.RPT", "definitionKind": 2, "fields": ["Id", null, null], "name": "By"}])"));
  EXPECT_EQ(sides(j["relationships"][1]), nlohmann::json::parse(R"([
      {"form": null, "definitionKind": null, "fields": [null, null, null], "name": ""},
      {"form": null, "definitionKind": null, "fields": [null, null, null], "name": ""}])"));

  ::unlink(dir.File("REPOFORM.DBM").c_str());
  ::unlink(dir.File("RELATION.DBM").c_str());
  // The catalogue still lists both system forms, so the failure comes from opening their files.
  // Each list is replaced by its own error and the document is still written.
  const auto failed = inspect();
  EXPECT_FALSE(failed.contains("reports"));
  EXPECT_FALSE(failed.contains("relationships"));
  EXPECT_EQ(failed["reportsError"], "Cannot open " + dir.File("REPOFORM.DBM") + ": No such file or directory");
  EXPECT_EQ(failed["relationshipsError"], "Cannot open " + dir.File("RELATION.DBM") + ": No such file or directory");
}

// The fields are written from layouts made once per depth: at a form's
// depth and at a report form's, with every value at its widest and texts
// that must be escaped, they read as dump(2) lays out the same values.
TEST(Inspect, FieldsLaidOutAsDumpAtEveryDepth) {
  const auto addFields = [](TFormRec& form) {
    struct Case {
      const char* name;
      std::uint8_t number;
      std::uint16_t word;
      bool flags;
      TextList lines;
    };
    // The numbers cover one, two and three digits up to the limits of their types, 255 and 65535.
    // The texts hold quotes, backslashes, control characters and bytes above 0x7F, and the lists
    // have none, one or several lines.
    const Case cases[] = {
        {"Plain", 0, 0, false, {}},
        {"q\"b\\c\x01t\x7F\xE9\xFF longer than 8", 255, 65535, true, {"", "a = \"x\\y\"\t\r", "\xC0\xFF\x1F"}},
        {"", 100, 256, true, {std::string(40, 'x') + "\n" + std::string(9, '\xA0')}},
        {"Ten", 10, 255, false, {"one"}},
    };
    TFieldRec* last = nullptr;
    for (const Case& c : cases) {
      auto f = std::make_unique<TFieldRec>();
      f->Name = c.name;
      f->FieldType = f->Length = f->NumberType = f->IntegerWidth = f->DescriptorByte = c.number;
      f->DescriptorWord = c.word;
      f->Unique = f->Virtual = c.flags;
      // Set opposite to the two flags above, so that a value written under the wrong key of the
      // other pair shows up.
      f->Required = f->AttributeBit1 = !c.flags;
      f->LowerLimit = c.lines;
      f->Derivation = c.lines;
      if (c.lines.empty())
        f->Choices.clear();
      else
        f->Choices = c.lines;
      // Taken before the move leaves f null. The field then belongs to its predecessor's Next, or
      // to form.Fields if it is the first, so the pointer stays valid for linking the following
      // one.
      TFieldRec* added = f.get();
      (last ? last->Next : form.Fields) = std::move(f);
      last = added;
    }
  };
  TDEInfoRec db;
  auto form = std::make_unique<TFormRec>(&db);
  form->Name = "Form";
  addFields(*form);
  // The reference must be bound while form still owns the object; after the move below, form is
  // null.
  const TFormRec& kept = *form;
  db.AddForm(std::move(form));
  db.Reports = std::make_unique<TReport>(&db);
  db.Reports->Name = "Report";
  db.Reports->Form = std::make_unique<TFormRec>(&db);
  addFields(*db.Reports->Form);
  db.Relationships = std::make_unique<TRelationship>();

  std::ostringstream out;
  InspectDatabase(db, out);
  const auto j = nlohmann::ordered_json::parse(out.str());
  // This proves layout and escaping only: j was parsed from the same text, so a wrong value would
  // pass. The comparison with the records below covers the values.
  EXPECT_EQ(out.str(), j.dump(2) + "\n");
  nlohmann::ordered_json expected = nlohmann::ordered_json::array();
  for (const TFieldRec* f = kept.Fields.get(); f; f = f->Next.get()) {
    const auto lines = [](const TextList& list) {
      auto a = nlohmann::ordered_json::array();
      for (const std::string& l : list) a.push_back(Latin1ToUtf8(l));
      return a;
    };
    // The keys must be in the order the writer uses, since ordered_json compares objects member by
    // member in sequence.
    expected.push_back({{"name", Latin1ToUtf8(f->Name.str())}, {"fieldType", f->FieldType}, {"length", f->Length},
                        {"numberType", f->NumberType}, {"integerWidth", f->IntegerWidth}, {"unique", f->Unique},
                        {"required", f->Required}, {"virtual", f->Virtual}, {"attributeBit1", f->AttributeBit1},
                        {"descriptorWord", f->DescriptorWord}, {"descriptorByte", f->DescriptorByte},
                        {"lowerLimit", lines(f->LowerLimit)}, {"upperLimit", lines(f->UpperLimit)},
                        {"derivation", lines(f->Derivation)}, {"choices", lines(f->Choices)}});
  }
  EXPECT_EQ(j["forms"][0]["fields"], expected);
  EXPECT_EQ(j["reports"][0]["form"]["fields"], expected);
}

// The commands' warnings name the implausible records of the lists they
// read, after the truncated definitions; a sound database prints nothing.
TEST(PrintFieldsWarnings, ImplausibleRecordsAfterTruncatedDefinitions) {
  TDEInfoRec db;
  std::ostringstream quiet;
  PrintFieldsWarnings(db, quiet);
  EXPECT_EQ(quiet.str(), "");
  auto form = std::make_unique<TFormRec>(&db);
  form->Name = "Cut";
  form->FieldsWarning = "Truncated definition file CUT.DBA";
  db.AddForm(std::move(form));
  db.Relationships = std::make_unique<TRelationship>();
  // The first relationship has no warning, so the count must be 1 of 2: the total includes the
  // sound records.
  db.Relationships->Next = std::make_unique<TRelationship>();
  db.Relationships->Next->Warning = "record 2: side 1 names no form \"Gone\"";
  std::ostringstream err;
  PrintFieldsWarnings(db, err);
  EXPECT_EQ(err.str(), "veltrana-cli: warning: Truncated definition file CUT.DBA\n"
                       "veltrana-cli: warning: relationships: 1 of 2 records are implausible (record 2: side 1 "
                       "names no form \"Gone\")\n");
}
