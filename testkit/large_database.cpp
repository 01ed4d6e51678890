/*
 * Plans a whole application in memory, drawing from one seeded random stream, and then writes it
 * out as a dictionary, definitions, system files, a program directory and a translation table.
 * Planning has to be finished before writing starts, because the catalogue, the relationship file
 * and the translation table are all derived from the planned forms. Each draw moves the shared
 * stream on, so a draw added, dropped or moved changes what follows it for the same seed. While
 * fields are planned, their texts are kept within what a definition file can address. Counts
 * gathered along the way are returned with the paths, from which the result can be opened.
 */
#include "testkit/large_database.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "util/platform.h"

namespace veltrana::testkit {

namespace {

// splitmix64: small, fast, and the same sequence on every platform (the
// standard distributions are not), so a seed always gives the same bytes.
class Random {
 public:
  // Any seed will do, zero included, because the state is advanced before it is mixed.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // Relies on unsigned arithmetic wrapping at 64 bits. The step is odd, so the state passes
    // through all 2^64 values before it repeats.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in lo .. hi (inclusive).
  std::size_t Between(std::size_t lo, std::size_t hi) { return lo + static_cast<std::size_t>(Next() % (hi - lo + 1)); }
  // True with the given chance in percent.
  bool Percent(unsigned chance) { return Next() % 100 < chance; }
  // Takes one draw. N has to be above zero, since the remainder by it is the index.
  template <class T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[Next() % N];
  }

