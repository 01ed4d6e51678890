/*
 * Gives readers one interface to files, whether they lie on disk or in memory. CurrentFileSource
 * picks the source that TScopedFileSource installed on the calling thread and falls back to the
 * shared platform source, which forwards to the platform layer. The memory source keeps its files
 * in one sorted map under a mutex, and directories exist there only as path prefixes. Entries in
 * that map are immutable and shared: a change puts a new entry in place of the old one, so an
 * opened file reads on without the lock from the entry it was given.
 */
#include "util/file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace veltrana {

namespace {

class TPlatformFile final : public TSourceFile {
 public:
  int Open(const std::string& path) { return handle_.Open(path); }
  int Status(platform::TFileStatus& status) const override { return handle_.Status(status); }
  int ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) const override {
    return handle_.ReadAt(offset, buffer, n, got);
  }

 private:
  platform::TReadHandle handle_;
};

class TPlatformFileSource final : public TFileSource {
 public:
  int Open(const std::string& path, std::unique_ptr<TSourceFile>& file) override {
    auto opened = std::make_unique<TPlatformFile>();
    if (const int error = opened->Open(path)) return error;
    file = std::move(opened);
    return 0;
  }
  int Status(const std::string& path, platform::TFileStatus& status) override {
    return platform::FileStatus(path, status);
  }
  bool ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    return platform::ListDirectory(dir, names);
  }
  bool ListDirectoryEntries(const std::string& dir, std::vector<std::string>& names,
                            std::vector<bool>& regular) override {
    return platform::ListDirectory(dir, names, &regular);
  }
  bool ModifiedLocalTime(const std::string& path, std::tm& local) override {
    return platform::ModifiedLocalTime(path, local);
  }
  void NoteInput(const std::string& path, const platform::TFileStatus& status) override {
    platform::NoteInputFile(status.Id, path);
  }
};

// Holds no ownership: null stands for the platform source, and a new thread starts with null
// whatever its creator had installed.
thread_local TFileSource* currentSource = nullptr;

class TMemoryOpenFile final : public TSourceFile {
 public:
  // file null: a directory.
  explicit TMemoryOpenFile(std::shared_ptr<const TMemoryEntry> file) : file_(std::move(file)) {}
  int Status(platform::TFileStatus& status) const override {
    status = platform::TFileStatus();
    status.Regular = file_ != nullptr;
    status.Directory = file_ == nullptr;
    status.Size = file_ ? file_->Size() : 0;
    return 0;
  }
  int ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) const override {
    got = 0;
    // The order of the checks matters: a ReadError also fails reads at or past the end, which
    // would otherwise succeed with got 0.
    if (!file_) return EISDIR;
    if (file_->ReadError) return file_->ReadError;
    if (offset < 0) return EINVAL;
    const std::int64_t size = file_->Size();
    if (offset >= size) return 0;
    // With 10 bytes held, a ZeroTail of 90 and a read of 20 at offset 5, got is 20: 5 bytes are
    // copied and 15 are zeroed. At offset 95 got is 5, all zeros.
    got = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), size - offset));
    const std::string& bytes = file_->Bytes;
    const std::int64_t held = static_cast<std::int64_t>(bytes.size());
    const std::size_t fromBytes =
        offset < held ? static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(got), held - offset))
                      : 0;
    auto* out = static_cast<char*>(buffer);
    if (fromBytes > 0) std::memcpy(out, bytes.data() + offset, fromBytes);
    std::memset(out + fromBytes, 0, got - fromBytes);
    return 0;
  }

 private:
  std::shared_ptr<const TMemoryEntry> file_;
};

// dir as the start of the paths of its files: "" for the working directory,
// otherwise ending in a separator.
std::string DirectoryPrefix(const std::string& dir) {
  // The separator keeps siblings apart: "db" becomes "db/", which matches "db/a" but not "db2/a".
  if (dir.empty() || platform::IsSeparator(dir.back())) return dir;
  return dir + '/';
}

}  // namespace

TFileSource& PlatformFileSource() {
  static TPlatformFileSource source;
  return source;
}

TFileSource& CurrentFileSource() { return currentSource ? *currentSource : PlatformFileSource(); }

// previous_ is read before currentSource changes, and scopes must end in reverse order on the
// thread that opened them. Only the address is kept, so source must outlive the scope.
TScopedFileSource::TScopedFileSource(TFileSource& source) : previous_(currentSource) { currentSource = &source; }

