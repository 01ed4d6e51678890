/*
 * Checks how a form's field definitions are read from a version 5 definition file, in its tagged
 * and untagged variants. Typically a test describes the file as a V5Definition, turns it into
 * bytes with BuildV5Definition, stores them through V5Database and lets GetFields or a helper
 * trigger the read; two tests spell the bytes out by hand instead. Others cut, damage or falsify
 * the bytes and look at the fields, the warning or the exception that results. Reading is lazy, so
 * a file has to be in place before the fields are first asked for, and DefinitionVersion and
 * FieldsWarning are checked only after that.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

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

// A 5.x database whose form Clients has the given definition file.
struct V5Database : OneFormDatabase {
  // The base constructor has already made the temporary directory and the form, so the file can be
  // written here. Passing an empty string gives a test an empty file that it can rewrite later.
  explicit V5Database(const std::string& bytes) : OneFormDatabase(5) { WriteFile(dir.File("CLIENTS.tdf"), bytes); }
};

// The choices a type 8 field gets when its stored choice count is 0.
const std::vector<std::string> kYesNo{"no", "yes"};

// Low byte first: U16(0x5678) gives the bytes 78 56. The braces build the string from two
// characters, so zero bytes are kept.
std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

}  // namespace

// The variants differ in framing: a tagged file has a 26-byte header plus H extra bytes and 4-byte
// section lengths, an untagged one a 25-byte header and 2-byte lengths. The same fields must come
// out of all five layouts. H and the high length word exist only in tagged files, so the untagged
// rows leave them 0.
TEST(V5Definition, ReadsEveryFieldValueInBothVariants) {
  // The record size varies because the reader has to work out the step between records from the
  // table: 48 bytes for 2 fields give 24. A fixed step would pass some rows and fail others.
  struct Case { bool tagged; std::uint16_t extra, high, recordSize; };
  const Case cases[] = {
      {true, 0, 0, 24}, {true, 7, 0, 16}, {true, 300, 0xFFFF, 40}, {false, 0, 0, 24}, {false, 0, 0, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.tagged ? "tagged, H " : "untagged, H ") << c.extra << ", record size "
                                    << c.recordSize);
    V5Definition d;
    d.tagged = c.tagged;
    d.tagHeaderExtra = c.extra;
    d.lengthHighWord = c.high;
    d.recordSize = c.recordSize;
    d.fields = RichFields();
    V5Database t(BuildV5Definition(d));
    ExpectFields(*t.form, d.fields);
    // ExpectFields has made the form read its file by now; before a read DefinitionVersion is
    // still 0.
    EXPECT_EQ(t.form->DefinitionVersion, 5);
    EXPECT_EQ(t.form->FieldsWarning, "");  // a whole file keeps every promise
  }
}

// Works from literal bytes, so a mistake shared by builder and reader would still show. The
// offsets follow from the lengths: 26 + 2 puts the first section at 28, 28 + 4 + 3 the field table
// at 35, and 35 + 4 + 16 the text index at 55.
TEST(V5Definition, HandMadeTaggedFile) {
  std::string b = "DETagged\0"s;
  b.resize(22, '\0');
  b += U16(2) + U16(0) + "hh";                       // H = 2: the chain starts at 28
  b += U16(3) + U16(0xFFFF) + "abc";                 // first section; only two length bytes count
  b += U16(16) + U16(0);                             // field table at 35
  // The only record, 16 bytes: name offset 3, type 8, length 6, choice entry 2 at byte 6,
  // descriptor byte 9, attribute byte 2 (bit 1), the descriptor word at byte 13 and text entry 1
  // in the last byte. The s suffix keeps the zero bytes, at which a plain literal would end.
  b += U16(3) + "\x08\x06\x00\x00\x02\x00\x09\x02\x00\x00\x00"s + U16(0x5678) + "\x01"s;
  b += U16(18) + U16(0);                             // text index at 55
  // Entries are three words each. Entry 1 is (0, 1, 0): no lower limit, the upper limit at pool
  // offset 1, no derivation. Entry 2 is (0, 0, 5), and its third word leads to the choice list at
  // pool offset 5.
  b += U16(0) + U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(0) + U16(0) + U16(5);
  b += U16(6) + U16(0) + "\xFF\x00\x01" "Go\0"s;     // name pool: the 255, 0, count escape
  // The choice count is escaped as well: 255, another byte, the count 2 and a zero byte. The
  // pool's length is written as 0 and its texts are still read, so that length must not be used to
  // bound them.
  b += U16(0) + U16(0) + "\0Max\0" "\xFF\x63\x02\x00" "Low\0High\0"s;
  V5Database t(b);
  const TFieldRec* f = t.form->GetFields();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name.str(), "Go");
  EXPECT_EQ(f->FieldType, 8);
  EXPECT_EQ(f->Length, 6);
  EXPECT_EQ(f->DescriptorByte, 9);
  EXPECT_TRUE(f->AttributeBit1);
  EXPECT_FALSE(f->Required || f->Unique || f->Virtual);
  EXPECT_EQ(f->DescriptorWord, 0x5678);
  // An empty entry comes before the stored choices, so Low is at index 1.
  EXPECT_EQ(f->Choices, (TextList{"", "Low", "High"}));
  EXPECT_TRUE(f->LowerLimit.empty());
  EXPECT_EQ(f->UpperLimit, (TextList{"Max"}));
  EXPECT_TRUE(f->Derivation.empty());
  EXPECT_EQ(f->Next, nullptr);
}

// With 2-byte lengths the sections follow at 27 + 2 + 16 = 45, 45 + 2 + 12 = 59 and 59 + 2 + 4 =
// 65. Pool offsets count from just after the length, so offset 1 in the text pool is byte 68.
TEST(V5Definition, HandMadeUntaggedFileKeepsTextsTwoBytesPastTheSectionStarts) {
  std::string b(25, '\0');
  b += U16(0);                                       // first section, empty
  b += U16(16);                                      // field table at 27
  // Byte 9 is the attribute byte, where 0x81 sets Required and Virtual together. Bytes 4 and 5
  // hold number type 1 and integer width 3, and the last byte names text entry 1.
  b += U16(1) + "\x03\x04\x01\x03\x00\x00\x00\x81\x00\x00\x00"s + U16(0) + "\x01"s;
  // Entry 1 is (1, 0, 3): the lower limit is at pool offset 1, there is no upper limit, and the
  // derivation is at offset 3.
  b += U16(12) + U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(3);  // text index at 45
  b += U16(4) + "\x01" "Id\0"s;                      // name pool at 59
  // The literal is split because \00 would be taken as one octal escape and lose the character 0.
  // The carriage return parts the derivation into two lines.
  b += U16(0) + "\0" "0\0" "X*2\rY\0"s;              // text pool at 65
  V5Database t(b);
  const TFieldRec* f = t.form->GetFields();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name.str(), "Id");
  EXPECT_EQ(f->FieldType, 3);
  EXPECT_EQ(f->NumberType, 1);
  EXPECT_EQ(f->IntegerWidth, 3);
  EXPECT_TRUE(f->Required && f->Virtual);
  EXPECT_EQ(f->LowerLimit, (TextList{"0"}));
  EXPECT_EQ(f->Derivation, (TextList{"X*2", "Y"}));
}

// The count is the first byte of the name pool, and 255 doubles as an escape mark: 255 followed by
// 0 means that the next byte is the count, while 255 followed by a letter is a plain 255. A count
// of 0 gives no fields even when the table holds records, so it must not be used as a divisor for
// the record size.
TEST(V5Definition, FieldCount) {
  auto named = [](int n) {
    std::vector<DefinitionField> fields;
    for (int i = 0; i < n; ++i) fields.push_back({.name = "F" + std::to_string(i)});
    return fields;
  };
  // A raw value replaces the count that would follow from the fields written, which is how a row
  // can write 3 fields and read 0.
  struct Case { const char* what; bool escape; std::optional<std::uint8_t> raw; int written; std::size_t read; };
  const Case cases[] = {
      {"255, 0, 7", true, std::nullopt, 7, 7},
      {"255 followed by a name", false, std::nullopt, 255, 255},
      {"255, 0, 255", true, std::nullopt, 255, 255},
      {"255, 0, 0 with a full field table", true, 0, 3, 0},
      {"0 with a full field table", false, 0, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    V5Definition d;
    d.fieldCountEscape = c.escape;
    d.fieldCount = c.raw;
    d.fields = named(c.written);
    V5Database t(BuildV5Definition(d));
    const auto names = FieldNames(*t.form);
    ASSERT_EQ(names.size(), c.read);
    // Two rows read no fields, and back() is undefined on an empty vector. The last name, F254 for
    // 255 fields, shows that the record step and the name offsets still hold at the end of the
    // list.
    if (c.read > 0) {
      EXPECT_EQ(names.back(), "F" + std::to_string(c.read - 1));
    }
  }
}

// An escaped count may or may not be followed by a zero byte. An empty first choice is itself a
// zero byte, so its row checks that it is not swallowed as that optional one. A field of another
// type gets just the empty entry, even when choices are given for it.
TEST(V5Definition, ChoiceLists) {
  std::vector<std::string> many;
  for (int i = 1; i <= 255; ++i) many.push_back("C" + std::to_string(i));
  struct Case { const char* what; DefinitionField field; std::vector<std::string> choices; };
  const Case cases[] = {
      {"count 0 is yes/no", {.name = "F", .type = 8}, {"", "no", "yes"}},
      {"plain", {.name = "F", .type = 8, .choices = {"Red", "Green"}}, {"", "Red", "Green"}},
      {"escape and zero byte", {.name = "F", .type = 8, .choices = {"Red", "Green"}, .choiceCountEscape = true,
                                .choiceZeroAfterCount = true}, {"", "Red", "Green"}},
      {"escape without zero byte", {.name = "F", .type = 8, .choices = {"Red"}, .choiceCountEscape = true},
       {"", "Red"}},
      {"empty first choice", {.name = "F", .type = 8, .choices = {"", "Blank first"}}, {"", "", "Blank first"}},
      {"escape with count 0", {.name = "F", .type = 8, .choiceCountEscape = true}, {"", "no", "yes"}},
      {"not a choice field", {.name = "F", .type = 1, .choices = {"ignored"}}, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    V5Definition d;
    d.fields = {c.field};
    V5Database t(BuildV5Definition(d));
    ASSERT_NE(t.form->GetFields(), nullptr);
    EXPECT_EQ(t.form->GetFields()->Choices, c.choices);
  }
  // 255 is the largest count one byte can hold and also the value of the escape mark, so here the
  // two could be confused.
  V5Definition d;
  d.fields = {{.name = "Many", .type = 8, .choices = many}};
  V5Database t(BuildV5Definition(d));
  ExpectFields(*t.form, d.fields);
}

TEST(V5Definition, TextEntryHasNoUpperBound) {
  // The index holds entries 0 and 1; entry 2 lies behind it, on the name
  // pool: its words are the pool's length (5: "\2F\0G\0"), then 0x4602
  // and 0x4700. So the lower limit is the text at pool offset 5 ("de" of
  // "Inside" at 1), and the other two start past the end: empty texts.
  V5Definition d;
  // The words in the note above need the 2-byte length of an untagged pool. In a tagged file the
  // second word would be the high half of the length instead.
  d.tagged = false;
  d.fields = {{.name = "F", .lowerLimit = {"Inside"}, .textEntry = 2}, {.name = "G"}};
  V5Database t(BuildV5Definition(d));
  const TFieldRec* f = t.form->GetFields();
  ASSERT_NE(f, nullptr);
  // The pool is a zero byte followed by Inside, so offset 5 skips I, n, s and i.
  EXPECT_EQ(f->LowerLimit, (TextList{"de"}));
  // 0x4602 is 17922, far past the end. A text starting there reads as one empty line, whereas
  // offset 0 gives no lines at all, as in the hand-made files.
  EXPECT_EQ(f->UpperLimit, (TextList{""}));
  EXPECT_EQ(f->Derivation, (TextList{""}));
}

// The rows fix the choice of file by version, name, system flag and kind. The name users counts in
// any case, while Dictionary has to match exactly, as the version 4 rows show. Apart from
// Dictionary, Application Objects and $Sys, system forms come from .tds files in version 5 and
// from classic .dbs files in version 6. A system form without a known file name, such as Nowhere,
// ends up at the bare name .dbs.
TEST(V5Definition, DispatchPicksReaderAndFile) {
  // Every candidate file exists, each with one field named after itself;
  // classic files carry layout code 2, so DefinitionVersion shows the reader.
  struct Case {
    std::uint8_t version;
    const char* name;
    bool system;
    // For version 3, both 1 and 2 pick the .dbf file; for version 5 only 2 picks .tde, and 1 stays
    // with .tdf.
    std::uint8_t kind;
    const char* read;  // the file read; "" when no reader runs
  };
  const Case cases[] = {
      {3, "Clients", false, 0, "DBA"},            {3, "users", false, 0, "DBA"},
      {3, "Dictionary", false, 0, "DBA"},         {3, "Application Objects", false, 0, "DBA"},
      {3, "$Temp", false, 0, "DBA"},              {3, "Clients", false, 1, "DBF"},
      {3, "Clients", false, 2, "DBF"},            {3, "Menus", true, 0, "menuform.dbs"},
      {3, "Nowhere", true, 0, ".dbs"},
      {4, "Clients", false, 0, ""},               {4, "Application Objects", false, 0, "tdf"},
      {4, "Dictionary", false, 0, "tdf"},         {4, "$Temp", false, 0, "tdf"},
      {4, "USERS", false, 0, "DBA"},              {4, "", false, 0, ""},
      {4, "dictionary", false, 0, ""},
      {5, "Clients", false, 0, "tdf"},            {5, "Clients", false, 1, "tdf"},
      {5, "Clients", false, 2, "tde"},            {5, "Menus", true, 0, "menuform.tds"},
      {5, "Users", false, 0, "DBA"},              {5, "users", true, 0, "userform.tds"},
      {5, "APPLICATION OBJECTS", false, 0, "tdf"}, {5, "Application Objects", true, 0, "tdf"},
      {5, "Dictionary", true, 0, "tdf"},          {5, "$Sys", true, 0, "tdf"},
      {5, "Dictionary", false, 2, "tde"},         {5, "", false, 0, "tdf"},
      {6, "Menus", true, 0, "menuform.dbs"},      {6, "Dictionary", true, 0, "tdf"},
      {6, "Application Objects", true, 0, "tdf"}, {6, "Clients", false, 0, "tdf"},
      {6, "Clients", true, 0, ".dbs"},            {6, "Clients", false, 1, "tdf"},
      {6, "users", false, 0, "DBA"},              {6, "$Sys", true, 0, "tdf"},
      {0, "users", false, 0, "DBA"},              {0, "Clients", false, 0, ""},
      {9, "Dictionary", false, 0, "tdf"},         {9, "Clients", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << int(c.version) << ", \"" << c.name << "\""
                                    << (c.system ? ", system form" : "") << ", kind " << int(c.kind));
    // The data file is FORM.DBM, so the definition file's name has to come from it and not from
    // the form's name. The files below mix upper and lower case, so finding them takes a lookup
    // that ignores case.
    OneFormDatabase t(c.version, c.name, "FORM.DBM");
    t.form->SystemForm = c.system;
    t.form->DefinitionKind = c.kind;
    ASSERT_EQ(::mkdir(t.dir.File("de").c_str(), 0700), 0);
    t.db.SetDEPath(t.dir.File("de"));
    auto classic = [](const char* field) {
      ClassicDefinition d;
      d.fields = {{.name = field}};
      return BuildClassicDefinition(d);
    };
    auto v5 = [](const char* field) {
      V5Definition d;
      d.fields = {{.name = field}};
      return BuildV5Definition(d);
    };
    WriteFile(t.dir.File("FORM.DBA"), classic("DBA"));
    WriteFile(t.dir.File("form.dbf"), classic("DBF"));
    WriteFile(t.dir.File("FORM.TDF"), v5("tdf"));
    WriteFile(t.dir.File("form.tde"), v5("tde"));
    WriteFile(t.dir.File("de/MENUFORM.DBS"), classic("menuform.dbs"));
    WriteFile(t.dir.File("de/menuform.tds"), v5("menuform.tds"));
    // Classic bytes under a .tds name: the users form goes to the classic reader even as a version
    // 5 system form.
    WriteFile(t.dir.File("de/userform.tds"), classic("userform.tds"));
    WriteFile(t.dir.File("de/.dbs"), classic(".dbs"));

    const std::string read = c.read;
    const auto names = FieldNames(*t.form);
    // Having no reader is not an error: nothing is thrown, the list stays empty and
    // DefinitionVersion keeps its 0.
    if (read.empty()) {
      EXPECT_TRUE(names.empty());
      EXPECT_EQ(t.form->DefinitionVersion, 0);
      continue;
    }
    EXPECT_EQ(names, (std::vector<std::string>{read}));
    const bool classicFile = read == "DBA" || read == "DBF" || read.ends_with(".dbs") || read == "userform.tds";
    EXPECT_EQ(t.form->DefinitionVersion, classicFile ? 2 : 5);
  }
}

// Without DEPath the read of a system form stops with an error and leaves the form with no fields
// and DefinitionVersion 0. The users row shows that this form is no exception once it is a system
// form.
TEST(V5Definition, SystemFormsNeedDEPath) {
  struct Case { std::uint8_t version; const char* name; };
  const Case cases[] = {{5, "Menus"}, {6, "Menus"}, {5, "Printers"}, {3, "users"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.version) << " " << c.name);
    OneFormDatabase t(c.version, c.name, "FORM.DBM");
    t.form->SystemForm = true;
    try {
      t.form->GetFields();
      // FAIL returns from the test instead of throwing, so the catch below cannot hide a missing
      // exception.
      FAIL();
    } catch (const EDELibError& e) {
      EXPECT_EQ(std::string(e.what()), "DEPath is not defined");
    }
    EXPECT_EQ(t.form->Fields, nullptr);
    EXPECT_EQ(t.form->DefinitionVersion, 0);
  }
}

// A null field list doubles as the mark for a form not yet read. A file without fields therefore
// leaves the form open to another read, and the second file is seen without a reset.
TEST(V5Definition, MissingFileFailsAndEmptyResultIsReadAgain) {
  OneFormDatabase t(6, "Clients", "CLIENTS.DBM");
  try {
    t.form->GetFields();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open " + t.dir.File("CLIENTS.tdf") + ": No such file or directory");
  }
  V5Definition d;
  WriteFile(t.dir.File("clients.TDF"), BuildV5Definition(d));
  EXPECT_EQ(t.form->GetFields(), nullptr);
  EXPECT_EQ(t.form->DefinitionVersion, 5);
  d.fields = {{.name = "Now"}};
  WriteFile(t.dir.File("clients.TDF"), BuildV5Definition(d));
  // No GetFields comes before this call, so FindField has to trigger the new read itself. It also
  // finds Now although the case differs.
  EXPECT_NE(t.form->FindField("now"), nullptr);
}

// Each row starts from a well-formed file and falsifies one kind of number in it. The read must
// not throw, and the list must not exceed 255 fields, the most a count byte can ask for. Which
// fields come out is not checked.
TEST(V5Definition, HostileValuesStayInsideTheFile) {
  auto lying = [](auto change) {
    V5Definition d;
    d.fields = RichFields();
    change(d);
    return BuildV5Definition(d);
  };
  std::string wrapped = lying([](V5Definition&) {});
  // H lies at byte 22. 26 + 0xFFFF is 65561, which wraps at 65536 to 25. Patching the finished
  // bytes keeps the file at its normal length.
  PutU16(wrapped, 22, 0xFFFF);
  struct Case { const char* what; std::string bytes; };
  const Case cases[] = {
      {"H wraps the start round to 25", wrapped},
      {"field table length 0xFFFF", lying([](V5Definition& d) { d.lengths.fieldTable = 0xFFFF; })},
      {"field table length 0: every field reads one record", lying([](V5Definition& d) { d.lengths.fieldTable = 0; })},
      {"text index length 0xFFFF", lying([](V5Definition& d) { d.lengths.textIndex = 0xFFFF; })},
      {"name pool length 0xFFFF", lying([](V5Definition& d) { d.lengths.namePool = 0xFFFF; })},
      {"field count 255 over 7 records", lying([](V5Definition& d) { d.fieldCount = 255; })},
      {"field count escape 255 over 7 records", lying([](V5Definition& d) { d.fieldCountEscape = true; d.fieldCount = 255; })},
      {"name offsets far out", lying([](V5Definition& d) { for (auto& f : d.fields) f.nameOffset = 0xFFFE; })},
      {"choice entry 255", lying([](V5Definition& d) { d.fields[5].choiceEntry = 255; })},
      {"choice count 254", lying([](V5Definition& d) { d.fields[5].choiceCount = 254; })},
      {"text entries 255", lying([](V5Definition& d) { for (auto& f : d.fields) f.textEntry = 255; })},
      {"untagged, text entries 255", lying([](V5Definition& d) { d.tagged = false; for (auto& f : d.fields) f.textEntry = 255; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    V5Database t(c.bytes);
    EXPECT_NO_THROW(t.form->GetFields());
    EXPECT_LE(FieldNames(*t.form).size(), 255u);
  }
}

// Cuts the file at every length from 0 bytes to the whole. The escaped field and choice counts
// take several bytes, so some cuts fall inside a count as well.
TEST(V5Definition, EveryTruncationReadsSafely) {
  for (bool tagged : {true, false}) {
    V5Definition d;
    d.tagged = tagged;
    d.tagHeaderExtra = 5;
    d.fieldCountEscape = true;
    d.fields = RichFields();
    d.fields.push_back({.name = "YesNo", .type = 8});
    d.fields.push_back({.name = "Escaped", .type = 8, .choices = {"", "x"}, .choiceCountEscape = true});
    const std::string full = BuildV5Definition(d);
    V5Database t("");
    const std::string warning = "Truncated definition file " + t.dir.File("CLIENTS.tdf") + ": it ends after ";
    for (std::size_t n = 0; n <= full.size(); ++n) {
      Rewrite(t.dir.File("CLIENTS.tdf"), full.substr(0, n));
      // A list that is not null counts as already read, so without this reset GetFields would keep
      // the fields of the previous length.
      t.form->Fields.reset();
      ASSERT_NO_THROW(t.form->GetFields()) << n;
      // Every cut breaks a promise of the file, and is noted.
      if (n < full.size()) {
        // With position 0, rfind can match only at the start, which makes this a prefix test; the
        // rest of the message changes with the cut.
        ASSERT_EQ(t.form->FieldsWarning.rfind(warning + std::to_string(n) + " bytes, but ", 0), 0u)
            << n << ": " << t.form->FieldsWarning;
      }
      if (n == full.size()) {
        // YesNo is written without choices, so the pair it should get is passed in.
        ExpectFields(*t.form, d.fields, kYesNo);
        EXPECT_EQ(t.form->FieldsWarning, "");
      }
    }
  }
}

// The field count is the first byte of the name pool, so a cut before the pool leaves no fields. A
// cut at 120 keeps the count 2 at byte 116 and the letters Nam, and both fields are still listed.
TEST(V5Definition, TruncationNamesTheFirstPromiseTheFileBreaks) {
  // Two fields in 24-byte records, laid out by the test kit (tagged: 4-byte
  // lengths, untagged: 2-byte lengths) as:
  //                 header  first section  field table  text index  name pool  text pool
  //   tagged        0       26 (4 + 8)     38 (4 + 48)  90 (4 + 18) 112 (4+13) 129 (4 + 9) to 142
  //   untagged      0       25 (2 + 8)     35 (2 + 48)  85 (2 + 18) 105 (2+13) 120 (2 + 9) to 131
  struct Case {
    std::string what;
    bool tagged;
    std::size_t cut;        // bytes kept; 0: the whole file
    std::optional<std::uint8_t> textEntry;  // raw text entry of the first field
    std::string shortfall;  // the warning's end; empty: no warning
    std::size_t fields;     // how many fields are still read
  };
  const Case cases[] = {
      {"whole, tagged", true, 0, {}, "", 2},
      {"whole, untagged", false, 0, {}, "", 2},
      {"inside the tag header", true, 20, {}, "20 bytes, but its header needs 26", 0},
      {"inside the header", false, 20, {}, "20 bytes, but its header needs 25", 0},
      {"inside the first section", true, 30, {}, "30 bytes, but its first section needs 38", 0},
      {"inside the field table", true, 50, {}, "50 bytes, but its field table needs 90", 0},
      {"inside the field table, untagged", false, 50, {}, "50 bytes, but its field table needs 85", 0},
      {"inside the text index", true, 100, {}, "100 bytes, but its text index needs 112", 0},
      {"inside the name pool, after the field count", true, 120, {}, "120 bytes, but its name pool needs 129", 2},
      {"inside the text pool", true, 135, {}, "135 bytes, but its text pool needs 142", 2},
      {"inside the text pool, untagged", false, 125, {}, "125 bytes, but its text pool needs 131", 2},
      // The entry number has no upper bound, but the entry must lie in the file.
      {"a text entry beyond the end", true, 0, 200, "142 bytes, but a text index entry needs 1300", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    V5Definition d;
    d.tagged = c.tagged;
    // Index entries take 6 bytes and start at 94 in the tagged file, so entry 200 runs from 1294
    // to 1300, the number in the warning. Every section of that file is whole; only the entry lies
    // outside its 142 bytes.
    d.fields = {{.name = "Name", .derivation = {"A"}, .textEntry = c.textEntry},
                {.name = "Status", .type = 8, .choices = {"Open"}}};
    std::string bytes = BuildV5Definition(d);
    // The cuts and sizes in the table rest on this layout, so a change in the builder stops the
    // test here instead of giving confusing results below.
    ASSERT_EQ(bytes.size(), c.tagged ? 142u : 131u);
    if (c.cut) bytes.resize(c.cut);
    V5Database t(bytes);
    // Reading stays tolerant: the form gets what can be read.
    EXPECT_EQ(FieldNames(*t.form).size(), c.fields);
    // The call to FieldNames above made the form read the file and set the warning, so this check
    // has to come second.
    EXPECT_EQ(t.form->FieldsWarning,
              c.shortfall.empty() ? ""
                                  : "Truncated definition file " + t.dir.File("CLIENTS.tdf") + ": it ends after " +
                                        c.shortfall);
  }
}

// Both variants are damaged because header size and length width differ, so a broken byte at one
// position hits different parts of the file.
TEST(V5Definition, RandomDamageReadsSafely) {
  for (bool tagged : {true, false}) {
    V5Definition d;
    d.tagged = tagged;
    d.fields = RichFields();
    const std::string full = BuildV5Definition(d);
    V5Database t("");
    ReadAfterRandomDamage(full, t.dir.File("CLIENTS.tdf"), *t.form, tagged ? 99 : 100);
  }
}

// Counting characters alone would not reach the limit: 20,000 empty lines are about 20,000
// separators, and 255 fields make that about 5.1 million bytes, well below 16777216. The sum
// therefore has to weigh each line too.
TEST(V5Definition, TextsSharedBeyondReasonAreRefused) {
  // Every field names the text entry of the first, whose derivation is
  // 20,000 empty lines.
  V5Definition d;
  d.tagged = false;
  d.fields.push_back({.name = "F0", .derivation = std::vector<std::string>(20000)});
  // 255 is the most fields a file can name. They share one index entry, so the file stays small
  // while the texts read from it multiply.
  for (int i = 1; i < 255; ++i) d.fields.push_back({.name = "F" + std::to_string(i), .textEntry = 1});
  V5Database t(BuildV5Definition(d));
  try {
    t.form->GetFields();
    FAIL();
  } catch (const EDELibError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid definition file " + t.dir.File("CLIENTS.tdf") + ": its texts add up to more than 16777216 bytes");
  }
  // A refused read leaves no partly filled list on the form.
  EXPECT_EQ(t.form->Fields, nullptr);
}
