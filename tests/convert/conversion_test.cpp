// convert: every file equals what the separate writer makes of a freshly
// opened database, failures stay with their database, and the number of
// jobs changes nothing.
#include "convert/conversion.h"
#include "sql/sql_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "convert/report.h"
#include "testkit/hostile_databases.h"
#include "testkit/large_database.h"
#include "util/platform.h"

using namespace veltrana;
using namespace veltrana::testkit;

namespace {

std::string Expected(const LargeDatabase& large, const TTranslationTable& table, const char* format,
                     std::uint8_t dialect = 0) {
  auto db = OpenLargeDatabase(large);  // fresh: no names rewritten yet
  TFormatOptions options;
  options.Table = &table;
  options.Dialect = dialect;
  TStringOutput out;
  OutputFormat(format).Write(out, *db, {}, options);
  return out.Text;
}

// Every file under dir (relative name -> bytes).
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), dir).string()] = ReadFile(e.path().string());
  return files;
}

nlohmann::json ReadJson(const std::string& path) { return nlohmann::json::parse(ReadFile(path)); }

TConvertOptions Options(const LargeDatabase& large, const TTranslationTable& table, unsigned jobs = 1) {
  TConvertOptions options;
  options.Table = &table;
  options.DePath = large.programDirectory;
  options.Jobs = jobs;
  return options;
}

}  // namespace

TEST(Convert, EveryFileEqualsTheSeparateWriterOnAFreshDatabase) {
  for (const Generation generation : {Generation::DataEase4, Generation::DataEase5, Generation::DataEaseWindows}) {
    SCOPED_TRACE(static_cast<int>(generation));
    TempDir root, out;
    const LargeDatabase large =
        WriteLargeDatabase(root.Path(), {.generation = generation, .forms = 12, .fields = 240, .translationLines = 40});
    TTranslationTable table;
    table.LoadFromFile(large.translationTable);
    TConvertOptions options = Options(large, table);
    for (const TSQLDialect& d : SQLDialects()) options.Dialects.push_back(d.Code);
    const auto outcomes = ConvertDatabases({{large.directory, large.dictionaryFile}}, out.Path(), options);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].Failed()) << outcomes[0].Errors.front();
    const std::string folder = out.File("database/");
    // The JSON model lists the system forms' fields only with --depath.
    auto fresh = OpenLargeDatabase(large);
    fresh->SetDEPath(large.programDirectory);
    TStringOutput json;
    OutputFormat("json").Write(json, *fresh, {}, {});
    EXPECT_EQ(ReadFile(folder + "model.json"), json.Text);
    EXPECT_EQ(ReadFile(folder + "fields.brl"), Expected(large, table, "brl"));
    EXPECT_EQ(ReadFile(folder + "relationships.rel"), Expected(large, table, "rel"));
    for (const TSQLDialect& d : SQLDialects())
      EXPECT_EQ(ReadFile(folder + d.Name + ".sql"), Expected(large, table, "sql", d.Code)) << d.Name;

    // The report's counts are the model's.
    // The one relationship to a form deleted long ago is its only warning.
    const auto report = ReadJson(folder + "report.json");
    EXPECT_EQ(report["status"], "warnings");
    ASSERT_EQ(report["warnings"].size(), 1u);
    EXPECT_NE(report["warnings"][0].get<std::string>().find("side 2 names no form \"Archived Orders\""),
              std::string::npos)
        << report["warnings"][0];
    EXPECT_EQ(report["counts"]["forms"], large.forms);
    EXPECT_EQ(report["counts"]["fields"], large.fields);
    EXPECT_EQ(report["counts"]["relationships"], large.relationships);
    std::size_t virtuals = 0, blocks = 0, choices = 0, keys = 0, limits = 0;
    for (TFormRec* f = fresh->GetForms(); f; f = f->Next.get()) {
      if (f->SystemForm) continue;
      for (const TFieldRec* field = f->GetFields(); field; field = field->Next.get()) {
        virtuals += field->Virtual;
        blocks += !field->LowerLimit.empty() + !field->UpperLimit.empty() + !field->Derivation.empty();
        limits += !field->LowerLimit.empty() + !field->UpperLimit.empty();
        keys += field->Unique;
        choices += std::any_of(field->Choices.begin(), field->Choices.end(), [](const std::string& c) { return !c.empty(); });
      }
    }
    EXPECT_EQ(report["counts"]["virtualFields"], virtuals);
    EXPECT_EQ(report["counts"]["columns"], large.fields - virtuals);
    EXPECT_EQ(report["counts"]["limits"].get<std::size_t>() + report["counts"]["derivations"].get<std::size_t>(),
              blocks);
    EXPECT_EQ(report["relationships"].size(), large.relationships);
    // Each relationship's outcome is the one the target scripts act on.
    const std::vector<TRelationshipLink> links = PlanRelationshipLinks(*fresh);
    ASSERT_EQ(links.size(), large.relationships);
    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(report["relationships"][i]["foreignKey"], links[i].ForeignKey) << i;
      if (links[i].ForeignKey)
        EXPECT_TRUE(report["relationships"][i]["reason"].is_null()) << i;
      else
        EXPECT_EQ(report["relationships"][i]["reason"], links[i].Reason) << i;
    }
    EXPECT_EQ(ReadJson(out.File("index.json"))["databases"][0]["fields"], large.fields);

    // The summary at the top of report.txt says the model's numbers in words.
    const std::size_t foreignKeys = static_cast<std::size_t>(
        std::count_if(links.begin(), links.end(), [](const TRelationshipLink& l) { return l.ForeignKey; }));
    const std::string text = ReadFile(folder + "report.txt");
    const std::string counts = "\nCounts: " + std::to_string(large.forms) + " forms, 0 forms not read, " +
                               std::to_string(large.fields) + " fields, " + std::to_string(large.fields - virtuals) +
                               " columns, " + std::to_string(virtuals) + " virtual fields, " + std::to_string(choices) +
                               " choice fields, " + std::to_string(keys) + " key fields, " + std::to_string(limits) +
                               " limits, " + std::to_string(blocks - limits) + " derivations, " +
                               std::to_string(large.relationships) + " relationships (" + std::to_string(foreignKeys) +
                               " foreign keys)\n";
    EXPECT_NE(text.find("\nStatus: warnings (no errors, 1 warning)" + counts), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("\nNeeds attention:\n  Errors: none\n  Warnings (1):\n    relationships: "), std::string::npos);
    EXPECT_NE(text.find("\n  Forms not read: none\n  Relationships that are not foreign keys (" +
                        std::to_string(links.size() - foreignKeys) + "):\n"),
              std::string::npos);
  }
}

