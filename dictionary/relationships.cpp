// The data file of the DataEase system form "Relationships": fixed-length
// records without a header, one per relationship. Each record names the
// form (or report) of either side, up to three linking fields per side and
// a name per side, all as zero-terminated texts in fixed slots. The record
// size and where the second side starts are the generation's
// (generation.cpp).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "dictionary/byte_view.h"
#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/generation.h"
#include "dictionary/memory_file.h"
#include "dictionary/model.h"
#include "dictionary/plausible_text.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

constexpr const char* kRelationshipsForm = "Relationships";

// A relationships file is a handful of records in any real database; this
// bounds what a file can make the reader allocate.
constexpr std::int64_t kMaxRelationshipRecords = 1000000;

// Record layout. Where the second side's form name starts is the
// generation's (GenerationLayout::RelationshipSecondForm); everything behind
// it lies at the same offsets in every generation.
constexpr std::size_t kFirstFormOffset = 4;
constexpr std::size_t kFieldsOffset = 64;
constexpr std::size_t kSlot = 20;  // a field name or a side name
std::size_t FieldOffset(int side, int j) { return 24 + 40 * static_cast<std::size_t>(j + 1) + kSlot * side; }
std::size_t SideNameOffset(int side) { return 184 + kSlot * static_cast<std::size_t>(side); }

// The texts of one record, copied out of the file's window. A text ends at
// its first zero byte or at the end of its slot, so a name that fills its
// slot is read whole and never runs on into the next one.
struct RelationshipTexts {
  std::string form[2];
  std::string fields[2][3];
  std::string name[2];
};

RelationshipTexts DecodeRecord(const ByteView& rec, std::size_t secondFormOffset) {
  RelationshipTexts t;
  t.form[0] = rec.Text(kFirstFormOffset, secondFormOffset - kFirstFormOffset);
  t.form[1] = rec.Text(secondFormOffset, kFieldsOffset - secondFormOffset);
  for (int s = 0; s < 2; ++s) {
    for (int j = 0; j < 3; ++j) t.fields[s][j] = rec.Text(FieldOffset(s, j), kSlot);
    t.name[s] = rec.Text(SideNameOffset(s), kSlot);
  }
  return t;
}

// Looks up the forms, reports and fields a relationship names. The lookups
// are those of the model (FindForm, then the report list, then FindField),
// and they read reports and definitions on first use just the same; what
// this adds is memory within one pass over the file, so that a file of many
// records costs one read of each list rather than one per record:
// - an empty report list, or a form that yields no fields, is not read
//   again for every later record (a re-read would give the same result);
// - the report list, once read, is looked up through an index by name that
//   gives what FindReport gives, the first report of that name in list order.
class TSideLookup {
 public:
  explicit TSideLookup(TDEInfoRec& db) : db_(db) {}

  // The named form, else the query form of the named report (which may be
  // empty), else empty. known: the name is a form's or a report's.
  TFormRec* Form(const std::string& name, bool& known) {
    known = true;
    if (TFormRec* form = db_.FindForm(name)) return form;
    known = false;
    if (!reportsIndexed_) {
      if (noReports_) return nullptr;
      TReport* first = db_.GetReports();
      if (!first) {
        noReports_ = true;
        return nullptr;
      }
      for (TReport* r = first; r; r = r->Next.get()) reports_.try_emplace(UpperText(r->Name), r);
      reportsIndexed_ = true;
    }
    const auto it = reports_.find(UpperText(name));
    if (it == reports_.end()) return nullptr;
    known = true;
    return it->second->Form.get();
  }

  // The form's field of that name. The lookup runs for a blank name too, so
  // that the form's definition is read (or fails) at the same point whatever
  // the record holds; a blank name links no field, not even a nameless one.
  // Names are compared as FindField compares them, but with each field's
  // name as read: the SQL generator may have rewritten the name in the model
  // before the relationships were first asked for, and the link must not
  // depend on that.
  TFieldRec* Field(TFormRec& form, const std::string& name) {
    if (formsWithoutFields_.count(&form)) return nullptr;
    TFieldRec* first = form.GetFields();
    if (!first) formsWithoutFields_.insert(&form);
    if (name.empty()) return nullptr;
    for (TFieldRec* f = first; f; f = f->Next.get())
      if (SameName(f->NameAsRead(), name)) return f;
    return nullptr;
  }

