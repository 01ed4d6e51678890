/*
 * Exercises the generator that turns DataEase form definitions into CREATE TABLE text, mostly by
 * comparing lists of lines character for character. Most tests fill their own TDEInfoRec in memory
 * through the fixture builders, run BuildTableSQL, AppendRelationshipsBlock, WriteFormSQL or
 * WriteAllSQL on it, and check the resulting lines or stream. Layout is part of the comparison, so
 * a change in padding, commas or line ends shows up here. The helpers at the top cut a generated
 * text into its column lines and its relationships block. Several tests run the generator
 * repeatedly on one form, since a run must leave the model's names as read.
 */
#include "sql/sql.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dictionary/errors.h"
#include "tests/output/recording_output.h"
#include "translation/brl_writer.h"
#include "sql/relationships_writer.h"
#include "sql_fixtures.h"
#include "testkit/testkit.h"
#include "util/genutils.h"

using namespace veltrana;
using namespace veltrana::sqltest;
using namespace std::string_literals;

namespace {

const std::string kBanner = "/* DataEase to SQL table definition conversion by Veltrana";
const std::string kBlockFirst = "/*   Relationships  ***********************************************";
const std::string kBlockLast = "*********************************************************************** */";

// The list starts with an entry of its own, so a comparison of the whole result also proves that
// BuildTableSQL replaces the list's contents instead of appending to them.
TextList Build(TFormRec& form, std::uint8_t dialect = kDialectANSI, std::uint8_t fieldCase = kCaseDataEase) {
  TextList lines{"left over"};
  BuildTableSQL(form, lines, dialect, fieldCase);
  return lines;
}

// A column line's start: the name padded to the column width.
std::string Col(const std::string& name, const std::string& rest) { return PadOrCut(name, 21) + rest; }

// A line of the relationships block from its three columns.
std::string Row(const std::string& a, const std::string& b, const std::string& c) {
  // Blanks at the end are dropped but those in front stay: Row("B", "", "") is just "B", while
  // Row("", "", "A2") is 50 blanks followed by "A2". A text longer than 25 characters is cut and
  // then touches the next column.
  return TrimTrailing(PadOrCut(a, 25) + PadOrCut(b, 25) + PadOrCut(c, 25));
}

// The column lines: between the CREATE TABLE line and ");".
TextList Columns(const TextList& lines) {
  const auto begin = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("CREATE TABLE ", 0) == 0; });
  const auto end = std::find(lines.begin(), lines.end(), ");");
  if (begin == lines.end() || end == lines.end()) return {};
  // The range needs ");" to come after the CREATE TABLE line, as it does in the generated text;
  // the reverse order would give an invalid iterator range.
  return TextList(begin + 1, end);
}

// The lines after ");" and its empty line: the relationships block.
TextList Block(const TextList& lines) {
  const auto end = std::find(lines.begin(), lines.end(), ");");
  // The second test guards the "end + 2" below, which would run past the list if ");" were its
  // last line. When only the empty line follows, end + 2 equals lines.end() and the block is
  // empty.
  if (end == lines.end() || end + 1 == lines.end()) return {};
  return TextList(end + 2, lines.end());
}

// The key is defined second, so a test can see it move to the front of the statement. Balance has
// number type 1, length 10 and integer width 7, which has to come out as DECIMAL(8,2).
TFormRec& Customers(TDEInfoRec& db) {
  return AddForm(db, "Customers",
                 {F("Name").Text(30), F("Cust No").Number(0).Key().Required(), F("Balance").Number(1, 10, 7),
                  F("Joined").Date(), F("Total Due").Number(2).Virtual()});
}

}  // namespace

TEST(BuildTableSQL, WorkedExampleByteForByte) {
  TDEInfoRec db;
  TFormRec& form = Customers(db);
  // The key column leads, the other fields follow in definition order, and the virtual one stands
  // inside a comment. Without relationships in the database the text ends with the empty line
  // after ");".
  const TextList expected = {
      kBanner,
      "DataEase form: Customers */",
      "",
      "CREATE TABLE Customers (",
      "Cust_No              INTEGER NOT NULL ,",
      "Name                 CHAR(   30) ,",
      "Balance              DECIMAL(    8,   2) ,",
      "Joined               DATE ,",
      "/* Virtual:  Total_Due            FLOAT ,   */",
      "PRIMARY KEY (Cust_No)",
      ");",
      "",
  };
  EXPECT_EQ(Build(form), expected);

  // Write SQL: every line with CR LF, then one empty line.
  std::ostringstream out;
  WriteFormSQL(form, out, kDialectANSI, kCaseDataEase);
  std::string file;
  // The expected list already ends with an empty line, so with the extra CR LF below the file
  // closes with ");" and two empty lines. That keeps the statements of several forms apart in one
  // stream.
  for (const auto& l : expected) file += l + "\r\n";
  file += "\r\n";
  EXPECT_EQ(out.str(), file);
}

TEST(BuildTableSQL, SubstitutionStaysInTheTextAndRunsAreIdentical) {
  TDEInfoRec db;
  // Blank, plus, comma, hyphen, colon, semicolon and equals sign each become "_". The result has
  // 15 characters, so 6 blanks fill it up to the column width of 21.
  TFormRec& form = AddForm(db, "Odd Names", {F("a b+c,d-e:f;g=h").Key(), F("x y")});
  const TextList first = Build(form);
  EXPECT_EQ(first[3], "CREATE TABLE \"Odd Names\" (");  // the form name keeps its blank
  EXPECT_EQ(first[4], "a_b_c_d_e_f_g_h      CHAR(   10) NOT NULL ,");
  EXPECT_EQ(first[5], "x_y                  CHAR(   10) ,");
  // A second run on the same form must give the same lines; it would not if the first had written
  // its substituted names or suffixes back into the model.
  EXPECT_EQ(Build(form), first);

  // The model keeps the names as read.
  TextList names{"stale"};
  // The stale entry has to disappear, because ListFieldNames is expected to replace the list's
  // contents.
  ListFieldNames(form, names);
  EXPECT_EQ(names, (TextList{"a b+c,d-e:f;g=h", "x y"}));
  EXPECT_NE(form.FindField("x y"), nullptr);
  EXPECT_EQ(form.FindField("X_Y"), nullptr);
}