TScopedFileSource::~TScopedFileSource() { currentSource = previous_; }

void TMemoryFileSource::Add(const std::string& path, TMemoryEntry file) {
  auto entry = std::make_shared<const TMemoryEntry>(std::move(file));
  const std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the pointer, not the entry behind it: a file opened earlier keeps the old one alive.
  files_[path] = std::move(entry);
}

void TMemoryFileSource::Add(const std::string& path, std::string bytes) {
  TMemoryEntry file;
  file.Bytes = std::move(bytes);
  Add(path, std::move(file));
}

std::optional<TMemoryEntry> TMemoryFileSource::Find(const std::string& path) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Entry entry = FindLocked(path);
  if (!entry) return std::nullopt;
  return *entry;
}

bool TMemoryFileSource::SetModified(const std::string& path, const std::tm& local) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = files_.find(path);
  if (it == files_.end()) return false;
  // Changed as a copy because open files may be reading the shared entry without the lock. The
  // copy includes Bytes, so the cost grows with the file.
  auto changed = std::make_shared<TMemoryEntry>(*it->second);
  changed->Modified = local;
  it->second = std::move(changed);
  return true;
}

void TMemoryFileSource::Remove(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  files_.erase(path);
}

void TMemoryFileSource::RemoveUnder(const std::string& dir) {
  const std::string prefix = DirectoryPrefix(dir);
  const std::lock_guard<std::mutex> lock(mutex_);
  // Paths with a common prefix lie together in the sorted map, so the walk can stop at the first
  // mismatch. An empty dir gives an empty prefix, which removes every file.
  auto it = files_.lower_bound(prefix);
  while (it != files_.end() && it->first.starts_with(prefix)) it = files_.erase(it);
}

void TMemoryFileSource::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  files_.clear();
}

std::vector<std::string> TMemoryFileSource::Paths() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& [path, file] : files_) paths.push_back(path);
  return paths;
}

TMemoryFileSource::Entry TMemoryFileSource::FindLocked(const std::string& path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second;
}

bool TMemoryFileSource::IsDirectoryLocked(const std::string& path) const {
  // An empty prefix would match any file, so the empty path is turned away here, although
  // ListDirectory takes it as the working directory.
  if (path.empty()) return false;
  const std::string prefix = DirectoryPrefix(path);
  const auto it = files_.lower_bound(prefix);
  return it != files_.end() && it->first.starts_with(prefix);
}

int TMemoryFileSource::Open(const std::string& path, std::unique_ptr<TSourceFile>& file) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Entry entry = FindLocked(path);
  if (!entry && !IsDirectoryLocked(path)) return ENOENT;
  // A null entry at this point means a directory, which opens successfully and then fails each
  // ReadAt with EISDIR. A path held as a file wins over files lying under it.
  file = std::make_unique<TMemoryOpenFile>(std::move(entry));
  return 0;
}

int TMemoryFileSource::Status(const std::string& path, platform::TFileStatus& status) {
  const std::lock_guard<std::mutex> lock(mutex_);
  status = platform::TFileStatus();
  if (const Entry entry = FindLocked(path)) {
    status.Regular = true;
    status.Size = entry->Size();
    return 0;
  }
  if (!IsDirectoryLocked(path)) return ENOENT;
  status.Directory = true;
  return 0;
}

bool TMemoryFileSource::ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  const std::string prefix = DirectoryPrefix(dir);
  const std::lock_guard<std::mutex> lock(mutex_);
  bool any = false;
  // "db/a/x", "db/a/y" and "db/b" listed for "db" give "a" and "b". names is appended to, not
  // cleared, and seen covers this call only.
  std::set<std::string> seen;
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it) {
    any = true;
    // A file further down names its directory here, once.
    std::string name = it->first.substr(prefix.size());
    for (std::size_t i = 0; i < name.size(); ++i)
      if (platform::IsSeparator(name[i])) {
        name.resize(i);
        break;
      }
    if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
  }
  return any;
}

bool TMemoryFileSource::ModifiedLocalTime(const std::string& path, std::tm& local) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Entry entry = FindLocked(path);
  if (!entry || !entry->Modified) return false;
  local = *entry->Modified;
  return true;
}

}  // namespace veltrana
