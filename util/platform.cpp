/*
 * Keeps an output from replacing a file the running command has read, or from taking a name a
 * database claims. Files are noted under their device and inode, names under those of their
 * directory; CheckNotInput looks the output path up in both records and throws on a match, and
 * SaveOutputFile calls it before it writes. Names noted for later are callbacks, run at the first
 * query for their directory. The records and the fault settings are process-wide and share one
 * mutex, which is released before a callback runs.
 */
#include "util/platform.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>

namespace veltrana::platform {

namespace {

// Not recursive, and Inputs, Reserved and Faults hand out bare references without locking: their
// callers must hold it, and must not call a function here that takes it again.
std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

// Keyed by device and inode, so that relative paths, links and other spellings of one file meet in
// one entry.
std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>& Inputs() {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> inputs;
  return inputs;
}

// Names noted when first needed (NoteReservedNamesLater).
struct TPendingNames {
  std::string key;
  // One TPendingNames is shared by all directories of a call, so the flag makes note run once for
  // all of them.
  std::once_flag once;
  std::function<void()> note;
};

// Names and extensions noted per directory, upper-cased.
struct TReserved {
  std::string Dir;  // as first noted, for messages
  std::unordered_set<std::string> Names;  // thousands for a large database
  std::set<std::string> Extensions;
  std::vector<std::shared_ptr<TPendingNames>> Pending;
};

std::map<std::pair<std::uint64_t, std::uint64_t>, TReserved>& Reserved() {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, TReserved> reserved;
  return reserved;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The directory part of path with its separator ("." for a bare name).
std::string ParentOf(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct TFaults {
  int error = 0;
  std::uint64_t afterBytes = 0;
  std::function<void()> commitHook;
};

TFaults& Faults() {
  static TFaults faults;
  return faults;
}

}  // namespace

void NoteInputFile(const TFileId& id, const std::string& path) {
  const std::lock_guard<std::mutex> guard(Lock());
  // The latest path wins, which also replaces an entry left by a removed file whose inode is in
  // use again.
  Inputs().insert_or_assign({id.Device, id.Inode}, path);
}

std::string InputFileName(const std::string& path) {
  TFileId id;
  if (!FileIdentity(path, id)) return {};
  std::string input;
  {
    const std::lock_guard<std::mutex> guard(Lock());
    const auto found = Inputs().find({id.Device, id.Inode});
    if (found == Inputs().end()) return {};
    input = found->second;
  }
  // An input removed since may have left its inode to a new file: only a
  // name that still leads to the same file counts.
  TFileId now;
  return FileIdentity(input, now) && now == id ? input : std::string();
}

void ForgetInputFiles() {
  const std::lock_guard<std::mutex> guard(Lock());
  Inputs().clear();
  Reserved().clear();
}

void NoteReservedNames(const std::string& dir, const std::vector<std::string>& names,
                       const std::vector<std::string>& extensions) {
  TFileId id;
  if (!FileIdentity(dir.empty() ? std::string(".") : dir, id)) return;
  const std::lock_guard<std::mutex> guard(Lock());
  TReserved& reserved = Reserved()[{id.Device, id.Inode}];
  if (reserved.Dir.empty()) reserved.Dir = dir.empty() ? std::string(".") : dir;
  reserved.Names.reserve(reserved.Names.size() + names.size());
  for (const std::string& name : names)
    if (!name.empty()) reserved.Names.insert(Upper(name));
  // Extensions must come without a full stop: ReservedNameConflict looks up only the text after
  // the last one.
  for (const std::string& extension : extensions) reserved.Extensions.insert(Upper(extension));
}

void NoteReservedNamesLater(const std::string& key, const std::vector<std::string>& dirs, std::function<void()> note) {
  auto pending = std::make_shared<TPendingNames>();
  pending->key = key;
  pending->note = std::move(note);
  for (const std::string& dir : dirs) {
    TFileId id;
    if (!FileIdentity(dir.empty() ? std::string(".") : dir, id)) continue;
    const std::lock_guard<std::mutex> guard(Lock());
    TReserved& reserved = Reserved()[{id.Device, id.Inode}];
    if (reserved.Dir.empty()) reserved.Dir = dir.empty() ? std::string(".") : dir;
    // A database read again over and over (the desktop) keeps one copy of
    // its names to work out, not one for each reading.
    std::erase_if(reserved.Pending, [&](const auto& p) { return p->key == key; });
    reserved.Pending.push_back(pending);
  }
}

std::string ReservedNameConflict(const std::string& path) {
  // The name as given and where a link there leads: a save goes to the
  // link's target.
  for (const std::string& candidate : {path, SaveTarget(path)}) {
    const std::string name = NameOf(candidate);
    if (name.empty()) continue;
    TFileId id;
    if (!FileIdentity(ParentOf(candidate), id)) continue;
    const std::string upper = Upper(name);
    // The names still to be worked out for this directory, without the
    // lock: noting them takes it.
    std::vector<std::shared_ptr<TPendingNames>> pending;
    {
      const std::lock_guard<std::mutex> guard(Lock());
      const auto found = Reserved().find({id.Device, id.Inode});
      // Copies the shared pointers, so the callbacks stay alive if ForgetInputFiles clears the
      // records meanwhile.
      if (found != Reserved().end()) pending = found->second.Pending;
    }
    // Other threads asking at the same time wait here until the names are noted. If note throws,
    // the flag stays unset and the next query tries again; finished entries stay in Pending and
    // cost only the check.
    for (const auto& p : pending) std::call_once(p->once, p->note);
    const std::lock_guard<std::mutex> guard(Lock());
    // Looked up again because the callbacks may have added names and the lock was free in between.
    const auto found = Reserved().find({id.Device, id.Inode});
    if (found == Reserved().end()) continue;
    const TReserved& reserved = found->second;
    if (reserved.Names.count(upper)) {
      // A file there that DataEase reads under this name is an input, in
      // whatever letter case it is spelled.
      std::vector<std::string> entries;
      ListDirectory(ParentOf(candidate), entries);
      // Sorted, so that with several spellings present the message names the same one whatever
      // order the listing had.
      std::sort(entries.begin(), entries.end());
      const std::string prefix = LastSeparator(candidate) == std::string::npos ? std::string() : ParentOf(candidate);
      for (const std::string& entry : entries)
        if (Upper(entry) == upper) return "it is the input file " + prefix + entry;
      return "the database in " + reserved.Dir + " names a file " + name + " (DataEase ignores letter case)";
    }
    // Only the last extension counts: "a.dbm.sql" is checked as "SQL".
    const std::size_t dot = upper.rfind('.');
    if (dot != std::string::npos && reserved.Extensions.count(upper.substr(dot + 1)))
      return "DataEase would take a ." + upper.substr(dot + 1) + " file in " + reserved.Dir +
             " for one of the database's files";
  }
  return {};
}

void CheckNotInput(const std::string& path) {
  const std::string input = InputFileName(path);
  if (!input.empty()) throw EInOutError("Cannot write " + path + ": it is the input file " + input);
  const std::string conflict = ReservedNameConflict(path);
  if (!conflict.empty()) throw EInOutError("Cannot write " + path + ": " + conflict);
}

// For "out.sql" a match is ".out.sql.aB3xY9": a full stop, the target, a full stop and six letters
// or digits, 7 + 2 + 6 = 15 characters.
bool IsTemporaryName(const std::string& name, const std::string& target) {
  constexpr std::size_t kLetters = 6;
  // The length test comes first, so that the indexing below stays inside name.
  if (target.empty() || name.size() != target.size() + 2 + kLetters) return false;
  if (name[0] != '.' || name.compare(1, target.size(), target) != 0 || name[target.size() + 1] != '.') return false;
  for (std::size_t i = target.size() + 2; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string target = SaveTarget(path);
  const std::string name = NameOf(target);
  const std::string dir = ParentOf(target);
  std::vector<std::string> names;
  if (name.empty() || !ListDirectory(dir, names)) return;
  for (const std::string& entry : names)
    if (IsTemporaryName(entry, name)) detail::RemoveIfStale(dir + entry);
}


void SaveFile(const std::string& path, std::string_view bytes) {
  TAtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

void SaveOutputFile(const std::string& path, std::string_view bytes) {
  // A refused path throws here, before a TAtomicFile is made for it.
  CheckNotInput(path);
  TAtomicFile file(path);
  file.RefuseInputs();
  file.Write(bytes);
  file.Commit();
}

void SetWriteFault(int error, std::uint64_t afterBytes) {
  const std::lock_guard<std::mutex> guard(Lock());
  Faults().error = error;
  Faults().afterBytes = afterBytes;
}

void SetCommitHook(std::function<void()> hook) {
  const std::lock_guard<std::mutex> guard(Lock());
  Faults().commitHook = std::move(hook);
}

namespace detail {

void WriteFault(int& error, std::uint64_t& afterBytes) {
  // Both values are read under one lock, so a fault set meanwhile is seen whole or not at all.
  const std::lock_guard<std::mutex> guard(Lock());
  error = Faults().error;
  afterBytes = Faults().afterBytes;
}

std::function<void()> CommitHook() {
  const std::lock_guard<std::mutex> guard(Lock());
  // Returns a copy, so the caller can run the hook without the lock and the hook may call
  // functions that take it.
  return Faults().commitHook;
}

}  // namespace detail

std::size_t LastSeparator(const std::string& path) {
  // The test comes before the decrement, so the unsigned i visits size - 1 down to 0 and an empty
  // path ends the loop at once.
  for (std::size_t i = path.size(); i-- > 0;)
    if (IsSeparator(path[i])) return i;
  return std::string::npos;
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace veltrana::platform