// The case setting changes the column lines, while the PRIMARY KEY entry keeps the stored letters.
// Standard SQL compares unquoted identifiers without regard to case, so CUST_NO and Cust_No still
// name the same column.
TEST(BuildTableSQL, FieldCasesKeepStoredCaseInKeyList) {
  struct Case {
    std::uint8_t fieldCase;
    std::string keyColumn;
    std::string otherColumn;
  };
  // Proper case turns "mcDonald name" into McDonald_Name and keeps the inner capital D, although
  // an all-capital name such as ORDER becomes Order in a later test. The DataEase setting changes
  // no letters.
  const Case cases[] = {
      {kCaseUpper, "CUST_NO", "MCDONALD_NAME"},
      {kCaseLower, "cust_no", "mcdonald_name"},
      {kCaseDataEase, "Cust_No", "mcDonald_name"},
      {kCaseProper, "Cust_No", "McDonald_Name"},
  };
  for (const Case& c : cases) {
    // The cast makes the trace show a number; a std::uint8_t would be printed as a character.
    SCOPED_TRACE(int(c.fieldCase));
    TDEInfoRec db;
    TFormRec& form = AddForm(db, "T", {F("mcDonald name"), F("Cust No").Number(0).Key()});
    EXPECT_EQ(Columns(Build(form, kDialectANSI, c.fieldCase)),
              (TextList{Col(c.keyColumn, "INTEGER NOT NULL ,"), Col(c.otherColumn, "CHAR(   10) ,"), "PRIMARY KEY (Cust_No)"}));
  }
}

TEST(BuildTableSQL, UnknownCaseAndDialectCodes) {
  TDEInfoRec db;
  // "When" is reserved in both dialects, so its quoting shows which style is in use. Dialect code
  // 9 still quotes with double quotes as ANSI does and loses only the date type.
  TFormRec& form = AddForm(db, "T", {F("When").Date(), F("Id").Number(0)});
  // A case code outside 0 to 3 writes no column name at all.
  EXPECT_EQ(Columns(Build(form, kDialectANSI, 7)), (TextList{"DATE ,", "INTEGER "}));
  // A dialect code outside 0 and 1 has no date type: only the blank.
  EXPECT_EQ(Columns(Build(form, 9, kCaseDataEase))[0], Col("\"When\"", " ,"));
  EXPECT_EQ(Columns(Build(form, kDialectSQLServer, kCaseDataEase))[0], Col("[When]", "DATETIME ,"));
}

TEST(BuildTableSQL, TypeTable) {
  // The raw codes are set on the field directly, so that values with no SQL type, such as type
  // 200, can be tested as well.
  struct Case {
    std::uint8_t type, numberType, length, integerWidth;
    std::string typeText;
  };
  // The DECIMAL rows with room for a point follow one calculation: the scale is length minus
  // integer width minus 1, and the precision is the integer width without its thousands separators
  // plus the scale. For length 12 and width 8 the scale is 12 - 8 - 1 = 3 and the integer digits
  // are 8 - 2 = 6, giving DECIMAL(9,3). With length 2 and width 9 there is no room, so the scale
  // is 0 and the precision 9 - 2 = 7.
  const Case cases[] = {
      {1, 0, 30, 0, "CHAR(   30) "},
      {2, 9, 1, 0, "CHAR(    1) "},
      {5, 0, 255, 0, "CHAR(  255) "},
      {8, 0, 12, 0, "CHAR(   12) "},
      {3, 0, 5, 0, "INTEGER "},
      {3, 1, 10, 7, "DECIMAL(    8,   2) "},
      {3, 1, 12, 8, "DECIMAL(    9,   3) "},  // W 8: two separators dropped
      {3, 1, 4, 2, "DECIMAL(    3,   1) "},
      {3, 1, 3, 2, "DECIMAL(    2,   0) "},  // point but no decimals
      {3, 1, 255, 0, "DECIMAL(  254, 254) "},
      // No room for the decimal point: no decimals, the integer digits as precision.
      {3, 1, 7, 7, "DECIMAL(    6,   0) "},
      {3, 1, 2, 9, "DECIMAL(    7,   0) "},
      {3, 1, 0, 0, "DECIMAL(    0,   0) "},
      {3, 2, 10, 0, "FLOAT "},
      {3, 255, 10, 0, "FLOAT "},
      {4, 0, 8, 0, "DATE "},
      {0, 0, 10, 0, ""},
      {6, 0, 10, 0, ""},
      {7, 0, 10, 0, ""},
      {9, 0, 10, 0, ""},
      {200, 0, 10, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.numberType) + "/" + std::to_string(c.length) + "/" +
                 std::to_string(c.integerWidth));
    TDEInfoRec db;
    F field("Fld");
    field.type = c.type;
    field.numberType = c.numberType;
    field.length = c.length;
    field.integerWidth = c.integerWidth;
    TFormRec& form = AddForm(db, "T", {field});
    // The only field is also the last one, so no comma follows the type. For a code without a type
    // the line is just the name padded to 21 characters.
    EXPECT_EQ(Columns(Build(form)), TextList{Col("Fld", c.typeText)});
  }
}

