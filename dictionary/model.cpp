#include "dictionary/model.h"

#include "util/genutils.h"

namespace veltrana {

TFieldRec::TFieldRec() : Choices{std::string()} {}

TFieldRec::~TFieldRec() { DestroyChain(Next); }

TextList& TFieldRec::TextBlock(int index) {
  return index == 0 ? LowerLimit : index == 1 ? UpperLimit : Derivation;
}

const TextList& TFieldRec::TextBlock(int index) const {
  return index == 0 ? LowerLimit : index == 1 ? UpperLimit : Derivation;
}

TFormRec::TFormRec(TDEInfoRec* owner) : Owner(owner) {}

TFormRec::~TFormRec() {
  Fields.reset();
  DestroyChain(Next);
}

TFieldRec* TFormRec::GetFields() {
  if (!Fields) ReadFields();
  return Fields.get();
}

TFieldRec* TFormRec::FindField(const std::string& name) {
  for (TFieldRec* f = GetFields(); f; f = f->Next.get())
    if (SameName(f->Name, name)) return f;
  return nullptr;
}

const std::string& TFormRec::GetPath() const {
  static const std::string empty;
  return Owner ? Owner->Path : empty;
}

std::uint8_t TFormRec::GetVersion() const { return Owner ? Owner->Version : 0; }

TRelationship::~TRelationship() { DestroyChain(Next); }

TReport::TReport(TDEInfoRec* owner) : Owner(owner) {}

TReport::~TReport() {
  Form.reset();
  DestroyChain(Next);
}

TDEInfoRec::~TDEInfoRec() {
  DestroyChain(Forms);
  Reserved.reset();
  DestroyChain(Relationships);
  DestroyChain(Reports);
}

void TDEInfoRec::SetDEPath(const std::string& path) {
  DEPath = path;
  if (!DEPath.empty() && DEPath.back() != PathSeparator) DEPath += PathSeparator;
}

void TDEInfoRec::AddForm(std::unique_ptr<TFormRec> form) {
  if (!form) return;
  if (!Forms || CompareNames(form->Name, Forms->Name) < 0) {
    form->Next = std::move(Forms);
    Forms = std::move(form);
    return;
  }
  // Equal names are not smaller, so a form goes behind every form of the
  // same name: such forms keep their order of arrival.
  TFormRec* current = Forms.get();
  while (current->Next && CompareNames(form->Name, current->Next->Name) >= 0)
    current = current->Next.get();
  if (current->Next) form->Next = std::move(current->Next);
  current->Next = std::move(form);
}

TFormRec* TDEInfoRec::FindForm(const std::string& name) const {
  for (TFormRec* f = Forms.get(); f; f = f->Next.get())
    if (SameName(f->Name, name)) return f;
  return nullptr;
}

TReport* TDEInfoRec::GetReports() {
  if (!Reports) {
    if (Version == 6)
      ReadApplicationReports();
    else
      ReadReportDirectory();
  }
  return Reports.get();
}

TReport* TDEInfoRec::FindReport(const std::string& name) {
  for (TReport* r = GetReports(); r; r = r->Next.get())
    if (SameName(r->Name, name)) return r;
  return nullptr;
}

TRelationship* TDEInfoRec::GetRelationships() {
  if (!Relationships) ReadRelationships();
  return Relationships.get();
}

void TDEInfoRec::Reload() {
  DestroyChain(Forms);
  Reserved.reset();
  DestroyChain(Relationships);
  DestroyChain(Reports);
  ReservedFlag = 0;
  ReadCatalogue();
  if (Version == 6) ReadApplicationObjects();
}

}  // namespace veltrana
