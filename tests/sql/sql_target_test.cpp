// The target dialects' names, types and script frame, as text. The engine
// tests (sql_target_engine_test.cpp) prove that the scripts load.
#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "sql/sql_target.h"
#include "output/text_encoding.h"
#include "translation/translation.h"
#include "sql_fixtures.h"

using namespace veltrana;
using namespace veltrana::sqltest;

namespace {

// Dereferences the lookup without a check. TargetDialectFor returns null for the ANSI and SQL
// Server classic codes (DialectTable below pins that), so pass only one of the four migration
// codes here.
const TSQLDialect& Dialect(std::uint8_t code) { return *TargetDialectFor(code); }

// Builds a new script for each call, so suffixes handed out under one policy or dialect cannot
// carry over into the next case.
std::vector<std::string> ColumnNames(TDEInfoRec& db, TFormRec& form, std::uint8_t code, TNamePolicy policy,
                                     const std::string& encoding = "") {
  TTargetScript script(db, Dialect(code), TTargetOptions{policy, encoding});
  std::vector<std::string> names;
  for (const auto& c : script.TableColumns(form)) names.push_back(c.Name);
  return names;
}

// The two lists run in parallel: expected[i] is the column name for stored[i], so a case fails on
// order as well as on spelling.
struct NameCase {
  std::uint8_t dialect;
  TNamePolicy policy;
  std::vector<std::string> stored;
  std::vector<std::string> expected;
};

TEST(TargetNames, PolicyRenamingAndCollisions) {
  // A suffix counts up from 2 until the name is free under the engine's own comparison. MySQL
  // ignores case, so "ship to" finds both ship_to and ship_to_2 taken and becomes ship_to_3, while
  // PostgreSQL keeps ship_to as a name of its own. The number is not the field's position: xmin_
  // is the third field and still gets _2. A field left without a usable name does take its
  // position, so a third field "..." becomes field_3.
  const NameCase cases[] = {
      // Collisions after substitution, case folding and snake_case get suffixes.
      {kDialectPostgreSQL, TNamePolicy::Stored, {"Ship To", "Ship-To", "ship to"}, {"Ship_To", "Ship_To_2", "ship_to"}},
      {kDialectMySQL, TNamePolicy::Stored, {"Ship To", "Ship-To", "ship to"}, {"Ship_To", "Ship_To_2", "ship_to_3"}},
      {kDialectSQLite, TNamePolicy::Lower, {"Ship To", "SHIP TO", "x"}, {"ship_to", "ship_to_2", "x"}},
      {kDialectMSSQL, TNamePolicy::Snake, {"Ship  To!", "ship_to", "..."}, {"ship_to", "ship_to_2", "field_3"}},
      // Engine traps: system columns, temporary-table prefixes, trailing blanks, empty names.
      {kDialectPostgreSQL, TNamePolicy::Lower, {"XMIN", "ctid", "xmin_"}, {"xmin_", "ctid_", "xmin__2"}},
      {kDialectPostgreSQL, TNamePolicy::Stored, {"XMIN"}, {"XMIN"}},
      {kDialectMSSQL, TNamePolicy::Stored, {"#Temp", "##g"}, {"_Temp", "_#g"}},
      {kDialectMySQL, TNamePolicy::Stored, {"Name   ", "", "  "}, {"Name", "field_2", "field_3"}},
      // Accented capitals fold like the engine folds them.
      {kDialectMySQL, TNamePolicy::Stored, {"\xC9t\xE9", "\xE9t\xE9"}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9_2"}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(Dialect(c.dialect).Name) + " " + NamePolicyName(c.policy) + " " + c.stored.front());
    // A new database for each case: the form is called T every time, and a second T in the same
    // model would compete for the table name.
    TDEInfoRec db;
    std::vector<F> fields;
    for (const std::string& s : c.stored) fields.push_back(F(s));
    TFormRec& form = AddForm(db, "T", fields);
    EXPECT_EQ(ColumnNames(db, form, c.dialect, c.policy), c.expected);
  }
}

TEST(TargetNames, LongNamesStayWithinTheEngineLimitWithTheirSuffix) {
  TDEInfoRec db;
  const std::string twenty = "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9";
  std::vector<F> fields;
  // Twelve identical names force suffixes of one and of two digits, so the length check covers
  // both.
  for (int i = 0; i < 12; ++i) fields.push_back(F(twenty));
  TFormRec& form = AddForm(db, "T", fields);
  // cp437 0xE9 is U+0398 (two bytes): 40 bytes + the suffix fit in 63.
  const auto names = ColumnNames(db, form, kDialectPostgreSQL, TNamePolicy::Stored, "cp437");
  ASSERT_EQ(names.size(), 12u);
  // size() counts bytes, not characters, and PostgreSQL's identifier limit of 63 is also in bytes.
  // The longest name here is 20 two-byte characters plus "_12", 43 bytes.
  for (const std::string& n : names) EXPECT_LE(n.size(), 63u);
  // The first field keeps the bare name and the second gets _2, so the twelfth ends in _12.
  EXPECT_EQ(names[11].substr(names[11].size() - 3), "_12");
}

// Table names are settled over all forms of the database, not over the forms a script happens to
// write. Scripts written separately from one database therefore agree on each table's name, and
// foreign keys or views in one can refer to tables created by another.
TEST(TargetNames, TablesCollideAcrossTheDatabaseAndKeepTheirNameWhenWrittenAlone) {
  TDEInfoRec db;
  AddForm(db, "Pets", {F("a")});
  TFormRec& second = AddForm(db, "PETS", {F("a")});
  TTargetScript script(db, Dialect(kDialectSQLite), TTargetOptions());
  EXPECT_EQ(script.TableName(second), "PETS_2");
  std::ostringstream out;
  // Only the second form is written. PETS alone would collide with nothing, so the suffix in the
  // output proves that Pets was still taken into account.
  TFormRec* only[] = {&second};
  WriteTargetSQL(db, only, out, Dialect(kDialectSQLite), TTargetOptions());
  EXPECT_NE(out.str().find("CREATE TABLE PETS_2 ("), std::string::npos) << out.str();
}

// One form holds each reason to quote: reserved words (Order, Date), capitals, and the quote
// characters of the different engines inside a name.
TEST(TargetNames, QuotingOnlyWhereTheEngineNeedsIt) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Order", {F("Date").Key(), F("plain"), F("Mixed"), F("a`b"), F("a]b"), F("a\"b")});
  struct Expect {
    std::uint8_t dialect;
    const char* text;
  };
  // PostgreSQL folds unquoted names to lower case, so Mixed and even pk_Order need quotes there
  // and nowhere else. A name that holds the engine's own quote character has it doubled: a`b
  // becomes `a``b` in MySQL, a"b becomes "a""b" in PostgreSQL and SQLite. SQL Server switches from
  // brackets to double quotes for a]b, which spares the doubling but depends on the SET
  // QUOTED_IDENTIFIER ON at the head of the script.
  const Expect expected[] = {
      {kDialectPostgreSQL, "CREATE TABLE \"Order\" (\n  \"Date\" VARCHAR(10) NOT NULL,\n  plain VARCHAR(10),\n"
                           "  \"Mixed\" VARCHAR(10),\n  \"a`b\" VARCHAR(10),\n  \"a]b\" VARCHAR(10),\n"
                           "  \"a\"\"b\" VARCHAR(10),\n  CONSTRAINT \"pk_Order\" PRIMARY KEY (\"Date\")\n);"},
      {kDialectMySQL, "CREATE TABLE `Order` (\n  `Date` VARCHAR(10) NOT NULL,\n  plain VARCHAR(10),\n"
                      "  Mixed VARCHAR(10),\n  `a``b` VARCHAR(10),\n  `a]b` VARCHAR(10),\n  `a\"b` VARCHAR(10),\n"
                      "  CONSTRAINT pk_Order PRIMARY KEY (`Date`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;"},
      {kDialectSQLite, "CREATE TABLE \"Order\" (\n  \"Date\" TEXT NOT NULL,\n  plain TEXT,\n  Mixed TEXT,\n"
                       "  \"a`b\" TEXT,\n  \"a]b\" TEXT,\n  \"a\"\"b\" TEXT,\n  CONSTRAINT pk_Order PRIMARY KEY (\"Date\")\n);"},
      {kDialectMSSQL, "CREATE TABLE [Order] (\n  [Date] NVARCHAR(10) NOT NULL,\n  plain NVARCHAR(10),\n"
                      "  Mixed NVARCHAR(10),\n  [a`b] NVARCHAR(10),\n  \"a]b\" NVARCHAR(10),\n"
                      "  [a\"b] NVARCHAR(10),\n  CONSTRAINT pk_Order PRIMARY KEY ([Date])\n);"},
  };
  TTargetOptions quotingOnly;  // the table comments are tested with the engines
  quotingOnly.Comments = false;
  for (const Expect& e : expected) {
    TTargetScript script(db, Dialect(e.dialect), quotingOnly);
    TextList lines;
    script.BuildTable(form, lines);
    std::string text;
    // Starts at 1 because the line that BuildTable puts ahead of CREATE TABLE is not part of the
    // comparison. Line ends go between the lines only, so the text stops at the closing semicolon.
    for (std::size_t i = 1; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    EXPECT_EQ(text, e.text);
  }
}

// One field and the type it must get in each engine. The four texts stand in the order of the
// dialect codes, which the loop below relies on.
struct TypeCase {
  F field;
  const char* postgres;
  const char* mysql;
  const char* sqlite;
  const char* mssql;
};

TEST(TargetTypes, EveryFieldTypeGetsALosslessType) {
  // Whole numbers go by their digits: 4 digits (9999) fit SMALLINT, 9 fit INT, but 10 can pass
  // 2,147,483,647 and need BIGINT. For fixed point, length 10 with 7 before the point leaves 10 -
  // 7 - 1 = 2 decimals, and the 7 places count as 6 digits, hence DECIMAL(8,2). Length 200 with 40
  // gives 159 decimals and 30 digits, DECIMAL(189,159), which MySQL caps at (65,30) and SQL Server
  // at 38 digits. SQLite takes TEXT where its 64-bit numbers would drop digits.
  const TypeCase cases[] = {
      {F("t").Text(0), "VARCHAR(1)", "VARCHAR(1)", "TEXT", "NVARCHAR(1)"},
      {F("t").Text(255), "VARCHAR(255)", "VARCHAR(255)", "TEXT", "NVARCHAR(255)"},
      {F("t").Type(8), "VARCHAR(10)", "VARCHAR(10)", "TEXT", "NVARCHAR(10)"},
      {F("t").Type(6), "VARCHAR(10)", "VARCHAR(10)", "TEXT", "NVARCHAR(10)"},
      {F("t").Type(0), "VARCHAR(10)", "VARCHAR(10)", "TEXT", "NVARCHAR(10)"},
      {F("i").Number(0, 4), "SMALLINT", "SMALLINT", "SMALLINT", "SMALLINT"},
      {F("i").Number(0, 9), "INTEGER", "INT", "INT", "INT"},
      {F("i").Number(0, 10), "BIGINT", "BIGINT", "BIGINT", "BIGINT"},
      {F("i").Number(0, 25), "DECIMAL(25,0)", "DECIMAL(25,0)", "TEXT", "DECIMAL(25,0)"},
      {F("d").Number(1, 10, 7), "DECIMAL(8,2)", "DECIMAL(8,2)", "DECIMAL(8,2)", "DECIMAL(8,2)"},
      {F("d").Number(1, 0, 0), "DECIMAL(1,0)", "DECIMAL(1,0)", "DECIMAL(1,0)", "DECIMAL(1,0)"},
      {F("d").Number(1, 200, 40), "DECIMAL(189,159)", "DECIMAL(65,30)", "TEXT", "DECIMAL(38,38)"},
      {F("f").Number(2, 12), "DOUBLE PRECISION", "DOUBLE", "REAL", "FLOAT(53)"},
      {F("d").Date(), "DATE", "DATE", "DATE", "DATE"},
  };
  for (const TypeCase& c : cases) {
    TDEInfoRec db;
    TFormRec& form = AddForm(db, "T", {c.field});
    const char* expected[] = {c.postgres, c.mysql, c.sqlite, c.mssql};
    for (int i = 0; i < 4; ++i) {
      // Walks the dialects by adding to the PostgreSQL code, so the four migration codes must stay
      // consecutive and in the order PostgreSQL, MySQL, SQLite, SQL Server. Reordering them would
      // compare each engine with another engine's type.
      const TSQLDialect& dialect = Dialect(static_cast<std::uint8_t>(kDialectPostgreSQL + i));
      TTargetScript script(db, dialect, TTargetOptions());
      SCOPED_TRACE(std::string(dialect.Name) + " type " + std::to_string(c.field.type) + " length " +
                   std::to_string(c.field.length));
      EXPECT_EQ(script.TableColumns(form).at(0).Type, expected[i]);
    }
  }
}

// Fixed point (money) is exact in every dialect and at every width: a
// DECIMAL, or text where the engine's numbers would lose digits; never the
// floating type. The other number types but 0 are floating point.
TEST(TargetTypes, FixedPointIsNeverFloating) {
  for (std::uint8_t code : {kDialectPostgreSQL, kDialectMySQL, kDialectSQLite, kDialectMSSQL}) {
    const TSQLDialect& d = Dialect(code);
    // The lengths lie on both sides of the widths where engines change their storage, up to the
    // largest a byte can hold. None is 0, because length - 1 below is unsigned and would wrap
    // round.
    for (unsigned length : {1u, 2u, 8u, 15u, 16u, 19u, 40u, 80u, 255u})
      for (unsigned width : {0u, 1u, length / 2, length - 1, length}) {
        SCOPED_TRACE(std::string(d.Name) + " length " + std::to_string(length) + " width " + std::to_string(width));
        TDEInfoRec db;
        TFormRec& form = AddForm(db, "T", {F("d").Number(1, static_cast<std::uint8_t>(length),
                                                           static_cast<std::uint8_t>(width))});
        const auto c = TTargetScript(db, d, TTargetOptions()).TableColumns(form).at(0);
        // The kind stays Decimal even when the engine's type had to become text, so code that asks
        // for the kind still sees a number.
        EXPECT_EQ(c.Kind, TTargetScript::TColumnKind::Decimal);
        // rfind with position 0 tests the start of the string only, so a type that merely contains
        // "DECIMAL(" further on does not pass.
        EXPECT_TRUE(c.Type.rfind("DECIMAL(", 0) == 0 || c.Type == d.LongTextType) << c.Type;
      }
    // 2 is the floating kind used elsewhere in these tests; 3, 9 and 255 check that other codes
    // fall to the floating type as well instead of being rejected or read as fixed point.
    for (int kind : {2, 3, 9, 255}) {
      TDEInfoRec db;
      TFormRec& form = AddForm(db, "T", {F("f").Number(static_cast<std::uint8_t>(kind), 12)});
      EXPECT_EQ(TTargetScript(db, d, TTargetOptions()).TableColumns(form).at(0).Type, d.DoubleType);
    }
  }
}

// Yes/no and HH:MM columns by --yes-no and --time-columns: the type and
// every CHECK of the column.
TEST(TargetTypes, YesNoAndTimeColumnsByOption) {
  // types and checks are indexed by dialect in code order. A dialect whose type already enforces
  // the rule has an empty entry in checks.
  struct Case {
    const char* what;
    F field;
    TYesNo yesNo;
    bool timeColumns;
    std::string types[4];   // postgresql, mysql, sqlite, mssql
    std::string checks[4];  // the CHECK clauses, one a line
  };
  // A CHECK of the column in every dialect, "N'" for SQL Server's literals.
  auto every = [](const std::string& check) {
    std::string mssql;
    for (char ch : check) {
      // Puts N before an opening quote only, and knows it by the blank or parenthesis in front:
      // ('no', 'yes') becomes (N'no', N'yes'), while the closing quote after "no" is left alone. A
      // check passed in must therefore not hold a literal that ends in a blank or an opening
      // parenthesis, and must not begin with a quote, since back() needs a character to look at.
      if (ch == '\'' && (mssql.back() == ' ' || mssql.back() == '(')) mssql += 'N';
      mssql += ch;
    }
    return std::array<std::string, 4>{check, check, check, mssql};
  };
  const std::string text[4] = {"VARCHAR(10)", "VARCHAR(10)", "TEXT", "NVARCHAR(10)"};
  const std::string time5[4] = {"VARCHAR(5)", "VARCHAR(5)", "TEXT", "NVARCHAR(5)"};
  const std::string boolean[4] = {"BOOLEAN", "BOOLEAN", "INTEGER", "BIT"};
  const std::string timeType[4] = {"TIME(0)", "TIME", "TEXT", "TIME(0)"};
  // Each engine needs a different guard to keep a time within one day. PostgreSQL's TIME accepts
  // 24:00, so that is cut off; MySQL's TIME also holds negative values and hundreds of hours, so
  // both ends are bounded; SQLite stores text, so the shape itself is matched, hours 00-19 by the
  // first pattern and 20-23 by the second. SQL Server's TIME cannot leave the day and needs no
  // check.
  auto timeChecks = [](const std::string& c) {
    return std::array<std::string, 4>{"CHECK (" + c + " < '24:00')", "CHECK (" + c + " BETWEEN '00:00' AND '23:59')",
                                      "CHECK (" + c + " GLOB '[01][0-9]:[0-5][0-9]' OR " + c +
                                          " GLOB '2[0-3]:[0-5][0-9]')",
                                      ""};
  };
  const auto noYes = every("CHECK (paid IN ('no', 'yes'))");
  const auto three = every("CHECK (paid IN ('no', 'yes', 'maybe'))");
  const auto nope = every("CHECK (paid IN ('yes', 'nope'))");
  const auto start = timeChecks("start_time");
  const auto hours = timeChecks("hours");
  const auto opens = timeChecks("opens");
  const auto opensLimit = every("CHECK (opens <= '18:30')");
  const auto pin = every("CHECK (pin <= '29:99')");
  // Only the pair yes and no, in either order, counts as a boolean; a third choice or another word
  // keeps the text type with its list. BOOLEAN in PostgreSQL and BIT need no check, but MySQL's
  // BOOLEAN is a small integer and SQLite's column a plain INTEGER, so those get IN (0, 1). A time
  // needs a text of exactly 5 characters plus a telling name or a limit that is a valid time:
  // "18:30" qualifies opens, "29:99" does not qualify pin.
  const Case cases[] = {
      {"yes/no", F("paid").Choices({"no", "yes"}), TYesNo::Bool, false,
       {boolean[0], boolean[1], boolean[2], boolean[3]}, {"", "CHECK (paid IN (0, 1))", "CHECK (paid IN (0, 1))", ""}},
      {"either order, any case, blanks", F("paid").Choices({" YES ", "No"}), TYesNo::Bool, false,
       {boolean[0], boolean[1], boolean[2], boolean[3]}, {"", "CHECK (paid IN (0, 1))", "CHECK (paid IN (0, 1))", ""}},
      {"--yes-no text", F("paid").Choices({"no", "yes"}), TYesNo::Text, false,
       {text[0], text[1], text[2], text[3]}, {noYes[0], noYes[1], noYes[2], noYes[3]}},
      {"a third choice", F("paid").Choices({"no", "yes", "maybe"}), TYesNo::Bool, false,
       {text[0], text[1], text[2], text[3]}, {three[0], three[1], three[2], three[3]}},
      {"other words", F("paid").Choices({"yes", "nope"}), TYesNo::Bool, false,
       {text[0], text[1], text[2], text[3]}, {nope[0], nope[1], nope[2], nope[3]}},
      {"a time by name stays text", F("start time").Text(5), TYesNo::Bool, false,
       {time5[0], time5[1], time5[2], time5[3]}, {"", "", "", ""}},
      {"a time by name", F("start time").Text(5), TYesNo::Bool, true,
       {timeType[0], timeType[1], timeType[2], timeType[3]}, {start[0], start[1], start[2], start[3]}},
      {"hours", F("hours").Text(5), TYesNo::Bool, true,
       {timeType[0], timeType[1], timeType[2], timeType[3]}, {hours[0], hours[1], hours[2], hours[3]}},
      {"a time by its limit", F("opens").Text(5).Upper({"\"18:30\""}), TYesNo::Bool, true,
       {timeType[0], timeType[1], timeType[2], timeType[3]},
       {opens[0] + "\n" + opensLimit[0], opens[1] + "\n" + opensLimit[1], opens[2] + "\n" + opensLimit[2],
        opensLimit[3]}},
      {"a limit that is no time", F("pin").Text(5).Upper({"\"29:99\""}), TYesNo::Bool, true,
       {time5[0], time5[1], time5[2], time5[3]}, {pin[0], pin[1], pin[2], pin[3]}},
      {"not 5 characters", F("time").Text(8), TYesNo::Bool, true,
       {"VARCHAR(8)", "VARCHAR(8)", "TEXT", "NVARCHAR(8)"}, {"", "", "", ""}},
      {"a number", F("time").Number(0, 4), TYesNo::Bool, true,
       {"SMALLINT", "SMALLINT", "SMALLINT", "SMALLINT"}, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    TDEInfoRec db;
    TFormRec& form = AddForm(db, "T", {c.field});
    for (int i = 0; i < 4; ++i) {
      const TSQLDialect& dialect = Dialect(static_cast<std::uint8_t>(kDialectPostgreSQL + i));
      SCOPED_TRACE(std::string(c.what) + ", " + dialect.Name);
      TTargetOptions options;
      options.YesNo = c.yesNo;
      options.TimeColumns = c.timeColumns;
      // With comments off, the lines that BuildTable returns hold less text in which the search
      // below could find something that is not a constraint.
      options.Comments = false;
      TTargetScript script(db, dialect, options);
      EXPECT_EQ(script.TableColumns(form).at(0).Type, c.types[i]);
      TextList lines;
      script.BuildTable(form, lines);
      std::string checks;
      // Takes each line by copy, because the trailing comma is cut off below and lines must stay
      // as built.
      for (std::string l : lines) {
        const std::size_t at = l.find(" CHECK (");
        // Passes over column lines and the primary key, which is a CONSTRAINT line too but has no
        // CHECK.
        if (l.rfind("  CONSTRAINT ", 0) != 0 || at == std::string::npos) continue;
        // The comma only separates this constraint from the next. Whether it is there depends on
        // the position in the table, so it is dropped before comparing.
        if (l.back() == ',') l.pop_back();
        // at + 1 skips the blank in front of CHECK. Several checks are joined by line ends in the
        // order of the script, so the expected text fixes the order of the time check and the
        // limit too.
        checks += (checks.empty() ? "" : "\n") + l.substr(at + 1);
      }
      EXPECT_EQ(checks, c.checks[i]);
    }
  }
}

// --yes-no text writes today's script byte for byte: the same text as a
// script whose field is no yes/no.
TEST(TargetTypes, YesNoTextIsTheChoiceTextAsBefore) {
  TDEInfoRec db;
  AddForm(db, "T", {F("Paid").Choices({"no", "yes"})});
  TDEInfoRec other;
  // The extra choice x stops the field from being a yes/no, so this database goes down the
  // ordinary choice path under the default options.
  AddForm(other, "T", {F("Paid").Choices({"no", "yes", "x"})});
  TTargetOptions text;
  text.YesNo = TYesNo::Text;
  for (std::uint8_t code : {kDialectPostgreSQL, kDialectMySQL, kDialectSQLite, kDialectMSSQL}) {
    SCOPED_TRACE(static_cast<int>(code));
    std::ostringstream asText, asBool, three;
    WriteTargetSQL(db, {}, asText, Dialect(code), text);
    WriteTargetSQL(db, {}, asBool, Dialect(code), TTargetOptions());
    WriteTargetSQL(other, {}, three, Dialect(code), TTargetOptions());
    std::string expected = three.str();
    // Removes each trace of the third choice in the ways a script can spell it: as a literal, as
    // an N literal for SQL Server, and bare in a comment's list of choices. What is left must
    // equal the --yes-no text script exactly.
    for (const std::string& from : {std::string(", 'x'"), std::string(", N'x'"), std::string(", x")})
      for (std::size_t at; (at = expected.find(from)) != std::string::npos;) expected.erase(at, from.size());
    EXPECT_EQ(asText.str(), expected);
    // Guards against an option without effect: if both settings wrote the same script, the
    // comparison above would prove nothing about the switch.
    EXPECT_NE(asText.str(), asBool.str());
  }
}

// The time candidates that stay text are named once, in table (list) and
// field order, whichever table was built first; --time-columns leaves no
// warning.
TEST(TargetTypes, TimeCandidatesAreNamedOnceInOneOrder) {
  TDEInfoRec db;
  // Time qualifies by its name, Ends only by its limit "00:00". The form is added before Staff
  // although Staff comes first in the expected warning, so the order cannot come from the order of
  // adding.
  TFormRec& visits = AddForm(db, "Visits", {F("No").Number(0, 4).Key(), F("Time").Text(5), F("Ends").Text(5).Lower({"\"00:00\""})});
  // Name has the right length of 5 characters but neither a telling name nor a limit, so it must
  // not be counted: three candidates, not four.
  TFormRec& staff = AddForm(db, "Staff", {F("Shift Hour").Text(5), F("Name").Text(5)});
  const std::string expected =
      "3 text columns look like times (HH:MM) and stay text; --time-columns makes them TIME: "
      "Staff.Shift_Hour, Visits.Time, Visits.Ends";
  // Building Staff, Visits and Staff again must give the same single warning as Visits then Staff.
  // Candidates are thus neither counted twice when a table is built again nor listed in the order
  // of building.
  for (bool staffFirst : {false, true}) {
    TTargetScript script(db, Dialect(kDialectPostgreSQL), TTargetOptions());
    TextList lines;
    for (TFormRec* form : staffFirst ? std::vector<TFormRec*>{&staff, &visits, &staff} : std::vector<TFormRec*>{&visits, &staff})
      script.BuildTable(*form, lines);
    EXPECT_EQ(script.Warnings(), std::vector<std::string>{expected});
  }
  // With only Staff in the script, the fields of Visits must not be named, and the sentence
  // changes to its singular form.
  TFormRec* one[] = {&staff};
  std::ostringstream out;
  EXPECT_EQ(WriteTargetSQL(db, one, out, Dialect(kDialectSQLite), TTargetOptions()),
            std::vector<std::string>{"1 text column looks like a time (HH:MM) and stays text; --time-columns makes it "
                                     "TIME: Staff.Shift_Hour"});
  TTargetOptions times;
  times.TimeColumns = true;
  // The stream still holds the previous script, which does no harm here because only the returned
  // warnings are looked at.
  EXPECT_TRUE(WriteTargetSQL(db, {}, out, Dialect(kDialectSQLite), times).empty());
}

TEST(TargetTypes, TooWideForTheEngineIsReported) {
  TDEInfoRec db;
  // This field needs DECIMAL(189,159), far past SQL Server's 38 digits. The column is capped, so
  // the user is told by a warning and the script records the wanted type in a comment.
  AddForm(db, "T", {F("d").Number(1, 200, 40)});
  std::ostringstream out;
  const auto warnings = WriteTargetSQL(db, {}, out, Dialect(kDialectMSSQL), TTargetOptions());
  // ASSERT rather than EXPECT, since the next check reads warnings[0] and must not run on an empty
  // list.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("wider than mssql allows"), std::string::npos);
  EXPECT_NE(out.str().find("-- DECIMAL(189,159) in DataEase"), std::string::npos) << out.str();
}

TEST(TargetTypes, WideRowsMoveTheWidestTextsOutOfTheRow) {
  // MySQL: 96 texts held in the page (4 bytes a character) pass its 8,125
  // bytes; SQL Server: 60 texts of 100-159 characters pass its 8,060.
  struct Shape {
    std::uint8_t dialect;
    int count;
    int firstLength;
  };
  // Each pair of texts is one character wider than the pair before (i / 2), so the widest are the
  // last ones: t95 has 10 + 47 = 57 characters for MySQL, t59 has 100 + 29 = 129 for SQL Server.
  // At 57 characters, 4 bytes each, MySQL's texts all stay under 256 bytes and so count in full in
  // the page.
  for (const Shape& shape : {Shape{kDialectMySQL, 96, 10}, Shape{kDialectMSSQL, 60, 100}}) {
    const TSQLDialect& d = Dialect(shape.dialect);
    SCOPED_TRACE(d.Name);
    TDEInfoRec db;
    std::vector<F> fields{F("k").Text(255).Key()};
    for (int i = 0; i < shape.count; ++i)
      fields.push_back(F("t" + std::to_string(i)).Text(static_cast<std::uint8_t>(shape.firstLength + i / 2)));
    TFormRec& form = AddForm(db, "T", fields);
    TTargetScript script(db, d, TTargetOptions());
    const auto columns = script.TableColumns(form);
    // TextOpen is the text type up to and including its opening parenthesis, so a length and ")"
    // complete it.
    const std::string text = d.TextOpen;
    EXPECT_EQ(columns[0].Type, text + "255)") << "keys stay in the row";
    // Index 0 is the key, so index count is the last text and one of the two widest. The
    // narrowest, at index 1, must keep its length.
    EXPECT_EQ(columns[shape.count].Type, d.LongTextType) << "the widest leaves first";
    EXPECT_EQ(columns[1].Type, text + std::to_string(shape.firstLength) + ")");
  }
}

// The bytes of a row as the engines count them (measured in MariaDB; SQL
// Server's count as it was).
TEST(TargetRowSize, EachTypeCountsAsTheEngineCountsIt) {
  // mysql holds three counts: the page with full texts, the page as CREATE TABLE reckons it, and
  // the row definition, which leaves out the 18 bytes of header and the row id. SQL Server has a
  // single count.
  struct Case {
    const char* what;
    std::vector<F> fields;
    std::vector<std::size_t> mysql;  // in the page with full texts, as CREATE TABLE counts it; row definition
    std::size_t mssql;
  };
  // Worked for the texts: 63 characters are 252 bytes plus 1 of length, 253; 64 are 256 plus 2,
  // 258, which passes 255 and leaves only 22 bytes in the page. SQL Server takes 2 bytes a
  // character and 2 more, so 10 characters are 22. MySQL's 42 for the numbers is 2 + 4 + 8 + 12 +
  // 8 + 3 + 5, where a DECIMAL packs 9 digits into 4 bytes; SQL Server is charged 17 for either
  // DECIMAL. Virtual fields have no column and count nowhere.
  const Case cases[] = {
      // 18 bytes of header and transaction, 6 of row id without a key, a
      // NULL byte; 4 bytes a character and 1 of length.
      {"one short text", {F("a").Text(10)}, {18 + 6 + 1 + 41, 18 + 6 + 1 + 41, 1 + 41}, 8 + 1 + 22},
      // Past 255 bytes a text lies off the page (pointer and length, 21 to
      // CREATE TABLE), but not a key's; 2 bytes of length.
      {"key and texts either side of 255 bytes",
       {F("k").Text(255).Key(), F("long").Text(64), F("short").Text(63)},
       {18 + 1 + 1022 + 22 + 253, 18 + 1 + 1022 + 21 + 253, 1 + 1022 + 258 + 253},
       8 + 1 + 512 + 130 + 128},
      // SMALLINT, INT, BIGINT, DECIMAL(25,0), DOUBLE, DATE, DECIMAL(8,3).
      {"numbers and a date",
       {F("s").Number(0, 4), F("i").Number(0, 9), F("b").Number(0, 18), F("w").Number(0, 25), F("f").Number(2),
        F("d").Date(), F("x").Number(1, 10, 6)},
       {18 + 6 + 1 + 42, 18 + 6 + 1 + 42, 1 + 42},
       8 + 1 + 2 + 4 + 8 + 17 + 8 + 4 + 17},
      // A NULL bit for each nullable column; SQL Server's for every field.
      {"nine nullable, one required, one virtual",
       {F("a").Text(1), F("b").Text(1), F("c").Text(1), F("d").Text(1), F("e").Text(1), F("f").Text(1),
        F("g").Text(1), F("h").Text(1), F("i").Text(1), F("r").Text(1).Required(), F("v").Text(1).Virtual()},
       {18 + 6 + 2 + 10 * 5, 18 + 6 + 2 + 10 * 5, 2 + 10 * 5},
       8 + 2 + 10 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDEInfoRec db;
    TFormRec& form = AddForm(db, "T", c.fields);
    TTargetScript mysql(db, Dialect(kDialectMySQL), TTargetOptions());
    EXPECT_EQ(mysql.RowBytes(form), c.mysql);
    TTargetScript mssql(db, Dialect(kDialectMSSQL), TTargetOptions());
    EXPECT_EQ(mssql.RowBytes(form), std::vector<std::size_t>{c.mssql});
    TTargetScript postgres(db, Dialect(kDialectPostgreSQL), TTargetOptions());
    // An empty list means there is no limit for this engine, so callers must not read a first
    // element without checking.
    EXPECT_TRUE(postgres.RowBytes(form).empty()) << "no limit to count against";
  }
}

// MySQL: only the texts that must leave the row do, and the warning names
// them. At the limit nothing moves; one byte past it one text moves.
TEST(TargetRowSize, OnlyTheTextsThatMustMoveAreMovedAndNamed) {
  // Texts held in the page, the widest p5; texts off the page, all as wide.
  std::vector<F> inPage{F("k").Number(0, 9).Key(), F("s").Number(0, 4).Required(), F("f").Text(31).Required()};
  for (int i = 0; i < 32; ++i) inPage.push_back(F("p" + std::to_string(i)).Text(i == 5 ? 63 : 62));
  // Aims at the 65,535 bytes of the row definition instead: 64 texts of 1,022 are 65,408, and 8 of
  // NULL bits, 4 + 2 for the numbers and 113 for f make up the rest. The page is far from full,
  // since each of these texts takes only 22 bytes there.
  std::vector<F> definition{F("k").Number(0, 9).Key(), F("s").Number(0, 4).Required(), F("f").Text(28).Required()};
  for (int i = 0; i < 64; ++i) definition.push_back(F("w" + std::to_string(i)).Text(255));
  struct Case {
    const char* what;
    std::vector<F> fields;
    std::vector<std::size_t> bytes;  // at the limit
    const char* moves;               // once a required DECIMAL(1,0) adds 1 byte
  };
  const Case cases[] = {
      {"in the page", inPage, {8125, 8125, 8125 - 18}, "p5"},
      {"of the row definition", definition, {18 + 4 + 2 + 113 + 8 + 64 * 22, 18 + 4 + 2 + 113 + 8 + 64 * 21, 65535},
       "w0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDEInfoRec db;
    TFormRec& atLimit = AddForm(db, "At", c.fields);
    std::vector<F> more = c.fields;
    // Required, so that it adds its single byte and no NULL bit. The row then stands at exactly
    // one byte past the limit.
    more.push_back(F("one more").Number(1, 1, 1).Required());
    TFormRec& past = AddForm(db, "Past", more);
    TTargetScript script(db, Dialect(kDialectMySQL), TTargetOptions());
    EXPECT_EQ(script.RowBytes(atLimit), c.bytes);
    std::vector<std::string> moved;
    for (const auto& column : script.TableColumns(atLimit))
      if (column.Type == "TEXT") moved.push_back(column.Name);
    // Must come before the second loop, which appends to the same list. If a text had already
    // moved at the limit, it would otherwise be mixed up with those of the wider form.
    EXPECT_TRUE(moved.empty());
    for (const auto& column : script.TableColumns(past))
      if (column.Type == "TEXT") moved.push_back(column.Name);
    // p5 leaves because it is the widest. The w texts are all as wide as each other, and then the
    // first in field order goes.
    EXPECT_EQ(moved, std::vector<std::string>{c.moves});
    // Both forms were built by this script, yet only Past may be named: a row that sits exactly at
    // the limit gives no warning.
    EXPECT_EQ(script.Warnings(), std::vector<std::string>{std::string("Past: 1 text column stored as TEXT so the row "
                                                                      "fits mysql's row size limits: ") +
                                                          c.moves});
  }
}

// MySQL: a text of up to 10 characters stays in the page as TEXT too, so a
// row of them cannot be made to take full texts; enough of them move that
// CREATE TABLE passes, and the warning says so.
TEST(TargetRowSize, TextsThatStayInThePageMoveOnlyForCreateTable) {
  std::vector<F> fields;
  // s0 and s1 are one character shorter, which makes them visible in the result: the choice starts
  // at s2, the first of the widest, and not simply at the first field.
  for (int i = 0; i < 200; ++i) fields.push_back(F("s" + std::to_string(i)).Text(i < 2 ? 9 : 10));
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "T", fields);
  TTargetScript script(db, Dialect(kDialectMySQL), TTargetOptions());
  // 2 of 37 bytes and 198 of 41, 18 + 6 + 25 more: 8,241 bytes; 6 of 41
  // leave for 21 of TEXT to CREATE TABLE.
  std::vector<std::string> moved;
  for (const auto& column : script.TableColumns(form))
    if (column.Type == "TEXT") moved.push_back(column.Name);
  // The row is 8,241 - 8,125 = 116 bytes too wide. Each text that becomes TEXT saves 41 - 21 = 20
  // bytes, so five would save 100 and fall short, and six save 120.
  EXPECT_EQ(moved, (std::vector<std::string>{"s2", "s3", "s4", "s5", "s6", "s7"}));
  // The first count does not shrink, because texts this short stay in the page even as TEXT, and
  // that is what the second warning reports. CREATE TABLE's count drops by 20 for each moved text
  // to 8,121, and the row definition by 31 for each.
  EXPECT_EQ(script.RowBytes(form), (std::vector<std::size_t>{8241, 8241 - 6 * 20, 8241 - 24 - 6 * 31}));
  EXPECT_EQ(script.Warnings(),
            (std::vector<std::string>{"T: 6 text columns stored as TEXT so the row fits mysql's row size limits: s2, "
                                      "s3, s4, s5, s6, s7",
                                      "T: the row may be wider than mysql's 8125 bytes in a page once its texts are "
                                      "full"}));
}

// Each engine's script states its encoding and runs in transactions where
// the DDL is transactional, of at most the row's number of statements: 250
// tables make three transactions in PostgreSQL and SQL Server, one in
// SQLite, none in MySQL (which says why).
TEST(TargetScript, TransactionsOfBoundedSize) {
  TDEInfoRec db;
  // Each form has a single text column, so the scripts consist of little but one CREATE TABLE for
  // each form and the tables can be counted by line.
  for (int i = 0; i < 250; ++i) AddForm(db, "T" + std::to_string(i), {F("a")});
  // nextBatches counts the breaks between transactions, so 2 stands for three transactions. last
  // is compared with the very end of the script.
  struct Expect {
    std::uint8_t dialect;
    const char* first;
    const char* begin;
    const char* last;
    std::size_t nextBatches;
  };
  const Expect expected[] = {
      {kDialectPostgreSQL, "SET client_encoding = 'UTF8';\n", "\nBEGIN;\n", "COMMIT;\n", 2},
      {kDialectMySQL, "SET NAMES utf8mb4;\n-- The engine commits each statement by itself", "", ";\n\n", 0},
      {kDialectSQLite, "", "\nBEGIN TRANSACTION;\n", "COMMIT;\n", 0},
      {kDialectMSSQL, "SET QUOTED_IDENTIFIER ON;\n", "\nSET XACT_ABORT ON;\nBEGIN TRANSACTION;\n", "COMMIT TRANSACTION;\n", 2},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(Dialect(e.dialect).Name);
    std::ostringstream out;
    WriteTargetSQL(db, {}, out, Dialect(e.dialect), TTargetOptions());
    const std::string text = out.str();
    EXPECT_NE(text.find(e.first), std::string::npos);
    EXPECT_NE(text.find(e.begin), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - std::string(e.last).size()), e.last);
    std::size_t batches = 0;
    std::istringstream lines(text);
    std::size_t tables = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("CREATE TABLE ", 0) == 0) ++tables;
      // The marker is 14 characters long. The size test comes first because line.size() - 14 is
      // unsigned and would wrap round on a short line, making compare throw.
      if (line.size() > 14 && line.compare(line.size() - 14, 14, " -- next batch") == 0) {
        ++batches;
        // tables is never reset, so at the n-th marker it must be exactly n times the limit. This
        // catches a batch that is too short as well as one that is too long.
        EXPECT_EQ(tables, batches * Dialect(e.dialect).StatementsPerTransaction) << "a batch holds its number of tables";
        EXPECT_EQ(line, std::string(Dialect(e.dialect).NextTransaction) + " -- next batch");
      }
    }
    EXPECT_EQ(batches, e.nextBatches);
  }
}

TEST(TargetScript, EncodingDecodesNamesAndWarnsOnceWithoutIt) {
  TDEInfoRec db;
  AddForm(db, "Caf\x82", {F("\x82t\x82"), F("na\xEFve")});
  std::ostringstream plain;
  auto warnings = WriteTargetSQL(db, {}, plain, Dialect(kDialectSQLite), TTargetOptions());
  // Three names hold bytes beyond ASCII, but the hint about --encoding is given once for the
  // script and not once for each name.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("--encoding"), std::string::npos);
  // Without an encoding each byte is taken as the code point of the same number, so 0x82 is
  // written in UTF-8 as C2 82. Nothing is lost, but the character is not the intended one.
  EXPECT_NE(plain.str().find("\"Caf\xC2\x82\""), std::string::npos) << "byte 0x82 is U+0082";

  std::ostringstream decoded;
  // In cp850 the same byte 0x82 is an e with acute accent, U+00E9, written as C3 A9. With each
  // byte mapped there is nothing left to warn about.
  warnings = WriteTargetSQL(db, {}, decoded, Dialect(kDialectSQLite), TTargetOptions{TNamePolicy::Stored, "cp850"});
  EXPECT_TRUE(warnings.empty());
  EXPECT_NE(decoded.str().find("\"Caf\xC3\xA9\""), std::string::npos) << decoded.str();
  EXPECT_NE(decoded.str().find("\"\xC3\xA9t\xC3\xA9\""), std::string::npos) << decoded.str();

  // cp1252 has no character for 0x81: it stays U+0081 and is reported.
  TDEInfoRec other;
  AddForm(other, "A\x81", {F("x")});
  std::ostringstream unmapped;
  warnings = WriteTargetSQL(other, {}, unmapped, Dialect(kDialectSQLite), TTargetOptions{TNamePolicy::Stored, "cp1252"});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(unmapped.str().find("\"A\xC2\x81\""), std::string::npos);

  // An unknown code page is refused when the script object is made, so a caller learns of it
  // before any SQL has been written.
  EXPECT_THROW(TTargetScript(db, Dialect(kDialectSQLite), TTargetOptions{TNamePolicy::Stored, "no-such-code-page"}),
               std::invalid_argument);
}

TEST(TargetScript, TheModelIsNotChangedAndTheClassicTextFirstChangesNothing) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "T", {F("Cust No"), F("Total").Virtual()});
  TTargetScript script(db, Dialect(kDialectPostgreSQL), TTargetOptions());
  TextList before;
  script.BuildTable(form, before);
  // The column is called Cust_No in the script, but the form must keep its stored name: the other
  // writers and later scripts read the same model.
  EXPECT_EQ(form.Fields->Name.str(), "Cust No");
  TextList classic;
  // Runs the classic writer on the same form between two builds by the same script object. A
  // writer that left a changed name or type in the model would show up as a difference between
  // before and after.
  BuildTableSQL(form, classic, kDialectANSI, kCaseDataEase);
  TextList after;
  script.BuildTable(form, after);
  EXPECT_EQ(before, after);
}

