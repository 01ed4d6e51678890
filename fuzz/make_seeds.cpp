// Writes the seed corpus of every fuzz target, one directory per target:
// the sample clinic application's files in all three DataEase generations,
// and test-kit files that lie about themselves (huge record counts, long
// section lengths, escaped counts), each in the target's input form.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "samples/clinic_forms.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;
using veltrana::fuzz::JoinParts;

namespace {

// Functions that loop over this write one set of seeds per generation and put the generation byte
// in each file name, so the sets do not overwrite each other.
constexpr Generation kGenerations[] = {Generation::DataEase4, Generation::DataEase5, Generation::DataEaseWindows};

// The generation travels as a single byte in front of the content. It is added by length, not as C
// text, so a byte of value 0 would be kept too.
std::string Prefixed(Generation generation, const std::string& bytes) {
  return std::string(1, static_cast<char>(fuzz::GenerationByte(generation))) + bytes;
}

// One target's directory below root. The constructor only joins the strings, so root must already
// end in a slash, and it creates one level only, so root must exist. The result of mkdir is not
// checked, which lets a second run write into directories that are already there. Names must
// differ within a directory, since the name alone decides the path.
class SeedDir {
 public:
  SeedDir(const std::string& root, const std::string& target) : dir_(root + target + "/") {
    ::mkdir(dir_.c_str(), 0755);
  }
  void Add(const std::string& name, const std::string& bytes) { WriteFile(dir_ + name, bytes); }