TEST(Convert, ATreeOfDatabasesKeepsEachFailureToItsDatabase) {
  TempDir root, out;
  const std::string tree = root.Path() + "tree/";
  std::filesystem::create_directories(tree + "g4");
  std::filesystem::create_directories(tree + "g5");
  std::filesystem::create_directories(tree + "DFW");
  std::filesystem::create_directories(tree + "damaged");
  const LargeDatabase g4 = WriteLargeDatabase(tree + "g4/", {.generation = Generation::DataEase4, .forms = 5, .fields = 40});
  const LargeDatabase g5 = WriteLargeDatabase(tree + "g5/", {.generation = Generation::DataEase5, .forms = 6, .fields = 50});
  const LargeDatabase dfw =
      WriteLargeDatabase(tree + "DFW/", {.generation = Generation::DataEaseWindows, .forms = 7, .fields = 60});
  WriteFile(tree + "damaged/RDRRAAAA.DBM", "\x01\x02\x03");  // a truncated header
  // A form whose definition file is gone: left out, the rest written.
  std::string lostForm;
  std::size_t lostFields = 0;
  {
    auto db = OpenLargeDatabase(g5);
    for (TFormRec* f = db->GetForms(); f; f = f->Next.get())
      if (!f->SystemForm) {
        lostForm = f->Name;
        for (const TFieldRec* field = f->GetFields(); field; field = field->Next.get()) ++lostFields;
        // Every file of the form's base name: its data and definition files.
        std::string base = f->FileName.str().substr(0, f->FileName.str().find('.') + 1);
        for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const auto& e : std::filesystem::directory_iterator(g5.directory)) {
          std::string name = e.path().filename().string();
          for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          if (name.rfind(base, 0) == 0) std::filesystem::remove(e.path());
        }
        break;
      }
  }
  // A link to a directory of the tree is not followed.
  std::filesystem::create_directory_symlink(tree + "g4", tree + "link");

  const TFoundDatabases found = FindDatabases({tree, root.Path() + "missing"});
  ASSERT_EQ(found.Databases.size(), 4u);
  ASSERT_EQ(found.Errors.size(), 1u);
  EXPECT_NE(found.Errors[0].find("missing"), std::string::npos);
  TTranslationTable table;
  const auto outcomes = ConvertDatabases(found.Databases, out.Path(), Options(g4, table), found.Errors);
  ASSERT_EQ(outcomes.size(), 4u);
  // Byte order of the tree: DFW, damaged, g4, g5; every database sits in a
  // directory named "database", the damaged one in "damaged".
  EXPECT_EQ(outcomes[0].Folder, "database");
  EXPECT_EQ(outcomes[1].Folder, "damaged");
  EXPECT_EQ(outcomes[2].Folder, "database-2");
  EXPECT_EQ(outcomes[3].Folder, "database-3");
  EXPECT_FALSE(outcomes[0].Failed());
  EXPECT_TRUE(outcomes[1].Failed());
  EXPECT_FALSE(outcomes[2].Failed());
  ASSERT_TRUE(outcomes[3].Failed());
  EXPECT_NE(outcomes[3].Errors[0].find(lostForm), std::string::npos) << outcomes[3].Errors[0];

  // The damaged database has its report and nothing else.
  const auto damaged = ReadJson(out.File("damaged/report.json"));
  EXPECT_EQ(damaged["status"], "failed");
  EXPECT_FALSE(damaged["errors"].empty());
  EXPECT_FALSE(std::filesystem::exists(out.File("damaged/ansi.sql")));

  // The database with the lost form: its outputs without it, its report
  // naming it.
  const auto lost = ReadJson(out.File("database-3/report.json"));
  EXPECT_EQ(lost["counts"]["formsNotRead"], 1);
  EXPECT_EQ(lost["counts"]["forms"], g5.forms);
  EXPECT_EQ(lost["counts"]["fields"], g5.fields - lostFields);
  bool named = false;
  for (const auto& f : lost["forms"])
    if (f["name"] == lostForm) named = f.contains("error");
  EXPECT_TRUE(named);
  const std::string sql = ReadFile(out.File("database-3/postgresql.sql"));
  EXPECT_EQ(sql.find("\"" + lostForm + "\""), std::string::npos);
  EXPECT_NE(sql.find("CREATE TABLE"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out.File("database-3/fields.brl")));
  // The relationships name the lost form, so they cannot be read: the
  // relationships file and the classic text (which lists them) are not
  // written, and the report says so.
  EXPECT_FALSE(std::filesystem::exists(out.File("database-3/relationships.rel")));
  EXPECT_NE(lost["errors"].dump().find("relationships.rel not written"), std::string::npos);

  const auto index = ReadJson(out.File("index.json"));
  ASSERT_EQ(index["databases"].size(), 4u);
  EXPECT_EQ(index["summary"]["failed"], 2);
  EXPECT_EQ(index["errors"].size(), 1u);
  EXPECT_EQ(index["databases"][2]["fields"], g4.fields);
  EXPECT_EQ(index["databases"][0]["forms"], dfw.forms);
}

