#include "dictionary/model.h"

#include <iterator>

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

bool TDEInfoRec::IndexIsCurrent() const {
  // Cheap check that Forms is still the list the index was built over.
  return indexedHead_ == Forms.get() && (Forms != nullptr) == (indexedCount_ != 0);
}

void TDEInfoRec::RebuildIndex() const {
  formIndex_.clear();
  indexedCount_ = 0;
  for (TFormRec* f = Forms.get(); f; f = f->Next.get()) {
    auto [it, inserted] = formIndex_.try_emplace(UpperText(f->Name), NameRange{f, f});
    if (!inserted) it->second.last = f;
    ++indexedCount_;
  }
  indexedHead_ = Forms.get();
}

void TDEInfoRec::AddForm(std::unique_ptr<TFormRec> form) {
  if (!form) return;
  if (!IndexIsCurrent()) RebuildIndex();
  // The list is sorted by upper-cased name, and a new form goes behind
  // every form whose name is not greater than its own: equal names keep
  // their order of arrival. Its predecessor is therefore the last form of
  // the greatest name not above the new one. std::string orders bytes as
  // unsigned values, shorter prefix first, like CompareNames.
  std::string key = UpperText(form->Name);
  TFormRec* raw = form.get();
  auto after = formIndex_.upper_bound(key);
  if (after == formIndex_.begin()) {
    form->Next = std::move(Forms);
    Forms = std::move(form);
  } else {
    TFormRec* predecessor = std::prev(after)->second.last;
    // Appended at the end, the form keeps its own Next, as a walk would.
    if (predecessor->Next) form->Next = std::move(predecessor->Next);
    predecessor->Next = std::move(form);
  }
  auto [it, inserted] = formIndex_.try_emplace(std::move(key), NameRange{raw, raw});
  if (!inserted) it->second.last = raw;
  ++indexedCount_;
  indexedHead_ = Forms.get();
}

TFormRec* TDEInfoRec::FindForm(const std::string& name) const {
  if (!Forms) return nullptr;
  if (!IndexIsCurrent()) RebuildIndex();
  const auto it = formIndex_.find(UpperText(name));
  return it == formIndex_.end() ? nullptr : it->second.first;
}

TFormRec* TDEInfoRec::FindFormPreferringCase(const std::string& name) const {
  if (!Forms) return nullptr;
  if (!IndexIsCurrent()) RebuildIndex();
  const auto it = formIndex_.find(UpperText(name));
  if (it == formIndex_.end()) return nullptr;
  // Forms of one upper-cased name stand together in the list.
  for (TFormRec* f = it->second.first;; f = f->Next.get()) {
    if (f->Name == name) return f;
    if (f == it->second.last) break;
  }
  return it->second.first;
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
  formIndex_.clear();
  indexedHead_ = nullptr;
  indexedCount_ = 0;
  Reserved.reset();
  DestroyChain(Relationships);
  DestroyChain(Reports);
  ReservedFlag = 0;
  ReadCatalogue();
  if (Version == 6) ReadApplicationObjects();
}

}  // namespace veltrana
