#include "dictionary/model.h"

#include "dictionary/database_files.h"

#include <iterator>
#include <new>
#include <unordered_set>

#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/generation.h"
#include "util/genutils.h"
#include "util/platform.h"

namespace veltrana {

TFieldRec::TFieldRec() = default;
#if defined(__x86_64__) && defined(__GLIBCXX__)
static_assert(sizeof(TFieldRec) == 88, "a field is one 96-byte heap block");
#endif

TFieldRec::~TFieldRec() { DestroyChain(Next); }

LazyTextList<false>& TFieldRec::TextBlock(int index) {
  return index == 0 ? LowerLimit : index == 1 ? UpperLimit : Derivation;
}

const LazyTextList<false>& TFieldRec::TextBlock(int index) const {
  return index == 0 ? LowerLimit : index == 1 ? UpperLimit : Derivation;
}

TFormRec::TFormRec(TDEInfoRec* owner) : Owner(owner) {}

TFormRec::~TFormRec() {
  Fields.reset();
  DestroyChain(Next);
}

namespace {

// Runs a reader; running out of memory becomes an error that says which
// file was being read and what for, rather than a bare std::bad_alloc.
template <typename Read>
void ReadNaming(const std::string& file, const std::string& building, Read&& read) {
  try {
    read();
  } catch (const std::bad_alloc&) {
    throw EDELibError("Out of memory reading " + file + " (" + building + ")");
  }
}

}  // namespace

TFieldRec* TFormRec::GetFields() {
  if (!Fields) ReadNaming(GetPath() + FileName.str(), "the fields of the form " + Name, [this] { ReadFields(); });
  return Fields.get();
}

TFieldRec* TFormRec::FindField(const std::string& name) {
  for (TFieldRec* f = GetFields(); f; f = f->Next.get())
    if (SameName(f->Name.str(), name)) return f;
  return nullptr;
}

const std::string& TFormRec::GetPath() const {
  static const std::string empty;
  return Owner ? Owner->Path : empty;
}

std::uint8_t TFormRec::GetVersion() const { return Owner ? Owner->Version : 0; }

const GenerationLayout* TDEInfoRec::Layout() const { return FindGenerationLayout(Version); }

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
  if (!DEPath.empty() && !platform::IsSeparator(DEPath.back())) DEPath += platform::SeparatorToEnd(DEPath);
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
  // after is where a new name goes: no second search of the index.
  const auto it = formIndex_.try_emplace(after, std::move(key), NameRange{raw, raw});
  if (it->second.first != raw) it->second.last = raw;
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
    ReadNaming(Path + FileName.str(), "the database's reports", [this] {
      const GenerationLayout* generation = Layout();
      if (generation && generation->ApplicationObjects)
        ReadApplicationReports();
      else
        ReadReportDirectory();
    });
  }
  return Reports.get();
}

TReport* TDEInfoRec::FindReport(const std::string& name) {
  IndexReports();
  const auto found = reportNameIndex_.find(UpperText(name));
  return found == reportNameIndex_.end() ? nullptr : found->second;
}

TRelationship* TDEInfoRec::GetRelationships() {
  if (!Relationships) ReadNaming(Path + FileName.str(), "the database's relationships", [this] { ReadRelationships(); });
  return Relationships.get();
}

void TDEInfoRec::ClearLoaded() {
  DestroyChain(Forms);
  formIndex_.clear();
  indexedHead_ = nullptr;
  indexedCount_ = 0;
  Reserved.reset();
  DestroyChain(Relationships);
  DestroyChain(Reports);
  reportFileIndex_.clear();
  reportNameIndex_.clear();
  reportIndexHead_ = reportIndexLast_ = nullptr;
  DefinitionTextBytes = 0;
  ReservedFlag = 0;
  NotADictionary.clear();
}

void TDEInfoRec::Reload() {
  ClearLoaded();
  ForgetDirectoryListings();
  ReadNaming(Path + FileName.str(), "the catalogue of forms", [this] {
    ReadCatalogue();
    const GenerationLayout* generation = Layout();
    if (generation && generation->ApplicationObjects) ReadApplicationObjects();
  });
  NoteCatalogueFiles();
  ReserveDatabaseFiles(*this);
}

void TDEInfoRec::NoteCatalogueFiles() const {
  // The files the catalogue names are the database's own whether or not a
  // command reads them: no output may replace one. One listing of the
  // directory, whatever the number of forms.
  std::unordered_set<std::string> named;
  for (const TFormRec* f = Forms.get(); f; f = f->Next.get()) {
    if (!f->FileName.empty()) named.insert(UpperText(f->FileName.str()));
    if (!f->SecondFileName.empty()) named.insert(UpperText(f->SecondFileName.str()));
  }
  if (named.empty()) return;
  for (const std::string& name : DirectoryEntryNames(Path)) {
    if (named.count(UpperText(name))) NoteInputFile(Path + name);
  }
}

void TDEInfoRec::IndexReports() {
  TReport* head = GetReports();
  const bool current = head == reportIndexHead_ && (head ? reportIndexLast_ && !reportIndexLast_->Next : true);
  if (current) return;
  reportFileIndex_.clear();
  reportNameIndex_.clear();
  reportIndexLast_ = nullptr;
  for (TReport* r = head; r; r = r->Next.get()) {
    reportFileIndex_.try_emplace(r->FileName.str(), r);
    reportNameIndex_.try_emplace(UpperText(r->Name), r);
    reportIndexLast_ = r;
  }
  reportIndexHead_ = head;
}

TReport* TDEInfoRec::FindReportByFileName(const std::string& fileName) {
  IndexReports();
  const auto found = reportFileIndex_.find(fileName);
  return found == reportFileIndex_.end() ? nullptr : found->second;
}

void TDEInfoRec::ReloadHeader() {
  ClearLoaded();
  ReadCatalogue(/*headerOnly=*/true);
}

}  // namespace veltrana