TEST(Convert, TheNumberOfJobsChangesNoByte) {
  const Generation kGenerations[] = {Generation::DataEase4, Generation::DataEase5, Generation::DataEaseWindows};
  TempDir root;
  std::vector<TDatabaseSource> sources;
  LargeDatabase last;
  for (int k = 0; k < 5; ++k) {
    const std::string dir = root.Path() + "d" + std::to_string(k) + "/";
    std::filesystem::create_directories(dir);
    last = WriteLargeDatabase(dir, {.generation = kGenerations[k % 3], .forms = 8, .fields = 80,
                                    .seed = static_cast<std::uint64_t>(k + 1)});
    sources.push_back({last.directory, last.dictionaryFile});
  }
  TTranslationTable table;
  table.LoadFromFile(last.translationTable);
  TempDir one, three;
  ConvertDatabases(sources, one.Path(), Options(last, table, 1));
  ConvertDatabases(sources, three.Path(), Options(last, table, 3));
  const auto a = Tree(one.Path()), b = Tree(three.Path());
  // Seven outputs and the manifest per folder; the index's two files and
  // the output directory's manifest.
  EXPECT_EQ(a.size(), 5u * (7u + 1u) + 2u + 1u);
  EXPECT_TRUE(a == b);
}

TEST(Convert, AnObserverThatSaysStopEndsTheRunBeforeTheNextDatabase) {
  TempDir root, out;
  std::vector<TDatabaseSource> sources;
  LargeDatabase large;
  for (int k = 0; k < 3; ++k) {
    const std::string dir = root.Path() + "d" + std::to_string(k) + "/";
    std::filesystem::create_directories(dir);
    large = WriteLargeDatabase(dir, {.forms = 3, .fields = 9});
    sources.push_back({large.directory, large.dictionaryFile});
  }
  TTranslationTable table;
  std::size_t calls = 0;
  const auto outcomes =
      ConvertDatabases(sources, out.Path(), Options(large, table), {}, [&](const TConvertProgress& p) {
        ++calls;
        EXPECT_EQ(p.Databases, 3u);
        return p.DatabasesDone < 1;
      });
  EXPECT_EQ(outcomes.size(), 1u);
  EXPECT_GT(calls, 1u);
  EXPECT_EQ(ReadJson(out.File("index.json"))["databases"].size(), 1u);
}