 private:
  std::string dir_;
};

Catalogue ClinicCatalogue(Generation generation) {
  Catalogue cat = Catalogue::For(generation, "Harbour Vet Clinic");
  for (const auto& f : samples::ClinicForms())
    cat.entries.push_back({.name = f.name,
                           .fileName = f.stem + ".DBM",
                           .secondFileName = f.stem + (generation == Generation::DataEaseWindows ? ".DFW" : ".DBA"),
                           .systemForm = f.system && generation != Generation::DataEaseWindows});
  // A deleted entry among the live ones, so that readers meet both kinds.
  cat.entries.push_back({.name = "Old Clients", .fileName = "OLDCLIEN.DBM", .deleted = true});
  // Only the Windows catalogue gets this entry, just as DictionarySeeds adds ClinicObjects() as a
  // second part for Windows alone.
  if (generation == Generation::DataEaseWindows)
    cat.entries.push_back({.name = "Application Objects", .fileName = "APPOBJ.DBM"});
  return cat;
}

// Forms and reports become objects of one list: first a .DFW object for each form that is not a
// system form, then two special cases, then a .DFR object for each report.
std::string ClinicObjects() {
  std::vector<AppObject> objects;
  for (const auto& f : samples::ClinicForms())
    if (!f.system)
      objects.push_back({.name = f.name, .fileName = f.stem + ".DFW", .catalogueForm = f.name, .updateFlag = 1});
  // The object's name differs from its catalogue form here, while in the loop above both are the
  // form's name.
  objects.push_back({.name = "Client Card", .fileName = "CLICARD.DFW", .catalogueForm = "Clients"});
  objects.push_back({.name = "Old Layout", .fileName = "OLDLAY.DFW", .catalogueForm = "Pets", .deleted = true});
  for (const auto& r : samples::ClinicReports()) objects.push_back(ReportObject(r.name, r.stem + ".DFR"));
  return BuildApplicationObjects(objects);
}

// Each damaged catalogue starts as a copy of the sound one with a single property changed, so a
// seed exercises one fault at a time.
void DictionarySeeds(const std::string& root) {
  SeedDir seeds(root, "dictionary");
  for (const Generation g : kGenerations) {
    const std::string tag = std::to_string(fuzz::GenerationByte(g));
    const Catalogue cat = ClinicCatalogue(g);
    // The older generations have no application objects, so their second part is empty.
    seeds.Add("clinic-" + tag, JoinParts({BuildCatalogue(cat), g == Generation::DataEaseWindows ? ClinicObjects() : ""}));
    // A record count far beyond the file, and the largest record length.
    Catalogue lying = cat;
    // 2147483647, the largest signed 32-bit number, while the entries stay the few of the clinic.
    lying.recordCount = 0x7FFFFFFF;
    seeds.Add("huge-count-" + tag, BuildCatalogue(lying));
    // The largest record length, in a file that ends long before the first
    // record.
    lying = cat;
    lying.recordLength = 0xFFFF;
    seeds.Add("huge-length-" + tag, BuildCatalogue(lying).substr(0, 200));
    // Starting from cat again drops the huge length set for the previous seed.
    lying = cat;
    // Two bytes cannot hold even a name such as "Old Clients", which has 11.
    lying.recordLength = 2;
    seeds.Add("short-records-" + tag, BuildCatalogue(lying));
  }
  Catalogue unknown = Catalogue::For(Generation::DataEase4, "Unknown");
  unknown.versionByte = 9;
  unknown.entries.push_back({.name = "Alpha", .fileName = "ALPHA.DBM"});
  seeds.Add("unknown-version", BuildCatalogue(unknown));
}

// Every field list is written in four forms: classic with the default record size, classic with
// 18, and version 5 tagged and untagged.
void DefinitionSeeds(const std::string& root) {
  SeedDir classic(root, "definition_classic");
  SeedDir v5(root, "definition_v5");
  // The number runs on through forms, system definitions and reports, so no two lists share a file
  // name.
  int n = 0;
  auto addForm = [&](const std::vector<DefinitionField>& fields) {
    const std::string name = "form-" + std::to_string(n++);
    ClassicDefinition c;
    c.fields = fields;
    classic.Add(name, BuildClassicDefinition(c));
    c.recordSize = 18;
    c.layoutCode = 3;
    classic.Add(name + "-18", BuildClassicDefinition(c));
    V5Definition d;
    d.fields = fields;
    v5.Add(name + "-tagged", BuildV5Definition(d));
    d.tagged = false;
    v5.Add(name + "-untagged", BuildV5Definition(d));
  };
  for (const auto& f : samples::ClinicForms()) addForm(f.fields);
  for (const auto& d : samples::SystemDefinitions()) addForm(d.fields);
  for (const auto& r : samples::ClinicReports()) addForm(r.fields);

  // Files that lie: largest section lengths, 255 fields, escaped counts.
  std::vector<DefinitionField> fields = samples::ClinicForms().front().fields;
  ClassicDefinition c;
  c.fields = fields;
  // 255 is the most one byte can hold and 0xFFFF (65535) the most two can; the real fields stay
  // the few of the first form.
  c.fieldCount = 255;
  c.lengths.fieldTable = 0xFFFF;
  c.lengths.textIndex = 0xFFFF;
  classic.Add("lying-lengths", BuildClassicDefinition(c));
  V5Definition d;
  d.fields = fields;
  d.fieldCount = 255;
  d.lengthHighWord = 0xFFFF;
  d.lengths.namePool = 0xFFFF;
  d.lengths.textPool = 0xFFFF;
  v5.Add("lying-lengths", BuildV5Definition(d));
  // A fresh definition, so that none of the lying lengths above reach the seed with escaped
  // counts.
  d = V5Definition();
  d.fields = fields;
  d.fieldCountEscape = true;
  d.tagHeaderExtra = 4;
  // Taken by reference, so the flag is set in the definition's own fields and not in a copy.
  for (auto& f : d.fields)
    if (f.type == 8) f.choiceCountEscape = true;
  v5.Add("escaped-counts", BuildV5Definition(d));
}

// The older generations list their reports in a report directory, Windows among its application
// objects; the Windows branch therefore writes its own two seeds and skips the rest of the loop.
void RelationshipAndReportSeeds(const std::string& root) {
  SeedDir relationships(root, "relationships");
  SeedDir reports(root, "report_directory");
  for (const Generation g : kGenerations) {
    const std::string tag = std::to_string(fuzz::GenerationByte(g));
    relationships.Add("fixed-" + tag, Prefixed(g, fuzz::FixedRelationships(g)));
    relationships.Add("clinic-" + tag, Prefixed(g, BuildRelationships(g, samples::ClinicRelationships())));
    if (g == Generation::DataEaseWindows) {
      reports.Add("fixed-" + tag, Prefixed(g, fuzz::FixedApplicationObjects()));
      reports.Add("clinic-" + tag, Prefixed(g, ClinicObjects()));
      continue;
    }
    reports.Add("fixed-" + tag, Prefixed(g, fuzz::FixedReportDirectory(g)));
    std::vector<ReportDirectoryEntry> entries;
    for (const auto& r : samples::ClinicReports()) entries.push_back({.name = r.name, .fileName = r.stem + ".RPT"});
    entries.push_back({.name = "Visits", .fileName = "VISITS.RPT"});
    reports.Add("clinic-" + tag, Prefixed(g, BuildReportDirectory(g, entries)));
  }
}

// Every line gets a CR LF, the last one too: "a" and "b" become "a\r\nb\r\n", and no lines give an
// empty text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Every limit or derivation of the clinic's fields that is not empty becomes a formula text,
// paired with the caller's translation table.
void TranslationSeeds(const std::string& root, const std::string& tableText) {
  SeedDir seeds(root, "translation");
  int n = 0;
  for (const auto& f : samples::ClinicForms())
    for (const auto& field : f.fields)
      for (const auto* block : {&field.lowerLimit, &field.upperLimit, &field.derivation})
        if (!block->empty()) seeds.Add("clinic-" + std::to_string(n++), JoinParts({tableText, Joined(*block)}));
  // In order: a legal line, one with four parts where the target accepts at most three, one
  // without an equals sign, one with nothing before it and one with nothing after it.
  seeds.Add("illegal-lines", JoinParts({"A = x\r\nB = x \\\\ y \\\\ z \\\\ w\r\nnonsense\r\n = y\r\nC =\r\n",
                                        "x y z w \"quoted text\" { comment } B"}));
  // Formulas of the target's own small database (Orders, related to Clients
  // by two fields): every construct the formula reader knows.
  const char* const formulas[] = {
      "lookup Clients Name",
      "if Amount > 10 and Post-Code = \"A\"\"B\" then jointext(Client, \"x\") else upper(Post-Code) end",
      "Date + 30 - (Amount * 2.5) -- a comment\r\n<= current date",
      "count of Clients + highest of Clients Branch No - lowest of Clients named \"Clients\" Client No",
      "not (midc(Post-Code, 1, 2) <> lastc(Client, 3)) or textpos(Client, \"a\") >= round(Amount / 3, 1)",
  };
  // The table is empty, so the formulas reach the reader untranslated.
  for (const char* formula : formulas) seeds.Add("formula-" + std::to_string(n++), JoinParts({"", formula}));
}

void OutputSeeds(const std::string& root) {
  SeedDir seeds(root, "output");
  for (const Generation g : kGenerations) {
    const std::string tag = std::to_string(fuzz::GenerationByte(g));
    seeds.Add("fuzz-form-" + tag, Prefixed(g, JoinParts({fuzz::SampleFuzzDefinition(g), fuzz::FixedRelationships(g)})));
    // Restarts for each generation; the tag keeps the names apart.
    int n = 0;
    for (const auto& f : samples::ClinicForms()) {
      std::string definition;
      // Generation 4 takes the classic definition, 5 the untagged version 5 form and Windows the
      // tagged one.
      if (g == Generation::DataEase4) {
        ClassicDefinition c;
        c.fields = f.fields;
        definition = BuildClassicDefinition(c);
      } else {
        V5Definition d;
        d.fields = f.fields;
        d.tagged = g == Generation::DataEaseWindows;
        definition = BuildV5Definition(d);
      }
      seeds.Add("clinic-" + tag + "-" + std::to_string(n++),
                Prefixed(g, JoinParts({definition, fuzz::FixedRelationships(g)})));
    }
  }
}

// The whole-database target's numbers: small databases of every
// generation, forms sharing definitions, shared texts, reports sharing file
// names, crossing relationships, a lying catalogue count, sparse tails and
// one relationship repeated in thousands of identical records.
void DatabaseSeeds(const std::string& root) {
  SeedDir seeds(root, "database");
  // Packs the numbers into 19 fixed bytes followed by one byte per relationship. The order and
  // widths are the input form, so a change here changes what every database seed means.
  auto seed = [](std::uint8_t generation, std::uint8_t forms, std::uint8_t definitions, std::uint8_t fields,
                 std::uint8_t derivation, std::uint8_t shared, std::uint8_t reports, std::uint8_t reportFiles,
                 std::uint32_t count, bool useCount, std::uint16_t relTail, std::uint16_t objTail,
                 const std::vector<std::uint8_t>& relationships, std::uint16_t repeats = 0) {
    std::string b = {static_cast<char>(generation), static_cast<char>(forms), static_cast<char>(definitions),
                     static_cast<char>(fields), static_cast<char>(derivation), static_cast<char>(shared),
                     static_cast<char>(reports), static_cast<char>(reportFiles)};
    // Lowest byte first, as for the 16-bit values below: 0x7FFFFFFF is written FF FF FF 7F.
    for (int i = 0; i < 4; ++i) b += static_cast<char>((count >> (8 * i)) & 0xFF);
    b += static_cast<char>(useCount ? 1 : 0);
    b += static_cast<char>(relTail & 0xFF);
    b += static_cast<char>(relTail >> 8);
    b += static_cast<char>(objTail & 0xFF);
    b += static_cast<char>(objTail >> 8);
    // Last among the parameters because it has a default, but written before the relationships,
    // whose number varies.
    b += static_cast<char>(repeats & 0xFF);
    b += static_cast<char>(repeats >> 8);
    for (std::uint8_t r : relationships) b += static_cast<char>(r);
    return b;
  };
  for (Generation g : kGenerations) {
    const std::uint8_t gb = fuzz::GenerationByte(g);
    const std::string tag = std::to_string(gb);
    seeds.Add("plain-" + tag, seed(gb, 4, 2, 5, 3, 0, 2, 1, 0, false, 0, 0, {0, 1, 1, 2, 4, 0, 5, 3}));
    seeds.Add("shared-" + tag, seed(gb, 40, 1, 63, 200, 1, 3, 1, 0, false, 0, 0, {0, 40, 41, 42}));
    seeds.Add("reports-" + tag, seed(gb, 2, 1, 2, 0, 0, 64, 4, 0, false, 0, 0, {65, 65, 2, 64, 63, 0}));
    // The only seed that sets useCount.
    seeds.Add("lying-" + tag, seed(gb, 3, 3, 3, 1, 0, 1, 1, 0x7FFFFFFF, true, 0xFFFF, 0xFFFF, {0, 1}));
    // 8000 is written as the bytes 40 1F; the other seeds leave repeats at 0.
    seeds.Add("repeated-" + tag, seed(gb, 3, 1, 3, 0, 0, 1, 1, 0, false, 0, 0, {0, 1, 1, 0}, 8000));
  }
}

}  // namespace

