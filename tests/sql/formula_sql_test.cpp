// DataEase formulas: the tree the reader makes of each construct and the
// SQL of each migration dialect, from one table of cases.
#include "sql/formula_sql.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <string>

#include "sql/sql_dialects.h"
#include "tests/sql/sql_fixtures.h"

using namespace veltrana;
using namespace veltrana::sqltest;

namespace {

// A clinic: clients own pets and invoices, invoices have lines (the
// relationship's name for them is "Lines"), reminders belong to an
// appointment by two fields, rooms are related to nothing.
struct Clinic {
  TDEInfoRec db;
  TFormRec* clients;
  TFormRec* pets;
  TFormRec* invoices;
  TFormRec* lines;
  TFormRec* appointments;
  TFormRec* reminders;
  TFormRec* rooms;
  Clinic() {
    clients = &AddForm(db, "Clients",
                       {F("Client No").Number(0, 6).Key(), F("Name").Text(30), F("Balance").Number(1, 10, 7),
                        F("Joined").Date(), F("Post-Code").Text(8), F("Tel: Home").Text(15),
                        F("Status").Choices({"Active", "Lapsed"}), F("Name and Town").Text(40)});
    pets = &AddForm(db, "Pets",
                    {F("Pet No").Number(0, 6).Key(), F("Client No").Number(0, 6), F("Name").Text(20), F("Born").Date(),
                     F("Owner").Text(30).Virtual().Derived({"lookup Clients Name"})});
    invoices = &AddForm(db, "Invoices",
                        {F("Invoice No").Number(0, 8).Key(), F("Client No").Number(0, 6), F("Date").Date(),
                         F("Total").Number(1, 12, 9).Virtual().Derived({"sum of Invoice Lines Amount"}),
                         F("Paid").Number(1, 12, 9),
                         F("Balance Due").Number(1, 12, 9).Virtual().Derived({"Total - Paid"})});
    lines = &AddForm(db, "Invoice Lines",
                     {F("Invoice No").Number(0, 8).Key(), F("Line No").Number(0, 3).Key(), F("Quantity").Number(0, 3),
                      F("Unit Price").Number(1, 10, 7), F("Amount").Number(1, 12, 9).Derived({"Quantity * Unit Price"})});
    appointments = &AddForm(db, "Appointments",
                            {F("Appointment No").Number(0, 6).Key(), F("Pet No").Number(0, 6).Key(), F("Date").Date()});
    reminders = &AddForm(db, "Reminders",
                         {F("Reminder No").Number(0, 8).Key(), F("Appointment No").Number(0, 6),
                          F("Pet No").Number(0, 6), F("Due Date").Date()});
    rooms = &AddForm(db, "Rooms", {F("Room No").Number(0, 3).Key(), F("Capacity").Number(0, 2)});
    AddRelationship(db, clients, {"Client No"}, pets, {"Client No"});
    AddRelationship(db, clients, {"Client No"}, invoices, {"Client No"});
    TRelationship& l = AddRelationship(db, invoices, {"Invoice No"}, lines, {"Invoice No"});
    l.Components[1].Name = "Lines";
    AddRelationship(db, pets, {"Pet No"}, appointments, {"Pet No"});
    AddRelationship(db, appointments, {"Appointment No", "Pet No"}, reminders, {"Appointment No", "Pet No"});
  }
};

const char* const kDialectNames[] = {"postgresql", "mysql", "sqlite", "mssql"};

// Names and literals as a script writes them; tables by the form's name.
TFormulaSQLContext ContextFor(const TSQLDialect& dialect, TDEInfoRec& db) {
  TFormulaSQLContext c;
  c.Dialect = &dialect;
  c.Database = &db;
  c.Name = [&dialect](const std::string& n) { return SQLIdentifier(dialect, n); };
  c.Literal = [&dialect](const std::string& t) {
    std::string r = std::string(dialect.NationalStringPrefix) + "'";
    for (char ch : t) r += ch == '\'' ? std::string("''") : std::string(1, ch);
    return r + "'";
  };
  c.Table = [&dialect](TFormRec& f) { return SQLIdentifier(dialect, f.Name); };
  c.Column = [](TFormRec&, const TFieldRec& f) { return std::string(f.NameAsRead()); };
  return c;
}

struct Case {
  const char* form;
  std::vector<std::string> text;
  const char* tree;  // the printed tree, "(no formula)", or "error: TOKEN: REASON"
  // The SQL in postgresql, mysql, sqlite, mssql; null: as postgresql's.
  std::array<const char*, 4> sql;
};

TFormRec& FormNamed(Clinic& c, const std::string& name) { return *c.db.FindForm(name); }

}  // namespace