 private:
  TDEInfoRec& db_;
  bool reportsIndexed_ = false;
  bool noReports_ = false;
  std::unordered_map<std::string, TReport*> reports_;
  std::unordered_set<const TFormRec*> formsWithoutFields_;
};

}  // namespace

void TDEInfoRec::ReadRelationships() {
  const TFormRec* relationships = FindForm(kRelationshipsForm);
  if (!relationships) return;

  const GenerationLayout* generation = Layout();
  if (!generation) return;  // no known record layout
  const std::size_t recordSize = generation->RelationshipRecordSize;
  const std::size_t secondFormOffset = generation->RelationshipSecondForm;

  TLargeMemoryFile file(ResolveFileName(Path, relationships->FileName));
  // An incomplete record at the end is not read.
  const std::int64_t count = file.Size() / static_cast<std::int64_t>(recordSize);
  if (count > kMaxRelationshipRecords)
    throw EDELibError("Invalid relationships file " + file.FileName() + ": its " + std::to_string(count) +
                      " records are more than the " + std::to_string(kMaxRelationshipRecords) +
                      " a relationships file may hold");

  // The list is built aside and linked only when the whole file has been
  // read: a read that fails half-way leaves no list behind that later calls
  // would take as complete, so each of them reads again and meets the same
  // error until its cause is gone.
  std::unique_ptr<TRelationship> read;
  std::unique_ptr<TRelationship>* tail = &read;
  TSideLookup lookup(*this);

  for (std::int64_t k = 0; k < count; ++k) {
    // The window holds every whole record from its start on.
    const ByteView window = file.ViewAt(k * static_cast<std::int64_t>(recordSize));
    const ByteView rec(window.Data(), std::min(window.Size(), recordSize));
    if (rec.U8(0) & 1) continue;  // deleted
    const RelationshipTexts texts = DecodeRecord(rec, secondFormOffset);

    *tail = std::make_unique<TRelationship>();
    TRelationship& relationship = **tail;
    tail = &relationship.Next;

    // Both sides' forms first, then either side's fields: the lookups read
    // reports and definitions, and this is the order they are read in.
    // What a record names that is not there is kept as its warning.
    std::string warning;
    auto note = [&](const std::string& what) { warning += (warning.empty() ? "" : "; ") + what; };
    for (int s = 0; s < 2; ++s) {
      bool known = false;
      relationship.Components[s].Form = lookup.Form(texts.form[s], known);
      if (!known) note("side " + std::to_string(s + 1) + " names no form" + Quoted(texts.form[s]));
      // A report whose query form is not there: the side links nothing.
      else if (!relationship.Components[s].Form)
        note("side " + std::to_string(s + 1) + " names the report" + Quoted(texts.form[s]) +
             ", which has no query form, so it links nothing");
    }
    for (int s = 0; s < 2; ++s) {
      TRelComponent& side = relationship.Components[s];
      if (!IsText(texts.name[s])) note("the name of side " + std::to_string(s + 1) + " is not text");
      if (!side.Form) continue;
      for (int j = 0; j < 3; ++j) {
        side.Fields[j] = lookup.Field(*side.Form, texts.fields[s][j]);
        if (!side.Fields[j] && !texts.fields[s][j].empty())
          note("linking field " + std::to_string(j + 1) + " of side " + std::to_string(s + 1) + " names no field" +
               Quoted(texts.fields[s][j]));
      }
      side.Name = texts.name[s].empty() ? side.Form->Name : texts.name[s];
    }
    if (!warning.empty()) relationship.Warning = "record " + std::to_string(k + 1) + ": " + warning;
  }

  // Behind whatever the list holds already (nothing, when called through
  // GetRelationships).
  tail = &Relationships;
  while (*tail) tail = &(*tail)->Next;
  *tail = std::move(read);
}

}  // namespace veltrana
