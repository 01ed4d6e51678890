// Shared by the definition reader tests: a database with one form, a field
// list that uses every feature of a definition, and the comparison of what a
// reader produced with what the testkit wrote.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dictionary/model.h"
#include "testkit/testkit.h"

namespace veltrana::test {

// A database of the given version in a fresh directory, holding one form.
struct OneFormDatabase {
  testkit::TempDir dir;
  TDEInfoRec db;
  TFormRec* form = nullptr;

  explicit OneFormDatabase(std::uint8_t version, const std::string& name = "Clients",
                           const std::string& fileName = "CLIENTS.DBM") {
    db.Version = version;
    db.SetPath(dir.Path());
    auto f = std::make_unique<TFormRec>(&db);
    f->Name = name;
    f->FileName = fileName;
    form = f.get();
    db.AddForm(std::move(f));
  }
};

// Text, numbers of the three kinds, a date, a choice field, every attribute
// bit, descriptor values, limits and multi-line derivations with empty lines
// and line feeds, and a name longer than 20 characters.
inline std::vector<testkit::DefinitionField> RichFields() {
  return {
      {.name = "Name", .type = 1, .length = 30, .attributes = 0x09, .descriptorByte = 3, .descriptorWord = 0x1234,
       .upperLimit = {"\"ZZZ\""}},
      {.name = "Amount", .type = 3, .length = 10, .numberType = 1, .integerWidth = 7, .attributes = 0x02,
       .lowerLimit = {"0"}, .upperLimit = {"99999.99"}},
      {.name = "Count", .type = 3, .length = 5},
      {.name = "Rate", .type = 3, .length = 12, .numberType = 2, .attributes = 0x80,
       .derivation = {"Amount * 2", "  + 1", ""}},
      {.name = "Born", .type = 4, .length = 8, .descriptorByte = 0xFE, .descriptorWord = 0xFFFF,
       .lowerLimit = {"01/01/1900"}},
      {.name = "Status", .type = 8, .length = 8, .attributes = 0x01, .choices = {"Open", "Closed", "On hold"}},
      {.name = "ABCDEFGHIJKLMNOPQRSTUVWXY", .type = 2, .length = 255, .attributes = 0xFF,
       .lowerLimit = {""}, .derivation = {"A\nB", "", "C"}},
  };
}

// Writes a fresh file in place of the old one. Truncating and rewriting a
// file makes ext4 flush it to disk every time, which slows loops of
// thousands of rewrites down to a crawl; a new file does not.
inline void Rewrite(const std::string& path, const std::string& bytes) {
  ::unlink(path.c_str());
  testkit::WriteFile(path, bytes);
}

// Reads the definition again after each of 2,000 rounds of random damage to
// a well-formed file. Nothing may crash or trip a sanitizer; the only error
// allowed is the library's own (the text budget).
inline void ReadAfterRandomDamage(const std::string& full, const std::string& path, TFormRec& form, unsigned seed) {
  std::mt19937 random(seed);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = full;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
    Rewrite(path, bytes);
    form.Fields.reset();
    try {
      form.GetFields();
    } catch (const EDELibError&) {
    }
  }
}

inline std::vector<std::string> FieldNames(TFormRec& form) {
  std::vector<std::string> names;
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) names.push_back(f->Name);
  return names;
}

// Every value the reader fills, against the description the file was built
// from. choicesWhenEmpty: what a choice field without choices reads as.
inline void ExpectFields(TFormRec& form, const std::vector<testkit::DefinitionField>& expected,
                         const std::vector<std::string>& choicesWhenEmpty = {}) {
  const TFieldRec* f = form.GetFields();
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Name.str(), e.name.substr(0, 20));
    EXPECT_EQ(f->FieldType, e.type);
    EXPECT_EQ(f->Length, e.length);
    EXPECT_EQ(f->NumberType, e.numberType);
    EXPECT_EQ(f->IntegerWidth, e.integerWidth);
    EXPECT_EQ(f->DescriptorByte, e.descriptorByte);
    EXPECT_EQ(f->DescriptorWord, e.descriptorWord);
    EXPECT_EQ(f->Required, (e.attributes & 0x01) != 0);
    EXPECT_EQ(f->AttributeBit1, (e.attributes & 0x02) != 0);
    EXPECT_EQ(f->Unique, (e.attributes & 0x08) != 0);
    EXPECT_EQ(f->Virtual, (e.attributes & 0x80) != 0);
    std::vector<std::string> choices{""};
    if (e.type == 8) {
      const auto& texts = e.choices.empty() ? choicesWhenEmpty : e.choices;
      choices.insert(choices.end(), texts.begin(), texts.end());
    }
    EXPECT_EQ(f->Choices, choices);
    EXPECT_EQ(f->LowerLimit, e.lowerLimit);
    EXPECT_EQ(f->UpperLimit, e.upperLimit);
    EXPECT_EQ(f->Derivation, e.derivation);
    f = f->Next.get();
  }
  EXPECT_EQ(f, nullptr) << "more fields than written";
}

}  // namespace veltrana::test
