#include "dictionary/files.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "dictionary/errors.h"
#include "util/genutils.h"
#include "util/platform.h"

namespace veltrana {

#ifdef _WIN32
namespace {

// CON, NUL, COM1 and the like name devices in every directory, whatever
// extension follows; trailing dots and blanks are dropped by the system.
bool IsWindowsDeviceName(const std::string& name) {
  std::string base = UpperText(name.substr(0, name.find('.')));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' && base[3] <= '9';
}

}  // namespace
#endif

std::string FileNamePart(const std::string& path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != ':' && path[start - 1] != '/') --start;
  std::string part = path.substr(start);
  if (part == "." || part == "..") part.clear();
#ifdef _WIN32
  if (IsWindowsDeviceName(part)) part.clear();
#endif
  return part;
}

bool FileExists(const std::string& path) {
  platform::TFileStatus st;
  return CurrentFileSource().Status(path, st) == 0 && st.Regular;
}

bool DirectoryExists(const std::string& path) {
  platform::TFileStatus st;
  return CurrentFileSource().Status(path, st) == 0 && st.Directory;
}

void NoteInputFile(const std::string& path) {
  TFileSource& source = CurrentFileSource();
  platform::TFileStatus st;
  if (source.Status(path, st) == 0 && st.Regular) source.NoteInput(path, st);
}

namespace {

bool MatchFrom(const std::string& p, std::size_t pi, const std::string& n, std::size_t ni) {
  // Iterative glob with single-star backtracking: linear in practice and
  // never recursive, whatever the names look like.
  std::size_t starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == '?' || UpcaseLetter(p[pi]) == UpcaseLetter(n[ni]))) {
      ++pi;
      ++ni;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// The names in dir (empty dir: the working directory), without "." and
// "..", unsorted; empty when the directory cannot be read.
std::vector<std::string> EntryNames(const std::string& dir) {
  std::vector<std::string> names;
  if (!CurrentFileSource().ListDirectory(dir, names)) names.clear();
  return names;
}

bool IsRegularFileIn(const std::string& dir, const std::string& name) {
  return FileExists((dir.empty() ? std::string("./") : dir) + name);
}

// A name in a directory, and whether its listing showed a regular file
// (false: not one, or not known; its status says).
struct TListedName {
  std::string Name;
  bool Regular = false;

  bool operator<(const TListedName& other) const { return Name < other.Name; }
};

// Case-insensitive lookups read the directory; a database's readers make
// one per definition file, so re-reading the directory for each would cost
// files x files, and a directory that other programs keep changing (lock
// files, copies in progress) would be re-read on every lookup. A listing,
// grouped by upper-cased name, therefore serves every lookup until it is
// forgotten (each database load starts afresh); a name it misses makes it
// read the directory again, once per name, when the directory's time says
// it changed since. A name the listing showed as a regular file is taken
// as one; of any other, the status is asked afresh.
class DirectoryListings {
 public:
  // Whether a listing of dir is kept.
  bool Kept(const std::string& dir) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return listings_.count(dir) != 0;
  }

  // The names in dir that are name ignoring the case of a-z, in byte order.
  // missed: the last answer for this name held no usable file; the
  // directory is read again unless that was done for this name already or
  // the directory is unchanged.
  // listed tells whether this call read the directory.
  std::vector<TListedName> Matches(const std::string& dir, const std::string& name, bool missed, bool& listed) {
    const std::string key = UpperText(name);
    const std::lock_guard<std::mutex> lock(mutex_);
    listed = false;
    auto kept = listings_.find(dir);
    if (kept != listings_.end() && (!missed || kept->second.refreshed.count(key))) return kept->second.Find(key);
    // A directory unchanged since it was listed has no newer name to give:
    // a database's many missing optional files (reports without a query
    // definition) then cost one status each, not a listing each.
    if (kept != listings_.end() && kept->second.Unchanged(dir)) {
      kept->second.refreshed.insert(key);
      return kept->second.Find(key);
    }

    Listing listing;
    platform::TFileStatus st;
    if (CurrentFileSource().Status(dir.empty() ? "." : dir, st) == 0) listing.dirModified = st.ModifiedNs;
    listing.listedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<std::string> names;
    std::vector<bool> regular;
    if (CurrentFileSource().ListDirectoryEntries(dir, names, regular) && regular.size() == names.size())
      for (std::size_t i = 0; i < names.size(); ++i)
        listing.byName[UpperText(names[i])].push_back({std::move(names[i]), regular[i]});
    for (auto& [upper, entries] : listing.byName) std::sort(entries.begin(), entries.end());
    listed = true;
    if (kept != listings_.end()) {
      listing.refreshed = std::move(kept->second.refreshed);
      listing.refreshed.insert(key);
      kept->second = std::move(listing);
    } else {
      if (listings_.size() >= kMaxListings) listings_.erase(listings_.begin());
      kept = listings_.emplace(dir, std::move(listing)).first;
    }
    return kept->second.Find(key);
  }

  void Forget() {
    const std::lock_guard<std::mutex> lock(mutex_);
    listings_.clear();
  }

 private:
  static constexpr std::size_t kMaxListings = 8;

  struct Listing {
    std::unordered_map<std::string, std::vector<TListedName>> byName;
    std::unordered_set<std::string> refreshed;  // names that re-read the directory
    std::int64_t dirModified = 0;                // the directory's time when listed; 0 unknown
    std::int64_t listedAt = 0;

    // The directory has its time of the listing, and that time was more
    // than two seconds before the listing (coarse file-system clocks could
    // otherwise hide a change made in the same tick).
    bool Unchanged(const std::string& dir) const {
      constexpr std::int64_t kTick = 2'000'000'000;
      platform::TFileStatus st;
      return dirModified != 0 && listedAt - dirModified > kTick &&
             CurrentFileSource().Status(dir.empty() ? "." : dir, st) == 0 && st.ModifiedNs == dirModified;
    }

    std::vector<TListedName> Find(const std::string& key) const {
      const auto it = byName.find(key);
      return it == byName.end() ? std::vector<TListedName>() : it->second;
    }
  };

  std::mutex mutex_;
  std::map<std::string, Listing> listings_;
};