TEST(BuildTableSQL, RequiredAndTwentyCharacterName) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "T", {F("ABCDEFGHIJKLMNOPQRST").Required(), F("Other").Type(0).Required()});
  // Twenty characters are the longest name that still leaves a blank within the width of 21. Type
  // 0 writes no type text, yet NOT NULL stays on the line.
  EXPECT_EQ(Columns(Build(form)), (TextList{"ABCDEFGHIJKLMNOPQRST CHAR(   10) NOT NULL ,", Col("Other", "NOT NULL ")}));
}

// With a key list each column line needs its comma, because PRIMARY KEY follows. Without one, two
// lines go without: the last stored column and the field defined last, even if that one is
// virtual. The last case shows both at once: VK is defined last and A is the last stored column,
// so neither has a comma, although VK is written first.
TEST(BuildTableSQL, CommaRuleWithAndWithoutKeys) {
  struct Case {
    std::string name;
    std::vector<F> fields;
    TextList columns;
  };
  // The text of a field built by F with nothing but a name: type text, length 10.
  const std::string text = "CHAR(   10) ";
  const Case cases[] = {
      {"no keys: only the last line has no comma", {F("A"), F("B")}, {Col("A", text + ","), Col("B", text)}},
      {"no keys, virtual fields last: the last stored column has no comma",
       {F("A"), F("B"), F("V1").Virtual(), F("V2").Virtual()},
       {Col("A", text + ","), Col("B", text), "/* Virtual:  " + Col("V1", text + ",") + "   */",
        "/* Virtual:  " + Col("V2", text) + "   */"}},
      {"no keys, a virtual field in the middle",
       {F("A"), F("V").Virtual(), F("B")},
       {Col("A", text + ","), "/* Virtual:  " + Col("V", text + ",") + "   */", Col("B", text)}},
      {"keys: every line has a comma, virtual ones inside the comment",
       {F("A"), F("K").Key(), F("V").Virtual()},
       {Col("K", text + "NOT NULL ,"), Col("A", text + ","), "/* Virtual:  " + Col("V", text + ",") + "   */",
        "PRIMARY KEY (K)"}},
      {"two keys in definition order, before the others",
       {F("A"), F("K1").Key(), F("B"), F("K2").Key()},
       {Col("K1", text + "NOT NULL ,"), Col("K2", text + "NOT NULL ,"), Col("A", text + ","), Col("B", text + ","),
        "PRIMARY KEY (K1,K2)"}},
      // A virtual key field has no column, so the key list leaves it out.
      {"a virtual key field stays out of the key list",
       {F("A"), F("VK").Key().Virtual(), F("K").Key()},
       {"/* Virtual:  " + Col("VK", text + "NOT NULL ,") + "   */", Col("K", text + "NOT NULL ,"), Col("A", text + ","),
        "PRIMARY KEY (K)"}},
      {"only virtual key fields: no key list, and the last stored column has no comma",
       {F("A"), F("VK").Key().Virtual()},
       {"/* Virtual:  " + Col("VK", text + "NOT NULL ") + "   */", Col("A", text)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDEInfoRec db;
    EXPECT_EQ(Columns(Build(AddForm(db, "T", c.fields))), c.columns);
  }
}

TEST(BuildTableSQL, FormWithoutStoredColumnIsWrittenAsComments) {
  // A CREATE TABLE without a column loads in no engine: the statement is
  // written as comments with a note, and the rest of the text stays.
  const std::string text = "CHAR(   10) ";
  // The expected lines are given in statement order, so the virtual key VK precedes Total_Due here
  // too. VK has no comma because it is defined last, and Total_Due keeps its comma although it is
  // written last.
  struct Case {
    std::string name;
    std::vector<F> fields;
    std::string form;
    TextList expected;  // the lines between the banner's empty line and the block
  };
  const Case cases[] = {
      {"no fields", {}, "Blank", {"/* No stored column, so no table: CREATE TABLE Blank ( */", "/* ); */", ""}},
      {"only virtual fields, a key among them",
       {F("Total Due").Virtual(), F("VK").Key().Virtual()},
       "Totals",
       {"/* No stored column, so no table: CREATE TABLE Totals ( */",
        "/* Virtual:  " + Col("VK", text + "NOT NULL ") + "   */",
        "/* Virtual:  " + Col("Total_Due", text + ",") + "   */", "/* ); */", ""}},
      {"a name that must be quoted, and comment markers in it",
       {F("V").Virtual()},
       "a*/b",
       {"/* No stored column, so no table: CREATE TABLE \"a* /b\" ( */", "/* Virtual:  " + Col("V", text) + "   */",
        "/* ); */", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDEInfoRec db;
    TFormRec& form = AddForm(db, c.form, c.fields);
    // The reference to the first form stays in use after this second AddForm, so the fixtures must
    // keep forms at a fixed address while the database grows.
    TFormRec& other = AddForm(db, "Other", {F("Id")});
    // This relationship proves that the block is still appended when the statement is reduced to
    // comments. The form is the second side here and has no linking field, so its column in the
    // row stays blank.
    AddRelationship(db, &other, {"Id"}, &form, {});
    TextList expected{kBanner, "DataEase form: " + CommentText(c.form) + " */", ""};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    // The single-space line closes the one relationship and comes before the end of the block.
    for (const std::string& line : {kBlockFirst, Row("Other", "Id", ""), " "s, kBlockLast}) expected.push_back(line);
    EXPECT_EQ(Build(form), expected);
  }
}

TEST(BuildTableSQL, FieldReadErrorLeavesTheHeader) {
  testkit::TempDir dir;
  TDEInfoRec db;
  db.SetPath(dir.Path());
  db.Version = 3;  // 4.x: the classic reader looks for CLIENTS.DBA, which is missing
  // The form gets a file name but no fields in memory, so BuildTableSQL has to read the definition
  // from the empty directory and fails there.
  TFormRec& form = AddForm(db, "Clients");
  form.FileName = "CLIENTS.DBM";
  // The list is passed directly and not through Build, since an exception out of Build would lose
  // the partial text. The four header lines are there because they are added before the fields are
  // read.
  TextList lines;
  EXPECT_THROW(BuildTableSQL(form, lines, kDialectANSI, kCaseDataEase), EInOutError);
  EXPECT_EQ(lines, (TextList{kBanner, "DataEase form: Clients */", "", "CREATE TABLE Clients ("}));
}

// Two columns collide when their written names are equal apart from letter case. The later one in
// the statement gets the first free suffix, counted from _2, and a name that another column
// already has counts as taken.
TEST(BuildTableSQL, CollidingColumnNamesGetTheFirstFreeSuffix) {
  const std::string text = "CHAR(   10) ";
  struct Case {
    std::string name;
    std::vector<F> fields;
    std::uint8_t dialect;
    std::uint8_t fieldCase;
    TextList columns;
  };
  // In the A_B case, "A-B" finds A_B in use and A_B_2 held by the third field, so it becomes
  // A_B_3, and "A+B" then takes A_B_4. A name of 20 characters gives up its last two:
  // Delivery_Address_123 is cut to 18 characters and becomes Delivery_Address_1_2. Quoting is
  // decided after the suffix, so "DESC" needs quotes but DESC_2 does not.
  const Case cases[] = {
      {"names that do not collide are unchanged", {F("Ship To"), F("Ship From")}, kDialectANSI, kCaseDataEase,
       {Col("Ship_To", text + ","), Col("Ship_From", text)}},
      {"a substitution makes two names one", {F("Ship To"), F("Ship-To")}, kDialectANSI, kCaseDataEase,
       {Col("Ship_To", text + ","), Col("Ship_To_2", text)}},
      {"names equal but for letter case collide in every case setting", {F("Ship To"), F("SHIP TO")}, kDialectANSI,
       kCaseDataEase, {Col("Ship_To", text + ","), Col("SHIP_TO_2", text)}},
      {"the same under upper case", {F("Ship To"), F("ship:to")}, kDialectSQLServer, kCaseUpper,
       {Col("SHIP_TO", text + ","), Col("SHIP_TO_2", text)}},
      {"a suffix another column has is not free; that column keeps its name",
       {F("A B"), F("A-B"), F("A_B_2"), F("A+B")}, kDialectANSI, kCaseDataEase,
       {Col("A_B", text + ","), Col("A_B_3", text + ","), Col("A_B_2", text + ","), Col("A_B_4", text)}},
      {"earlier means earlier in the statement: key columns come first",
       {F("Code No"), F("Code-No").Key()}, kDialectANSI, kCaseDataEase,
       {Col("Code_No", text + "NOT NULL ,"), Col("Code_No_2", text + ","), "PRIMARY KEY (Code_No)"}},
      {"two keys: the suffix is in the key list too", {F("Key A").Key(), F("Key-A").Key()}, kDialectANSI,
       kCaseLower, {Col("key_a", text + "NOT NULL ,"), Col("key_a_2", text + "NOT NULL ,"), "PRIMARY KEY (Key_A,Key_A_2)"}},
      {"a twenty-character name is cut to make room for its suffix",
       {F("Delivery Address 123"), F("Delivery-Address-123"), F("Delivery:Address:123")}, kDialectANSI, kCaseDataEase,
       {"Delivery_Address_123 " + text + ",", "Delivery_Address_1_2 " + text + ",", "Delivery_Address_1_3 " + text}},
      {"a quoted name keeps its quotes with the suffix", {F("Desc").Key(), F("DESC").Key()}, kDialectANSI,
       kCaseDataEase,
       {Col("\"Desc\"", text + "NOT NULL ,"), Col("DESC_2", text + "NOT NULL ,"), "PRIMARY KEY (\"Desc\",DESC_2)"}},
      {"a control character is compared as the \"_\" it is written as", {F("A\x01"), F("A_")}, kDialectANSI,
       kCaseDataEase, {Col("\"A_\"", text + ","), Col("A__2", text)}},
      {"virtual fields are no columns: they neither collide nor change",
       {F("Total Due"), F("Total-Due").Virtual()}, kDialectANSI, kCaseDataEase,
       {Col("Total_Due", text), "/* Virtual:  " + Col("Total_Due", text) + "   */"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDEInfoRec db;
    TFormRec& form = AddForm(db, "T", c.fields);
    EXPECT_EQ(Columns(Build(form, c.dialect, c.fieldCase)), c.columns);
    // Only the statement's names change; the model keeps the names as read.
    TextList names, asRead;
    ListFieldNames(form, names);
    for (const F& f : c.fields) asRead.push_back(f.name);
    EXPECT_EQ(names, asRead);
  }
}

// Lines that would end a batch get "--" in front. They already stand inside the block's comment,
// so the prefix changes nothing for the engine but stops the line from beginning with GO.
TEST(BuildTableSQL, NoLineOfTheSQLServerTextIsABatchSeparator) {
  // sqlcmd and Management Studio end a batch at a line that begins with GO,
  // inside a comment too; ANSI text has no such separator.
  struct Case {
    std::string name;
    std::function<TFormRec&(TDEInfoRec&)> build;
    TextList server;  // lines that must be in the SQL Server text
    TextList ansi;    // the same lines of the ANSI text
  };
  // Rows begin with the partner's name, so a partner called GO is enough to form a separator. From
  // the second linking pair on, the name column is blank and the partner's field is the first
  // word, as with "Go" below. A column line is covered by its quotes, because it then begins with
  // "[".
  const Case cases[] = {
      {"a partner form named GO without fields",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("Id")});
         AddRelationship(db, &a, {}, &AddForm(db, "GO"), {});
         return a;
       },
       {"--GO"}, {"GO"}},
      {"GO followed by field names, in any letter case",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("Id")});
         AddRelationship(db, &a, {"Id"}, &AddForm(db, "go", {F("Ref")}), {"Ref"});
         return a;
       },
       {"--" + Row("go", "Ref", "Id")}, {Row("go", "Ref", "Id")}},
      {"a field named GO in the second column, after blanks",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("Id"), F("Id2")});
         AddRelationship(db, &a, {"Id", "Id2"}, &AddForm(db, "B", {F("Ref"), F("Go")}), {"Ref", "Go"});
         return a;
       },
       {"--" + Row("", "Go", "Id2")}, {Row("", "Go", "Id2")}},
      {"a word that only begins with GO is no separator",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("Id")});
         AddRelationship(db, &a, {}, &AddForm(db, "Gobi"), {});
         AddRelationship(db, &a, {}, &AddForm(db, "GO_2"), {});
         return a;
       },
       {"Gobi", "GO_2"}, {"Gobi", "GO_2"}},
      {"a line break inside a name stays inside its line",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("Id")});
         AddRelationship(db, &a, {}, &AddForm(db, "x\ngo 5"), {});
         return a;
       },
       {Row("x_go 5", "", "")}, {Row("x_go 5", "", "")}},
      {"a column named GO is quoted",
       [](TDEInfoRec& db) -> TFormRec& { return AddForm(db, "A", {F("GO")}); },
       {Col("[GO]", "CHAR(   10) ")}, {Col("GO", "CHAR(   10) ")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDEInfoRec db;
    TFormRec& form = c.build(db);
    const TextList server = Build(form, kDialectSQLServer);
    const TextList ansi = Build(form, kDialectANSI);
    // Whole lines are compared, so finding "Gobi" without a prefix also proves that the generator
    // did not mark it.
    for (const std::string& line : c.server)
      EXPECT_NE(std::find(server.begin(), server.end(), line), server.end()) << line;
    for (const std::string& line : c.ansi) EXPECT_NE(std::find(ansi.begin(), ansi.end(), line), ansi.end()) << line;
  }
}