TEST(DialectTable, TokensNamesAndMenuRows) {
  EXPECT_EQ(DialectFromSettingsToken("ANSI"), kDialectANSI);
  EXPECT_EQ(DialectFromSettingsToken("ms"), kDialectSQLServer);
  // Unknown values read as the row marked for them: SQL Server, as stored
  // settings always have.
  EXPECT_EQ(DialectFromSettingsToken("anything"), kDialectSQLServer);
  EXPECT_EQ(DialectFromSettingsToken(""), kDialectSQLServer);
  EXPECT_EQ(DialectFromSettingsToken("postgresql"), kDialectPostgreSQL);
  // Iterates by reference on purpose: the checks below compare addresses, which shows that the
  // lookups return the table's own rows and not copies. A duplicate name, token or code would fail
  // here too, because only one row can be found for it.
  for (const TSQLDialect& c : SQLDialects()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DialectFromSettingsToken(c.SettingsToken), c.Code);
    EXPECT_EQ(SQLDialectNamed(c.Name), &c);
    EXPECT_EQ(FindSQLDialect(c.Code), &c);
    // Migration dialects are told apart by their code alone, so a new one needs a code above
    // kDialectSQLServer, and a classic one must not get such a code.
    EXPECT_EQ(c.IsMigration(), c.Code > kDialectSQLServer);
    EXPECT_EQ(TargetDialectFor(c.Code), c.IsMigration() ? &c : nullptr);
    // A classic code gives its own row, while a migration code must give some other row, the
    // fallback for the classic text.
    EXPECT_EQ(&ClassicDialectFor(c.Code) == &c, !c.IsMigration());
  }
  // The number of rows used as a code is one past the last row, so the lookup has to return null
  // and not read beyond the table.
  EXPECT_EQ(FindSQLDialect(static_cast<std::uint8_t>(SQLDialects().size())), nullptr);
  EXPECT_EQ(SQLDialectNamed("oracle"), nullptr);
  EXPECT_STREQ(FindSQLDialect(kDialectANSI)->MenuObject, "ANSI1");
  EXPECT_STREQ(FindSQLDialect(kDialectANSI)->MenuCaption, "&ANSI");
  EXPECT_STREQ(FindSQLDialect(kDialectSQLServer)->MenuObject, "SQLServer1");
  EXPECT_STREQ(FindSQLDialect(kDialectSQLServer)->MenuCaption, "&SQL Server");
  // The classic text of a migration code is the fallback's: no date type.
  EXPECT_STREQ(ClassicDialectFor(kDialectPostgreSQL).DateType, "");
}

