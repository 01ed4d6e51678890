#include "dictionary/field_reads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "dictionary/definitions.h"
#include "dictionary/generation.h"
#include "dictionary/memory_file.h"
#include "dictionary/model.h"
#include "util/file_source.h"
#include "util/threads.h"

namespace veltrana {

namespace {

struct TNote {
  std::string Path;
  platform::TFileStatus Status;
};

// The calling thread's source, except that the inputs it is told of are kept
// for the caller to note: in the order of forms, not in the order the
// threads happened to open them.
class TNotesKept final : public TFileSource {
 public:
  explicit TNotesKept(TFileSource& source) : source_(source) {}
  std::vector<TNote>* Notes = nullptr;

  int Open(const std::string& path, std::unique_ptr<TSourceFile>& file) override { return source_.Open(path, file); }
  int Status(const std::string& path, platform::TFileStatus& status) override { return source_.Status(path, status); }
  bool ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    return source_.ListDirectory(dir, names);
  }
  bool ListDirectoryEntries(const std::string& dir, std::vector<std::string>& names,
                            std::vector<bool>& regular) override {
    return source_.ListDirectoryEntries(dir, names, regular);
  }
  bool ModifiedLocalTime(const std::string& path, std::tm& local) override {
    return source_.ModifiedLocalTime(path, local);
  }
  void NoteInput(const std::string& path, const platform::TFileStatus& status) override {
    Notes->push_back({path, status});
  }

 private:
  TFileSource& source_;
};

enum class TOutcome : std::uint8_t {
  Read,       // decoded without error: the fields can be kept
  NotOpened,  // the file could not be read; nothing was charged to the database
  Failed,     // the decoder failed; GetFields reads this form and the rest
};

struct TRead {
  TFormRec* Form = nullptr;
  DefinitionLayout Layout = DefinitionLayout::V5;
  std::string File;
  DecodedDefinition Decoded;
  std::size_t TextBytes = 0;  // what the decoder charged for the texts kept
  TOutcome Outcome = TOutcome::Failed;
  std::vector<TNote> Notes;
};

// Reads one file; kept is what the reads so far have kept of their texts,
// charged against the database's budget as the file is decoded, so that all
// the reads together keep no more than that budget (and one file's) for each
// thread, whatever the definitions are.
void Read(TRead& r, std::atomic<std::size_t>& kept) {
  std::unique_ptr<TMemoryFile> file;
  try {
    file = std::make_unique<TMemoryFile>(r.File);
  } catch (...) {
    r.Outcome = TOutcome::NotOpened;
    return;
  }
  try {
    const std::size_t before = kept.load();
    std::size_t total = before;
    r.Decoded = DecodeDefinition(r.Layout, file->View(), r.File, &total);
    r.TextBytes = total - before;
    kept += r.TextBytes;
    r.Outcome = r.Decoded.Error.empty() ? TOutcome::Read : TOutcome::Failed;
  } catch (...) {
    r.Outcome = TOutcome::Failed;
  }
}

// Fewer forms than this a thread are read by fewer threads: starting one
// costs about as much as reading that many files.
constexpr std::size_t kFormsPerThread = 16;

}  // namespace

void ReadFieldsOf(std::span<TFormRec* const> forms, unsigned threads) {
  std::vector<TRead> reads;
  std::unordered_set<const TFormRec*> seen;
  for (TFormRec* form : forms) {
    if (!form || form->Fields || !seen.insert(form).second) continue;
    const std::optional<DefinitionLayout> layout = form->DefinitionReader();
    if (!layout) continue;
    TRead r;
    r.Form = form;
    r.Layout = *layout;
    try {
      r.File = form->DefinitionFileOf(*layout);
    } catch (...) {
      continue;  // GetFields says why
    }
    reads.push_back(std::move(r));
  }
  if (reads.empty()) return;

  TFileSource& source = CurrentFileSource();
  std::atomic<std::size_t> next{0};
  // Once a read fails, the ones behind it are left to GetFields: none is begun.
  std::atomic<std::size_t> stop{reads.size()};
  std::atomic<std::size_t> kept{0};
  auto work = [&] {
    TNotesKept notes(source);
    const TScopedFileSource use(notes);
    for (std::size_t i = next++; i < stop.load(); i = next++) {
      notes.Notes = &reads[i].Notes;
      Read(reads[i], kept);
      if (reads[i].Outcome == TOutcome::Failed) {
        std::size_t was = stop.load();
        while (i < was && !stop.compare_exchange_weak(was, i)) {
        }
      }
    }
  };
  const std::size_t wanted =
      std::min<std::size_t>(std::max(threads, 1u), (reads.size() + kFormsPerThread - 1) / kFormsPerThread);
  RunOnThreads(wanted, work);

  // In the order of forms, as GetFields would have read them. What a failed
  // read charges before it fails, the reads behind it depend on: from the
  // first failure on, GetFields reads the forms one by one.
  bool keeping = true;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    TRead& r = reads[i];
    for (const TNote& note : r.Notes) source.NoteInput(note.Path, note.Status);
    if (!keeping || r.Outcome == TOutcome::NotOpened) continue;
    TDEInfoRec* const owner = r.Form->Owner;
    std::size_t* const spent = owner ? &owner->DefinitionTextBytes : nullptr;
    if (i >= stop.load() || r.Outcome == TOutcome::Failed ||
        (spent && r.TextBytes > TDefinitionTexts::DatabaseBudget - *spent)) {
      keeping = false;
      continue;
    }
    if (spent) *spent += r.TextBytes;
    r.Form->FieldsWarning.clear();
    r.Form->DefinitionFile = r.File;
    r.Form->TakeDefinition(std::move(r.Decoded));
  }
}

}  // namespace veltrana