TEST(SQLIdentifiers, QuotingTable) {
  struct Case {
    std::string name;
    std::string ansi;
    std::string sqlServer;
  };
  // Inside the quotes only the closing delimiter is doubled: a"b becomes "a""b" in ANSI text but
  // [a"b] for SQL Server. The name [x] becomes [[x]]], where the first bracket opens, the next two
  // characters are the name's own, the doubled bracket is its "]" and the last one closes.
  const Case cases[] = {
      {"Cust_No", "Cust_No", "Cust_No"},
      {"_x1", "_x1", "_x1"},
      {"Order", "\"Order\"", "[Order]"},
      {"desc", "\"desc\"", "[desc]"},
      {"User", "\"User\"", "[User]"},
      {"sElEcT", "\"sElEcT\"", "[sElEcT]"},
      {"Key", "\"Key\"", "[Key]"},          // SQLite and MySQL keyword; T-SQL reserved
      {"Date", "\"Date\"", "Date"},         // SQL standard only
      {"Limit", "\"Limit\"", "Limit"},      // PostgreSQL, SQLite, MySQL
      {"Pragma", "\"Pragma\"", "Pragma"},   // SQLite only
      {"Top", "Top", "[Top]"},              // T-SQL only
      {"Names", "Names", "Names"},
      {"2nd", "\"2nd\"", "[2nd]"},
      {"a b", "\"a b\"", "[a b]"},
      {"a\"b", "\"a\"\"b\"", "[a\"b]"},
      {"a]b", "\"a]b\"", "[a]]b]"},
      {"[x]", "\"[x]\"", "[[x]]]"},
      {"t\xE9l", "\"t\xE9l\"", "[t\xE9l]"},
      {"", "\"\"", "[]"},
      {"x); DROP TABLE y; --", "\"x); DROP TABLE y; --\"", "[x); DROP TABLE y; --]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SQLIdentifier(ClassicDialectFor(kDialectANSI), c.name), c.ansi);
    EXPECT_EQ(SQLIdentifier(ClassicDialectFor(kDialectSQLServer), c.name), c.sqlServer);
  }
}

TEST(SQLIdentifiers, ReservedWordTablesAreSortedUpperCaseIdentifiers) {
  // The lookup is a binary search; an unsorted or lower-case entry would
  // silently stop matching.
  for (const TSQLDialect& d : SQLDialects()) {
    SCOPED_TRACE(d.Name);
    EXPECT_TRUE(std::is_sorted(d.ReservedWords.begin(), d.ReservedWords.end()));
    // In a sorted list equal words stand next to each other, so this finds any duplicate.
    EXPECT_EQ(std::adjacent_find(d.ReservedWords.begin(), d.ReservedWords.end()), d.ReservedWords.end());
    for (std::string_view w : d.ReservedWords) {
      EXPECT_TRUE(IsPlainIdentifier(std::string(w))) << w;
      EXPECT_EQ(UpperText(std::string(w)), w);
    }
  }
}

TEST(SQLIdentifiers, CommentText) {
  EXPECT_EQ(CommentText("plain text"), "plain text");
  EXPECT_EQ(CommentText("a*/b"), "a* /b");
  EXPECT_EQ(CommentText("a/*b"), "a/ *b");
  EXPECT_EQ(CommentText("*/*/"), "* / * /");
  EXPECT_EQ(CommentText("**//"), "** //");
}

TEST(BuildTableSQL, HostileNamesAreQuotedAndCommentsStayClosed) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "t (x INT); DROP TABLE u; /*",
                           {F("ORDER").Key(), F("x*/y"), F("Sel\"ect").Virtual(), F("v*/w").Virtual(),
                            F("ABCDEFGHIJKLMNOPQRS\"").Key()});
  const TextList lines = Build(form, kDialectANSI, kCaseProper);
  EXPECT_EQ(lines[1], "DataEase form: t (x INT); DROP TABLE u; / * */");
  EXPECT_EQ(lines[3], "CREATE TABLE \"t (x INT); DROP TABLE u; /*\" (");
  const std::string text = "CHAR(   10) ";
  // The second key has 19 letters and a quote. With the quote doubled and the two delimiters added
  // it takes 23 characters, more than the column width of 21, and cutting it would remove the
  // closing quote. Key entries need the same letters as their columns here, because quoted
  // identifiers are compared exactly in standard SQL.
  EXPECT_EQ(Columns(lines), (TextList{
                                Col("\"Order\"", text + "NOT NULL ,"),
                                // never cut, always followed by a blank
                                "\"Abcdefghijklmnopqrs\"\"\" " + text + "NOT NULL ,",
                                Col("\"X*/y\"", text + ","),
                                "/* Virtual:  " + Col("\"Sel\"\"ect\"", text + ",") + "   */",
                                // "*/" is broken up before the padding: the columns stay aligned
                                "/* Virtual:  " + Col("\"V* /w\"", text + ",") + "   */",
                                // quoted key entries name their column exactly
                                "PRIMARY KEY (\"Order\",\"Abcdefghijklmnopqrs\"\"\")",
                            }));

  const TextList server = Build(form, kDialectSQLServer, kCaseUpper);
  EXPECT_EQ(server[3], "CREATE TABLE [t (x INT); DROP TABLE u; /*] (");
  // The double quote stays single, since brackets are the delimiters here and only "]" would have
  // to be doubled.
  EXPECT_EQ(Columns(server).back(), "PRIMARY KEY ([ORDER],[ABCDEFGHIJKLMNOPQRS\"])");

  // A quoted name of exactly 21 characters still gets its blank.
  TDEInfoRec db2;
  TFormRec& form2 = AddForm(db2, "T", {F("abcdefghijklmnopq\"")});
  // Seventeen letters, the doubled quote and the two delimiters make 21, so padding adds nothing
  // and the blank has to come from elsewhere.
  EXPECT_EQ(Columns(Build(form2)), TextList{"\"abcdefghijklmnopq\"\"\" CHAR(   10) "});
}