 private:
  std::uint64_t state_;
};

constexpr std::uint8_t kText = 1, kNumber = 3, kDate = 4, kChoice = 8;
// Bits that can be combined: a key field has kUnique | kRequired, which is 0x09.
constexpr std::uint8_t kRequired = 0x01, kUnique = 0x08, kVirtual = 0x80;
// The largest form number still fits the five digits of a file stem: FRM10000 has eight
// characters.
constexpr std::size_t kMaxForms = 10000;
constexpr std::size_t kMaxFieldsPerForm = 255;
constexpr std::size_t kMaxTranslationLines = 10000;
// What the texts of one definition may take: the file is addressed with
// 16-bit positions, and the field table, names and index need the rest.
constexpr std::size_t kTextPoolBudget = 40000;
// Text-index entries are numbered with one byte, entry 0 unused.
constexpr std::size_t kMaxTextEntries = 254;

// Nouns repeat every 24 forms, so names and key fields carry the form's number as well. The array
// sizes in these lists are written out: raising one without adding a word leaves a null pointer,
// from which no std::string can be built.
const std::array<const char*, 24> kFormNouns = {
    "Customer", "Order",   "Invoice",  "Product", "Supplier", "Employee", "Contract", "Payment",
    "Shipment", "Account", "Project",  "Vehicle", "Booking",  "Ticket",   "Patient",  "Claim",
    "Asset",    "Site",    "Course",   "Member",  "Delivery", "Quote",    "Batch",    "Visit"};

// Words with a space, colon, hyphen or plus give field names of more than two tokens;
// TranslationTable passes over them.
const std::array<const char*, 30> kFieldWords = {
    "Name",   "Code",     "Date",     "Amount",   "Total",     "Status", "Notes",  "Address", "Town",   "Phone",
    "Price",  "Quantity", "Rate",     "Due Date", "Start",     "Finish", "Type",   "Ref",     "Balance", "Discount",
    "Weight", "Tel: Home", "E-Mail",  "Post-Code", "Net+Tax",  "Region", "Colour", "Grade",   "Level",  "Comment"};

const std::array<const char*, 12> kChoiceWords = {"Yes",  "No",     "Open", "Closed", "Pending", "Red",
                                                  "Green", "Blue",  "High", "Low",    "Active",  "Lapsed"};

// Each of these also stands on the right of an entry in kCoreTranslations. A function added here
// needs an entry there to be translated.
const std::array<const char*, 10> kFunctions = {"upper",  "lower", "midc", "jointext", "textpos",
                                                "round",  "abs",   "sqrt", "firstc",   "lastc"};

// The replacements a translation table for an SQL target starts with.
const std::array<std::pair<const char*, const char*>, 22> kCoreTranslations = {{
    {"CURRENT_DATE", "current \\\\ date"},
    {"CURRENT_TIME", "current \\\\ time"},
    {"SUM", "sum \\\\ of"},
    {"COUNT(*)", "count \\\\ of"},
    {"MAX", "highest \\\\ of"},
    {"MIN", "lowest \\\\ of"},
    {"AVG", "average \\\\ of"},
    {"LOOKUP_RELATED", "lookup"},
    {"CASE WHEN", "if"},
    {"THEN", "then"},
    {"ELSE", "else"},
    {"END", "end"},
    {"UPPER", "upper"},
    {"LOWER", "lower"},
    {"SUBSTRING", "midc"},
    {"CONCAT", "jointext"},
    {"POSITION", "textpos"},
    {"ROUND", "round"},
    {"ABS", "abs"},
    {"SQRT", "sqrt"},
    {"LEFT", "firstc"},
    {"RIGHT", "lastc"},
}};

// Pads with zeros but never cuts: 12 at width 5 gives "00012", and 123456 keeps its six digits.
std::string Number(std::size_t n, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*zu", width, n);
  return buffer;
}

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// A failed creation is accepted when the directory is already there, so a database can be written
// again over the same root.
void MakeDirectory(const std::string& path) {
  if (platform::MakeDirectory(path) != 0 && !platform::IsDirectory(path))
    throw std::runtime_error("cannot create " + path);
}

// One form being planned: its name, its file stem, its fields.
struct PlannedForm {
  std::string name;
  // Three letters, then the number in five digits. Key names and translation lines cut the number
  // out with substr(3), so the prefix has to stay three letters long.
  std::string stem;
  std::string noun;
  std::vector<DefinitionField> fields;
  // Running totals for the limits on texts: RandomField adds what choices take, AddTexts what
  // derivations and limits take.
  std::size_t textEntries = 0;
  std::size_t textBytes = 0;
};

// How many fields each form gets: mostly around the average, a few at the
// 255 maximum, adding up to exactly total.
std::vector<std::size_t> FieldCounts(Random& random, std::size_t forms, std::size_t total) {
  // Needs at least one form and a total from forms to 255 times forms. Write checks both before it
  // plans anything.
  std::vector<std::size_t> counts(forms);
  const std::size_t average = total / forms;
  // For 100 forms and 2,000 fields the average is 20, so most counts fall between 6 and 34. An
  // average of 200 would reach 340 and is held at 255.
  const std::size_t lo = std::max<std::size_t>(1, average * 3 / 10);
  const std::size_t hi = std::clamp<std::size_t>(average * 17 / 10, lo, kMaxFieldsPerForm);
  std::size_t sum = 0;
  for (auto& c : counts) {
    // The jump to 255 is drawn only while the average is at most 63, since 64 times 4 already
    // exceeds 255. Larger averages skip that draw.
    c = (average * 4 < kMaxFieldsPerForm && random.Percent(2)) ? kMaxFieldsPerForm : random.Between(lo, hi);
    sum += c;
  }
  // Spread the difference one field at a time over the forms.
  for (std::size_t i = 0; sum != total; i = (i + 1) % forms) {
    // A count moves only within 1 to 255. The loop ends because the total lies within the reach of
    // all forms together, so while the sum is off some count can still move.
    if (sum < total && counts[i] < kMaxFieldsPerForm) {
      ++counts[i];
      ++sum;
    } else if (sum > total && counts[i] > 1) {
      --counts[i];
      --sum;
    }
  }
  return counts;
}

// Holds the plan and the random stream for one database. Forms, relationships and counters only
// accumulate, so an instance serves a single call of Write.
class Generator {
 public:
  explicit Generator(const LargeDatabaseOptions& options) : options_(options), random_(options.seed) {}

  LargeDatabase Write(const std::string& root);

 private:
  void PlanForms();
  void PlanReports();
  void PlanRelationships();
  void AddFields(PlannedForm& form, std::size_t count, const std::vector<std::string>& linkFields);
  DefinitionField RandomField(PlannedForm& form, std::size_t index);
  void AddTexts(PlannedForm& form, DefinitionField& field);
  std::vector<std::string> Derivation(const PlannedForm& form, std::size_t lines);
  std::string FormulaLine(const PlannedForm& form);
  std::string FieldOf(const PlannedForm& form);
  std::vector<std::string> TranslationTable();

  std::string DefinitionBytes(const std::vector<DefinitionField>& fields, bool queryForm);
  std::string DefinitionFileName(const std::string& stem, bool queryForm) const;
  void Put(const std::string& name, const std::string& bytes, bool definition = false);
  void WriteCatalogue();
  void WriteSystemFiles();