// Which relationships become foreign keys, which side is the parent, in
// which column order, and why the others do not.
TEST(RelationshipLinks, ParentChildAndReasons) {
  TDEInfoRec db;
  TFormRec& owners = AddForm(db, "Owners", {F("Owner No").Number(0, 6).Key(), F("Name").Text(20)});
  TFormRec& dogs = AddForm(db, "Dogs", {F("Dog No").Number(0, 6).Key(), F("Owner No").Number(0, 6),
                                        F("Owner Name").Text(20).Virtual(), F("Owner Code").Text(6)});
  TFormRec& orders = AddForm(db, "Orders", {F("Region").Text(4).Key(), F("Order No").Number(0, 6).Key()});
  TFormRec& lines = AddForm(db, "Lines", {F("Line").Number(0, 3).Key(), F("Order No").Number(0, 6), F("Region").Text(4)});
  TFormRec& people = AddForm(db, "People", {F("Id").Number(0, 6).Key()});
  TFormRec& cards = AddForm(db, "Cards", {F("Id").Number(0, 6).Key()});
  TFormRec& report = AddReport(db, "Owner List", "OWNLIST", {F("Owner No").Number(0, 6)});
  // The parent is found by its key and not by its side: Owners stands second here, but Owner No is
  // its whole key, whereas Dogs is keyed by Dog No.
  AddRelationship(db, &dogs, {"Owner No"}, &owners, {"Owner No"});
  // The relationship lists Order No first, but the key of Orders is Region, Order No. The child's
  // fields have to be put in the key's order so that they pair with the right columns.
  AddRelationship(db, &orders, {"Order No", "Region"}, &lines, {"Order No", "Region"});
  // A form linked to itself is allowed, and the table is then both parent and child.
  AddRelationship(db, &owners, {"Owner No"}, &owners, {"Owner No"});
  AddRelationship(db, &people, {"Id"}, &cards, {"Id"});
  AddRelationship(db, &report, {"Owner No"}, &owners, {"Owner No"});
  // Region is only half of the key of Orders, so it does not identify one row there and cannot be
  // the target of a foreign key.
  AddRelationship(db, &orders, {"Region"}, &lines, {"Region"});
  AddRelationship(db, &owners, {"Owner No"}, &dogs, {"Nothing"});
  // Name is no key either, but the virtual field is the reason reported, since it has no column to
  // carry a constraint.
  AddRelationship(db, &owners, {"Name"}, &dogs, {"Owner Name"});
  AddRelationship(db, &owners, {"Owner No"}, &dogs, {"Owner Code"});
  AddRelationship(db, nullptr, {}, &dogs, {"Owner No"});
  struct Expected {
    const TFormRec* parent;
    std::vector<std::string> childFields;
    std::string reason;  // part of it
  };
  // Entry i belongs to the i-th AddRelationship call above. Adding or moving a relationship means
  // changing this list in step.
  const Expected expected[] = {
      {&owners, {"Owner No"}, ""},
      {&orders, {"Region", "Order No"}, ""},  // the parent key's order
      {&owners, {"Owner No"}, ""},
      {&people, {"Id"}, ""},  // one-to-one: the first side
      {nullptr, {}, "Rep>Owner List is a report"},
      {nullptr, {}, "neither side's linking fields are exactly its key (Orders key: Region, Order No; Lines key: Line)"},
      {nullptr, {}, "linking field 1 of Dogs is missing"},
      {nullptr, {}, "Owner Name of Dogs is virtual"},
      {nullptr, {}, "the types differ: Owner No of Owners is a number"},
      {nullptr, {}, "side 1 links no form"},
  };
  const std::vector<TRelationshipLink> links = PlanRelationshipLinks(db);
  // The loop indexes expected by the position of the link, so the test stops here if the lengths
  // differ.
  ASSERT_EQ(links.size(), std::size(expected));
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(links[i].ForeignKey, expected[i].parent != nullptr);
    EXPECT_EQ(links[i].Parent, expected[i].parent);
    std::vector<std::string> names;
    for (const TFieldRec* f : links[i].ChildFields) names.push_back(f->Name.str());
    EXPECT_EQ(names, expected[i].childFields);
    EXPECT_NE(links[i].Reason.find(expected[i].reason), std::string::npos) << links[i].Reason;
  }
}