// One dialect's part of report.json's names: its tables and columns, its
// rules and its names changed one by one.
static nlohmann::json DialectNames(const nlohmann::json& names, const std::string& dialect) {
  const auto& dialects = names["dialects"];
  const auto d = static_cast<std::size_t>(std::find(dialects.begin(), dialects.end(), dialect) - dialects.begin());
  if (d == dialects.size()) return nullptr;
  nlohmann::json r = {{"tables", nlohmann::json::array()}, {"columns", nlohmann::json::array()},
                      {"rules", nlohmann::json::array()}, {"oneByOne", nlohmann::json::array()}};
  for (const auto& form : names["forms"]) {
    r["tables"].push_back({form["form"], form["tables"][d]});
    for (const auto& field : form["fields"]) r["columns"].push_back({form["form"], field[0], field[d + 1]});
  }
  for (auto rule : names["rules"])
    if (rule["dialect"] == dialect) r["rules"].push_back(rule);
  for (const auto& change : names["oneByOne"])
    if (change[0] == dialect) r["oneByOne"].push_back(change);
  return r;
}

// Each dialect's names are the same whatever the dialects beside it and
// their order.
TEST(Convert, EachDialectsRenamedNamesAreTheSameWhateverTheOrderOfTheDialects) {
  TempDir root;
  const LargeDatabase large = WriteLargeDatabase(root.Path(), {.forms = 6, .fields = 60});
  TTranslationTable table;
  const auto names = [&](std::vector<std::uint8_t> dialects) {
    TempDir out;
    TConvertOptions options = Options(large, table);
    options.Dialects = dialects;
    ConvertDatabases({{large.directory, large.dictionaryFile}}, out.Path(), options);
    return ReadJson(out.File("database/report.json"))["names"];
  };
  const auto both = names({kDialectANSI, kDialectSQLServer, kDialectPostgreSQL});
  const auto reversed = names({kDialectSQLServer, kDialectPostgreSQL, kDialectANSI});
  for (const auto& [dialect, code] : {std::pair{"ansi", kDialectANSI}, {"sqlserver", kDialectSQLServer}}) {
    SCOPED_TRACE(dialect);
    const auto alone = DialectNames(names({code}), dialect);
    EXPECT_FALSE(alone["rules"].empty());  // the generated names have blanks
    EXPECT_EQ(DialectNames(both, dialect), alone);
    EXPECT_EQ(DialectNames(reversed, dialect), alone);
  }
  EXPECT_EQ(DialectNames(both, "postgresql"), DialectNames(reversed, "postgresql"));
}

// The files are put in place behind the work: one that fails there is
// reported in its place in the order, keeps the file it would have
// replaced, and leaves no new file behind; the others land.
TEST(Convert, AFileThatFailsAsItIsPutInPlaceIsReportedAndTheOthersLand) {
  TempDir root, out;
  const LargeDatabase large = WriteLargeDatabase(root.Path(), {.forms = 4, .fields = 20});
  TTranslationTable table;
  // The folder an earlier run wrote: its manifest lists the old file.
  std::filesystem::create_directories(out.File("database"));
  WriteFile(out.File("database/fields.brl"), "the old file");
  WriteFile(out.File("database/.veltrana-convert"), "fields.brl\n");
  std::atomic<int> commits{0};
  platform::SetCommitHook([&] {
    // After the two manifests (the output directory's, the folder's) and
    // model.json.
    if (++commits == 4) throw EInOutError("Cannot write fields.brl: the disk went away");
  });
  const auto outcomes = ConvertDatabases({{large.directory, large.dictionaryFile}}, out.Path(), Options(large, table));
  platform::SetCommitHook(nullptr);
  ASSERT_EQ(outcomes.size(), 1u);
  const TDatabaseOutcome& o = outcomes[0];
  EXPECT_EQ(o.Files, (std::vector<std::string>{"model.json", "relationships.rel", "postgresql.sql", "ansi.sql",
                                               "report.json", "report.txt"}));
  ASSERT_EQ(o.Errors.size(), 1u);
  EXPECT_EQ(o.Errors[0], "fields.brl not written: Cannot write fields.brl: the disk went away");
  EXPECT_EQ(ReadFile(out.File("database/fields.brl")), "the old file");
  const auto report = ReadJson(out.File("database/report.json"));
  EXPECT_EQ(report["status"], "failed");
  EXPECT_EQ(report["errors"][0], o.Errors[0]);
  EXPECT_EQ(report["files"].size(), 6u);  // the files in place, and the report's own two
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(out.File("database"))) ++entries;
  EXPECT_EQ(entries, 8u);  // six new files, the old one and the manifest, no temporary file
}

