// The target dialects' names, types and script frame, as text. The engine
// tests (sql_target_engine_test.cpp) prove that the scripts load.
#include <gtest/gtest.h>

#include <sstream>

#include "sql/sql_target.h"
#include "output/text_encoding.h"
#include "translation/translation.h"
#include "sql_fixtures.h"

using namespace veltrana;
using namespace veltrana::sqltest;

namespace {

const TSQLDialect& Dialect(std::uint8_t code) { return *TargetDialectFor(code); }

std::vector<std::string> ColumnNames(TDEInfoRec& db, TFormRec& form, std::uint8_t code, TNamePolicy policy,
                                     const std::string& encoding = "") {
  TTargetScript script(db, Dialect(code), TTargetOptions{policy, encoding});
  std::vector<std::string> names;
  for (const auto& c : script.TableColumns(form)) names.push_back(c.Name);
  return names;
}

struct NameCase {
  std::uint8_t dialect;
  TNamePolicy policy;
  std::vector<std::string> stored;
  std::vector<std::string> expected;
};

TEST(TargetNames, PolicyRenamingAndCollisions) {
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
  for (int i = 0; i < 12; ++i) fields.push_back(F(twenty));
  TFormRec& form = AddForm(db, "T", fields);
  // cp437 0xE9 is U+0398 (two bytes): 40 bytes + the suffix fit in 63.
  const auto names = ColumnNames(db, form, kDialectPostgreSQL, TNamePolicy::Stored, "cp437");
  ASSERT_EQ(names.size(), 12u);
  for (const std::string& n : names) EXPECT_LE(n.size(), 63u);
  EXPECT_EQ(names[11].substr(names[11].size() - 3), "_12");
}

TEST(TargetNames, TablesCollideAcrossTheDatabaseAndKeepTheirNameWhenWrittenAlone) {
  TDEInfoRec db;
  AddForm(db, "Pets", {F("a")});
  TFormRec& second = AddForm(db, "PETS", {F("a")});
  TTargetScript script(db, Dialect(kDialectSQLite), TTargetOptions());
  EXPECT_EQ(script.TableName(second), "PETS_2");
  std::ostringstream out;
  TFormRec* only[] = {&second};
  WriteTargetSQL(db, only, out, Dialect(kDialectSQLite), TTargetOptions());
  EXPECT_NE(out.str().find("CREATE TABLE PETS_2 ("), std::string::npos) << out.str();
}

TEST(TargetNames, QuotingOnlyWhereTheEngineNeedsIt) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "Order", {F("Date").Key(), F("plain"), F("Mixed"), F("a`b"), F("a]b"), F("a\"b")});
  struct Expect {
    std::uint8_t dialect;
    const char* text;
  };
  const Expect expected[] = {
      {kDialectPostgreSQL, "CREATE TABLE \"Order\" (\n  \"Date\" VARCHAR(10) NOT NULL,\n  plain VARCHAR(10),\n"
                           "  \"Mixed\" VARCHAR(10),\n  \"a`b\" VARCHAR(10),\n  \"a]b\" VARCHAR(10),\n"
                           "  \"a\"\"b\" VARCHAR(10),\n  PRIMARY KEY (\"Date\")\n);"},
      {kDialectMySQL, "CREATE TABLE `Order` (\n  `Date` VARCHAR(10) NOT NULL,\n  plain VARCHAR(10),\n"
                      "  Mixed VARCHAR(10),\n  `a``b` VARCHAR(10),\n  `a]b` VARCHAR(10),\n  `a\"b` VARCHAR(10),\n"
                      "  PRIMARY KEY (`Date`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;"},
      {kDialectSQLite, "CREATE TABLE \"Order\" (\n  \"Date\" TEXT NOT NULL,\n  plain TEXT,\n  Mixed TEXT,\n"
                       "  \"a`b\" TEXT,\n  \"a]b\" TEXT,\n  \"a\"\"b\" TEXT,\n  PRIMARY KEY (\"Date\")\n);"},
      {kDialectMSSQL, "CREATE TABLE [Order] (\n  [Date] NVARCHAR(10) NOT NULL,\n  plain NVARCHAR(10),\n"
                      "  Mixed NVARCHAR(10),\n  [a`b] NVARCHAR(10),\n  \"a]b\" NVARCHAR(10),\n"
                      "  [a\"b] NVARCHAR(10),\n  PRIMARY KEY ([Date])\n);"},
  };
  TTargetOptions quotingOnly;  // the table comments are tested with the engines
  quotingOnly.Comments = false;
  for (const Expect& e : expected) {
    TTargetScript script(db, Dialect(e.dialect), quotingOnly);
    TextList lines;
    script.BuildTable(form, lines);
    std::string text;
    for (std::size_t i = 1; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    EXPECT_EQ(text, e.text);
  }
}