// A foreign key needs both tables in the script and columns the engine
// pairs: SMALLINT with INTEGER is refused, VARCHAR lengths may differ.
TEST(RelationshipLinks, TheScriptChecksTablesAndTypes) {
  TDEInfoRec db;
  TFormRec& a = AddForm(db, "A", {F("K").Number(0, 4).Key(), F("Code").Text(6).Key()});
  // K holds 6 digits here and becomes INTEGER, against the SMALLINT of the 4 digits in A. In C
  // below, 3 digits still give SMALLINT, so that pair can be linked although its Code has length 2
  // and not 6.
  TFormRec& b = AddForm(db, "B", {F("N").Number(0, 3).Key(), F("K").Number(0, 6), F("Code").Text(9)});
  TFormRec& c = AddForm(db, "C", {F("N").Number(0, 3).Key(), F("K").Number(0, 3), F("Code").Text(2)});
  AddRelationship(db, &a, {"K", "Code"}, &b, {"K", "Code"});
  AddRelationship(db, &a, {"K", "Code"}, &c, {"K", "Code"});
  TTargetScript script(db, Dialect(kDialectPostgreSQL), TTargetOptions());
  std::vector<TFormRec*> all = {&a, &b, &c};
  auto links = script.RelationshipLinks(all);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_FALSE(links[0].ForeignKey);
  EXPECT_NE(links[0].Reason.find("types differ in postgresql: K of A is SMALLINT, K of B is INTEGER"), std::string::npos)
      << links[0].Reason;
  EXPECT_TRUE(links[1].ForeignKey) << links[1].Reason;
  // Leaving C out changes the second link from a foreign key to a refusal with a reason. The entry
  // itself stays in the list, so positions still match the relationships.
  std::vector<TFormRec*> some = {&a, &b};
  links = script.RelationshipLinks(some);
  EXPECT_NE(links[1].Reason.find("the table of C is not in this script"), std::string::npos) << links[1].Reason;
  TTargetOptions off;
  off.ForeignKeys = false;
  // With foreign keys switched off the list is empty, rather than filled with links that are
  // refused.
  EXPECT_TRUE(TTargetScript(db, Dialect(kDialectPostgreSQL), off).RelationshipLinks(all).empty());
}

}  // namespace

