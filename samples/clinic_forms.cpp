/*
 * Holds the sample clinic as constant tables: forms, system definitions, relationships and
 * reports, each built on the first call of its function and then returned by reference. Small
 * helpers make the field definitions, and wrappers add derivation or limit lines to them, so an
 * entry reads as nested calls. The tables refer to one another by plain text that nothing here
 * checks: relationships name forms, fields and reports, and formulas name forms and fields. A
 * rename therefore has to be carried through by hand, also into the rows of clinic_records.cpp.
 */
#include "samples/clinic_forms.h"

namespace samples {

using veltrana::testkit::DefinitionField;

namespace {

// Field types and attribute bits as DataEase stores them.
constexpr std::uint8_t kText = 1, kNumber = 3, kDate = 4, kChoice = 8;
// These are bits and combine with "|". StoredColumns in clinic_records.cpp tests the virtual bit,
// and the number and date types, by their literal values, so the two must change together.
constexpr std::uint8_t kRequired = 0x01, kUnique = 0x08, kVirtual = 0x80;
constexpr std::uint8_t kInteger = 0, kFixed = 1, kFloat = 2;

// Members not named in the initializer keep the defaults of DefinitionField; the other helpers
// rely on this too.
DefinitionField Text(const std::string& name, std::uint8_t length, std::uint8_t attributes = 0) {
  return {.name = name, .type = kText, .length = length, .attributes = attributes};
}

DefinitionField Integer(const std::string& name, std::uint8_t length, std::uint8_t attributes = 0) {
  return {.name = name, .type = kNumber, .length = length, .numberType = kInteger, .attributes = attributes};
}

// A fixed-point number: width in characters and the width of the part before
// the point (thousands separators included), as DataEase keeps them.
DefinitionField Money(const std::string& name, std::uint8_t length, std::uint8_t integerWidth, std::uint8_t attributes = 0) {
  // What is left of the length holds the point and the decimals: 10 wide with 7 before the point
  // fits 999,999.99, so two decimals.
  return {.name = name, .type = kNumber, .length = length, .numberType = kFixed, .integerWidth = integerWidth,
          .attributes = attributes};
}

DefinitionField Float(const std::string& name, std::uint8_t length) {
  return {.name = name, .type = kNumber, .length = length, .numberType = kFloat};
}

DefinitionField Date(const std::string& name, std::uint8_t attributes = 0) {
  // Eight characters are the width of MM/DD/YY, the form in which the fixed-width export writes
  // dates.
  return {.name = name, .type = kDate, .length = 8, .attributes = attributes};
}

DefinitionField Choice(const std::string& name, std::vector<std::string> choices, std::uint8_t attributes = 0) {
  // The field is as wide as its longest choice and at least 1, so Active, Lapsed and Closed give
  // 6. The width is kept in one byte, so a choice must not pass 255 characters. It is measured
  // before the choices are moved away.
  std::size_t width = 1;
  for (const auto& c : choices) width = std::max(width, c.size());
  return {.name = name, .type = kChoice, .length = static_cast<std::uint8_t>(width), .attributes = attributes,
          .choices = std::move(choices)};
}

// The block to fill is given as a pointer to member, so one body serves derivations and both
// limits. The field is taken and returned by value, which lets the wrappers nest:
// Upper(Lower(Integer("Quantity", 3), {"1"}), {"999"}) sets both limits on one field.
template <class F>
F With(F field, std::vector<std::string> DefinitionField::*block, std::vector<std::string> lines) {
  field.*block = std::move(lines);
  return field;
}

// Each string is one line of the formula, so an if ... else ... end takes three.
DefinitionField Derived(DefinitionField f, std::vector<std::string> lines) {
  return With(std::move(f), &DefinitionField::derivation, std::move(lines));
}
DefinitionField Lower(DefinitionField f, std::vector<std::string> lines) {
  return With(std::move(f), &DefinitionField::lowerLimit, std::move(lines));
}
DefinitionField Upper(DefinitionField f, std::vector<std::string> lines) {
  return With(std::move(f), &DefinitionField::upperLimit, std::move(lines));
}

}  // namespace

// The order of the fields matters: a row in ClinicRecords gives its values in this order with the
// virtual fields left out. Pets has six fields but five values a row, as Owner is virtual. A
// stored field added, moved or removed here needs the same change in every row of that form. Names
// such as "Tel: Home" and "Post-Code" hold punctuation, and stems stay within the eight characters
// of a DOS name, as in APPOINTM. Invoice Lines marks two fields unique, which together form its
// key. The system forms at the end have no fields here; SystemDefinitions has them.
const std::vector<SampleForm>& ClinicForms() {
  static const std::vector<SampleForm> forms = {
      {"Clients", "CLIENTS", false,
       {Integer("Client No", 6, kUnique | kRequired), Text("Name", 30, kRequired), Text("Address", 40),
        Text("Town", 20), Text("Post-Code", 8), Text("Tel: Home", 15), Text("E-Mail", 40),
        Lower(Money("Balance", 10, 7), {"-9999.99"}), Derived(Date("Joined"), {"current date"}),
        Choice("Status", {"Active", "Lapsed", "Closed"})}},
      {"Pets", "PETS", false,
       {Integer("Pet No", 6, kUnique | kRequired), Lower(Integer("Client No", 6, kRequired), {"1"}), Text("Name", 20),
        Choice("Species", {"Dog", "Cat", "Rabbit", "Bird", "Other"}), Date("Born"),
        Derived(Text("Owner", 30, kVirtual), {"lookup Clients Name"})}},
      {"Appointments", "APPOINTM", false,
       {Integer("Appointment No", 6, kUnique | kRequired), Integer("Pet No", 6, kRequired),
        Lower(Date("Date", kRequired), {"current date"}), Text("Time", 5), Integer("Staff No", 4),
        Derived(Text("Vet", 30, kVirtual), {"lookup Staff Name"}), Text("Reason", 40), Choice("Done", {"Yes", "No"})}},
      {"Invoices", "INVOICES", false,
       {Integer("Invoice No", 8, kUnique | kRequired), Integer("Client No", 6, kRequired),
        Derived(Date("Date"), {"current date"}),
        Derived(Money("Total", 12, 9, kVirtual), {"sum of Invoice Lines Amount"}), Money("Paid", 12, 9),
        Derived(Money("Balance Due", 12, 9, kVirtual), {"Total - Paid"})}},
      {"Invoice Lines", "INVLINES", false,
       {Integer("Invoice No", 8, kUnique | kRequired), Integer("Line No", 3, kUnique | kRequired),
        Text("Treatment Code", 6), Upper(Lower(Integer("Quantity", 3), {"1"}), {"999"}), Money("Unit Price", 10, 7),
        Derived(Money("Amount", 12, 9), {"Quantity * Unit Price"})}},
      {"Staff", "STAFF", false,
       {Integer("Staff No", 4, kUnique | kRequired), Text("Name", 30, kRequired),
        Choice("Role", {"Vet", "Nurse", "Reception", "Manager"}), Date("Start Date"), Float("Hourly Rate", 8)}},
      {"Rooms", "ROOMS", false,
       {Integer("Room No", 3, kUnique), Text("Description", 30), Upper(Integer("Capacity", 2), {"12"})}},
      {"Treatments", "TREATMEN", false,
       {Text("Code", 6, kUnique | kRequired), Text("Description", 40), Money("Price", 10, 7),
        Derived(Float("VAT Rate", 6), {"if Code = \"EXEMPT\" then 0", "else 17.5", "end"})}},
      {"Payments", "PAYMENTS", false,
       {Integer("Payment No", 8, kUnique | kRequired), Integer("Invoice No", 8, kRequired), Date("Date"),
        Lower(Money("Amount", 12, 9), {"0.01"}), Choice("Method", {"Cash", "Cheque", "Card"})}},
      {"Suppliers", "SUPPLIER", false,
       {Integer("Supplier No", 4, kUnique | kRequired), Text("Name", 30), Text("Phone", 15), Text("E-Mail", 40)}},
      {"Stock Items", "STOCK", false,
       {Text("Item Code", 8, kUnique | kRequired), Text("Description", 40), Integer("Supplier No", 4),
        Integer("In Stock", 5), Lower(Integer("Reorder Level", 5), {"0"}),
        Derived(Text("Reorder", 3, kVirtual),
                {"if In Stock < Reorder Level then \"YES\"", "else \"NO\"", "end  -- checked nightly"})}},
      {"Reminders", "REMINDER", false,
       {Integer("Reminder No", 8, kUnique | kRequired), Integer("Pet No", 6), Integer("Appointment No", 6),
        Derived(Date("Due Date"), {"lookup Appointments Date + 365"}), Choice("Sent", {"Yes", "No"}),
        Text("Notes", 60)}},
      {"Relationships", "RELATION", true, {}},
      {"Report Directory", "REPOFORM", true, {}},
      {"users", "USERFORM", true, {}},
      {"Printers", "PRINTERS", true, {}},
  };
  return forms;
}

// Matched to the system forms of ClinicForms by stem, which is in lower case here and in upper
// case there.
const std::vector<SystemDefinition>& SystemDefinitions() {
  static const std::vector<SystemDefinition> definitions = {
      {"relation",
       {Text("Form 1", 20), Text("Form 2", 20), Text("Field 1", 20), Text("Field 2", 20), Text("Name 1", 20),
        Text("Name 2", 20)}},
      {"repoform", {Text("Report Name", 40), Text("File Name", 12), Date("Date")}},
      {"userform", {Text("User Name", 20, kUnique), Text("Password", 8), Integer("Level", 1)}},
      {"printers", {Text("Printer Name", 30, kUnique), Text("Port", 8)}},
  };
  return definitions;
}

// Each side gives a form or report, its linking fields and, where there is one, the name of the
// relationship on that side. The fields pair up by position, so Appointments and Reminders are
// linked by Appointment No and by Pet No together, and the names need not agree: Code in
// Treatments meets Treatment Code in Invoice Lines. The trailing 1 marks a deleted record; its
// Room No is no longer a field of Appointments. The report names must be those of ClinicReports.
const std::vector<veltrana::testkit::RelationshipRecord>& ClinicRelationships() {
  using veltrana::testkit::RelationshipRecord;
  static const std::vector<RelationshipRecord> relationships = {
      {{"Clients", {"Client No"}, "Owner"}, {"Pets", {"Client No"}, "Pets"}},
      {{"Pets", {"Pet No"}}, {"Appointments", {"Pet No"}}},
      {{"Clients", {"Client No"}}, {"Invoices", {"Client No"}}},
      {{"Invoices", {"Invoice No"}}, {"Invoice Lines", {"Invoice No"}, "Lines"}},
      {{"Invoices", {"Invoice No"}}, {"Payments", {"Invoice No"}}},
      {{"Staff", {"Staff No"}, "Vet"}, {"Appointments", {"Staff No"}}},
      {{"Treatments", {"Code"}}, {"Invoice Lines", {"Treatment Code"}}},
      {{"Suppliers", {"Supplier No"}}, {"Stock Items", {"Supplier No"}}},
      {{"Appointments", {"Appointment No", "Pet No"}}, {"Reminders", {"Appointment No", "Pet No"}}},
      // A link dropped long ago, kept as a deleted record.
      {{"Rooms", {"Room No"}}, {"Appointments", {"Room No"}}, 1},
      // Reports take part through their query forms.
      {{"Client Statement", {"Client No"}}, {"Clients", {"Client No"}}},
      {{"Overdue Invoices", {"Invoice No"}}, {"Invoices", {"Invoice No"}}},
  };
  return relationships;
}

// An empty field list means that the report has no query definition, so code that goes through the
// reports has to allow for it. Days Overdue shows that a query form can carry a derivation just as
// a form does.
const std::vector<SampleReport>& ClinicReports() {
  static const std::vector<SampleReport> reports = {
      {"Client Statement", "STATEMNT",
       {Integer("Client No", 6), Text("Name", 30), Money("Balance", 10, 7)}},
      {"Overdue Invoices", "OVERDUE",
       {Integer("Invoice No", 8), Derived(Integer("Days Overdue", 4), {"current date - Date"})}},
      // A report whose query definition was never saved.
      {"Day List", "DAYLIST", {}},
  };
  return reports;
}

}  // namespace samples