  // A reference: the caller's options have to live as long as the generator.
  const LargeDatabaseOptions& options_;
  Random random_;
  std::vector<PlannedForm> forms_;
  std::vector<PlannedForm> reports_;  // query forms; an empty field list: no definition
  std::vector<std::string> reportNames_;
  std::vector<RelationshipRecord> relationships_;
  std::vector<std::size_t> layouts_;  // DataEase for Windows: forms with a second layout
  // Filled bit by bit by the planning and writing methods. Write sets the directory in it before
  // the first Put, which depends on it.
  LargeDatabase result_;
};

// Chooses among the fields already added. A new field is appended only after its texts are made,
// so a formula names earlier fields, not its own. With no fields yet there is no draw.
std::string Generator::FieldOf(const PlannedForm& form) {
  if (form.fields.empty()) return "Amount";
  return form.fields[random_.Between(0, form.fields.size() - 1)].name;
}

std::string Generator::FormulaLine(const PlannedForm& form) {
  // The field and the other form are drawn before the switch, so a line uses these draws even when
  // its case needs neither.
  const std::string field = FieldOf(form);
  const PlannedForm& other = forms_.empty() ? form : forms_[random_.Between(0, forms_.size() - 1)];
  switch (random_.Between(0, 9)) {
    case 0:
      return "current date + " + std::to_string(random_.Between(1, 365));
    case 1:
      // Fields are added form by form, so the other form may have none yet; "Name" then stands in
      // for its first field.
      return "lookup " + other.name + " " + (other.fields.empty() ? "Name" : other.fields[0].name);
    case 2:
      return "sum of " + other.name + " " + field;
    case 3:
      return "if " + field + " > " + std::to_string(random_.Between(1, 9999)) + " then \"" +
             random_.Pick(kChoiceWords) + "\"";
    case 4:
      return "else " + field + " * " + std::to_string(random_.Between(1, 99)) + ".5";
    case 5:
      // The picked word is turned into a std::string because a literal and a character pointer
      // cannot be joined with +.
      return "end  -- checked " + std::string(random_.Pick(kChoiceWords));
    case 6:
      return std::string(random_.Pick(kFunctions)) + "(" + field + ", " + std::to_string(random_.Between(1, 20)) + ")";
    case 7:
      return "highest of " + other.name + " " + field;
    case 8:
      return field + " + " + FieldOf(form) + " - " + std::to_string(random_.Between(1, 500));
    default:
      return "count of " + other.name + " named \"" + std::string(random_.Pick(kChoiceWords)) + "\"";
  }
}

std::vector<std::string> Generator::Derivation(const PlannedForm& form, std::size_t lines) {
  std::vector<std::string> text;
  // Lines are drawn independently of one another, so an "else" can appear without an "if" before
  // it.
  for (std::size_t i = 0; i < lines; ++i) text.push_back(FormulaLine(form));
  return text;
}

// Either gives the field all the texts drawn for it or leaves it as it was. The derivation and
// both limits count together as one text entry.
void Generator::AddTexts(PlannedForm& form, DefinitionField& field) {
  // Virtual fields are always derived; others now and then, a few at great
  // length.
  const bool derived = (field.attributes & kVirtual) != 0 || random_.Percent(12);
  const bool lower = random_.Percent(6);
  const bool upper = random_.Percent(4);
  if (!derived && !lower && !upper) return;
  // Once the entry numbers are used up the field goes without texts, even if it is virtual.
  if (form.textEntries >= kMaxTextEntries) return;
  std::size_t lines = 1;
  if (derived) {
    // An option of 0 lines counts as 1, so that the ranges below stay valid.
    const std::size_t most = std::max<std::size_t>(1, options_.maxDerivationLines);
    // With a maximum of 100, four derivations in a hundred get 10 to 100 lines and the rest 1 to
    // 3. With a maximum of 5 the long ones have exactly 5; the min keeps the lower bound from
    // passing the upper.
    lines = random_.Percent(4) ? random_.Between(std::min<std::size_t>(10, most), most)
                               : random_.Between(1, std::min<std::size_t>(3, most));
  }
  std::vector<std::string> derivation = derived ? Derivation(form, lines) : std::vector<std::string>();
  std::vector<std::string> low, high;
  // Numeric limits cannot cross: the lower is at most 100 and the upper at least 1,000. Dates get
  // a formula instead of a value.
  if (lower) low = {field.type == kDate ? "current date - 3650" : std::to_string(random_.Between(0, 100))};
  if (upper) high = {field.type == kDate ? "current date + 365" : std::to_string(random_.Between(1000, 99999))};
  std::size_t bytes = 0;
  for (const auto* block : {&derivation, &low, &high})
    for (const auto& line : *block) bytes += line.size() + 1;
  // Tested before any counter moves, so the totals cover kept texts only. With 39,990 bytes used,
  // a block of 20 is dropped whole rather than shortened.
  if (form.textBytes + bytes > kTextPoolBudget) return;
  form.textBytes += bytes;
  ++form.textEntries;
  result_.textBlocks += (derived ? 1 : 0) + (lower ? 1 : 0) + (upper ? 1 : 0);
  result_.derivationLines += derivation.size();
  field.derivation = std::move(derivation);
  field.lowerLimit = std::move(low);
  field.upperLimit = std::move(high);
}

// The index has to be the field's position in the form. It is added to the name, so two fields
// with the same word stay distinct.
DefinitionField Generator::RandomField(PlannedForm& form, std::size_t index) {
  DefinitionField f;
  // A few fields carry names that need quoting in SQL: reserved words.
  if (index == 3)
    f.name = "Date";
  else if (index == 4)
    f.name = "Order";
  else
    f.name = std::string(random_.Pick(kFieldWords)) + " " + std::to_string(index);
  // One draw decides the kind: 45 in 100 are texts, 30 numbers of three sorts, 13 dates, 8 choices
  // and 4 of type 2 or 5.
  const std::size_t kind = random_.Between(0, 99);
  if (kind < 45) {
    f.type = kText;
    f.length = static_cast<std::uint8_t>(random_.Between(2, 60));
  } else if (kind < 60) {
    f.type = kNumber;
    f.length = static_cast<std::uint8_t>(random_.Between(2, 9));
  } else if (kind < 72) {
    f.type = kNumber;
    f.numberType = 1;
    f.length = static_cast<std::uint8_t>(random_.Between(6, 15));
    // The length is at least 6, so the difference runs from 3 to 12 and cannot wrap below zero.
    f.integerWidth = static_cast<std::uint8_t>(f.length - 3);
  } else if (kind < 75) {
    f.type = kNumber;
    f.numberType = 2;
    f.length = 12;
  } else if (kind < 88) {
    f.type = kDate;
    f.length = 8;
  } else if (kind < 96 && form.textEntries < kMaxTextEntries) {
    f.type = kChoice;
    const std::size_t n = random_.Between(2, 8);
    std::size_t width = 1;
    for (std::size_t k = 0; k < n; ++k) {
      f.choices.push_back(std::string(random_.Pick(kChoiceWords)) + " " + std::to_string(k + 1));
      // The field becomes as wide as its longest choice, so it can hold each of them: "Pending 3"
      // needs 9.
      width = std::max(width, f.choices.back().size());
    }
    f.length = static_cast<std::uint8_t>(width);
    ++form.textEntries;
    // Choices are not refused for want of room, but they count, which leaves less of the budget
    // for later derivations.
    for (const auto& c : f.choices) form.textBytes += c.size() + 1;
  } else {
    f.type = static_cast<std::uint8_t>(random_.Percent(50) ? 2 : 5);
    f.length = static_cast<std::uint8_t>(random_.Between(5, 40));
  }
  if (random_.Percent(15)) f.attributes |= kRequired;
  if (random_.Percent(5)) f.attributes |= kVirtual;
  // Both values cover their full range and depend on nothing else in the field.
  f.descriptorByte = static_cast<std::uint8_t>(random_.Between(0, 255));
  f.descriptorWord = static_cast<std::uint16_t>(random_.Between(0, 65535));
  // Has to follow the type and attributes: AddTexts derives every virtual field it has room for
  // and words a date's limits differently.
  AddTexts(form, f);
  return f;
}

void Generator::AddFields(PlannedForm& form, std::size_t count, const std::vector<std::string>& linkFields) {
  // The key field and a reference, then the fields that link the form to
  // its parent, then the rest.
  form.fields.push_back({.name = form.noun + " No " + form.stem.substr(3),
                         .type = kNumber,
                         .length = 6,
                         .attributes = kUnique | kRequired});
  if (count >= 2) form.fields.push_back({.name = form.noun + " Ref", .type = kText, .length = 12});
  for (const auto& link : linkFields) {
    // The planned count wins over the links. A form of two fields holds its key and reference and
    // no link field, so the total of fields stays as asked.
    if (form.fields.size() >= count) break;
    form.fields.push_back({.name = link, .type = kNumber, .length = 6, .attributes = kRequired});
  }
  while (form.fields.size() < count) form.fields.push_back(RandomField(form, form.fields.size()));
}

void Generator::PlanForms() {
  const std::size_t n = options_.forms;
  const std::vector<std::size_t> counts = FieldCounts(random_, n, options_.fields);
  forms_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    PlannedForm form;
    form.noun = kFormNouns[i % kFormNouns.size()];
    form.name = form.noun + " " + std::to_string(i + 1);
    // Only the name is lowered, so form 6 is "employee 6" while its noun, and with it the key
    // field "Employee No 00006", keeps the capital.
    if (i % 97 == 5) form.name = Lower(form.name);  // names differ in letter case now and then
    form.stem = "FRM" + Number(i + 1, 5);
    forms_.push_back(std::move(form));
  }
  // Most forms hang off an earlier one: they carry its key field, and one in
  // ten its reference as well.
  std::vector<std::vector<std::string>> links(n);
  relationships_.reserve(n);
  for (std::size_t i = 1; i < n; ++i) {
    if (!random_.Percent(90)) continue;
    // The parent always has a lower number, so apart from forms linked to themselves the links
    // contain no cycle.
    const std::size_t parent = random_.Between(0, i - 1);
    // The parent has no fields yet, so its key name is put together here. It has to match, letter
    // for letter, the name AddFields gives the key.
    const std::string parentKey = forms_[parent].noun + " No " + forms_[parent].stem.substr(3);
    RelationshipRecord r;
    r.first.form = forms_[parent].name;
    r.first.fields[0] = parentKey;
    r.second.form = forms_[i].name;
    r.second.fields[0] = parentKey;
    links[i].push_back(parentKey);
    if (random_.Percent(10)) {
      r.first.fields[1] = forms_[parent].noun + " Ref";
      r.second.fields[1] = "Parent Ref";
      links[i].push_back("Parent Ref");
    }
    if (random_.Percent(20)) r.first.name = forms_[i].noun + "s";
    // Now and then a form linked to itself (a parent record of its own kind).
    if (random_.Percent(2)) {
      // Reached only by forms that were given a parent, as the others have left the loop body
      // above.
      RelationshipRecord self;
      self.first.form = forms_[i].name;
      self.first.fields[0] = forms_[i].noun + " No " + forms_[i].stem.substr(3);
      self.second.form = forms_[i].name;
      self.second.fields[0] = "Parent Ref";
      relationships_.push_back(std::move(self));
    }
    if (random_.Percent(1)) r.flags = 1;  // dropped long ago
    relationships_.push_back(std::move(r));
  }
  // A second pass, because formulas choose among all forms by name and each form's link fields
  // have to be known before its other fields are added.
  for (std::size_t i = 0; i < n; ++i) {
    AddFields(forms_[i], counts[i], links[i]);
    result_.fields += forms_[i].fields.size();
  }
}