// ---- Relationships block ----

TEST(RelationshipsBlock, WorkedExample) {
  // A row names the partner form, the partner's field and this form's own field, in that order.
  // The own field appears under its column name, Cust_No, while the partner's is shown as read.
  TDEInfoRec db;
  TFormRec& customers = AddForm(db, "Customers", {F("Cust No").Number(0).Key()});
  TFormRec& orders = AddForm(db, "Orders", {F("Customer No").Number(0)});
  AddRelationship(db, &customers, {"Cust No"}, &orders, {"Customer No"});
  EXPECT_EQ(Block(Build(customers)),
            (TextList{kBlockFirst, "Orders                   Customer No              Cust_No", " ", kBlockLast}));
  // The partner form has not been through the generator: its name keeps the blank.
  EXPECT_EQ(orders.Fields->Name, "Customer No");
}

// With no relationships in the database even the frame lines are left out. If there are some but
// none names this form, the first and last lines are still written, as the first case of the next
// test shows.
TEST(RelationshipsBlock, NoRelationshipsAtAllGivesNoBlock) {
  TDEInfoRec db;
  TFormRec& form = AddForm(db, "A", {F("X")});
  const TextList lines = Build(form);
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[lines.size() - 2], ");");
  EXPECT_TRUE(Block(lines).empty());
}