TEST(TargetScript, CommentsShowLimitsAndDerivationsAsTheBRLFileDoes) {
  TDEInfoRec db;
  AddForm(db, "T", {F("a").Key(), F("due").Date().Derived({"current date"}).Lower({"current date"})});
  TTranslationTable table;
  // After C++ unescaping two backslashes stand between the words. The entry turns the stored
  // "current date" into CURRENT_DATE, in the limit and in the derivation alike.
  table.SetText("CURRENT_DATE = current \\\\ date\r\n");
  for (std::uint8_t code : {kDialectPostgreSQL, kDialectMySQL, kDialectSQLite, kDialectMSSQL}) {
    SCOPED_TRACE(static_cast<int>(code));
    std::ostringstream stored, translated;
    WriteTargetSQL(db, {}, stored, Dialect(code), TTargetOptions());
    TTargetOptions options;
    // The options hold only a pointer, so the translation table has to outlive the call that
    // writes the script.
    options.Table = &table;
    WriteTargetSQL(db, {}, translated, Dialect(code), options);
    EXPECT_NE(stored.str().find("lower limit: current date; derivation: current date"), std::string::npos)
        << stored.str();
    EXPECT_NE(translated.str().find("lower limit: CURRENT_DATE; derivation: CURRENT_DATE"), std::string::npos)
        << translated.str();
  }
}

