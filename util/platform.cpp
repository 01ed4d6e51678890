#include "util/platform.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace veltrana::platform {

namespace {

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>& Inputs() {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> inputs;
  return inputs;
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
}

void CheckNotInput(const std::string& path) {
  const std::string input = InputFileName(path);
  if (!input.empty()) throw EInOutError("Cannot write " + path + ": it is the input file " + input);
}


void SaveFile(const std::string& path, std::string_view bytes) {
  TAtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

void SaveOutputFile(const std::string& path, std::string_view bytes) {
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
  const std::lock_guard<std::mutex> guard(Lock());
  error = Faults().error;
  afterBytes = Faults().afterBytes;
}

std::function<void()> CommitHook() {
  const std::lock_guard<std::mutex> guard(Lock());
  return Faults().commitHook;
}

}  // namespace detail

std::size_t LastSeparator(const std::string& path) {
  for (std::size_t i = path.size(); i-- > 0;)
    if (IsSeparator(path[i])) return i;
  return std::string::npos;
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace veltrana::platform