TEST(RelationshipsBlock, Cases) {
  struct Case {
    std::string name;
    // Builds the database and returns the form whose block is checked.
    std::function<TFormRec&(TDEInfoRec&)> build;
    TextList inner;  // the lines between the first and the last
  };
  // A relationship gives one row for each linking pair that is not blank throughout, then a
  // single-space line. The partner's name stands in the first row only and keeps that row alive
  // even without fields. Partners are told apart by record and not by name, so the form "a" does
  // not count as "A". If "*" ends a full 25-character column and "/" starts the next, the inserted
  // blank moves the rest of that row one place to the right.
  const Case cases[] = {
      {"relationships that never name this form",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A");
         TFormRec& b = AddForm(db, "B");
         TFormRec& c = AddForm(db, "C");
         AddRelationship(db, &b, {}, &c, {});
         return a;
       },
       {}},
      {"no linking fields and no partner: only the single-space line",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("X")});
         AddRelationship(db, nullptr, {}, &a, {});
         return a;
       },
       {" "}},
      {"second and third pairs, blank lines dropped",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("A1"), F("A2"), F("A3")});
         TFormRec& b = AddForm(db, "B", {F("B1"), F("B3")});
         AddRelationship(db, &a, {"A1", "", "A3"}, &b, {"B1", "", "B3"});
         return a;
       },
       {Row("B", "B1", "A1"), Row("", "B3", "A3"), " "}},
      {"partner without field, this side with one",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("A1"), F("A2")});
         TFormRec& b = AddForm(db, "B");
         AddRelationship(db, &b, {}, &a, {"", "A2"});
         return a;
       },
       {"B", Row("", "", "A2"), " "}},
      {"report partners: found and not found",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("Id")});
         TFormRec& sales = AddReport(db, "Monthly Sales Figures By Region", "SALES.DBF");
         sales.Name = " SALES.DBF  ";  // blanks around the name do not count
         TFormRec& lost = AddReport(db, "Lost", "LOST.DBF");
         lost.Name = "lost.dbf";  // letter case counts: no report has this file name
         AddRelationship(db, &a, {"Id"}, &sales, {});
         AddRelationship(db, &lost, {}, &a, {});
         return a;
       },
       {Row("Rep>Monthly Sales Figures", "", "Id"), " ", "Rep?", " "}},
      {"a thirty-character partner name is cut to 25",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("Id")});
         TFormRec& b = AddForm(db, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", {F("Ref")});
         AddRelationship(db, &a, {"Id"}, &b, {"Ref"});
         return a;
       },
       {"ABCDEFGHIJKLMNOPQRSTUVWXYRef" + std::string(22, ' ') + "Id", " "}},
      {"self-relationship listed twice, once from each side",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "Staff", {F("Id"), F("Boss")});
         AddRelationship(db, &a, {"Boss"}, &a, {"Id"});
         return a;
       },
       {Row("Staff", "Id", "Boss"), " ", Row("Staff", "Boss", "Id"), " "}},
      {"two relationships in list order; a namesake form is not this form",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("Id")});
         TFormRec& namesake = AddForm(db, "a", {F("Id")});
         TFormRec& z = AddForm(db, "Z", {F("Ref")});
         TFormRec& m = AddForm(db, "M", {F("Ref")});
         AddRelationship(db, &z, {"Ref"}, &a, {"Id"});
         AddRelationship(db, &namesake, {"Id"}, &m, {"Ref"});
         AddRelationship(db, &a, {"Id"}, &m, {"Ref"});
         return a;
       },
       {Row("Z", "Ref", "Id"), " ", Row("M", "Ref", "Id"), " "}},
      {"comment markers in names are broken up before the padding, so the columns stay aligned",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("x*/y")});
         TFormRec& b = AddForm(db, "B*/", {F("/*")});
         AddRelationship(db, &a, {"x*/y"}, &b, {"/*"});
         return a;
       },
       {Row("B* /", "/ *", "x* /y"), " "}},
      {"a marker that meets across two columns is broken up too",
       [](TDEInfoRec& db) -> TFormRec& {
         TFormRec& a = AddForm(db, "A", {F("Id")});
         TFormRec& b = AddForm(db, "ABCDEFGHIJKLMNOPQRSTUVWX*", {F("/x")});
         AddRelationship(db, &a, {"Id"}, &b, {"/x"});
         return a;
       },
       {"ABCDEFGHIJKLMNOPQRSTUVWX* /x" + std::string(23, ' ') + "Id", " "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDEInfoRec db;
    TFormRec& form = c.build(db);
    // The block is appended, so the entry already in the list has to survive, unlike in
    // BuildTableSQL.
    TextList lines{"kept"};
    AppendRelationshipsBlock(form, lines);
    TextList expected{"kept", kBlockFirst};
    expected.insert(expected.end(), c.inner.begin(), c.inner.end());
    expected.push_back(kBlockLast);
    EXPECT_EQ(lines, expected);
  }
}