// The report's untranslated words: the words of limits and derivations that
// no table entry covers, less the words of form and field names, counted per
// form and in all. The BRL writer hands them over as it translates; when its
// file cannot be written, the report matches the texts itself, to the same
// result.
TEST(Convert, TheReportCountsTheWordsNoTranslationCovers) {
  for (const bool brlWritten : {true, false}) {
    SCOPED_TRACE(brlWritten ? "from the BRL writer" : "matched by the report");
    TempDir dir, out;
    Catalogue cat = Catalogue::For(Generation::DataEase4, "Shop");
    CatalogueEntry orders, items;
    orders.name = "Orders";
    orders.fileName = "ORDERS.DBM";
    items.name = "Items";
    items.fileName = "ITEMS.DBM";
    cat.entries = {items, orders};
    WriteFile(dir.File("rdrraaaa.dbm"), BuildCatalogue(cat));
    DefinitionField qty, total, rate;
    qty.name = "Qty";
    total.name = "Total";
    total.derivation = {"Qty * Rate", "+ current date"};
    total.upperLimit = {"frobnicate(Qty) or frobnicate"};
    rate.name = "Rate Code";
    rate.lowerLimit = {"widget and Code"};
    ClassicDefinition def;
    def.fields = {qty, total};
    WriteFile(dir.File("ORDERS.DBA"), BuildClassicDefinition(def));
    def.fields = {rate};
    WriteFile(dir.File("ITEMS.DBA"), BuildClassicDefinition(def));
    if (!brlWritten) std::filesystem::create_directories(out.File("d/fields.brl"));

    TTranslationTable table;
    table.SetLines({"CURRENT_DATE = current \\\\ date", "AND_ = and"});
    TConvertOptions options;
    options.Table = &table;
    const std::string folder = out.File("d");
    const TDatabaseOutcome o = ConvertDatabase({dir.Path(), "rdrraaaa.dbm"}, folder, options);
    EXPECT_EQ(o.Failed(), !brlWritten);
    const auto report = ReadJson(folder + "/report.json");
    ASSERT_EQ(report["forms"].size(), 2u);
    EXPECT_EQ(report["forms"][0]["name"], "Items");
    EXPECT_EQ(report["forms"][0]["untranslatedWords"], nlohmann::json({{"WIDGET", 1}}));
    EXPECT_EQ(report["forms"][1]["untranslatedWords"], nlohmann::json({{"FROBNICATE", 2}, {"OR", 1}}));
    EXPECT_EQ(report["untranslatedWords"], nlohmann::json({{"FROBNICATE", 2}, {"OR", 1}, {"WIDGET", 1}}));
    const std::string text = ReadFile(folder + "/report.txt");
    EXPECT_NE(text.find("\n  Untranslated words (3):\n    FROBNICATE (2) OR (1) WIDGET (1)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  Orders (ORDERS.DBM): 2 fields, 1 limit, 1 derivation; key fields: none; 2 untranslated words\n"),
              std::string::npos)
        << text;
  }
}