void Generator::PlanReports() {
  // One report for ten forms, rounded down, but never none: 9 forms give 1 report, 25 give 2.
  const std::size_t n = std::max<std::size_t>(1, options_.forms / 10);
  for (std::size_t k = 0; k < n; ++k) {
    PlannedForm report;
    report.name = "Report " + std::to_string(k + 1);
    report.stem = "RPT" + Number(k + 1, 5);
    report.noun = "Report";
    // Two reports in three have a saved query definition; DataEase for
    // Windows keeps none.
    if (options_.generation != Generation::DataEaseWindows && k % 3 != 2) {
      const PlannedForm& target = forms_[random_.Between(0, forms_.size() - 1)];
      // The copied field is the target's key, the first in every form. Its attributes are cleared
      // next, so in the query it is neither unique nor required.
      report.fields.push_back(target.fields[0]);
      report.fields[0].attributes = 0;
      const std::size_t more = random_.Between(2, 11);
      for (std::size_t j = 0; j < more; ++j) report.fields.push_back(RandomField(report, report.fields.size()));
      // The report stands on the first side under its own name, as a form would. Being a
      // relationship like any other, it goes into the same file.
      RelationshipRecord r;
      r.first.form = report.name;
      r.first.fields[0] = target.fields[0].name;
      r.second.form = target.name;
      r.second.fields[0] = target.fields[0].name;
      relationships_.push_back(std::move(r));
    }
    reportNames_.push_back(report.name);
    reports_.push_back(std::move(report));
  }
  result_.reports = reports_.size();
}