// ---- Write All SQL ----

TEST(WriteAllSQL, ListedFormsInListOrder) {
  // The list is sorted without regard to letter case; a plain byte comparison would put "Zebra"
  // before "apple".
  TDEInfoRec db;
  AddForm(db, "Zebra", {F("Z")});
  AddForm(db, "Relationships", {F("R")}, true);  // system form: not listed
  AddForm(db, "", {F("N")});                       // nameless: not listed
  AddForm(db, "apple", {F("A")});
  EXPECT_EQ(ListedFormNames(db), (TextList{"apple", "Zebra"}));

  std::ostringstream all;
  WriteAllSQL(db, all, kDialectSQLServer, kCaseUpper);
  std::ostringstream expected;
  WriteFormSQL(*db.FindForm("apple"), expected, kDialectSQLServer, kCaseUpper);
  WriteFormSQL(*db.FindForm("Zebra"), expected, kDialectSQLServer, kCaseUpper);
  EXPECT_EQ(all.str(), expected.str());
  // Checks the seam between two forms: the last column line, ");", the statement's own empty line,
  // the extra one from WriteFormSQL, and then the next banner.
  EXPECT_NE(all.str().find("\r\n" + Col("A", "CHAR(   10) ") + "\r\n);\r\n\r\n\r\n/* DataEase"), std::string::npos);
}

TEST(WriteAllSQL, FormsWhoseNamesDifferOnlyInCaseAreEachWrittenOnce) {
  TDEInfoRec db;
  TFormRec& parts = AddForm(db, "Parts", {F("First")});
  AddForm(db, "Bolts", {F("Size")});
  TFormRec& upper = AddForm(db, "PARTS", {F("Second")});
  TFormRec& lower = AddForm(db, "parts", {F("Third")});
  // Names that are equal but for case keep the order in which the forms were added.
  ASSERT_EQ(ListedFormNames(db), (TextList{"Bolts", "Parts", "PARTS", "parts"}));
  // Comparing pointers shows that the three similar names lead to three different records, and not
  // to one record listed three times.
  EXPECT_EQ(ListedForms(db), (std::vector<TFormRec*>{db.FindForm("Bolts"), &parts, &upper, &lower}));
  std::ostringstream all;
  WriteAllSQL(db, all, kDialectANSI, kCaseDataEase);
  std::ostringstream expected;
  for (TFormRec* form : {db.FindForm("Bolts"), &parts, &upper, &lower})
    WriteFormSQL(*form, expected, kDialectANSI, kCaseDataEase);
  EXPECT_EQ(all.str(), expected.str());
}

TEST(WriteAllSQL, FailureKeepsWhatWasWritten) {
  testkit::TempDir dir;
  TDEInfoRec db;
  db.SetPath(dir.Path());
  db.Version = 3;
  AddForm(db, "Alpha", {F("A")});
  AddForm(db, "Beta").FileName = "BETA.DBM";  // no definition file
  AddForm(db, "Gamma", {F("G")});
  std::ostringstream out;
  // Beta fails while its fields are read. Its header lines exist in memory by then, but a form
  // reaches the stream only once its text is complete, so the output ends cleanly after Alpha.
  EXPECT_THROW(WriteAllSQL(db, out, kDialectANSI, kCaseDataEase), EInOutError);
  EXPECT_NE(out.str().find("CREATE TABLE Alpha"), std::string::npos);
  EXPECT_EQ(out.str().find("Beta"), std::string::npos);  // its lines never reached the stream
  EXPECT_EQ(out.str().find("Gamma"), std::string::npos);
}