DirectoryListings& Listings() {
  static DirectoryListings listings;
  return listings;
}

// The names in dir that are name ignoring the case of a-z, in byte order.
// The kept listings are the real directories'; another source is listed
// afresh each time (it is held in memory, and it may be another thread's).
std::vector<TListedName> MatchingNames(const std::string& dir, const std::string& name, bool missed, bool& listed) {
  if (&CurrentFileSource() == &PlatformFileSource()) return Listings().Matches(dir, name, missed, listed);
  listed = true;
  const std::string key = UpperText(name);
  std::vector<TListedName> matches;
  for (std::string& entry : EntryNames(dir))
    if (UpperText(entry) == key) matches.push_back({std::move(entry), false});
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  return MatchFrom(pattern, 0, name, 0);
}

void ForgetDirectoryListings() { Listings().Forget(); }

std::vector<std::string> DirectoryEntryNames(const std::string& dir) { return EntryNames(dir); }

std::vector<std::string> ListMatchingFiles(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> found;
  for (auto& name : EntryNames(dir))
    if (WildcardMatch(pattern, name) && IsRegularFileIn(dir, name)) found.push_back(std::move(name));
  std::sort(found.begin(), found.end());
  return found;
}

std::string ResolveFileName(const std::string& dir, const std::string& name) {
  const std::string exact = dir + name;
#ifdef _WIN32
  // The file system ignores case, so the exact name always opens: the
  // answer is the name as the directory spells it, as elsewhere.
  if (name.empty()) return exact;
#else
  // Once the directory is listed, its listing answers for the exact name
  // too: DataEase's upper-case names would miss an exact probe on a disk
  // that tells case apart, one failed status per definition file.
  if (name.empty()) return exact;
  if (!(&CurrentFileSource() == &PlatformFileSource() && Listings().Kept(dir)) && FileExists(exact)) return exact;
#endif
  bool listed = false;
  for (bool missed : {false, true}) {
    const std::vector<TListedName> matches = MatchingNames(dir, name, missed, listed);
    for (const TListedName& candidate : matches)
      if (candidate.Name == name && (candidate.Regular || FileExists(exact))) return exact;
    for (const TListedName& candidate : matches)
      if (candidate.Regular || IsRegularFileIn(dir, candidate.Name)) return dir + candidate.Name;
    if (listed) break;  // a listing just read has nothing newer to tell
  }
  return exact;
}