TEST(FormulaCases, TreeAndSQLOfEachDialect) {
  const Case cases[] = {
#include "formula_cases.inc"
  };
  Clinic clinic;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.form) + ": " + k.text[0]);
    TFormRec& form = FormNamed(clinic, k.form);
    const TFormula formula = ParseFormula(k.text, form, clinic.db);
    const std::string tree = formula.Ok()      ? PrintFormula(*formula.Root)
                             : formula.Empty() ? std::string("(no formula)")
                                               : "error: " + formula.Error();
    EXPECT_EQ(tree, k.tree);
    if (!formula.Ok()) continue;
    for (std::size_t d = 0; d < 4; ++d) {
      const TSQLDialect& dialect = *SQLDialectNamed(kDialectNames[d]);
      const TFormulaSQL sql = FormulaToSQL(*formula.Root, form, "t", ContextFor(dialect, clinic.db));
      const std::string got = sql.Ok() ? sql.Sql : "error: " + sql.Reason;
      EXPECT_EQ(got, k.sql[d] ? k.sql[d] : k.sql[0]) << kDialectNames[d];
    }
  }
}

// Forms whose names begin alike: a lookup names the one of the longest
// name that its words spell, whichever order the forms were added in; of
// two names that read alike, the one the database lists first.
TEST(FormulaNames, TheLongestFormNameThatTheWordsSpell) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    TDEInfoRec db;
    TFormRec& customer = AddForm(db, "Customer", {F("Order No").Number(0, 6).Key(), F("Name").Text(20)});
    std::vector<std::string> names = {"Order", "Order Lines", "Order Lines Archive", "Order Notes", "Order  Lines"};
    if (reversed) std::reverse(names.begin(), names.end());
    for (const std::string& name : names) {
      TFormRec& form = AddForm(db, name, {F("Order No").Number(0, 6).Key(), F("Qty").Number(0, 3)});
      AddRelationship(db, &customer, {"Order No"}, &form, {"Order No"});
    }
    const auto formOf = [&](const std::string& text) {
      const TFormula formula = ParseFormula({text}, customer, db);
      return formula.Ok() ? formula.Root->Form->Name : "error: " + formula.Error();
    };
    EXPECT_EQ(formOf("lookup Order Qty"), "Order");
    EXPECT_EQ(formOf("lookup Order Lines Archive Qty"), "Order Lines Archive");
    EXPECT_EQ(formOf("lookup Order Notes Qty"), "Order Notes");
    // "Order Lines" and "Order  Lines" have the same words; the database
    // lists the second first (its forms stand in name order).
    EXPECT_EQ(formOf("lookup Order Lines Qty"), "Order  Lines");
  }
}

// Frozen names read nothing: a formula that needs what they do not hold
// raises TNamesFrozen; once prepared they read as unfrozen ones do.
TEST(FormulaNames, FrozenNamesReadNothing) {
  TDEInfoRec db;
  TFormRec& customer = AddForm(db, "Customer", {F("Client No").Number(0, 6).Key(), F("Name").Text(20)});
  TFormRec& order = AddForm(db, "Order", {F("Client No").Number(0, 6).Key(), F("Qty").Number(0, 3)});
  AddRelationship(db, &customer, {"Client No"}, &order, {"Client No"});
  const TextList texts[] = {{"Name"}, {"lookup Order Qty"}, {"sum of Order Qty"}, {"Qty * 2"}};
  auto print = [](const TFormula& f) { return f.Ok() ? PrintFormula(*f.Root) : "error: " + f.Error(); };
  {
    TFormulaNames names;
    names.Frozen = true;
    EXPECT_THROW(ParseFormula(texts[0], customer, db, &names), TNamesFrozen);
  }
  TFormulaNames names;
  names.Prepare(db);
  names.Frozen = true;
  for (const TextList& text : texts) {
    TFormRec& form = &text == &texts[3] ? order : customer;
    EXPECT_EQ(print(ParseFormula(text, form, db, &names)), print(ParseFormula(text, form, db))) << text[0];
  }
  // A form added after the names were prepared is not theirs to read.
  TFormRec& later = AddForm(db, "Later", {F("X")});
  EXPECT_THROW(ParseFormula({"X"}, later, db, &names), TNamesFrozen);
}

namespace {

// A name's parts, as a formula's words are matched against them: plain
// names split at blanks (without the tokenizer), others as the tokenizer
// reads them, both in lower case.
TEST(FormulaNames, PartsOfNames) {
  struct NameCase {
    const char* name;
    std::vector<std::string> parts;
  };
  const NameCase cases[] = {
      {"Client No", {"client", "no"}},
      {"  Line  No 2 ", {"line", "no", "2"}},
      {"Field1", {"field1"}},
      {"2nd Name", {"2nd", "name"}},
      {"Post-Code", {"post", "-", "code"}},
      {"Tel: Home", {"tel:", "home"}},
      {"Größe", {"größe"}},
      {"Total<Max", {"total", "<", "max"}},
  };
  TFormulaNames names;
  for (const NameCase& c : cases) EXPECT_EQ(names.Parts(&c, 0, c.name), c.parts) << c.name;
}

}  // namespace