// The texts a script moves out of a wide row are named in the report, as
// warnings of the dialect.
TEST(Convert, TheReportNamesTheTextsMovedOutOfAWideRow) {
  TempDir dir, out;
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Notes");
  CatalogueEntry notes;
  notes.name = "Notes";
  notes.fileName = "NOTES.DBM";
  cat.entries = {notes};
  WriteFile(dir.File("rdrraaaa.dbm"), BuildCatalogue(cat));
  // 32 texts of 63 characters fill MariaDB's page but for 1 byte; one more
  // text of 1 moves one of them.
  ClassicDefinition def;
  for (int i = 0; i < 32; ++i) {
    DefinitionField f;
    f.name = "n" + std::to_string(i);
    f.length = 63;
    def.fields.push_back(f);
  }
  DefinitionField one;
  one.name = "x";
  one.length = 1;
  def.fields.push_back(one);
  WriteFile(dir.File("NOTES.DBA"), BuildClassicDefinition(def));
  TConvertOptions options;
  options.Dialects = {kDialectMySQL, kDialectPostgreSQL};
  const std::string folder = out.File("d");
  const TDatabaseOutcome o = ConvertDatabase({dir.Path(), "rdrraaaa.dbm"}, folder, options);
  ASSERT_FALSE(o.Failed());
  const std::string warning = "mysql: Notes: 1 text column stored as TEXT so the row fits mysql's row size limits: n0";
  EXPECT_EQ(ReadJson(folder + "/report.json")["warnings"], nlohmann::json::array({warning}));
  EXPECT_NE(ReadFile(folder + "/report.txt").find("\n  Warnings (1):\n    " + warning + "\n"), std::string::npos);
  EXPECT_NE(ReadFile(folder + "/mysql.sql").find("  n0 TEXT"), std::string::npos);
}

// A file that is no DataEase dictionary fails its database; relationship
// records that name nothing are warnings, so the database is not "ok"; and
// identical relationship records are one entry of the report, with their
// number.
TEST(Convert, DamagedDictionariesFailAndImplausibleRecordsWarn) {
  TempDir root, out;
  const HostileDatabase h = WriteRepeatedRelationshipDatabase(root.Path(), 3);
  TDatabaseOutcome o = ConvertDatabase({h.directory, h.dictionaryFile}, out.File("repeated"), TConvertOptions());
  EXPECT_STREQ(Status(o), "ok") << (o.Warnings.empty() ? "" : o.Warnings[0]);
  EXPECT_EQ(o.Relationships, 3u);
  nlohmann::json report = ReadJson(out.File("repeated/report.json"));
  ASSERT_EQ(report["relationships"].size(), 1u);
  EXPECT_EQ(report["relationships"][0]["records"], 3);
  EXPECT_EQ(report["relationships"][0]["foreignKey"], true);
  EXPECT_NE(ReadFile(out.File("repeated/report.txt")).find(", 3 relationships (1 foreign key)\n"), std::string::npos);

  const std::string relations = h.directory + "RELATION.DBM";
  RelationshipRecord nobody;
  nobody.first.form = "Nobody";
  nobody.second.form = "Dogs";
  WriteFile(relations, ReadFile(relations) + BuildRelationships(Generation::DataEase5, {nobody}));
  o = ConvertDatabase({h.directory, h.dictionaryFile}, out.File("implausible"), TConvertOptions());
  EXPECT_STREQ(Status(o), "warnings");
  EXPECT_NE(std::find(o.Warnings.begin(), o.Warnings.end(),
                      "relationships: 1 of 4 records are implausible (record 4: side 1 names no form \"Nobody\")"),
            o.Warnings.end());
  EXPECT_EQ(ReadJson(out.File("implausible/report.json"))["status"], "warnings");

  Catalogue odd;
  odd.versionByte = 91;
  WriteFile(h.directory + h.dictionaryFile, BuildCatalogue(odd));
  o = ConvertDatabase({h.directory, h.dictionaryFile}, out.File("odd"), TConvertOptions());
  EXPECT_STREQ(Status(o), "failed");
  EXPECT_EQ(o.Errors, (std::vector<std::string>{h.directory + h.dictionaryFile +
                                                " is not a DataEase dictionary: version code 91"}));
}

namespace {

// A classic database of one form with these fields, in dir.
void WriteOneForm(const TempDir& dir, const std::string& form, const std::vector<DefinitionField>& fields) {
  Catalogue cat = Catalogue::For(Generation::DataEase4, "One");
  CatalogueEntry entry;
  entry.name = form;
  entry.fileName = "ONE.DBM";
  cat.entries = {entry};
  WriteFile(dir.File("rdrraaaa.dbm"), BuildCatalogue(cat));
  ClassicDefinition def;
  def.fields = fields;
  WriteFile(dir.File("ONE.DBA"), BuildClassicDefinition(def));
}

DefinitionField Named(const std::string& name) {
  DefinitionField f;
  f.name = name;
  return f;
}

}  // namespace