struct TypeCase {
  F field;
  const char* postgres;
  const char* mysql;
  const char* sqlite;
  const char* mssql;
};

TEST(TargetTypes, EveryFieldTypeGetsALosslessType) {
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
      const TSQLDialect& dialect = Dialect(static_cast<std::uint8_t>(kDialectPostgreSQL + i));
      TTargetScript script(db, dialect, TTargetOptions());
      SCOPED_TRACE(std::string(dialect.Name) + " type " + std::to_string(c.field.type) + " length " +
                   std::to_string(c.field.length));
      EXPECT_EQ(script.TableColumns(form).at(0).Type, expected[i]);
    }
  }
}

TEST(TargetTypes, TooWideForTheEngineIsReported) {
  TDEInfoRec db;
  AddForm(db, "T", {F("d").Number(1, 200, 40)});
  std::ostringstream out;
  const auto warnings = WriteTargetSQL(db, {}, out, Dialect(kDialectMSSQL), TTargetOptions());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("wider than mssql allows"), std::string::npos);
  EXPECT_NE(out.str().find("-- DECIMAL(189,159) in DataEase"), std::string::npos) << out.str();
}

TEST(TargetTypes, WideRowsMoveTheWidestTextsOutOfTheRow) {
  TDEInfoRec db;
  std::vector<F> fields{F("k").Text(255).Key()};
  for (int i = 0; i < 60; ++i) fields.push_back(F("t" + std::to_string(i)).Text(static_cast<std::uint8_t>(100 + i)));
  TFormRec& form = AddForm(db, "T", fields);
  for (std::uint8_t code : {kDialectMySQL, kDialectMSSQL}) {
    TTargetScript script(db, Dialect(code), TTargetOptions());
    const auto columns = script.TableColumns(form);
    EXPECT_EQ(columns[0].Type, code == kDialectMySQL ? "VARCHAR(255)" : "NVARCHAR(255)") << "keys stay in the row";
    EXPECT_EQ(columns[60].Type, Dialect(code).LongTextType) << "the widest leaves first";
    EXPECT_EQ(columns[1].Type, code == kDialectMySQL ? "VARCHAR(100)" : "NVARCHAR(100)");
  }
}

TEST(TargetScript, TransactionAndClientEncodingFromTheRow) {
  TDEInfoRec db;
  AddForm(db, "T", {F("a")});
  struct Expect {
    std::uint8_t dialect;
    const char* first;
    const char* last;
  };
  const Expect expected[] = {
      {kDialectPostgreSQL, "SET client_encoding = 'UTF8';\nBEGIN;\n", "COMMIT;\n"},
      {kDialectMySQL, "SET NAMES utf8mb4;\n-- The engine commits", ";\n\n"},
      {kDialectSQLite, "BEGIN TRANSACTION;\n", "COMMIT;\n"},
      {kDialectMSSQL, "SET QUOTED_IDENTIFIER ON;\nSET XACT_ABORT ON;\nBEGIN TRANSACTION;\n", "COMMIT TRANSACTION;\n"},
  };
  for (const Expect& e : expected) {
    std::ostringstream out;
    WriteTargetSQL(db, {}, out, Dialect(e.dialect), TTargetOptions());
    const std::string text = out.str();
    EXPECT_NE(text.find(e.first), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - std::string(e.last).size()), e.last) << text;
  }
}

TEST(TargetScript, EncodingDecodesNamesAndWarnsOnceWithoutIt) {
  TDEInfoRec db;
  AddForm(db, "Caf\x82", {F("\x82t\x82"), F("na\xEFve")});
  std::ostringstream plain;
  auto warnings = WriteTargetSQL(db, {}, plain, Dialect(kDialectSQLite), TTargetOptions());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("--encoding"), std::string::npos);
  EXPECT_NE(plain.str().find("\"Caf\xC2\x82\""), std::string::npos) << "byte 0x82 is U+0082";

  std::ostringstream decoded;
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

  EXPECT_THROW(TTargetScript(db, Dialect(kDialectSQLite), TTargetOptions{TNamePolicy::Stored, "no-such-code-page"}),
               std::invalid_argument);
}