TReadOnlyFile::TReadOnlyFile(const std::string& path) : path_(path) {
  // Never waits on a FIFO planted in a database directory; anything but a
  // regular file is refused.
  TFileSource& source = CurrentFileSource();
  if (const int error = source.Open(path, file_)) Fail("open", error);
  platform::TFileStatus st;
  if (const int error = file_->Status(st)) {
    file_.reset();
    Fail("open", error);
  }
  if (!st.Regular) {
    file_.reset();
    throw EInOutError("Cannot open " + path_ + ": not a regular file");
  }
  size_ = st.Size;
  // Whatever a command reads, no output of it may replace.
  source.NoteInput(path_, st);
}

TReadOnlyFile::~TReadOnlyFile() = default;

void TReadOnlyFile::Fail(const char* verb, int error) const {
  throw EInOutError(std::string("Cannot ") + verb + " " + path_ + ": " + platform::ErrorText(error));
}

std::size_t TReadOnlyFile::ReadSome(std::int64_t offset, void* buffer, std::size_t n) const {
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < n) {
    std::size_t got = 0;
    if (const int error = file_->ReadAt(offset + static_cast<std::int64_t>(done), out + done, n - done, got))
      Fail("read", error);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void TReadOnlyFile::ReadExact(std::int64_t offset, void* buffer, std::size_t n) const {
  if (ReadSome(offset, buffer, n) != n)
    throw EInOutError("Cannot read " + path_ + ": unexpected end of file");
}

bool FileDosDateTime(const std::string& path, std::uint32_t& packed) {
  std::tm local {};
  if (!CurrentFileSource().ModifiedLocalTime(path, local)) return false;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return false;
  packed = (static_cast<std::uint32_t>(year - 1980) << 25) | (static_cast<std::uint32_t>(local.tm_mon + 1) << 21) |
           (static_cast<std::uint32_t>(local.tm_mday) << 16) | (static_cast<std::uint32_t>(local.tm_hour) << 11) |
           (static_cast<std::uint32_t>(local.tm_min) << 5) | (static_cast<std::uint32_t>(std::min(local.tm_sec, 59)) / 2);
  return true;
}

namespace {

// Days from 1 January 1970 to a civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

double DecodeDosDateTime(std::uint32_t packed) {
  const unsigned year = 1980 + (packed >> 25);
  const unsigned month = (packed >> 21) & 0x0F;
  const unsigned day = (packed >> 16) & 0x1F;
  const unsigned hour = (packed >> 11) & 0x1F;
  const unsigned minute = (packed >> 5) & 0x3F;
  const unsigned second = (packed & 0x1F) * 2;
  static const unsigned daysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return 0;
  if (day > daysIn[month - 1] + (month == 2 && IsLeap(year) ? 1u : 0u)) return 0;
  if (hour > 23 || minute > 59 || second > 59) return 0;
  // 30 December 1899 is day 0; 1 January 1970 is day 25569.
  const double days = static_cast<double>(DaysFromCivil(year, month, day) + 25569);
  return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

}  // namespace veltrana