void Generator::PlanRelationships() {
  // A link to a form that was deleted long ago: a side without a form.
  RelationshipRecord dangling;
  dangling.first.form = forms_[0].name;
  dangling.first.fields[0] = forms_[0].fields[0].name;
  dangling.second.form = "Archived Orders";
  dangling.second.fields[0] = "Order No";
  relationships_.push_back(std::move(dangling));
  // Comes after forms and reports have added their records. Those with bit 0 of the flags set are
  // still written to the file but left out of the count.
  for (const auto& r : relationships_)
    if (!(r.flags & 1)) ++result_.relationships;
}

std::string Generator::DefinitionFileName(const std::string& stem, bool queryForm) const {
  switch (options_.generation) {
    case Generation::DataEase4:
      return stem + (queryForm ? ".DBF" : ".DBA");
    case Generation::DataEase5:
      return stem + (queryForm ? ".TDE" : ".TDF");  // upper case, as DOS copies keep them
    case Generation::DataEaseWindows:
      return Lower(stem) + ".tdf";
  }
  // Reached only by a value outside the three generations; it gives every path a result.
  return stem;
}

std::string Generator::DefinitionBytes(const std::vector<DefinitionField>& fields, bool queryForm) {
  std::string bytes;
  if (options_.generation == Generation::DataEase4) {
    ClassicDefinition d;
    d.fields = fields;
    if (random_.Percent(50)) d.layoutCode = 3;
    if (random_.Percent(50)) d.recordSize = 18;
    bytes = BuildClassicDefinition(d);
  } else {
    V5Definition d;
    d.fields = fields;
    // The 30 in 100 draw happens only for ordinary 5.x forms; for Windows and query forms the
    // answer is settled before it.
    d.tagged = options_.generation == Generation::DataEaseWindows || queryForm || random_.Percent(30);
    bytes = BuildV5Definition(d);
  }
  // A last check on the whole file. The budget in AddTexts covers texts alone, while names, field
  // table and index also have to lie within 16-bit positions.
  if (bytes.size() > 0xFFFF) throw std::logic_error("generated definition exceeds 65,535 bytes");
  return bytes;
}