// Names changed by a rule every name follows are counted per rule with three
// examples; names changed on their own (a collision's suffix, the engine's
// own word, a quoted reserved word) are each listed. report.json maps every
// stored name to its column in each dialect.
TEST(Convert, TheReportCountsNamesPerRuleAndListsTheOthers) {
  TempDir dir, out;
  WriteOneForm(dir, "Client List",
               {Named("Client No"), Named("Client_No"), Named("ctid"), Named("Order"), Named("A 1"), Named("A 2"),
                Named("A 3"), Named("A 4")});
  TConvertOptions options;
  options.Dialects = {kDialectANSI, kDialectPostgreSQL};
  const std::string folder = out.File("d");
  ASSERT_FALSE(ConvertDatabase({dir.Path(), "rdrraaaa.dbm"}, folder, options).Failed());
  const auto names = ReadJson(folder + "/report.json")["names"];
  EXPECT_EQ(names["dialects"], nlohmann::json({"postgresql", "ansi"}));
  ASSERT_EQ(names["forms"].size(), 1u);
  EXPECT_EQ(names["forms"][0]["tables"], nlohmann::json({"Client_List", "Client List"}));
  EXPECT_EQ(names["forms"][0]["fields"][0], nlohmann::json({"Client No", "Client_No", "Client_No"}));
  EXPECT_EQ(names["forms"][0]["fields"][1], nlohmann::json({"Client_No", "Client_No_2", "Client_No"}));
  EXPECT_EQ(names["forms"][0]["fields"][3], nlohmann::json({"Order", "Order", "Order"}));
  EXPECT_EQ(names["forms"][0]["fields"].size(), 8u);
  const std::string blank = "blank + , - : ; = become _";
  EXPECT_EQ(names["rules"],
            nlohmann::json::parse(R"([{"dialect": "postgresql", "rule": ")" + blank + R"(", "count": 6, "examples":
              [["Client List", null, "Client_List"], ["Client List", "Client No", "Client_No"], ["Client List", "A 1", "A_1"]]},
              {"dialect": "ansi", "rule": ")" + blank + R"(", "count": 5, "examples":
              [["Client List", "Client No", "Client_No"], ["Client List", "A 1", "A_1"], ["Client List", "A 2", "A_2"]]}])"));
  EXPECT_EQ(names["oneByOne"], nlohmann::json::parse(R"([
      ["postgresql", "Client List", "Client_No", "Client_No_2", "suffix _2: the engine takes another name as the same"],
      ["postgresql", "Client List", "ctid", "ctid_", "the engine keeps the name for itself"],
      ["ansi", "Client List", "Order", "\"Order\"", "quoted: reserved word"]])"));

  const std::string text = ReadFile(folder + "/report.txt");
  for (const std::string& line :
       {std::string("\n  Names changed one by one (reserved words, suffixes against collisions, the engine's length limit) (3):\n"
        "    postgresql: Client List.Client_No -> Client_No_2 (suffix _2: the engine takes another name as the same)\n"
        "    postgresql: Client List.ctid -> ctid_ (the engine keeps the name for itself)\n"
        "    ansi: Client List.Order -> \"Order\" (quoted: reserved word)\n"),
        "\n  postgresql: " + blank + ": 6 names, e.g. Client List -> Client_List; Client List.Client No -> Client_No; "
        "Client List.A 1 -> A_1\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("A_4"), std::string::npos) << text;  // counted, not listed

  // Under --names lower, letter case is a rule of its own.
  options.Target.Names = TNamePolicy::Lower;
  ASSERT_FALSE(ConvertDatabase({dir.Path(), "rdrraaaa.dbm"}, out.File("lower"), options).Failed());
  std::map<std::string, int> rules;
  const auto lower = ReadJson(out.File("lower/report.json"));
  for (const auto& rule : lower["names"]["rules"])
    if (rule["dialect"] == "postgresql") rules[rule["rule"]] = rule["count"];
  EXPECT_EQ(rules, (std::map<std::string, int>{{blank + "; --names lower", 6}, {"--names lower", 1}}));
}

// The scripts' warnings are UTF-8 already and reach both files unchanged.
TEST(Convert, TheScriptsWarningsAreNotEncodedTwice) {
  TempDir dir, out;
  DefinitionField start = Named("D\xE9part time");  // Latin-1 é
  start.length = 5;
  WriteOneForm(dir, "Trips", {start});
  TConvertOptions options;
  options.Dialects = {kDialectPostgreSQL};
  options.Target.Encoding = "cp1252";
  const std::string folder = out.File("d");
  ASSERT_FALSE(ConvertDatabase({dir.Path(), "rdrraaaa.dbm"}, folder, options).Failed());
  const std::string warning = "postgresql: 1 text column looks like a time (HH:MM) and stays text; --time-columns "
                              "makes it TIME: Trips.D\xC3\xA9part_time";
  EXPECT_EQ(ReadJson(folder + "/report.json")["warnings"], nlohmann::json::array({warning}));
  EXPECT_NE(ReadFile(folder + "/report.txt").find("\n    " + warning + "\n"), std::string::npos);
}

// A relationship side that names a report without a query form links
// nothing: a warning, so the DataEase for Windows sample is not "ok". Its
// Client Card shares CLIENTS.DBM with Clients: the report says it is a
// view of that table and maps its fields to the table's columns.
TEST(Convert, ARelationshipSideThatLinksNothingIsAWarningAndASharedDataFileAView) {
  TempDir out;
  const std::string folder = out.File("dfw");
  const TDatabaseOutcome o = ConvertDatabase({VELTRANA_SAMPLES_DIR "/clinic-dfw/", "rdrrcaaa.dbm"}, folder, {});
  EXPECT_STREQ(Status(o), "warnings");
  const auto report = ReadJson(folder + "/report.json");
  std::string warnings;
  for (const auto& w : report["warnings"]) warnings += w.get<std::string>() + "\n";
  EXPECT_NE(warnings.find("side 1 names the report \"Client Statement\", which has no query form, so it links nothing"),
            std::string::npos)
      << warnings;
  const std::string text = ReadFile(folder + "/report.txt");
  EXPECT_NE(text.find("\n    (no form) (no linking fields) and Clients (linking fields: Client No): side 1 links no form"),
            std::string::npos);
  EXPECT_NE(text.find(" (1):\n    Client Card: a view of Clients (CLIENTS.DBM); fields that table does not hold: none\n"),
            std::string::npos)
      << text;
  nlohmann::json card, clients;
  for (const auto& form : report["names"]["forms"]) {
    if (form["form"] == "Client Card") card = form;
    if (form["form"] == "Clients") clients = form;
  }
  ASSERT_FALSE(card.is_null() || clients.is_null());
  EXPECT_EQ(card["tables"][0], "Client_Card");  // postgresql: the view
  for (const auto& field : card["fields"]) {
    SCOPED_TRACE(field[0]);
    bool found = false;
    for (const auto& column : clients["fields"])
      found = found || (column[0] == field[0] && column[1] == field[1]);
    EXPECT_TRUE(found);
  }
  for (const auto& form : report["forms"])
    if (form["name"] == "Client Card") {
      EXPECT_EQ(form["viewOf"], "Clients");
      EXPECT_EQ(form["fieldsNotHeld"], nlohmann::json::array());
    }
}

// At 1,000 forms of 50,000 blank-named fields report.txt stays a page to
// read (under 200 KB) and report.json, with every name, under 4 MB.
TEST(Convert, TheReportStaysSmallAtAThousandForms) {
  TempDir root, out;
  const LargeDatabase large = WriteLargeDatabase(root.Path(), {.forms = 1000, .fields = 50000});
  TTranslationTable table;
  table.LoadFromFile(large.translationTable);
  const TDatabaseOutcome o =
      ConvertDatabase({large.directory, large.dictionaryFile}, out.File("large"), Options(large, table));
  ASSERT_FALSE(o.Failed());
  const auto size = [&](const char* file) { return std::filesystem::file_size(out.File(std::string("large/") + file)); };
  std::printf("report.txt %ju bytes, report.json %ju bytes\n", static_cast<std::uintmax_t>(size("report.txt")),
              static_cast<std::uintmax_t>(size("report.json")));
  EXPECT_LT(size("report.txt"), 200u << 10);
  EXPECT_LT(size("report.json"), 4u << 20);
  // Every field's name is mapped.
  std::size_t mapped = 0;
  const auto report = ReadJson(out.File("large/report.json"));
  for (const auto& form : report["names"]["forms"]) mapped += form["fields"].size();
  EXPECT_EQ(mapped, large.fields);
}