// Inside a string literal every byte keeps its value: a control character
// is the engine's function of its code, joined to the pieces around it, so
// that no literal spans lines. Comments still write a blank.
TEST(TargetLiterals, ControlCharactersKeepTheirBytes) {
  struct Case {
    std::uint8_t dialect;
    std::string text;
    std::string literal;
  };
  // A text with control characters becomes an expression, put in parentheses where it is built
  // with an operator, so that it can stand anywhere a literal can. Quotes are still doubled within
  // the pieces: "it's" plus CR and LF gives 'it''s', chr(13) and chr(10). No empty piece is
  // written before a leading control character. MySQL also doubles the backslash, which it reads
  // as an escape, and in SQL Server each piece needs its own N.
  const Case cases[] = {
      {kDialectPostgreSQL, "plain", "'plain'"},
      {kDialectPostgreSQL, "", "''"},
      {kDialectPostgreSQL, "new\nline", "('new' || chr(10) || 'line')"},
      {kDialectPostgreSQL, "\x1b[31m", "(chr(27) || '[31m')"},
      {kDialectPostgreSQL, "it's\r\n", "('it''s' || chr(13) || chr(10))"},
      {kDialectMySQL, "new\nline", "CONCAT('new', CHAR(10 USING utf8mb4), 'line')"},
      {kDialectMySQL, "back\\\x7f", "CONCAT('back\\\\', CHAR(127 USING utf8mb4))"},
      {kDialectSQLite, "\t", "(char(9))"},
      {kDialectSQLite, "a\x1b" "b", "('a' || char(27) || 'b')"},
      {kDialectMSSQL, "new\nline", "(N'new' + NCHAR(10) + N'line')"},
      {kDialectMSSQL, "", "N''"},
  };
  TDEInfoRec db;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Dialect(c.dialect).Name) + " " + c.literal);
    TTargetScript script(db, Dialect(c.dialect), TTargetOptions());
    EXPECT_EQ(script.Literal(c.text), c.literal);
  }
  TTargetScript script(db, Dialect(kDialectPostgreSQL), TTargetOptions());
  EXPECT_EQ(script.CommentLiteral("a\nb\x1b"), "'a b '");
}