// Counts what goes into the database directory. The program directory and the translation table
// are written with WriteFile directly and stay out of files and bytes.
void Generator::Put(const std::string& name, const std::string& bytes, bool definition) {
  WriteFile(result_.directory + name, bytes);
  ++result_.files;
  result_.bytes += bytes.size();
  if (definition) result_.definitionBytes += bytes.size();
}

void Generator::WriteCatalogue() {
  const Generation g = options_.generation;
  Catalogue cat = Catalogue::For(g, "Large Test Application");
  // Collected in a list of their own so that forms, deleted entries and system entries can be
  // shuffled together; an entry's place says nothing about its kind or number.
  std::vector<CatalogueEntry> entries;
  for (std::size_t i = 0; i < forms_.size(); ++i) {
    const PlannedForm& f = forms_[i];
    CatalogueEntry e;
    e.name = f.name;
    // Some entries keep the drive they were created on.
    e.fileName = (g == Generation::DataEase4 && i % 7 == 0 ? "C:" : "") + f.stem + ".DBM";
    // Now and then a definition kept under another name (definition kind 1).
    if (g == Generation::DataEase5) e.secondFileName = (i % 50 == 0 ? "DEF" + f.stem.substr(3) : f.stem) + ".DBA";
    if (g == Generation::DataEaseWindows) e.secondFileName = f.stem + ".DFW";
    e.value1 = static_cast<std::uint32_t>(1000 + i);
    // The remainder keeps this between 64 and 1,063, well inside 16 bits for any number of forms.
    e.value2 = static_cast<std::uint16_t>(64 + i % 1000);
    e.value3 = static_cast<std::uint32_t>(10 * i);
    entries.push_back(std::move(e));
    // Deleted entries add to the catalogue but not to the number of forms reported.
    if (i % 100 == 50) entries.push_back({.name = f.name + " Old", .fileName = f.stem + "O.DBM", .deleted = true});
  }
  // In the Windows catalogue these entries are not flagged as system forms, so a reader has only
  // their names and files to tell them by.
  const bool classicOr5 = g != Generation::DataEaseWindows;
  entries.push_back({.name = "Relationships", .fileName = "RELATION.DBM", .systemForm = classicOr5});
  if (classicOr5) entries.push_back({.name = "Report Directory", .fileName = "REPOFORM.DBM", .systemForm = true});
  entries.push_back({.name = "users", .fileName = "USERFORM.DBM", .systemForm = classicOr5});
  entries.push_back({.name = "Printers", .fileName = "PRINTERS.DBM", .systemForm = classicOr5});
  if (g == Generation::DataEaseWindows) entries.push_back({.name = "Application Objects", .fileName = "APPOBJ.DBM"});
  // The catalogue lists forms in the order they were created, not by name.
  for (std::size_t i = entries.size(); i > 1; --i) std::swap(entries[i - 1], entries[random_.Between(0, i - 1)]);
  cat.entries = std::move(entries);
  Put(g == Generation::DataEase4 ? "RDRRLAAA.DBM" : "rdrrlaaa.dbm", BuildCatalogue(cat));
  result_.dictionaryFile = g == Generation::DataEase4 ? "RDRRLAAA.DBM" : "rdrrlaaa.dbm";
}

