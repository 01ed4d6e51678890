// The form definition readers. What the classic (4.x) and the 5.x layouts
// share runs as one suite over both: each case names the layouts it holds
// for in a mask, and runs once for each of them (classic; 5.x tagged, with
// "DETagged" and 4-byte lengths; 5.x untagged). What only one layout has
// (record sizes, escapes, hand-made files, which file is read) follows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dictionary/byte_view.h"
#include "dictionary/definitions.h"
#include "dictionary/errors.h"
#include "dictionary/model.h"
#include "dictionary/record_view.h"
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

// ---- The layouts and the suite's mask ----

enum LayoutBit : unsigned { kClassic = 1, kTagged = 2, kUntagged = 4 };
constexpr unsigned kV5 = kTagged | kUntagged;
constexpr unsigned kEvery = kClassic | kV5;

const char* LayoutName(unsigned layout) {
  return layout == kClassic ? "classic" : layout == kTagged ? "5.x tagged" : "5.x untagged";
}

// A definition of one layout: the test kit's description of it, and where
// a one-form database keeps it.
struct AnyDefinition {
  unsigned layout = kClassic;
  ClassicDefinition classic;
  V5Definition v5;

  explicit AnyDefinition(unsigned l) : layout(l) { v5.tagged = l == kTagged; }

  std::vector<DefinitionField>& fields() { return layout == kClassic ? classic.fields : v5.fields; }
  SectionLengthOverrides& lengths() { return layout == kClassic ? classic.lengths : v5.lengths; }
  std::optional<std::uint8_t>& fieldCount() { return layout == kClassic ? classic.fieldCount : v5.fieldCount; }
  std::uint16_t& textIndexPadding() { return layout == kClassic ? classic.textIndexPadding : v5.textIndexPadding; }
  std::string Build() const { return layout == kClassic ? BuildClassicDefinition(classic) : BuildV5Definition(v5); }
  // What DefinitionVersion reads as.
  std::uint8_t Version() const { return layout == kClassic ? classic.layoutCode : 5; }
};

const char* DefinitionFileOf(unsigned layout) { return layout == kClassic ? "CLIENTS.DBA" : "CLIENTS.tdf"; }

// A database of the layout's generation (4.x, 5.x) whose form Clients has
// the given definition file.
struct LayoutDatabase : OneFormDatabase {
  LayoutDatabase(unsigned layout, const std::string& bytes)
      : OneFormDatabase(layout == kClassic ? 3 : 5), file(dir.File(DefinitionFileOf(layout))) {
    WriteFile(file, bytes);
  }
  std::string file;
};

std::string WithFields(unsigned layout, const std::vector<DefinitionField>& fields) {
  AnyDefinition d(layout);
  d.fields() = fields;
  return d.Build();
}

// Runs body once for every layout of mask, named in the failures.
void ForEachLayout(unsigned mask, const std::function<void(unsigned)>& body) {
  for (unsigned layout : {kClassic, kTagged, kUntagged}) {
    if (!(mask & layout)) continue;
    SCOPED_TRACE(LayoutName(layout));
    body(layout);
  }
}

const std::vector<std::string> kYesNo{"no", "yes"};

std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

ClassicDefinition ThreeFields(std::uint16_t recordSize, std::uint16_t padding = 0) {
  ClassicDefinition d;
  d.recordSize = recordSize;
  d.fieldTablePadding = padding;
  d.fields = {{.name = "A", .descriptorWord = 0x0A0B}, {.name = "B", .type = 3}, {.name = "C", .type = 4}};
  return d;
}

}  // namespace

// ---- Shared by both layouts ----