// The progress of Write All SQL: 0 before the first form, then each form
// done, of the listed forms; stopped after k forms, exactly the first k are
// written.
TEST(WriteAllSQL, ProgressReportsAndStops) {
  TDEInfoRec db;
  AddForm(db, "Alpha", {F("A")});
  AddForm(db, "Users", {F("U")}, true);  // system form: not counted
  AddForm(db, "Beta", {F("B")});
  AddForm(db, "Gamma", {F("G")});
  // expected[k] holds the text of the first k listed forms, and expected[0] stays empty. Joining
  // single WriteFormSQL results is valid here because the database has no relationships, so no
  // form's text depends on an earlier one.
  std::ostringstream expected[4];
  for (std::size_t k = 1; k < 4; ++k) {
    expected[k] << expected[k - 1].str();
    WriteFormSQL(*db.FindForm(k == 1 ? "Alpha" : k == 2 ? "Beta" : "Gamma"), expected[k], kDialectANSI, kCaseUpper);
  }
  for (std::size_t stopAfter = 0; stopAfter <= 3; ++stopAfter) {
    SCOPED_TRACE(stopAfter);
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    std::ostringstream out;
    // The callback's return value decides whether to go on. With stopAfter 2 it is called with 0,
    // 1 and 2 of 3 and returns false at the third call, so two forms are written. With 0 the very
    // first call stops the run before any output.
    const std::size_t written = WriteAllSQL(db, out, kDialectANSI, kCaseUpper, [&](std::size_t done, std::size_t total) {
      reports.emplace_back(done, total);
      return done < stopAfter;
    });
    EXPECT_EQ(written, stopAfter);
    EXPECT_EQ(out.str(), expected[stopAfter].str());
    std::vector<std::pair<std::size_t, std::size_t>> wanted;
    for (std::size_t d = 0; d <= stopAfter; ++d) wanted.emplace_back(d, 3);
    EXPECT_EQ(reports, wanted);
  }
  std::ostringstream all;
  EXPECT_EQ(WriteAllSQL(db, all, kDialectANSI, kCaseUpper), 3u);
  EXPECT_EQ(all.str(), expected[3].str());
}

TEST(BuildTableSQL, ItsNamesReachNoOtherOutput) {
  TDEInfoRec db;
  TFormRec& clients = AddForm(db, "Clients", {F("Cust No")});
  TFormRec& orders = AddForm(db, "Orders", {F("Cust No")});
  // Different limits make the two equally named fields distinguishable in the BRL text.
  clients.Fields->LowerLimit = TextList{"1"};
  orders.Fields->LowerLimit = TextList{"2"};
  AddRelationship(db, &clients, {"Cust No"}, &orders, {"Cust No"});
  // Parser, table and outputs are created anew on each call, so a difference between two results
  // can only come from the database.
  const auto others = [&db] {
    TParser parser;
    TTranslationTable table;
    veltrana::testing::RecordingOutput brl, rel;
    WriteAllBRL(brl, db, parser, table, kDefaultBRLEndOfLine);
    WriteRelationships(rel, db);
    return brl.text + "\n" + rel.text;
  };
  const std::string before = others();
  // Makes sure the BRL text really contains the original field name; otherwise the comparison at
  // the end would prove little.
  EXPECT_NE(before.find("Orders|Cust No|Lower=2"), std::string::npos);
  std::ostringstream all;
  for (const std::uint8_t dialect : {kDialectANSI, kDialectSQLServer}) {
    Build(orders, dialect);
    WriteAllSQL(db, all, dialect, kCaseUpper);
  }
  // Confirms that the runs did substitute the name in the SQL text, so the unchanged output below
  // means that the substitution stayed there.
  EXPECT_NE(all.str().find("Cust_No"), std::string::npos);
  EXPECT_EQ(others(), before);
  EXPECT_EQ(orders.Fields->Name, "Cust No");
}

// In one text a form written earlier is named by its columns in a later
// block; a form alone names its partners as read, whatever was written
// before.
TEST(BuildTableSQL, RelationshipsBlockNamesFormsWrittenEarlierInTheSameText) {
  TDEInfoRec db;
  TFormRec& clients = AddForm(db, "Clients", {F("Cust No")});
  TFormRec& orders = AddForm(db, "Orders", {F("Cust No")});
  AddRelationship(db, &clients, {"Cust No"}, &orders, {"Cust No"});
  // Both rows belong to the Orders block and differ only in the partner's field: Cust_No once
  // Clients has been written in the same text, Cust No as read otherwise.
  const std::string later = Row("Clients", "Cust_No", "Cust_No");
  const std::string alone = Row("Clients", "Cust No", "Cust_No");
  std::ostringstream all;
  WriteAllSQL(db, all, kDialectANSI, kCaseDataEase);
  EXPECT_NE(all.str().find(later + "\r\n"), std::string::npos);
  // Index 1 is the first row after the block's opening line. The WriteAllSQL run above must leave
  // nothing behind that affects this separate call.
  EXPECT_EQ(Block(Build(orders))[1], alone);
  TWrittenForms written;
  std::ostringstream both;
  // The shared TWrittenForms carries the knowledge of earlier forms from one call to the next.
  // Clients has to go first, as in the sorted list, or the text would differ from that of
  // WriteAllSQL.
  WriteFormSQL(clients, both, kDialectANSI, kCaseDataEase, &written);
  WriteFormSQL(orders, both, kDialectANSI, kCaseDataEase, &written);
  EXPECT_EQ(both.str(), all.str());
  EXPECT_EQ(Block(Build(orders))[1], alone);
}