// A limit is the column's own CHECK only where it is one literal of the
// field's type: a number as SQL writes it, a text without its quotes;
// anything else is left to the formula reader.
TEST(TargetLiterals, LimitsThatAreOneLiteral) {
  struct TCase {
    bool number;
    std::vector<std::string> limit;
    std::string literal;  // empty: not one literal
  };
  // Numbers are brought into plain SQL form: "+5" and "5." become 5, ".5" becomes 0.5. Blanks
  // around the number and an empty second line do no harm, but a second value, an exponent or a
  // lone sign or point is no literal. The quotes decide for texts, so "5" in quotes is refused for
  // a number and a bare 5 for a text. An empty quoted text also gives an empty result and cannot
  // be told from "not a literal".
  const TCase cases[] = {
      {true, {"5"}, "5"},          {true, {"+5"}, "5"},         {true, {"5."}, "5"},
      {true, {".5"}, "0.5"},       {true, {"-.5"}, "-0.5"},     {true, {"  -12.25  ", ""}, "-12.25"},
      {true, {"-."}, ""},          {true, {"."}, ""},           {true, {"+"}, ""},
      {true, {"1e5"}, ""},         {true, {"5", "6"}, ""},      {true, {"5 6"}, ""},
      {true, {"\"5\""}, ""},       {false, {"\"abc\""}, "abc"}, {false, {"\"\""}, ""},
      {false, {"\"a\"b\""}, ""},    {false, {"abc"}, ""},        {false, {"5"}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.limit[0]);
    TDEInfoRec db;
    F field("Value");
    c.number ? field.Number(1, 8, 5) : field.Text(10);
    // The key comes first, so the field under test is the second column.
    TFormRec& form = AddForm(db, "T", {F("No").Number(0, 4).Key(), field.Lower(c.limit)});
    TTargetScript script(db, Dialect(kDialectPostgreSQL), TTargetOptions());
    const auto columns = script.TableColumns(form);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].Lower, c.literal);
  }
  // A literal's place in a time: HH:MM from 00:00 to 23:59.
  for (const auto& [limit, time] : std::vector<std::pair<std::string, bool>>{
           {"\"09:30\"", true}, {"\"23:59\"", true}, {"\"20:05\"", true}, {"\"24:00\"", false},
           {"\"19:60\"", false}, {"\"9:30\"", false}, {"\"09.30\"", false}}) {
    SCOPED_TRACE(limit);
    TDEInfoRec db;
    TFormRec& form = AddForm(db, "T", {F("Opens").Text(5).Lower({limit})});
    // Opens is no telling name by itself, so the verdict rests on the limit alone: 24:00 and 19:60
    // are out of range, 9:30 lacks a digit and 09.30 has the wrong separator.
    EXPECT_EQ(IsTimeCandidate(*form.GetFields()), time);
  }
}

// The choice and the literal limit reach the CHECK constraints whole.
TEST(TargetLiterals, ChecksKeepControlCharacters) {
  TDEInfoRec db;
  AddForm(db, "T", {F("No").Number(0, 4).Key(), F("Status").Text(10).Choices({"new\nline", "plain"}),
                    F("Code").Text(8).Lower({"\"\x1b[31m\""})});
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, Dialect(kDialectPostgreSQL), TTargetOptions());
  // The expression for the first choice stands as one item of the list, inside its own
  // parentheses, next to an ordinary literal.
  EXPECT_NE(out.str().find(" IN (('new' || chr(10) || 'line'), 'plain'))"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(" >= (chr(27) || '[31m'))"), std::string::npos) << out.str();
}

// A formula's text that looks like a pattern's place ("{column}",
// "{type}") stays in the computed column and the view as written.
TEST(TargetLiterals, FormulaTextsThatLookLikePatternPlacesStay) {
  TDEInfoRec db;
  // Label is stored and goes into a computed column, while Shown is virtual and goes into the
  // view, so both places that are filled from patterns get a formula with braces in it.
  AddForm(db, "T", {F("No").Number(0, 4).Key(), F("Code").Text(8),
                    F("Label").Text(30).Derived({"jointext(Code, \"{column} {type} {0}\")"}),
                    F("Shown").Text(30).Virtual().Derived({"jointext(Code, \"{view}\")"})});
  TTargetOptions options;
  options.ComputedColumns = true;
  for (const std::uint8_t dialect : {kDialectPostgreSQL, kDialectMSSQL}) {
    SCOPED_TRACE(Dialect(dialect).Name);
    // Skip is tried as well because it can wrap a statement in a further string to be executed,
    // which means another round of filling in and quoting that must leave the braces alone.
    for (const TIfExists ifExists : {TIfExists::Fail, TIfExists::Skip}) {
      options.IfExists = ifExists;
      std::ostringstream out;
      WriteTargetSQL(db, {}, out, Dialect(dialect), options);
      EXPECT_NE(out.str().find("{column} {type} {0}'"), std::string::npos) << out.str();
      EXPECT_NE(out.str().find("{view}'"), std::string::npos) << out.str();
    }
  }
}

