/*
 * Checks how classic 4.x form definitions are read, from small helpers up to whole files read
 * through a form and bytes handed straight to the decoders. A typical test fills in a
 * ClassicDefinition, has BuildClassicDefinition turn it into bytes, writes them as the form's file
 * and compares what GetFields yields. GetFields reads on demand and keeps a non-empty result in
 * Fields, so the file must be in place before the first call, and Fields must be reset before a
 * changed file is seen. DefinitionVersion and FieldsWarning are filled by that same reading, so
 * they are checked after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "dictionary/byte_view.h"
#include "dictionary/definitions.h"
#include "dictionary/errors.h"
#include "dictionary/model.h"
#include "tests/dictionary/definition_fixtures.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;
using veltrana::test::ExpectFields;
using veltrana::test::FieldNames;
using veltrana::test::OneFormDatabase;
using veltrana::test::ReadAfterRandomDamage;
using veltrana::test::Rewrite;
using veltrana::test::RichFields;
using namespace std::string_literals;

namespace {

// A 4.x database whose form Clients has the given definition file.
struct ClassicDatabase : OneFormDatabase {
  // The base is built first, so the directory and the form exist before the file is written. The
  // form's own file name is CLIENTS.DBM; version 3 makes the reader look for the .DBA beside it.
  explicit ClassicDatabase(const std::string& bytes) : OneFormDatabase(3) { WriteFile(dir.File("CLIENTS.DBA"), bytes); }
};

// The field table comes out as 3 x recordSize + padding bytes, so a caller can steer what the
// reader gets when it divides the table length by the field count.
ClassicDefinition ThreeFields(std::uint16_t recordSize, std::uint16_t padding = 0) {
  ClassicDefinition d;
  d.recordSize = recordSize;
  d.fieldTablePadding = padding;
  d.fields = {{.name = "A", .descriptorWord = 0x0A0B}, {.name = "B", .type = 3}, {.name = "C", .type = 4}};
  return d;
}

}  // namespace

// The match ignores letter case but is otherwise exact: "users " with a trailing space finds
// nothing. An unknown name gives an empty stem, not an error.
TEST(SystemForms, StemByNameIgnoringLetterCase) {
  struct Case { const char* name; const char* stem; };
  const Case cases[] = {
      {"users", "userform"}, {"USERS", "userform"}, {"Users", "userform"}, {"masks", "MaskForm"},
      {"Screen Styles", "scrstyle"}, {"Report Directory", "repoform"}, {"Configuration", "configur"},
      {"users ", ""}, {"Clients", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemFormStem(c.name), c.stem) << c.name;
}

TEST(ClassicLayout, ColumnByRecordSize) {
  EXPECT_EQ(ClassicLayoutColumnFor(16), 0u);
  EXPECT_EQ(ClassicLayoutColumnFor(18), 1u);
  // Sizes other than 16 and 18 fall into column 2, whose RecordSize of 0 marks that no layout
  // fits. The neighbours 17 and 20 show that sizes are not rounded to a known one.
  for (unsigned size : {0u, 17u, 20u, 65535u}) {
    EXPECT_EQ(ClassicLayoutColumnFor(size), 2u) << size;
    EXPECT_EQ(ClassicLayoutTable[ClassicLayoutColumnFor(size)].RecordSize, 0) << size;
  }
}

// A text with n carriage returns gives n + 1 lines, so "" is one empty line and "\r\r" is three. A
// line feed is an ordinary character: "A\r\nB" splits into "A" and "\nB".
TEST(AppendCarriageReturnLines, CarriageReturnsEndLines) {
  struct Case { std::string text; std::vector<std::string> lines; };
  const Case cases[] = {
      {"A\rB", {"A", "B"}},   {"A\r", {"A", ""}},     {"A\r\nB", {"A", "\nB"}}, {"", {""}},
      {"\r\r", {"", "", ""}}, {"A\nB", {"A\nB"}},     {"\rA", {"", "A"}},
  };
  for (const auto& c : cases) {
    // The line already in the list shows that the function appends and does not clear what the
    // caller had.
    TextList lines{"kept"};
    AppendCarriageReturnLines(c.text, lines);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines, expected) << c.text;
  }
}

TEST(ClassicDefinition, ReadsEveryFieldValueInBothRecordSizesAndLayouts) {
  struct Case { std::uint8_t layoutCode; std::uint16_t recordSize; };
  // The layout code and the record size vary independently: codes 2 and 3 appear with both sizes,
  // and the far code 200 is still read.
  const Case cases[] = {{0, 16}, {2, 16}, {2, 18}, {3, 16}, {3, 18}, {200, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << int(c.layoutCode) << ", record size " << c.recordSize);
    ClassicDefinition d;
    d.layoutCode = c.layoutCode;
    d.recordSize = c.recordSize;
    d.fields = RichFields();
    ClassicDatabase t(BuildClassicDefinition(d));
    ExpectFields(*t.form, d.fields);
    EXPECT_EQ(t.form->DefinitionVersion, c.layoutCode);
    // The last field's name has 25 letters and is stored cut to 20, so the lookup uses the first
    // 20, in lower case to show that letter case is ignored.
    EXPECT_NE(t.form->FindField("abcdefghijklmnopqrst"), nullptr);
    EXPECT_EQ(t.form->FieldsWarning, "");  // a whole file keeps every promise
  }
}

// The file does not state its record size; the reader divides the field table's length by the
// field count and drops the remainder. Quotients such as 19 or 20 have no layout, and then no
// field is read at all.
TEST(ClassicDefinition, RecordSizeComesFromTableLengthAndFieldCount) {
  struct Case { std::uint16_t recordSize, padding; std::size_t fields; };
  const Case cases[] = {
      {16, 0, 3},  // 48 / 3
      {18, 0, 3},  // 54 / 3
      {16, 2, 3},  // 50 / 3 is 16 too
      {20, 0, 0},  // 60 / 3: no layout for 20-byte records
      {18, 3, 0},  // 57 / 3 = 19
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recordSize * 3 + c.padding);
    ClassicDefinition d = ThreeFields(c.recordSize, c.padding);
    d.layoutCode = 1;
    ClassicDatabase t(BuildClassicDefinition(d));
    // FieldNames triggers the reading, so it has to come before the check of DefinitionVersion.
    EXPECT_EQ(FieldNames(*t.form).size(), c.fields);
    EXPECT_EQ(t.form->DefinitionVersion, 1);  // stored even when no field is read
  }
}

TEST(ClassicDefinition, DescriptorWordAndTextEntryMoveWithTheRecordSize) {
  // Bytes placed by hand, independent of the testkit's record writer.
  struct Case { std::uint16_t recordSize; std::size_t wordAt, textAt; };
  const Case cases[] = {{16, 9, 11}, {18, 12, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recordSize);
    ClassicDefinition d;
    d.recordSize = c.recordSize;
    // Text entry 0 means no texts, so the derivation can only show up if the byte patched below is
    // the one the reader uses.
    d.fields = {{.name = "F", .derivation = {"X"}, .textEntry = 0}};  // entry 1 exists, unused
    std::string bytes = BuildClassicDefinition(d);
    // Skips the first header's length word, the header itself and the field table's length word.
    // With the kit's 12-byte header that is 2 + 12 + 2 = 16, so the 16-byte record has its word at
    // 25 and its text entry at 27. The default layout code has no second header in between.
    const std::size_t record = 2 + d.firstHeaderLength + 2;
    PutU16(bytes, record + c.wordAt, 0xBEEF);
    bytes[record + c.textAt] = 1;
    ClassicDatabase t(bytes);
    const TFieldRec* f = t.form->GetFields();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->DescriptorWord, 0xBEEF);
    EXPECT_EQ(f->Derivation, (TextList{"X"}));
  }
}

// The index is 2 x 6 = 12 bytes long, so entry 2 is the first one outside it and must be refused
// although the file still has bytes there. Entry 0 lies inside but stands for no texts.
TEST(ClassicDefinition, TextEntryMustLieInsideTheIndex) {
  // Two entries (0 unused, 1 the field's). The entry after the last one
  // would read the name pool's length as a text offset.
  struct Case { std::uint8_t entry; bool texts; };
  const Case cases[] = {{0, false}, {1, true}, {2, false}, {255, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.entry));
    ClassicDefinition d;
    // All three texts are filled, so a refused entry shows as three empty lists and an accepted
    // one as none.
    d.fields = {{.name = "F", .lowerLimit = {"1"}, .upperLimit = {"9"}, .derivation = {"5"}, .textEntry = c.entry}};
    ClassicDatabase t(BuildClassicDefinition(d));
    const TFieldRec* f = t.form->GetFields();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->LowerLimit.empty(), !c.texts);
    EXPECT_EQ(f->UpperLimit.empty(), !c.texts);
    EXPECT_EQ(f->Derivation.empty(), !c.texts);
  }
}

TEST(ClassicDefinition, HandMadeFile) {
  // Header (layout 2), one 16-byte record, text index of 3 entries, name
  // pool, text pool: every position as the layout places it.
  std::string b;
  // Words are stored low byte first: 0x1234 becomes 34 12.
  auto u16 = [&b](unsigned v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>(v >> 8); };
  u16(1); b += '\x02';                        // first header: the layout code
  u16(16);                                    // field table at 3
  u16(1); b += '\x08'; b += '\x05';           // name offset 1, choice field, length 5
  // The zero bytes inside the literal survive only because of the s suffix; as a plain C string it
  // would end at the first of them. The attribute byte 0x89 is 1000 1001 in binary: bits 0, 3 and
  // 7 are Required, Unique and Virtual, and bit 1 stays clear.
  b += "\x00\x00\x02\x07\x89\x34\x12\x01\x00\x00\x00\x00"s;  // choice entry 2, descriptor 7, attrs, word, text 1
  u16(18);                                    // text index at 21
  u16(0); u16(0); u16(0);
  u16(1); u16(0); u16(4);                     // entry 1: lower limit at 1, derivation at 4
  u16(0); u16(0); u16(6);                     // entry 2: the choice list at 6
  // The pool's first byte is the field count and name offsets count from the start of the pool,
  // which is why the first name has offset 1.
  u16(6); b += "\x01" "Kind\0"s;              // name pool: count 1, "Kind"
  // Offsets in the pool: "A\r" at 1, "B" at 4, the choice count 2 at 6, then "Yes" and "No".
  // "\x00" must stay a literal of its own, because a hex escape would swallow the A that follows.
  // The pool claims 99 bytes but holds 14; the texts are read all the same, since they lie in the
  // file.
  u16(99); b += "\x00" "A\r\0" "B\0" "\x02" "Yes\0No\0"s;
  ClassicDatabase t(b);
  const TFieldRec* f = t.form->GetFields();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name.str(), "Kind");
  EXPECT_EQ(f->FieldType, 8);
  EXPECT_EQ(f->Length, 5);
  EXPECT_EQ(f->DescriptorByte, 7);
  EXPECT_TRUE(f->Required && f->Unique && f->Virtual);
  EXPECT_FALSE(f->AttributeBit1);
  EXPECT_EQ(f->DescriptorWord, 0x1234);
  // Choices begins with an empty item ahead of the stored ones, so the first real choice has index
  // 1. Limits and derivations have no such item.
  EXPECT_EQ(f->Choices, (TextList{"", "Yes", "No"}));
  EXPECT_EQ(f->LowerLimit, (TextList{"A", ""}));
  // Offset 0 in an index entry means the text is absent and gives an empty list, unlike a present
  // but empty text, which gives one empty line.
  EXPECT_TRUE(f->UpperLimit.empty());
  EXPECT_EQ(f->Derivation, (TextList{"B"}));
  EXPECT_EQ(f->Next, nullptr);
}

// For an ordinary form the name is cut at its first dot and the extension added: "A.B.DBM" gives
// "A.DBA", and "CUST" without a dot leaves just "DBA". Kind 0 reads .dba, kinds 1 and 2 read .dbf.
// A system form uses its stem in the DEPath directory, and an unknown name has an empty stem,
// hence ".dbs". Letter case on disk does not matter.
TEST(ClassicDefinition, FileNameFromFormAndDEPath) {
  struct Case {
    std::uint8_t version;
    const char* formName;
    const char* fileName;
    bool system;
    std::uint8_t kind;
    const char* onDisk;  // under the database directory, or under de/ for system forms
  };
  // In the two version 5 rows the form name "users" alone leads to the classic reader: the bytes
  // are classic whether the file is userform.tds or x.dba.
  const Case cases[] = {
      {3, "Clients", "CUST.DBM", false, 0, "cust.dba"},
      {3, "Clients", "CUST.DBM", false, 1, "CUST.DBF"},
      {3, "Clients", "CUST.DBM", false, 2, "Cust.Dbf"},
      {3, "Clients", "CUST", false, 0, "DBA"},
      {3, "Clients", "A.B.DBM", false, 0, "A.DBA"},
      {3, "USERS", "X.DBM", true, 0, "USERFORM.DBS"},
      {3, "Masks", "X.DBM", true, 0, "maskform.dbs"},
      {3, "Unknown", "X.DBM", true, 0, ".dbs"},
      {5, "users", "X.DBM", true, 0, "userform.tds"},
      {5, "users", "X.DBM", false, 0, "x.dba"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onDisk);
    OneFormDatabase t(c.version, c.formName, c.fileName);
    t.form->SystemForm = c.system;
    t.form->DefinitionKind = c.kind;
    ASSERT_EQ(::mkdir(t.dir.File("de").c_str(), 0700), 0);
    t.db.SetDEPath(t.dir.File("de"));
    ClassicDefinition d;
    d.fields = {{.name = "Found"}};
    // Only the file under test is written, so finding the field proves that exactly this name was
    // looked up.
    WriteFile((c.system ? t.dir.File("de/") : t.dir.Path()) + c.onDisk, BuildClassicDefinition(d));
    EXPECT_EQ(FieldNames(*t.form), (std::vector<std::string>{"Found"}));
  }
}

// Both the form's own file and the system file lie in the database directory, so the error shows
// that neither is used as a fallback while DEPath is unset.
TEST(ClassicDefinition, SystemFormWithoutDEPath) {
  OneFormDatabase t(3, "Menus", "MENUS.DBM");
  t.form->SystemForm = true;
  ClassicDefinition d;
  d.fields = {{.name = "Found"}};
  WriteFile(t.dir.File("MENUS.DBA"), BuildClassicDefinition(d));
  WriteFile(t.dir.File("menuform.dbs"), BuildClassicDefinition(d));
  try {
    t.form->GetFields();
    // FAIL returns from the test, so the checks after the try block run only when the expected
    // error was raised.
    FAIL();
  } catch (const EDELibError& e) {
    EXPECT_EQ(std::string(e.what()), "DEPath is not defined");
  }
  EXPECT_EQ(t.form->Fields, nullptr);
  EXPECT_EQ(t.form->DefinitionVersion, 0);  // no file was opened

  t.db.SetDEPath(t.dir.Path());
  // The same form object now succeeds: a failed reading leaves nothing behind that blocks the next
  // one.
  EXPECT_EQ(FieldNames(*t.form), (std::vector<std::string>{"Found"}));
}

TEST(ClassicDefinition, MissingFileFailsAndIsTriedAgain) {
  OneFormDatabase t(3);
  try {
    t.form->GetFields();
    FAIL();
  } catch (const EInOutError& e) {
    // The message carries the name as derived from the form, in its letter case, followed by the
    // system's own error text.
    EXPECT_EQ(std::string(e.what()), "Cannot open " + t.dir.File("CLIENTS.DBA") + ": No such file or directory");
  }
  EXPECT_EQ(t.form->Fields, nullptr);
  ClassicDefinition d;
  d.fields = {{.name = "Late"}};
  WriteFile(t.dir.File("CLIENTS.DBA"), BuildClassicDefinition(d));
  // FindField starts the reading itself when no fields are held, so no GetFields call is needed
  // after the file appears.
  EXPECT_NE(t.form->FindField("LATE"), nullptr);
}

// Fields doubles as the mark of a finished reading. While it is null, GetFields goes to the file
// again, even if the last reading succeeded with zero fields; once it is set, later changes to the
// file are not seen.
TEST(ClassicDefinition, EmptyResultIsReadAgainAndFieldsAreReadOnce) {
  ClassicDefinition none;
  ClassicDatabase t(BuildClassicDefinition(none));
  EXPECT_EQ(t.form->GetFields(), nullptr);

  ClassicDefinition one;
  one.fields = {{.name = "First"}};
  WriteFile(t.dir.File("CLIENTS.DBA"), BuildClassicDefinition(one));
  EXPECT_EQ(FieldNames(*t.form), (std::vector<std::string>{"First"}));

  ClassicDefinition other;
  other.fields = {{.name = "Second"}};
  WriteFile(t.dir.File("CLIENTS.DBA"), BuildClassicDefinition(other));
  EXPECT_EQ(FieldNames(*t.form), (std::vector<std::string>{"First"}));
}

TEST(ClassicDefinition, HostileValuesStayInsideTheFile) {
  // Each case builds a file that lies about itself; reading must neither
  // crash nor raise, and the field count stays bounded by its byte.
  auto lying = [](auto change) {
    // Starts from seven sound fields, so that the one change is the only lie in the file.
    ClassicDefinition d;
    d.fields = RichFields();
    change(d);
    return BuildClassicDefinition(d);
  };
  // For lies the description cannot express: builds a sound file, then overwrites one word at a
  // byte position.
  auto patched = [&lying](std::size_t at, std::uint16_t value) {
    std::string b = lying([](ClassicDefinition&) {});
    PutU16(b, at, value);
    return b;
  };
  struct Case { const char* what; std::string bytes; };
  // Fields 3 and 5 are Rate, which has a derivation, and Status, the choice field. Some lies need
  // a second value to get past an earlier check: 255 x 16 keeps the quotient at 16 when the count
  // is 255, and padding of 6 x 300 bytes puts entry 255, at byte 1530, inside the index.
  const Case cases[] = {
      {"field table length 0xFFFF", lying([](ClassicDefinition& d) { d.lengths.fieldTable = 0xFFFF; })},
      {"text index length 0xFFFF", lying([](ClassicDefinition& d) { d.lengths.textIndex = 0xFFFF; })},
      {"name pool length 0xFFFF", lying([](ClassicDefinition& d) { d.lengths.namePool = 0xFFFF; })},
      {"field count 255", lying([](ClassicDefinition& d) { d.fieldCount = 255; d.lengths.fieldTable = 255 * 16; })},
      {"name offsets far out", lying([](ClassicDefinition& d) { for (auto& f : d.fields) f.nameOffset = 0xFFFF; })},
      {"choice entry 255", lying([](ClassicDefinition& d) { d.fields[5].choiceEntry = 255; })},
      {"choice count 255", lying([](ClassicDefinition& d) { d.fields[5].choiceCount = 255; })},
      {"text entry 255 in a long index",
       lying([](ClassicDefinition& d) { d.textIndexPadding = 6 * 300; d.fields[3].textEntry = 255; })},
      {"layout code 255 and a long second header",
       lying([](ClassicDefinition& d) { d.layoutCode = 255; d.secondHeaderLength = 0xF000; })},
      {"header length wraps around", patched(0, 0xFFFF)},
      {"second header length wraps around", [&] {
         ClassicDefinition d;
         d.layoutCode = 3;
         d.fields = RichFields();
         std::string b = BuildClassicDefinition(d);
         // Layout code 3 has a second header, whose length word follows the first header at 2 + 12
         // = 14. The end would be 14 + 2 + 0xFFFD = 65549, which is 13 in sixteen bits and would
         // point back into the first header.
         PutU16(b, 2 + d.firstHeaderLength, 0xFFFD);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClassicDatabase t(c.bytes);
    EXPECT_NO_THROW(t.form->GetFields());
    // The field count is a single byte, so 255 is the most any file can ask for. When the first
    // reading found no fields, this call reads the file a second time.
    EXPECT_LE(FieldNames(*t.form).size(), 255u);
  }
}

TEST(ClassicDefinition, EveryTruncationReadsSafely) {
  for (std::uint8_t layout : {2, 3}) {
    ClassicDefinition d;
    d.layoutCode = layout;
    d.recordSize = layout == 2 ? 16 : 18;
    d.fields = RichFields();
    const std::string full = BuildClassicDefinition(d);
    // The empty file only sets up the directory and the form; each round replaces it.
    ClassicDatabase t("");
    const std::string warning = "Truncated definition file " + t.dir.File("CLIENTS.DBA") + ": it ends after ";
    // The upper bound is included, so the last round reads the whole file as a control.
    for (std::size_t n = 0; n <= full.size(); ++n) {
      Rewrite(t.dir.File("CLIENTS.DBA"), full.substr(0, n));
      // Without this, GetFields would return the fields of an earlier cut and never look at the
      // new file.
      t.form->Fields.reset();
      ASSERT_NO_THROW(t.form->GetFields()) << n;
      // Every cut breaks a promise of the file, and is noted.
      if (n < full.size()) {
        // Searching backwards from position 0 is a test for a prefix. What follows, the section
        // and the bytes it needs, changes with the cut and is left open.
        ASSERT_EQ(t.form->FieldsWarning.rfind(warning + std::to_string(n) + " bytes, but ", 0), 0u)
            << n << ": " << t.form->FieldsWarning;
      }
      if (n == full.size()) {
        ExpectFields(*t.form, d.fields);
        EXPECT_EQ(t.form->FieldsWarning, "");
      }
    }
  }
}

TEST(ClassicDefinition, TruncationNamesTheFirstPromiseTheFileBreaks) {
  // Layout code 3 with two fields, laid out by the test kit as:
  //   0 first header (2 + 12)    14 second header (2 + 8)   24 field table (2 + 2 x 16)
  //   58 text index (2 + 3 x 6)  78 name pool (2 + 13)      93 text pool (2 + 9) to 104
  // with the text "A" at 96 and the choice list at 98: a count, "Open" at 99.
  ClassicDefinition d;
  d.layoutCode = 3;
  d.fields = {{.name = "Name", .derivation = {"A"}}, {.name = "Status", .type = 8, .choices = {"Open"}}};
  const std::string full = BuildClassicDefinition(d);
  // Pins the layout the byte positions here rely on; if the test kit places things differently,
  // this fails first and says why.
  ASSERT_EQ(full.size(), 104u);
  struct Case {
    std::string what;
    std::string bytes;
    std::string shortfall;  // the warning's end; empty: no warning
    std::size_t fields;     // how many fields are still read
  };
  ClassicDefinition lyingTextPool = d;
  // The pool's length word is at 93, so it now claims to end at 93 + 2 + 200 = 295.
  lyingTextPool.lengths.textPool = 200;
  ClassicDefinition farName = d;
  // Names start after the pool's length word, at 78 + 2 = 80, so offset 500 points to byte 580.
  farName.fields[0].nameOffset = 500;
  std::string unterminated = full.substr(0, 103);
  // Without the lowered length, the text pool would still need 104 bytes and that earlier broken
  // promise would be reported in place of the missing zero byte.
  PutU16(unterminated, 93, 8);  // the pool is one byte shorter, so "Open" has no zero byte
  // A cut up to and including the name pool costs all fields, while damage to the texts or to a
  // single name leaves both fields in place. The empty file needs 3 bytes: the length word and the
  // layout code.
  const Case cases[] = {
      {"whole", full, "", 2},
      {"empty file", "", "0 bytes, but its first header needs 3", 0},
      {"inside the first header", full.substr(0, 2), "2 bytes, but its first header needs 14", 0},
      {"inside the second header", full.substr(0, 20), "20 bytes, but its second header needs 24", 0},
      {"inside the field table", full.substr(0, 40), "40 bytes, but its field table needs 58", 0},
      {"inside the text index", full.substr(0, 60), "60 bytes, but its text index needs 78", 0},
      {"inside the name pool", full.substr(0, 80), "80 bytes, but its name pool needs 93", 0},
      {"inside the text pool", full.substr(0, 100), "100 bytes, but its text pool needs 104", 2},
      {"a text pool longer than the file", BuildClassicDefinition(lyingTextPool),
       "104 bytes, but its text pool needs 295", 2},
      {"a name beyond the end", BuildClassicDefinition(farName), "104 bytes, but a field name starts at byte 580", 2},
      {"a text without its zero byte", unterminated, "103 bytes, but the choice text at byte 99 has no end", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClassicDatabase t(c.bytes);
    // Reading stays tolerant: the form gets what can be read.
    EXPECT_EQ(FieldNames(*t.form).size(), c.fields);
    EXPECT_EQ(t.form->FieldsWarning,
              c.shortfall.empty() ? ""
                                  : "Truncated definition file " + t.dir.File("CLIENTS.DBA") + ": it ends after " +
                                        c.shortfall);
  }

  // The warning belongs to the last reading: a form read again from a
  // mended file loses it.
  ClassicDatabase t(full.substr(0, 40));
  EXPECT_EQ(t.form->GetFields(), nullptr);
  EXPECT_NE(t.form->FieldsWarning, "");
  // The first reading found no fields, so Fields is null and the next GetFields reads the new file
  // without a reset.
  Rewrite(t.dir.File("CLIENTS.DBA"), full);
  EXPECT_NE(t.form->GetFields(), nullptr);
  EXPECT_EQ(t.form->FieldsWarning, "");
}

TEST(ClassicDefinition, RandomDamageReadsSafely) {
  ClassicDefinition d;
  d.fields = RichFields();
  const std::string full = BuildClassicDefinition(d);
  ClassicDatabase t("");
  // The fixed seed makes the damage the same on each run, so a failure can be repeated. The helper
  // catches only EDELibError; another exception fails the test.
  ReadAfterRandomDamage(full, t.dir.File("CLIENTS.DBA"), *t.form, 1234);
}

TEST(ClassicDefinition, TextsSharedBeyondReasonAreRefused) {
  // Every field names the same text entry, whose derivation is 20,000 empty
  // lines: read faithfully that would be more than five million lines.
  ClassicDefinition d;
  // The first field's texts land in entry 1, since entry 0 is kept unused; the loop below points
  // the other 254 fields at that same entry.
  d.fields.push_back({.name = "F0", .derivation = std::vector<std::string>(20000)});
  for (int i = 1; i < 255; ++i) d.fields.push_back({.name = "F" + std::to_string(i), .textEntry = 1});
  ClassicDatabase t(BuildClassicDefinition(d));
  try {
    t.form->GetFields();
    FAIL();
  } catch (const EDELibError& e) {
    // 255 x 20,000 lines hold only about 5.1 million characters, well under the limit of
    // 16,777,216. The sum therefore has to charge a line for more than its characters, or empty
    // lines would slip past it.
    EXPECT_EQ(std::string(e.what()),
              "Invalid definition file " + t.dir.File("CLIENTS.DBA") + ": its texts add up to more than 16777216 bytes");
  }
  EXPECT_EQ(t.form->Fields, nullptr);  // nothing half-read is kept
}

TEST(DefinitionDecoders, ArePureFunctionsOfTheBytes) {
  // What the decoders give for bytes in memory is what a form reads from
  // the same bytes in its file; an error keeps the layout code and the
  // sections' warning, and no field.
  ClassicDefinition classic;
  classic.layoutCode = 3;
  classic.fields = RichFields();
  V5Definition v5;
  v5.fields = RichFields();
  struct Case {
    const char* what;
    std::string bytes;
    // Both decoders share this signature, so one loop can drive them. The string is the file name
    // for messages, and the last argument is the running total of text bytes, which the caller
    // keeps across calls.
    DecodedDefinition (*decode)(ByteView, const std::string&, std::size_t*);
  };
  const Case cases[] = {
      {"classic", BuildClassicDefinition(classic), DecodeClassicDefinition},
      {"5.x", BuildV5Definition(v5), DecodeV5Definition},
      {"classic, cut", BuildClassicDefinition(classic).substr(0, 150), DecodeClassicDefinition},
      {"5.x, cut", BuildV5Definition(v5).substr(0, 200), DecodeV5Definition},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t spent = 0;
    // No file named F.DEF is written: the decoder works on the bytes alone and uses the name only
    // in its warning or error.
    const DecodedDefinition d = c.decode(ByteView(c.bytes.data(), c.bytes.size()), "F.DEF", &spent);
    EXPECT_EQ(d.Error, "");
    EXPECT_EQ(spent > 0, std::string(c.what).find("cut") == std::string::npos);  // cut before any text
    // The version must match the decoder: 3 makes the form read CLIENTS.DBA as classic, 5 makes it
    // read CLIENTS.tdf as 5.x.
    OneFormDatabase t(c.decode == DecodeClassicDefinition ? 3 : 5);
    const std::string file = t.dir.File(c.decode == DecodeClassicDefinition ? "CLIENTS.DBA" : "CLIENTS.tdf");
    WriteFile(file, c.bytes);
    const TFieldRec* read = t.form->GetFields();
    // Walks both lists in step. The assertion stops the test if the form's list is shorter, and
    // the null check after the loop catches a longer one.
    for (const TFieldRec* f = d.Fields.get(); f; f = f->Next.get(), read = read->Next.get()) {
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(f->Name.str(), read->Name.str());
      EXPECT_EQ(f->Choices, read->Choices);
      EXPECT_EQ(f->Derivation, read->Derivation);
    }
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(d.Version, t.form->DefinitionVersion);
    std::string warning = d.Warning;
    // The two warnings differ only in the file name, so it is swapped before comparing. An empty
    // warning is skipped because find would return npos and replace would throw.
    if (!warning.empty()) warning.replace(warning.find("F.DEF"), 5, file);
    EXPECT_EQ(warning, t.form->FieldsWarning);
  }

  // Over the database's budget: the error, the layout code and the
  // sections' warning (a text pool that claims more than the file holds).
  classic.lengths.textPool = 0xF000;
  const std::string bytes = BuildClassicDefinition(classic);
  // Starting with the whole budget already spent means the first text read goes over it, so no
  // huge input is needed.
  std::size_t spent = TDefinitionTexts::DatabaseBudget;
  const DecodedDefinition d = DecodeClassicDefinition(ByteView(bytes.data(), bytes.size()), "F.DBA", &spent);
  // The error comes back as a value in Error and is not thrown. The fields are dropped, but the
  // version and the warning found before the texts were reached are kept.
  EXPECT_EQ(d.Fields, nullptr);
  EXPECT_EQ(d.Version, 3);
  EXPECT_EQ(d.Error, "Cannot read F.DBA: the definition texts of the database's forms add up to more than 134217728 bytes");
  EXPECT_EQ(d.Warning.rfind("Truncated definition file F.DBA: it ends after ", 0), 0u) << d.Warning;
}