TEST(TargetScript, TheModelIsNotChangedAndTheClassicTextFirstChangesNothing) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "T", {F("Cust No"), F("Total").Virtual()});
  TTargetScript script(db, Dialect(kDialectPostgreSQL), TTargetOptions());
  TextList before;
  script.BuildTable(form, before);
  EXPECT_EQ(form.Fields->Name.str(), "Cust No");
  TextList classic;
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
  for (const TSQLDialect& c : SQLDialects()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DialectFromSettingsToken(c.SettingsToken), c.Code);
    EXPECT_EQ(SQLDialectNamed(c.Name), &c);
    EXPECT_EQ(FindSQLDialect(c.Code), &c);
    EXPECT_EQ(c.IsMigration(), c.Code > kDialectSQLServer);
    EXPECT_EQ(TargetDialectFor(c.Code), c.IsMigration() ? &c : nullptr);
    EXPECT_EQ(&ClassicDialectFor(c.Code) == &c, !c.IsMigration());
  }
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
  AddRelationship(db, &dogs, {"Owner No"}, &owners, {"Owner No"});
  AddRelationship(db, &orders, {"Order No", "Region"}, &lines, {"Order No", "Region"});
  AddRelationship(db, &owners, {"Owner No"}, &owners, {"Owner No"});
  AddRelationship(db, &people, {"Id"}, &cards, {"Id"});
  AddRelationship(db, &report, {"Owner No"}, &owners, {"Owner No"});
  AddRelationship(db, &orders, {"Region"}, &lines, {"Region"});
  AddRelationship(db, &owners, {"Owner No"}, &dogs, {"Nothing"});
  AddRelationship(db, &owners, {"Name"}, &dogs, {"Owner Name"});
  AddRelationship(db, &owners, {"Owner No"}, &dogs, {"Owner Code"});
  AddRelationship(db, nullptr, {}, &dogs, {"Owner No"});
  struct Expected {
    const TFormRec* parent;
    std::vector<std::string> childFields;
    std::string reason;  // part of it
  };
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
      {nullptr, {}, "side 1 names no form"},
  };
  const std::vector<TRelationshipLink> links = PlanRelationshipLinks(db);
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
  std::vector<TFormRec*> some = {&a, &b};
  links = script.RelationshipLinks(some);
  EXPECT_NE(links[1].Reason.find("the table of C is not in this script"), std::string::npos) << links[1].Reason;
  TTargetOptions off;
  off.ForeignKeys = false;
  EXPECT_TRUE(TTargetScript(db, Dialect(kDialectPostgreSQL), off).RelationshipLinks(all).empty());
}

}  // namespace

TEST(TargetScript, CommentsShowLimitsAndDerivationsAsTheBRLFileDoes) {
  TDEInfoRec db;
  AddForm(db, "T", {F("a").Key(), F("due").Date().Derived({"current date"}).Lower({"current date"})});
  TTranslationTable table;
  table.SetText("CURRENT_DATE = current \\\\ date\r\n");
  for (std::uint8_t code : {kDialectPostgreSQL, kDialectMySQL, kDialectSQLite, kDialectMSSQL}) {
    SCOPED_TRACE(static_cast<int>(code));
    std::ostringstream stored, translated;
    WriteTargetSQL(db, {}, stored, Dialect(code), TTargetOptions());
    TTargetOptions options;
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

// The choice and the literal limit reach the CHECK constraints whole.
TEST(TargetLiterals, ChecksKeepControlCharacters) {
  TDEInfoRec db;
  AddForm(db, "T", {F("No").Number(0, 4).Key(), F("Status").Text(10).Choices({"new\nline", "plain"}),
                    F("Code").Text(8).Lower({"\"\x1b[31m\""})});
  std::ostringstream out;
  WriteTargetSQL(db, {}, out, Dialect(kDialectPostgreSQL), TTargetOptions());
  EXPECT_NE(out.str().find(" IN (('new' || chr(10) || 'line'), 'plain'))"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(" >= (chr(27) || '[31m'))"), std::string::npos) << out.str();
}