// A second form over another form's data file is a view of that form's
// table: its fields by the table's column names, a field the table does
// not hold left out and named; no table of its own, in any --if-exists;
// the drop script drops the view before the tables.
// A stored field derived from another form gets a trigger whose name is
// settled with the others: after them (a table of that name gives the
// trigger a suffix, not the table), the same whichever forms a script
// holds and in whichever order. --derivations comment and the classic text
// make none.
TEST(TargetScript, TriggersOfStoredDerivationsAreNamedLikeTheViews) {
  TDEInfoRec db;
  TFormRec& visits = AddForm(db, "Visits", {F("Visit No").Key(), F("Date").Date()});
  // This table has the very name that the trigger for Reminders.Due would get, which forces the
  // collision.
  AddForm(db, "tr_Reminders_Due", {F("No").Key()});
  TFormRec& reminders = AddForm(db, "Reminders", {F("No").Key(), F("Visit No"), F("Due").Date().Derived({"lookup Visits Date + 7"}),
                                                  F("Seen").Date().Derived({"lookup Visits Date"})});
  AddRelationship(db, &visits, {"Visit No"}, &reminders, {"Visit No"});
  for (std::uint8_t code : {kDialectPostgreSQL, kDialectMySQL, kDialectSQLite, kDialectMSSQL}) {
    const TSQLDialect& dialect = Dialect(code);
    SCOPED_TRACE(dialect.Name);
    // Nothing is built or written before the names are asked for, so a trigger name does not
    // depend on earlier calls.
    TTargetScript whole(db, dialect, TTargetOptions());
    EXPECT_EQ(whole.TableName(*db.FindForm("tr_Reminders_Due")), "tr_Reminders_Due");
    const std::string due = whole.TriggerName(*reminders.FindField("Due"));
    EXPECT_EQ(due, "tr_Reminders_Due_2");
    EXPECT_EQ(whole.TriggerName(*reminders.FindField("Seen")), "tr_Reminders_Seen");
    // The table that causes the collision is left out and the order is reversed, yet the name must
    // keep its suffix. A drop script and a create script for different sets of forms would
    // otherwise not match.
    std::vector<TFormRec*> two = {&reminders, &visits};
    TTargetScript alone(db, dialect, TTargetOptions());
    std::ostringstream out;
    alone.Write(two, out);
    EXPECT_EQ(alone.TriggerName(*reminders.FindField("Due")), due);
    EXPECT_NE(out.str().find("-- Stored field Due of Reminders: filled on entry"), std::string::npos) << out.str();
    // Reminders has two stored derivations. Where the dialect's pattern for a separate trigger
    // function is not empty, each of them takes two statements, the function and the trigger, so 4
    // in place of 2.
    EXPECT_EQ(alone.Parts(two).Triggers.size(), *dialect.Formulas.TriggerFunction ? 4u : 2u);
    EXPECT_EQ(alone.Parts(two).DropTriggers.size(), *dialect.Formulas.DropTriggerFunction ? 4u : 2u);
    // Without Visits in the script the lookup has no table: no trigger.
    std::vector<TFormRec*> one = {&reminders};
    EXPECT_TRUE(alone.Parts(one).Triggers.empty());

    TTargetOptions comment;
    comment.Derivations = TDerivations::Comment;
    std::ostringstream commented;
    WriteTargetSQL(db, {}, commented, dialect, comment);
    // The search is sensitive to case, so both spellings are tried: the keyword in statements and
    // the word in comments.
    EXPECT_EQ(commented.str().find("TRIGGER"), std::string::npos);
    EXPECT_EQ(commented.str().find("trigger"), std::string::npos);
    TTargetScript plain(db, dialect, comment);
    EXPECT_EQ(plain.TriggerName(*reminders.FindField("Due")), "");
    EXPECT_TRUE(plain.Parts(two).Triggers.empty());
  }
  TextList classic;
  BuildTableSQL(reminders, classic, kDialectANSI, kCaseDataEase);
  for (const std::string& line : classic) EXPECT_EQ(line.find("TRIGGER"), std::string::npos) << line;
}

TEST(TargetScript, AFormOverAnotherFormsDataFileIsAView) {
  TDEInfoRec db;
  // "client no" matches Client No of the other form regardless of case. Note does not exist there
  // and Total is virtual, so neither can be read from the table.
  TFormRec& card = AddForm(db, "Card", {F("client no").Key(), F("Town"), F("Note"), F("Total").Virtual()});
  TFormRec& clients = AddForm(db, "Clients", {F("Client No").Key(), F("Name"), F("Town")});
  card.SharesDataOf = &clients;
  struct Expect {
    std::uint8_t dialect;
    TIfExists ifExists;
    const char* statement;
  };
  // Only SQLite gets IF NOT EXISTS for a view here. MySQL's Skip replaces an existing view,
  // PostgreSQL tests to_regclass in a DO block and SQL Server tests OBJECT_ID. SQL Server runs the
  // statement through EXEC in either mode, since CREATE VIEW has to be the first statement of its
  // batch.
  const Expect expected[] = {
      {kDialectSQLite, TIfExists::Fail, "CREATE VIEW Card AS SELECT Client_No, Town FROM Clients;"},
      {kDialectSQLite, TIfExists::Skip, "CREATE VIEW IF NOT EXISTS Card AS SELECT Client_No, Town FROM Clients;"},
      {kDialectMySQL, TIfExists::Drop, "CREATE VIEW Card AS SELECT Client_No, Town FROM Clients;"},
      {kDialectMySQL, TIfExists::Skip, "CREATE OR REPLACE VIEW Card AS SELECT Client_No, Town FROM Clients;"},
      {kDialectPostgreSQL, TIfExists::Fail,
       "CREATE VIEW \"Card\" AS SELECT \"Client_No\", \"Town\" FROM \"Clients\";"},
      {kDialectPostgreSQL, TIfExists::Skip,
       "DO $$ BEGIN IF to_regclass('\"Card\"') IS NULL THEN EXECUTE 'CREATE VIEW \"Card\" AS SELECT \"Client_No\", "
       "\"Town\" FROM \"Clients\"'; END IF; END $$;"},
      {kDialectMSSQL, TIfExists::Fail, "EXEC(N'CREATE VIEW Card AS SELECT Client_No, Town FROM Clients');"},
      {kDialectMSSQL, TIfExists::Skip,
       "IF OBJECT_ID(N'Card', N'V') IS NULL EXEC(N'CREATE VIEW Card AS SELECT Client_No, Town FROM Clients');"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(std::string(Dialect(e.dialect).Name) + " " + IfExistsName(e.ifExists));
    TTargetOptions options;
    options.IfExists = e.ifExists;
    TTargetScript script(db, Dialect(e.dialect), options);
    EXPECT_EQ(script.ViewBase(card), &clients);
    EXPECT_EQ(script.ViewBase(clients), nullptr);
    // One entry for each field of the form, in field order, and empty where the table has no such
    // column. Callers can thus index it by field but have to skip the empty entries.
    EXPECT_EQ(script.ViewColumns(card), (std::vector<std::string>{"Client_No", "Town", "", ""}));
    std::ostringstream out;
    WriteTargetSQL(db, {}, out, Dialect(e.dialect), options);
    const std::string text = out.str();
    EXPECT_NE(text.find("\n-- Card shares the data file  with Clients: a view of its table.\n"
                        "-- Fields the table does not hold: Note, Total.\n" + std::string(e.statement) + "\n"),
              std::string::npos)
        << text;
    // The name is searched for plain and quoted, because PostgreSQL quotes Card for its capital
    // letter.
    EXPECT_EQ(text.find("CREATE TABLE Card"), std::string::npos);
    EXPECT_EQ(text.find("CREATE TABLE \"Card\""), std::string::npos);
    EXPECT_EQ(text.find("DROP TABLE IF EXISTS Card;"), std::string::npos);
    const std::size_t dropView = text.find("DROP VIEW IF EXISTS ");
    // Only Drop may write a DROP VIEW; under Fail and Skip an existing view is not dropped.
    EXPECT_EQ(dropView != std::string::npos, e.ifExists == TIfExists::Drop);
    if (dropView != std::string::npos) {
      // The view reads from the table, so it has to go first: PostgreSQL refuses to drop a table
      // that a view still depends on.
      EXPECT_LT(dropView, text.find("DROP TABLE IF EXISTS "));
    }
    // The loader's parts: the table, then the view.
    TTargetScript parts(db, Dialect(e.dialect), options);
    // Only the base form is asked for. Its view comes along without Card being named, so a loader
    // that goes through the tables alone still gets it.
    std::vector<TFormRec*> base = {&clients};
    const TTargetScript::TScriptParts p = parts.Parts(base);
    ASSERT_EQ(p.Views.size(), 1u);
    EXPECT_NE(p.Views[0].find(e.statement), std::string::npos);
  }
}