void Generator::WriteSystemFiles() {
  const Generation g = options_.generation;
  Put("RELATION.DBM", BuildRelationships(g, relationships_));
  if (g != Generation::DataEaseWindows) {
    std::vector<ReportDirectoryEntry> entries;
    for (const auto& r : reports_) {
      entries.push_back({.name = r.name, .fileName = r.stem + ".RPT"});
      // A report planned without fields is listed in the directory but gets no definition file.
      if (!r.fields.empty()) Put(DefinitionFileName(r.stem, true), DefinitionBytes(r.fields, true), true);
    }
    // Not part of the reported number of reports, which PlanReports has already set.
    entries.push_back({.name = "Old Report", .fileName = "OLD.RPT", .flags = 1});
    Put("REPOFORM.DBM", BuildReportDirectory(g, entries));
    return;
  }
  std::vector<AppObject> objects;
  for (std::size_t i = 0; i < forms_.size(); ++i) {
    const PlannedForm& f = forms_[i];
    objects.push_back({.name = f.name, .fileName = f.stem + ".DFW", .catalogueForm = f.name, .updateFlag = 1});
    // Now and then a second layout of a form, listed as a form of its own.
    if (i % 50 == 7) {
      objects.push_back({.name = f.name + " Card", .fileName = f.stem + "C.DFW", .catalogueForm = f.name});
      // The extra layout counts as a form with the same fields again. For 100 forms this happens
      // at 7 and 57, giving 102 in the result.
      result_.forms += 1;
      result_.fields += f.fields.size();
    }
  }
  std::int16_t type = 4;
  for (const auto& r : reports_) {
    objects.push_back(ReportObject(r.name, r.stem + ".DFR", type));
    // Types 4 and 6 take turns, so both occur as soon as there are two reports.
    type = type == 4 ? 6 : 4;
  }
  Put("APPOBJ.DBM", BuildApplicationObjects(objects));
  V5Definition objectsDefinition;
  objectsDefinition.fields = {{.name = "Object Name", .type = kText, .length = 64},
                              {.name = "File Name", .type = kText, .length = 14},
                              {.name = "Form Name", .type = kText, .length = 64},
                              {.name = "Object Type", .type = kNumber, .length = 2}};
  Put("appobj.tdf", BuildV5Definition(objectsDefinition), true);
}

// Returns exactly the number of lines asked for: core entries first, cut short if fewer are
// wanted, then renames, and fillers when those run out.
std::vector<std::string> Generator::TranslationTable() {
  std::vector<std::string> lines;
  const std::size_t n = options_.translationLines;
  for (const auto& [replacement, parts] : kCoreTranslations) {
    if (lines.size() >= n) break;
    lines.push_back(std::string(replacement) + " = " + parts);
  }
  // Column renames: the two tokens of a field name ("Amount 17") and the
  // three of each form's key field ("Order No 00012").
  std::size_t word = 0, index = 5, form = 0;
  while (lines.size() < n) {
    // While forms remain, even line numbers take the next form's key and odd ones a column name.
    // Form 2 gives "order_id_00002", made from the tokens Order, No and 00002.
    if (form < forms_.size() && lines.size() % 2 == 0) {
      const PlannedForm& f = forms_[form++];
      const std::string number = f.stem.substr(3);
      lines.push_back(Lower(f.noun) + "_id_" + number + " = " + f.noun + " \\\\ No \\\\ " + number);
    } else if (index < kMaxFieldsPerForm) {
      // A word of several tokens adds no line, but the word still moves on, so the loop keeps
      // advancing.
      std::string name = kFieldWords[word];
      // Only one-word names make a two-part entry.
      if (name.find_first_of(" :-+") == std::string::npos)
        lines.push_back(Lower(name) + "_" + std::to_string(index) + " = " + name + " \\\\ " + std::to_string(index));
      // All words are used with one number before the next number begins: "name_5", "code_5" and
      // so on, then "name_6".
      if (++word == kFieldWords.size()) {
        word = 0;
        ++index;
      }
    } else {
      // The current line count serves as the number, which keeps the fillers distinct.
      lines.push_back("unused_" + std::to_string(lines.size()) + " = xq" + std::to_string(lines.size()));
    }
  }
  return lines;
}