// Export files: delimited with quotes, line breaks and a header; fixed;
// damaged.
void ExportSeeds(const std::string& root) {
  // The first byte of each seed is separate from the export text and is built by length, because a
  // literal starting with NUL would end there.
  SeedDir seeds(root, "export_reader");
  // The second record holds a doubled quote and a line break inside one value, and a date that
  // does not exist, as 2003 was no leap year.
  seeds.Add("delimited", std::string(1, '\0') + "No,Name,Date\r\n1,\"One\",01/02/2003\r\n2,\"T\"\"o\r\nx\",2003-02-29\r\n");
  // Covers another impossible date, a negative amount in parentheses, an all-zero date and the DOS
  // end-of-file mark as last byte.
  seeds.Add("semicolon", std::string(1, '\1') + "1;'Two';02/30/99\n(1,234.50);x;00/00/00\n\x1a");
  // Both lines are 17 bytes long and end in a CR alone.
  seeds.Add("fixed", std::string(1, '\x20') + "   1One  01/02/03\r   2Two  12/31/29\r");
  // The quote before One never closes, so a reader using that quote runs on through the line end
  // to the end of the file.
  seeds.Add("unclosed", std::string(1, '\0') + "1,\"One,01/02/2003\r\n2,x,y");
}

// Returns 2 for wrong arguments, 1 when a step raises an exception and 0 when all seeds are
// written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY TRANSLATION-TABLE\n", argv[0]);
    return 2;
  }
  try {
    // The slash is needed because SeedDir appends the target's name directly.
    const std::string root = std::string(argv[1]) + "/";
    ::mkdir(root.c_str(), 0755);
    DictionarySeeds(root);
    DefinitionSeeds(root);
    RelationshipAndReportSeeds(root);
    TranslationSeeds(root, ReadFile(argv[2]));
    OutputSeeds(root);
    DatabaseSeeds(root);
    ExportSeeds(root);
  } catch (const std::exception& e) {
    // Seeds written before the exception stay on disk.
    std::fprintf(stderr, "make-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