TEST(Definition, ReadsEveryFieldValueInEveryVariant) {
  struct Case {
    std::string what;
    unsigned layout;
    std::function<void(AnyDefinition&)> shape;
  };
  auto classic = [](std::uint8_t code, std::uint16_t recordSize) {
    return [=](AnyDefinition& d) {
      d.classic.layoutCode = code;
      d.classic.recordSize = recordSize;
    };
  };
  auto v5 = [](std::uint16_t extra, std::uint16_t high, std::uint16_t recordSize) {
    return [=](AnyDefinition& d) {
      d.v5.tagHeaderExtra = extra;
      d.v5.lengthHighWord = high;
      d.v5.recordSize = recordSize;
    };
  };
  const Case cases[] = {
      {"layout 0, record size 16", kClassic, classic(0, 16)}, {"layout 2, record size 16", kClassic, classic(2, 16)},
      {"layout 2, record size 18", kClassic, classic(2, 18)}, {"layout 3, record size 16", kClassic, classic(3, 16)},
      {"layout 3, record size 18", kClassic, classic(3, 18)}, {"layout 200, record size 18", kClassic, classic(200, 18)},
      {"H 0, record size 24", kV5, v5(0, 0, 24)},            {"H 7, record size 16", kTagged, v5(7, 0, 16)},
      {"H 300, high words, record size 40", kTagged, v5(300, 0xFFFF, 40)}, {"record size 16", kUntagged, v5(0, 0, 16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ForEachLayout(c.layout, [&](unsigned layout) {
      AnyDefinition d(layout);
      c.shape(d);
      d.fields() = RichFields();
      LayoutDatabase t(layout, d.Build());
      ExpectFields(*t.form, d.fields());
      EXPECT_EQ(t.form->DefinitionVersion, d.Version());
      EXPECT_NE(t.form->FindField("abcdefghijklmnopqrst"), nullptr);
      EXPECT_EQ(t.form->FieldsWarning, "");  // a whole file keeps every promise
    });
  }
}

TEST(Definition, MissingFileFailsAndEmptyResultIsReadAgainAndFieldsAreReadOnce) {
  struct Case { unsigned layout; std::uint8_t version; const char* writtenAs; };
  const Case cases[] = {{kClassic, 3, "CLIENTS.DBA"}, {kTagged, 6, "clients.TDF"}, {kUntagged, 5, "clients.TDF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(LayoutName(c.layout));
    OneFormDatabase t(c.version, "Clients", "CLIENTS.DBM");
    try {
      t.form->GetFields();
      FAIL();
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot open " + t.dir.File(DefinitionFileOf(c.layout)) + ": No such file or directory");
    }
    EXPECT_EQ(t.form->Fields, nullptr);
    EXPECT_EQ(t.form->DefinitionVersion, 0);

    AnyDefinition none(c.layout);
    WriteFile(t.dir.File(c.writtenAs), none.Build());
    EXPECT_EQ(t.form->GetFields(), nullptr);
    EXPECT_EQ(t.form->DefinitionVersion, none.Version());

    WriteFile(t.dir.File(c.writtenAs), WithFields(c.layout, {{.name = "First"}}));
    EXPECT_NE(t.form->FindField("FIRST"), nullptr);
    WriteFile(t.dir.File(c.writtenAs), WithFields(c.layout, {{.name = "Second"}}));
    EXPECT_EQ(FieldNames(*t.form), (std::vector<std::string>{"First"}));
  }
}

TEST(Definition, SystemFormsNeedDEPath) {
  struct Case { std::uint8_t version; const char* name; };
  const Case cases[] = {{5, "Menus"}, {6, "Menus"}, {5, "Printers"}, {3, "users"}, {3, "Menus"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.version) << " " << c.name);
    OneFormDatabase t(c.version, c.name, "MENUS.DBM");
    t.form->SystemForm = true;
    // The form's own files are no help.
    WriteFile(t.dir.File("MENUS.DBA"), WithFields(kClassic, {{.name = "Found"}}));
    WriteFile(t.dir.File("MENUS.tdf"), WithFields(kTagged, {{.name = "Found"}}));
    try {
      t.form->GetFields();
      FAIL();
    } catch (const EDELibError& e) {
      EXPECT_EQ(std::string(e.what()), "DEPath is not defined");
    }
    EXPECT_EQ(t.form->Fields, nullptr);
    EXPECT_EQ(t.form->DefinitionVersion, 0);  // no file was opened
  }

  // Once set, the definition is found there.
  OneFormDatabase t(3, "Menus", "MENUS.DBM");
  t.form->SystemForm = true;
  WriteFile(t.dir.File("menuform.dbs"), WithFields(kClassic, {{.name = "Found"}}));
  EXPECT_THROW(t.form->GetFields(), EDELibError);
  t.db.SetDEPath(t.dir.Path());
  EXPECT_EQ(FieldNames(*t.form), (std::vector<std::string>{"Found"}));
}

TEST(Definition, HostileValuesStayInsideTheFile) {
  // Each case builds a file that lies about itself; reading must neither
  // crash nor raise, and the field count stays bounded by its byte.
  struct Case {
    std::string what;
    unsigned layouts;
    std::function<void(AnyDefinition&)> lie;
    // Applied to the bytes built, for lies the test kit cannot tell.
    std::function<void(std::string&, const AnyDefinition&)> patch = {};
  };
  const Case cases[] = {
      {"field table length 0xFFFF", kEvery, [](AnyDefinition& d) { d.lengths().fieldTable = 0xFFFF; }},
      {"text index length 0xFFFF", kEvery, [](AnyDefinition& d) { d.lengths().textIndex = 0xFFFF; }},
      {"name pool length 0xFFFF", kEvery, [](AnyDefinition& d) { d.lengths().namePool = 0xFFFF; }},
      {"name offsets 0xFFFF", kClassic, [](AnyDefinition& d) { for (auto& f : d.fields()) f.nameOffset = 0xFFFF; }},
      {"name offsets 0xFFFE", kTagged, [](AnyDefinition& d) { for (auto& f : d.fields()) f.nameOffset = 0xFFFE; }},
      {"choice entry 255", kClassic | kTagged, [](AnyDefinition& d) { d.fields()[5].choiceEntry = 255; }},
      {"choice count 255", kClassic, [](AnyDefinition& d) { d.fields()[5].choiceCount = 255; }},
      {"choice count 254", kTagged, [](AnyDefinition& d) { d.fields()[5].choiceCount = 254; }},
      {"field count 255 in a long field table", kClassic,
       [](AnyDefinition& d) { d.fieldCount() = 255; d.lengths().fieldTable = 255 * 16; }},
      {"field count 255 over 7 records", kTagged, [](AnyDefinition& d) { d.fieldCount() = 255; }},
      {"field count escape 255 over 7 records", kTagged,
       [](AnyDefinition& d) { d.v5.fieldCountEscape = true; d.fieldCount() = 255; }},
      {"field table length 0: every field reads one record", kTagged,
       [](AnyDefinition& d) { d.lengths().fieldTable = 0; }},
      {"text entry 255 in a long index", kClassic,
       [](AnyDefinition& d) { d.textIndexPadding() = 6 * 300; d.fields()[3].textEntry = 255; }},
      {"text entries 255", kV5, [](AnyDefinition& d) { for (auto& f : d.fields()) f.textEntry = 255; }},
      {"layout code 255 and a long second header", kClassic,
       [](AnyDefinition& d) { d.classic.layoutCode = 255; d.classic.secondHeaderLength = 0xF000; }},
      {"header length wraps around", kClassic, [](AnyDefinition&) {},
       [](std::string& b, const AnyDefinition&) { PutU16(b, 0, 0xFFFF); }},
      {"second header length wraps around", kClassic, [](AnyDefinition& d) { d.classic.layoutCode = 3; },
       [](std::string& b, const AnyDefinition& d) { PutU16(b, 2 + d.classic.firstHeaderLength, 0xFFFD); }},
      {"H wraps the start round to 25", kTagged, [](AnyDefinition&) {},
       [](std::string& b, const AnyDefinition&) { PutU16(b, 22, 0xFFFF); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ForEachLayout(c.layouts, [&](unsigned layout) {
      AnyDefinition d(layout);
      d.fields() = RichFields();
      c.lie(d);
      std::string bytes = d.Build();
      if (c.patch) c.patch(bytes, d);
      LayoutDatabase t(layout, bytes);
      EXPECT_NO_THROW(t.form->GetFields());
      EXPECT_LE(FieldNames(*t.form).size(), 255u);
    });
  }
}

TEST(Definition, EveryTruncationReadsSafelyAndIsNoted) {
  struct Case {
    std::string what;
    unsigned layout;
    std::function<void(AnyDefinition&)> shape;
  };
  const Case cases[] = {
      {"layout 2, record size 16", kClassic, [](AnyDefinition& d) { d.classic.recordSize = 16; }},
      {"layout 3, record size 18",
       kClassic, [](AnyDefinition& d) { d.classic.layoutCode = 3; d.classic.recordSize = 18; }},
      {"H 5, escaped field count, yes/no and escaped choice lists", kV5, [](AnyDefinition& d) {
         d.v5.tagHeaderExtra = 5;
         d.v5.fieldCountEscape = true;
         d.fields().push_back({.name = "YesNo", .type = 8});
         d.fields().push_back({.name = "Escaped", .type = 8, .choices = {"", "x"}, .choiceCountEscape = true});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ForEachLayout(c.layout, [&](unsigned layout) {
      AnyDefinition d(layout);
      d.fields() = RichFields();
      c.shape(d);
      const std::string full = d.Build();
      LayoutDatabase t(layout, "");
      const std::string warning = "Truncated definition file " + t.file + ": it ends after ";
      for (std::size_t n = 0; n <= full.size(); ++n) {
        Rewrite(t.file, full.substr(0, n));
        t.form->Fields.reset();
        ASSERT_NO_THROW(t.form->GetFields()) << n;
        // Every cut breaks a promise of the file, and is noted.
        if (n < full.size()) {
          ASSERT_EQ(t.form->FieldsWarning.rfind(warning + std::to_string(n) + " bytes, but ", 0), 0u)
              << n << ": " << t.form->FieldsWarning;
        }
        if (n == full.size()) {
          ExpectFields(*t.form, d.fields(), kYesNo);
          EXPECT_EQ(t.form->FieldsWarning, "");
        }
      }
    });
  }
}

TEST(Definition, TruncationNamesTheFirstPromiseTheFileBreaks) {
  // Two fields, Name (derivation "A") and Status (choices "Open"). Classic,
  // layout code 3, laid out by the test kit as:
  //   0 first header (2 + 12)    14 second header (2 + 8)   24 field table (2 + 2 x 16)
  //   58 text index (2 + 3 x 6)  78 name pool (2 + 13)      93 text pool (2 + 9) to 104
  // with the text "A" at 96 and the choice list at 98: a count, "Open" at 99.
  // 5.x in 24-byte records (tagged: 4-byte lengths, untagged: 2-byte ones):
  //                 header  first section  field table  text index  name pool  text pool
  //   tagged        0       26 (4 + 8)     38 (4 + 48)  90 (4 + 18) 112 (4+13) 129 (4 + 9) to 142
  //   untagged      0       25 (2 + 8)     35 (2 + 48)  85 (2 + 18) 105 (2+13) 120 (2 + 9) to 131
  auto build = [](unsigned layout, const std::function<void(AnyDefinition&)>& change = {}) {
    AnyDefinition d(layout);
    d.classic.layoutCode = 3;
    d.fields() = {{.name = "Name", .derivation = {"A"}}, {.name = "Status", .type = 8, .choices = {"Open"}}};
    if (change) change(d);
    return d.Build();
  };
  const std::string classic = build(kClassic);
  const std::string tagged = build(kTagged);
  const std::string untagged = build(kUntagged);
  ASSERT_EQ(classic.size(), 104u);
  ASSERT_EQ(tagged.size(), 142u);
  ASSERT_EQ(untagged.size(), 131u);
  std::string unterminated = classic.substr(0, 103);
  PutU16(unterminated, 93, 8);  // the pool is one byte shorter, so "Open" has no zero byte

  struct Case {
    std::string what;
    unsigned layout;
    std::string bytes;
    std::string shortfall;  // the warning's end; empty: no warning
    std::size_t fields;     // how many fields are still read
  };
  const Case cases[] = {
      {"whole", kClassic, classic, "", 2},
      {"whole", kTagged, tagged, "", 2},
      {"whole", kUntagged, untagged, "", 2},
      {"empty file", kClassic, "", "0 bytes, but its first header needs 3", 0},
      {"inside the first header", kClassic, classic.substr(0, 2), "2 bytes, but its first header needs 14", 0},
      {"inside the second header", kClassic, classic.substr(0, 20), "20 bytes, but its second header needs 24", 0},
      {"inside the tag header", kTagged, tagged.substr(0, 20), "20 bytes, but its header needs 26", 0},
      {"inside the header", kUntagged, untagged.substr(0, 20), "20 bytes, but its header needs 25", 0},
      {"inside the first section", kTagged, tagged.substr(0, 30), "30 bytes, but its first section needs 38", 0},
      {"inside the field table", kClassic, classic.substr(0, 40), "40 bytes, but its field table needs 58", 0},
      {"inside the field table", kTagged, tagged.substr(0, 50), "50 bytes, but its field table needs 90", 0},
      {"inside the field table", kUntagged, untagged.substr(0, 50), "50 bytes, but its field table needs 85", 0},
      {"inside the text index", kClassic, classic.substr(0, 60), "60 bytes, but its text index needs 78", 0},
      {"inside the text index", kTagged, tagged.substr(0, 100), "100 bytes, but its text index needs 112", 0},
      {"inside the name pool", kClassic, classic.substr(0, 80), "80 bytes, but its name pool needs 93", 0},
      {"inside the name pool, after the field count", kTagged, tagged.substr(0, 120),
       "120 bytes, but its name pool needs 129", 2},
      {"inside the text pool", kClassic, classic.substr(0, 100), "100 bytes, but its text pool needs 104", 2},
      {"inside the text pool", kTagged, tagged.substr(0, 135), "135 bytes, but its text pool needs 142", 2},
      {"inside the text pool", kUntagged, untagged.substr(0, 125), "125 bytes, but its text pool needs 131", 2},
      {"a text pool longer than the file", kClassic,
       build(kClassic, [](AnyDefinition& d) { d.lengths().textPool = 200; }), "104 bytes, but its text pool needs 295",
       2},
      {"a name beyond the end", kClassic, build(kClassic, [](AnyDefinition& d) { d.fields()[0].nameOffset = 500; }),
       "104 bytes, but a field name starts at byte 580", 2},
      {"a text without its zero byte", kClassic, unterminated, "103 bytes, but the choice text at byte 99 has no end",
       2},
      // The 5.x entry number has no upper bound, but the entry must lie in the file.
      {"a text entry beyond the end", kTagged, build(kTagged, [](AnyDefinition& d) { d.fields()[0].textEntry = 200; }),
       "142 bytes, but a text index entry needs 1300", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", " << LayoutName(c.layout));
    LayoutDatabase t(c.layout, c.bytes);
    // Reading stays tolerant: the form gets what can be read.
    EXPECT_EQ(FieldNames(*t.form).size(), c.fields);
    EXPECT_EQ(t.form->FieldsWarning,
              c.shortfall.empty() ? "" : "Truncated definition file " + t.file + ": it ends after " + c.shortfall);
  }

  // The warning belongs to the last reading: a form read again from a
  // mended file loses it.
  ForEachLayout(kEvery, [&](unsigned layout) {
    const std::string& full = layout == kClassic ? classic : layout == kTagged ? tagged : untagged;
    LayoutDatabase t(layout, full.substr(0, 40));
    EXPECT_EQ(t.form->GetFields(), nullptr);
    EXPECT_NE(t.form->FieldsWarning, "");
    Rewrite(t.file, full);
    EXPECT_NE(t.form->GetFields(), nullptr);
    EXPECT_EQ(t.form->FieldsWarning, "");
  });
}

TEST(Definition, RandomDamageReadsSafely) {
  struct Case { unsigned layout; unsigned seed; };
  const Case cases[] = {{kClassic, 1234}, {kTagged, 99}, {kUntagged, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(LayoutName(c.layout));
    const std::string full = WithFields(c.layout, RichFields());
    LayoutDatabase t(c.layout, "");
    ReadAfterRandomDamage(full, t.file, *t.form, c.seed);
  }
}

TEST(Definition, TextsSharedBeyondReasonAreRefused) {
  // Every field names the text entry of the first, whose derivation is
  // 20,000 empty lines: read faithfully that would be more than five million
  // lines.
  ForEachLayout(kClassic | kUntagged, [](unsigned layout) {
    std::vector<DefinitionField> fields{{.name = "F0", .derivation = std::vector<std::string>(20000)}};
    for (int i = 1; i < 255; ++i) fields.push_back({.name = "F" + std::to_string(i), .textEntry = 1});
    LayoutDatabase t(layout, WithFields(layout, fields));
    try {
      t.form->GetFields();
      FAIL();
    } catch (const EDELibError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid definition file " + t.file + ": its texts add up to more than 16777216 bytes");
    }
    EXPECT_EQ(t.form->Fields, nullptr);  // nothing half-read is kept
  });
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
    const DecodedDefinition d = c.decode(ByteView(c.bytes.data(), c.bytes.size()), "F.DEF", &spent);
    EXPECT_EQ(d.Error, "");
    EXPECT_EQ(spent > 0, std::string(c.what).find("cut") == std::string::npos);  // cut before any text
    OneFormDatabase t(c.decode == DecodeClassicDefinition ? 3 : 5);
    const std::string file = t.dir.File(c.decode == DecodeClassicDefinition ? "CLIENTS.DBA" : "CLIENTS.tdf");
    WriteFile(file, c.bytes);
    const TFieldRec* read = t.form->GetFields();
    for (const TFieldRec* f = d.Fields.get(); f; f = f->Next.get(), read = read->Next.get()) {
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(f->Name.str(), read->Name.str());
      EXPECT_EQ(f->Choices, read->Choices);
      EXPECT_EQ(f->Derivation, read->Derivation);
    }
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(d.Version, t.form->DefinitionVersion);
    std::string warning = d.Warning;
    if (!warning.empty()) warning.replace(warning.find("F.DEF"), 5, file);
    EXPECT_EQ(warning, t.form->FieldsWarning);
  }

  // Over the database's budget: the error, the layout code and the
  // sections' warning (a text pool that claims more than the file holds).
  classic.lengths.textPool = 0xF000;
  const std::string bytes = BuildClassicDefinition(classic);
  std::size_t spent = TDefinitionTexts::DatabaseBudget;
  const DecodedDefinition d = DecodeClassicDefinition(ByteView(bytes.data(), bytes.size()), "F.DBA", &spent);
  EXPECT_EQ(d.Fields, nullptr);
  EXPECT_EQ(d.Version, 3);
  EXPECT_EQ(d.Error, "Cannot read F.DBA: the definition texts of the database's forms add up to more than 134217728 bytes");
  EXPECT_EQ(d.Warning.rfind("Truncated definition file F.DBA: it ends after ", 0), 0u) << d.Warning;
}

// ---- The classic layout only ----

namespace {

// A 4.x database whose form Clients has the given definition file.
struct ClassicDatabase : OneFormDatabase {
  explicit ClassicDatabase(const std::string& bytes) : OneFormDatabase(3) { WriteFile(dir.File("CLIENTS.DBA"), bytes); }
};

// A 5.x database whose form Clients has the given definition file.
struct V5Database : OneFormDatabase {
  explicit V5Database(const std::string& bytes) : OneFormDatabase(5) { WriteFile(dir.File("CLIENTS.tdf"), bytes); }
};

}  // namespace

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
  for (unsigned size : {0u, 17u, 20u, 65535u}) {
    EXPECT_EQ(ClassicLayoutColumnFor(size), 2u) << size;
    EXPECT_EQ(ClassicLayoutTable[ClassicLayoutColumnFor(size)].RecordSize, 0) << size;
  }
}

TEST(AppendCarriageReturnLines, CarriageReturnsEndLines) {
  struct Case { std::string text; std::vector<std::string> lines; };
  const Case cases[] = {
      {"A\rB", {"A", "B"}},   {"A\r", {"A", ""}},     {"A\r\nB", {"A", "\nB"}}, {"", {""}},
      {"\r\r", {"", "", ""}}, {"A\nB", {"A\nB"}},     {"\rA", {"", "A"}},
  };
  for (const auto& c : cases) {
    TextList lines{"kept"};
    AppendCarriageReturnLines(c.text, lines);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines, expected) << c.text;
  }
}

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
    d.fields = {{.name = "F", .derivation = {"X"}, .textEntry = 0}};  // entry 1 exists, unused
    std::string bytes = BuildClassicDefinition(d);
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

TEST(ClassicDefinition, TextEntryMustLieInsideTheIndex) {
  // Two entries (0 unused, 1 the field's). The entry after the last one
  // would read the name pool's length as a text offset.
  struct Case { std::uint8_t entry; bool texts; };
  const Case cases[] = {{0, false}, {1, true}, {2, false}, {255, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.entry));
    ClassicDefinition d;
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
  auto u16 = [&b](unsigned v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>(v >> 8); };
  u16(1); b += '\x02';                        // first header: the layout code
  u16(16);                                    // field table at 3
  u16(1); b += '\x08'; b += '\x05';           // name offset 1, choice field, length 5
  b += "\x00\x00\x02\x07\x89\x34\x12\x01\x00\x00\x00\x00"s;  // choice entry 2, descriptor 7, attrs, word, text 1
  u16(18);                                    // text index at 21
  u16(0); u16(0); u16(0);
  u16(1); u16(0); u16(4);                     // entry 1: lower limit at 1, derivation at 4
  u16(0); u16(0); u16(6);                     // entry 2: the choice list at 6
  u16(6); b += "\x01" "Kind\0"s;              // name pool: count 1, "Kind"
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
  EXPECT_EQ(f->Choices, (TextList{"", "Yes", "No"}));
  EXPECT_EQ(f->LowerLimit, (TextList{"A", ""}));
  EXPECT_TRUE(f->UpperLimit.empty());
  EXPECT_EQ(f->Derivation, (TextList{"B"}));
  EXPECT_EQ(f->Next, nullptr);
}

TEST(ClassicDefinition, FileNameFromFormAndDEPath) {
  struct Case {
    std::uint8_t version;
    const char* formName;
    const char* fileName;
    bool system;
    std::uint8_t kind;
    const char* onDisk;  // under the database directory, or under de/ for system forms
  };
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
    WriteFile((c.system ? t.dir.File("de/") : t.dir.Path()) + c.onDisk, BuildClassicDefinition(d));
    EXPECT_EQ(FieldNames(*t.form), (std::vector<std::string>{"Found"}));
  }
}

// ---- The 5.x layout only ----

TEST(V5Definition, HandMadeTaggedFile) {
  std::string b = "DETagged\0"s;
  b.resize(22, '\0');
  b += U16(2) + U16(0) + "hh";                       // H = 2: the chain starts at 28
  b += U16(3) + U16(0xFFFF) + "abc";                 // first section; only two length bytes count
  b += U16(16) + U16(0);                             // field table at 35
  b += U16(3) + "\x08\x06\x00\x00\x02\x00\x09\x02\x00\x00\x00"s + U16(0x5678) + "\x01"s;
  b += U16(18) + U16(0);                             // text index at 55
  b += U16(0) + U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(0) + U16(0) + U16(5);
  b += U16(6) + U16(0) + "\xFF\x00\x01" "Go\0"s;     // name pool: the 255, 0, count escape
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
  EXPECT_EQ(f->Choices, (TextList{"", "Low", "High"}));
  EXPECT_TRUE(f->LowerLimit.empty());
  EXPECT_EQ(f->UpperLimit, (TextList{"Max"}));
  EXPECT_TRUE(f->Derivation.empty());
  EXPECT_EQ(f->Next, nullptr);
}

TEST(V5Definition, HandMadeUntaggedFileKeepsTextsTwoBytesPastTheSectionStarts) {
  std::string b(25, '\0');
  b += U16(0);                                       // first section, empty
  b += U16(16);                                      // field table at 27
  b += U16(1) + "\x03\x04\x01\x03\x00\x00\x00\x81\x00\x00\x00"s + U16(0) + "\x01"s;
  b += U16(12) + U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(3);  // text index at 45
  b += U16(4) + "\x01" "Id\0"s;                      // name pool at 59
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

TEST(V5Definition, FieldCount) {
  auto named = [](int n) {
    std::vector<DefinitionField> fields;
    for (int i = 0; i < n; ++i) fields.push_back({.name = "F" + std::to_string(i)});
    return fields;
  };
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
    if (c.read > 0) {
      EXPECT_EQ(names.back(), "F" + std::to_string(c.read - 1));
    }
  }
}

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
  d.tagged = false;
  d.fields = {{.name = "F", .lowerLimit = {"Inside"}, .textEntry = 2}, {.name = "G"}};
  V5Database t(BuildV5Definition(d));
  const TFieldRec* f = t.form->GetFields();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->LowerLimit, (TextList{"de"}));
  EXPECT_EQ(f->UpperLimit, (TextList{""}));
  EXPECT_EQ(f->Derivation, (TextList{""}));
}

TEST(V5Definition, DispatchPicksReaderAndFile) {
  // Every candidate file exists, each with one field named after itself;
  // classic files carry layout code 2, so DefinitionVersion shows the reader.
  struct Case {
    std::uint8_t version;
    const char* name;
    bool system;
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
    WriteFile(t.dir.File("de/userform.tds"), classic("userform.tds"));
    WriteFile(t.dir.File("de/.dbs"), classic(".dbs"));

    const std::string read = c.read;
    const auto names = FieldNames(*t.form);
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
