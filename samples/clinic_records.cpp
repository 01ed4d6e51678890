/*
 * Holds the clinic's records and writes them as three sets of export files, one for each DataEase
 * generation. The rows are plain text without field names; StoredColumns takes names, widths and
 * types from ClinicForms, and values and columns meet by position alone. WriteClinicExports goes
 * through the forms once and gives each set its own layout, changing copies of the rows where a
 * format needs it, so the shared records stay as they are.
 */
#include "samples/clinic_records.h"

#include <sys/stat.h>

#include "samples/clinic_forms.h"
#include "testkit/exports.h"
#include "testkit/testkit.h"

namespace samples {

const std::vector<FormRecords>& ClinicRecords() {
  // Some values do not fit their fields: the status "active" or "2", the species Hamster, the date
  // 02/30/2024, and a payment for invoice 5999, which has no record. Tidying them changes all
  // three exports. Accented letters are code page 437/850 bytes. The literal after \xE1 is split
  // because a hex escape takes in every hex digit that follows and would swallow the "e".
  static const std::vector<FormRecords> records = {
      {"Clients",
       {{"1", "Margaret Hale", "12 Mill Lane", "Milton", "MI1 4QT", "0161 496 0012", "m.hale@example.org", "1,250.00",
         "03/15/1998", "Active"},
        {"2", "John Thornton", "Marlborough Mills", "Milton", "MI2 7RS", "0161 496 0440", "", "-35.50", "11/02/01",
         "active"},
        {"3", "Nicholas Higgins", "Princeton Street 4", "Milton", "MI3 1AB", "", "", "0.00", "07/30/2004", "2"},
        {"4", "Hans M\x81ller", "Hauptstra\xE1" "e 9", "Bremen", "28195", "0421 555 01", "", "12.5", "", "Lapsed"},
        {"5", "Bessy Higgins", "Princeton Street 4", "Milton", "MI3 1AB", "", "", "", "01/01/29", "Closed"}}},
      {"Pets",
       {{"10", "1", "Dixon", "Dog", "05/05/2015"},
        {"11", "1", "Snowball", "Cat", "02/29/2016"},
        {"12", "2", "Ginger", "cat", "10/10/2018"},
        {"13", "3", "Boxer", "Hamster", "01/01/2020"},
        {"14", "4", "Flocke", "Rabbit", "06/01/2021"}}},
      {"Staff",
       {{"1", "Dr Donaldson", "Vet", "09/01/1995", "42.5"},
        {"2", "Dixon", "Nurse", "04/01/2001", "18.75"},
        {"3", "Mary Higgins", "Reception", "01/15/2010", "12"}}},
      {"Appointments",
       {{"100", "10", "03/01/2024", "09:30", "1", "Vaccination", "Yes"},
        {"101", "11", "03/01/2024", "10:15", "1", "Check-up, \"routine\"", "Yes"},
        {"102", "12", "02/30/2024", "11:00", "2", "Claw trim", "No"},
        {"103", "14", "03/04/2024", "14:45", "", "Limping\r\nfront left paw", "No"}}},
      {"Treatments",
       {{"VAC01", "Vaccination", "35.00", "17.5"},
        {"CHK01", "General check-up", "28.50", "17.5"},
        {"EXEMPT", "Charity care", "0.00", "0"}}},
      {"Invoices",
       {{"5001", "1", "03/01/2024", "63.50"}, {"5002", "2", "03/02/2024", "0.00"}}},
      {"Invoice Lines",
       {{"5001", "1", "VAC01", "1", "35.00", "35.00"},
        {"5001", "2", "CHK01", "1", "28.50", "28.50"},
        {"5002", "1", "CHK01", "2", "28.50", "57.00"}}},
      {"Payments",
       {{"9001", "5001", "03/05/2024", "63.50", "Card"}, {"9002", "5999", "03/06/2024", "10.00", "Cash"}}},
      {"Suppliers", {{"1", "VetSupplies Ltd", "0161 496 0999", "orders@example.com"}}},
      {"Stock Items",
       {{"DOGFOOD", "Dog food, 10 kg", "1", "12", "5"}, {"CATLIT", "Cat litter", "1", "3", "10"}}},
      {"Rooms", {{"1", "Consulting room", "3"}, {"2", "Surgery", "4"}}},
      {"Reminders", {{"70001", "10", "100", "03/01/2025", "No", "Annual vaccination"}}},
  };
  return records;
}

namespace {

// The stored fields of a form: their names, widths and whether they are
// numbers (right-aligned in fixed files, unquoted in delimited ones).
struct Columns {
  // The four lists run in parallel: index i is the same stored field in each, and the same value
  // in a row.
  std::vector<std::string> names;
  std::vector<std::size_t> widths;
  std::vector<bool> numbers;
  std::vector<bool> dates;
};

// An unknown form name gives empty lists, not an error.
Columns StoredColumns(const std::string& form) {
  Columns c;
  for (const SampleForm& f : ClinicForms()) {
    if (f.name != form) continue;
    for (const auto& field : f.fields) {
      if (field.attributes & 0x80) continue;  // virtual: not stored, not exported
      c.names.push_back(field.name);
      c.widths.push_back(field.length);
      // Types 3 and 4 are kNumber and kDate in clinic_forms.cpp.
      c.numbers.push_back(field.type == 3);
      c.dates.push_back(field.type == 4);
    }
  }
  return c;
}

std::string StemOf(const std::string& form) {
  for (const SampleForm& f : ClinicForms())
    if (f.name == form) return f.stem;
  return form;
}

// 0x81 is "ü" in code pages 437 and 850; cp1252 has it at 0xFC.
std::string ToCp1252(std::string text) {
  // The bytes written are not among those tested, so no letter is converted twice: "M\x81ller"
  // becomes "M\xFCller".
  for (char& c : text) {
    if (c == '\x81') c = '\xFC';
    if (c == '\xE1') c = '\xDF';  // ß
  }
  return text;
}

}  // namespace

// The directory must end with a separator, since names are appended to it directly, and its parent
// must exist, as mkdir makes one level. Results of mkdir are not looked at, so directories that
// already exist do no harm.
void WriteClinicExports(const std::string& dir) {
  using veltrana::testkit::ExportLayout;
  using veltrana::testkit::ExportText;
  using veltrana::testkit::WriteFile;
  ::mkdir(dir.c_str(), 0755);
  for (const char* db : {"clinic-4x", "clinic-5x", "clinic-dfw"}) ::mkdir((dir + db).c_str(), 0755);
  for (const FormRecords& r : ClinicRecords()) {
    const Columns c = StoredColumns(r.form);
    // Everything that is not a number is quoted in the two delimited layouts, dates and choices
    // included.
    std::vector<bool> texts;
    for (const bool n : c.numbers) texts.push_back(!n);

    ExportLayout fixed;
    fixed.fixed = true;
    fixed.widths = c.widths;
    fixed.rightAligned = c.numbers;
    // A fixed file has no room for a line break inside a value, and its
    // dates are eight characters wide: MM/DD/YY.
    auto flat = r.rows;
    for (auto& row : flat)
      for (std::size_t i = 0; i < row.size(); ++i) {
        std::string& v = row[i];
        // Repeated until no line break is left; each becomes one space, as in "Limping front left
        // paw".
        for (std::size_t at; (at = v.find("\r\n")) != std::string::npos;) v.replace(at, 2, " ");
        // Drops the century: 03/15/1998 becomes 03/15/98. A date already eight long, such as
        // 11/02/01, is left as it is.
        if (i < c.dates.size() && c.dates[i] && v.size() == 10 && v[2] == '/') v.erase(6, 2);
      }
    WriteFile(dir + "clinic-4x/" + StemOf(r.form) + ".TXT", ExportText(fixed, flat));

    // This is the only set with a header line and with files named after the form, so "Invoice
    // Lines.csv" here is INVLINES.TXT in the fixed set. Its values keep the line breaks,
    // four-digit years and original bytes.
    ExportLayout comma;
    comma.quoted = texts;
    comma.header = c.names;
    WriteFile(dir + "clinic-5x/" + r.form + ".csv", ExportText(comma, r.rows));

    ExportLayout semicolon;
    semicolon.delimiter = ';';
    semicolon.quoted = texts;
    // Converted in a copy, because the records are shared and constant; only this set is written
    // in cp1252.
    auto rows = r.rows;
    for (auto& row : rows)
      for (auto& v : row) v = ToCp1252(v);
    WriteFile(dir + "clinic-dfw/" + StemOf(r.form) + ".asc", ExportText(semicolon, rows));
  }
}

}  // namespace samples
