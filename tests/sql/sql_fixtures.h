// In-memory databases for the SQL tests: forms and fields built straight
// into the model, relationships and reports linked by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/model.h"

namespace veltrana::sqltest {

// One field. Built with chained setters: F("Cust No").Number(0).Key().
struct F {
  std::string name;
  std::uint8_t type = 1;
  std::uint8_t length = 10;
  std::uint8_t numberType = 0;
  std::uint8_t integerWidth = 0;
  bool key = false;
  bool required = false;
  bool isVirtual = false;
  std::vector<std::string> choices;
  std::vector<std::string> lower, upper, derivation;

  explicit F(std::string n) : name(std::move(n)) {}
  F& Text(std::uint8_t len) { type = 1; length = len; return *this; }
  F& Type(std::uint8_t t) { type = t; return *this; }
  F& Number(std::uint8_t kind, std::uint8_t len = 10, std::uint8_t width = 0) {
    type = 3;
    numberType = kind;
    length = len;
    integerWidth = width;
    return *this;
  }
  F& Date() { type = 4; return *this; }
  F& Key() { key = true; return *this; }
  F& Required() { required = true; return *this; }
  F& Virtual() { isVirtual = true; return *this; }
  F& Choices(std::vector<std::string> c) { type = 8; choices = std::move(c); return *this; }
  F& Lower(std::vector<std::string> lines) { lower = std::move(lines); return *this; }
  F& Upper(std::vector<std::string> lines) { upper = std::move(lines); return *this; }
  F& Derived(std::vector<std::string> lines) { derivation = std::move(lines); return *this; }
};

// Adds a form with these fields to db (name order, as the catalogue does).
inline TFormRec& AddForm(TDEInfoRec& db, const std::string& name, const std::vector<F>& fields = {},
                         bool systemForm = false) {
  auto form = std::make_unique<TFormRec>(&db);
  form->Name = name;
  form->SystemForm = systemForm;
  TFieldRec* tail = nullptr;
  for (const F& wanted : fields) {
    auto field = std::make_unique<TFieldRec>();
    field->Name = wanted.name;
    field->FieldType = wanted.type;
    field->Length = wanted.length;
    field->NumberType = wanted.numberType;
    field->IntegerWidth = wanted.integerWidth;
    field->Unique = wanted.key;
    field->Required = wanted.required;
    field->Virtual = wanted.isVirtual;
    if (!wanted.choices.empty()) {
      if (field->Choices.empty()) field->Choices.push_back("");  // choice n stands at index n
      for (const std::string& c : wanted.choices) field->Choices.push_back(c);
    }
    field->LowerLimit.assign(wanted.lower.begin(), wanted.lower.end());
    field->UpperLimit.assign(wanted.upper.begin(), wanted.upper.end());
    field->Derivation.assign(wanted.derivation.begin(), wanted.derivation.end());
    TFieldRec* raw = field.get();
    if (tail)
      tail->Next = std::move(field);
    else
      form->Fields = std::move(field);
    tail = raw;
  }
  TFormRec& result = *form;
  db.AddForm(std::move(form));
  return result;
}

// Appends a relationship between two sides (forms may be null; fields are
// looked up by name in their form, up to three per side).
inline TRelationship& AddRelationship(TDEInfoRec& db, TFormRec* first, const std::vector<std::string>& firstFields,
                                      TFormRec* second, const std::vector<std::string>& secondFields) {
  auto rel = std::make_unique<TRelationship>();
  TFormRec* forms[2] = {first, second};
  const std::vector<std::string>* names[2] = {&firstFields, &secondFields};
  for (int s = 0; s < 2; ++s) {
    rel->Components[s].Form = forms[s];
    if (!forms[s]) continue;
    rel->Components[s].Name = forms[s]->Name;
    for (std::size_t j = 0; j < names[s]->size() && j < 3; ++j)
      for (TFieldRec* f = forms[s]->Fields.get(); f; f = f->Next.get())
        if (f->Name == (*names[s])[j]) rel->Components[s].Fields[j] = f;
  }
  std::unique_ptr<TRelationship>* slot = &db.Relationships;
  while (*slot) slot = &(*slot)->Next;
  *slot = std::move(rel);
  return **slot;
}

// Appends a report whose query form (definition kind 2, named after the
// report's file name) is returned.
inline TFormRec& AddReport(TDEInfoRec& db, const std::string& name, const std::string& fileName,
                           const std::vector<F>& fields = {}) {
  auto report = std::make_unique<TReport>(&db);
  report->Name = name;
  report->FileName = fileName;
  TDEInfoRec scratch;  // builds the form outside the database's form list
  AddForm(scratch, fileName, fields);
  report->Form = std::move(scratch.Forms);
  report->Form->Owner = &db;
  report->Form->DefinitionKind = 2;
  std::unique_ptr<TReport>* slot = &db.Reports;
  while (*slot) slot = &(*slot)->Next;
  *slot = std::move(report);
  return *(*slot)->Form;
}

}  // namespace veltrana::sqltest