LargeDatabase Generator::Write(const std::string& root) {
  // The number of forms is checked first, so the product in the next check is at most 2,550,000.
  // Nothing has been created on disk if a check throws.
  if (options_.forms < 1 || options_.forms > kMaxForms)
    throw std::invalid_argument("forms must be 1 to " + std::to_string(kMaxForms));
  if (options_.fields < options_.forms || options_.fields > options_.forms * kMaxFieldsPerForm)
    throw std::invalid_argument("fields must be 1 to 255 a form (" + std::to_string(options_.forms) + " to " +
                                std::to_string(options_.forms * kMaxFieldsPerForm) + ")");
  if (options_.translationLines > kMaxTranslationLines)
    throw std::invalid_argument("the translation table holds at most " + std::to_string(kMaxTranslationLines) +
                                " lines");
  // Adds the missing slash; an empty root stays empty and means the current directory.
  const std::string base = root.empty() || root.back() == '/' ? root : root + "/";
  result_.directory = base + "database/";
  result_.programDirectory = base + "dease/";
  result_.translationTable = base + "translation.trn";
  MakeDirectory(result_.directory);
  MakeDirectory(result_.programDirectory);

  // Reports copy fields of finished forms, and the last step counts the records of the two before
  // it, so the three cannot change places.
  PlanForms();
  PlanReports();
  PlanRelationships();
  // Added rather than assigned, as second layouts are counted into the same number when the system
  // files are written.
  result_.forms += forms_.size();

  WriteCatalogue();
  for (const PlannedForm& f : forms_) Put(DefinitionFileName(f.stem, false), DefinitionBytes(f.fields, false), true);
  WriteSystemFiles();

  // DataEase's program directory: the definitions of its system forms.
  const std::vector<std::pair<std::string, std::vector<DefinitionField>>> system = {
      {"relation",
       {{.name = "Form 1", .length = 20}, {.name = "Form 2", .length = 20}, {.name = "Field 1", .length = 20}}},
      {"repoform", {{.name = "Report Name", .length = 40}, {.name = "File Name", .length = 12}}},
      {"userform", {{.name = "User Name", .length = 20, .attributes = kUnique}, {.name = "Password", .length = 8}}},
      {"printers", {{.name = "Printer Name", .length = 30, .attributes = kUnique}, {.name = "Port", .length = 8}}},
  };
  // Each system form is written in both layouts, .dbs classic and .tds in the 5.x form. The
  // exception is userform, whose .tds holds the classic layout too.
  for (const auto& [stem, fields] : system) {
    ClassicDefinition classic;
    classic.fields = fields;
    V5Definition v5;
    v5.fields = fields;
    WriteFile(result_.programDirectory + stem + ".dbs", BuildClassicDefinition(classic));
    WriteFile(result_.programDirectory + stem + ".tds",
              stem == "userform" ? BuildClassicDefinition(classic) : BuildV5Definition(v5));
  }

  const std::vector<std::string> table = TranslationTable();
  std::string text;
  // Each line ends in CR LF, the last one included.
  for (const auto& line : table) text += line + "\r\n";
  WriteFile(result_.translationTable, text);
  result_.translationLines = table.size();
  return result_;
}

}  // namespace

// Accepts the three exact spellings in lower case. On anything else it returns false and leaves
// the caller's value alone.
bool ParseGeneration(const std::string& text, Generation& generation) {
  if (text == "4x")
    generation = Generation::DataEase4;
  else if (text == "5x")
    generation = Generation::DataEase5;
  else if (text == "dfw")
    generation = Generation::DataEaseWindows;
  else
    return false;
  return true;
}

// A new generator for each call, so nothing carries over from one database to the next. Bad
// options and directories that cannot be made surface as exceptions.
LargeDatabase WriteLargeDatabase(const std::string& root, const LargeDatabaseOptions& options) {
  Generator generator(options);
  return generator.Write(root);
}

// The paths and the dictionary name are set before Reload, which comes last so that it finds them
// in place. The caller owns the result.
std::unique_ptr<TDEInfoRec> OpenLargeDatabase(const LargeDatabase& large) {
  auto db = std::make_unique<TDEInfoRec>();
  db->SetPath(large.directory);
  db->SetFileName(large.dictionaryFile);
  db->SetDEPath(large.programDirectory);
  db->Reload();
  return db;
}

}  // namespace veltrana::testkit
