#include "translation/translation.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "util/genutils.h"
#include "util/platform.h"

namespace veltrana {

namespace {

const char kSeparator[] = "\\\\";  // the part separator: two backslashes

// Upper-cases the a-z among the eight bytes of w, all at once: a byte's
// low seven bits are compared with 'a' and 'z' by additions that carry into
// its top bit and never into the next byte.
std::uint64_t UpcaseLetters(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const std::uint64_t low = w & (0x7f * kOnes);
  const std::uint64_t fromA = low + (0x80 - 'a') * kOnes;     // top bit: at least 'a'
  const std::uint64_t beyondZ = low + (0x80 - 'z' - 1) * kOnes;  // top bit: above 'z'
  const std::uint64_t lower = fromA & ~beyondZ & ~w & (0x80 * kOnes);
  return w ^ (lower >> 2);  // clears 0x20 in each lower-case letter
}

std::uint64_t MixWord(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x9e3779b97f4a7c15u;
  return h ^ (h >> 29);
}

// The index's hash of one part, eight bytes at a time; a-z count as A-Z,
// so that a token and the upper-cased part it equals hash alike.
std::uint64_t PartHash(std::string_view part) {
  const char* p = part.data();
  std::size_t n = part.size();
  std::uint64_t h = n;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = MixWord(h, UpcaseLetters(w));
  }
  // The last one to seven bytes, read as overlapping pieces whose common
  // bytes agree.
  auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  if (n >= 4) {
    std::uint32_t front, back;
    std::memcpy(&front, p, 4);
    std::memcpy(&back, p + n - 4, 4);
    h = MixWord(h, UpcaseLetters(front | std::uint64_t{back} << (8 * (n - 4))));
  } else if (n > 0) {
    h = MixWord(h, UpcaseLetters(byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1))));
  }
  // The low bits pick slots and filter bits.
  return h ^ (h >> 32);
}

// The hash of a run of parts, from the parts' hashes in text order; the
// count enters it, so that runs of different lengths spread apart.
std::uint64_t RunHash(const std::uint64_t* parts, std::size_t count) {
  std::uint64_t h = count;
  for (std::size_t i = 0; i < count; ++i) {
    h = (h ^ parts[i]) * 0x9e3779b97f4a7c15u;
    h ^= h >> 29;
  }
  return h;
}

// Whether token equals part (upper-cased already) with a-z ignoring case.
bool EqualsPart(std::string_view token, std::string_view part) {
  if (token.size() != part.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i)
    if (UpcaseLetter(token[i]) != part[i]) return false;
  return true;
}

}  // namespace

int ParseTranslation(const std::string& line, TTranslation& entry) {
  entry.Replacement.clear();
  entry.PartCount = 0;
  const std::size_t equals = line.find('=');
  if (line.empty()) return kTranslationOk;
  if (equals == std::string::npos) return kTranslationNoEquals;
  entry.Replacement = TrimBoth(line.substr(0, equals));
  if (entry.Replacement.empty()) return kTranslationNoReplacement;
  std::string rest = UpperText(TrimBoth(line.substr(equals + 1)));
  if (rest.empty()) return kTranslationNoParts;
  std::size_t q = rest.find(kSeparator);
  while (q != std::string::npos && entry.PartCount < 2) {
    entry.Parts[entry.PartCount] = TrimBoth(rest.substr(0, q));
    ++entry.PartCount;
    rest.erase(0, q + 2);
    q = rest.find(kSeparator);
  }
  if (q != std::string::npos) return kTranslationTooManyParts;
  entry.Parts[entry.PartCount] = TrimBoth(rest);
  ++entry.PartCount;
  return kTranslationOk;
}

std::string TranslationResultText(int code) {
  switch (code) {
    case kTranslationOk:
      return std::string();
    case kTranslationNoEquals:
      return "it has no \"=\" between the replacement and the parts";
    case kTranslationNoReplacement:
      return "the replacement before the \"=\" is empty";
    case kTranslationNoParts:
      return "nothing to replace follows the \"=\"";
    case kTranslationTooManyParts:
      return "it has more than three parts (a third \"\\\\\" separator)";
    default:
      return "result code " + std::to_string(code);
  }
}

int CheckTranslations(TextList& lines) {
  // Position of the first illegal line, followed through the exchanges.
  std::size_t marked = 0;
  bool seen = false;
  int remembered = 0;
  TTranslation entry;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int code = ParseTranslation(lines[i], entry);
    if (code != kTranslationOk && !seen) {
      seen = true;
      marked = i;
    }
    const int count = entry.PartCount;
    if (i == 0) {
      remembered = count;
    } else if (count > remembered) {
      // The line with more parts moves up one place; the line that moves
      // down keeps the remembered count, which is now that of line i.
      std::swap(lines[i], lines[i - 1]);
      if (seen && marked == i)
        marked = i - 1;
      else if (seen && marked == i - 1)
        marked = i;
    } else {
      remembered = count;
    }
  }
  return seen ? static_cast<int>(marked) : -1;
}

int FirstIllegalTranslation(const TextList& lines) {
  TTranslation entry;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (ParseTranslation(lines[i], entry) != kTranslationOk) return static_cast<int>(i);
  return -1;
}

TextList SplitTextLines(const std::string& text, bool* finalLineEnd) {
  TextList lines;
  const std::size_t last = CutTextLines(text, [&](std::string_view line) { lines.emplace_back(line); });
  if (last < text.size()) lines.push_back(text.substr(last));
  if (finalLineEnd) *finalLineEnd = !text.empty() && last == text.size();
  return lines;
}

std::string TranslationFileName(const std::string& executablePath) {
  const std::size_t slash = platform::LastSeparator(executablePath);
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = executablePath.rfind('.');
  // A full stop that opens the file name (".veltrana") marks a hidden
  // file, not an extension.
  if (dot != std::string::npos && dot > nameStart) return executablePath.substr(0, dot) + ".trn";
  return executablePath + ".trn";
}

std::string ExecutablePath() { return platform::ExecutablePath(); }

std::string TranslationFileName() { return TranslationFileName(ExecutablePath()); }

std::string UserConfigDirectory() { return platform::UserConfigDirectory(); }

bool DirectoryWritable(const std::string& dir) { return platform::DirectoryWritable(dir); }

std::string TranslationFileLocation(const std::string& executablePath, bool executableDirWritable,
                                    const std::string& configDir) {
  const std::string beside = TranslationFileName(executablePath);
  if (executableDirWritable || platform::PathExists(beside)) return beside;
  const std::size_t slash = platform::LastSeparator(beside);
  const std::string name = slash == std::string::npos ? beside : beside.substr(slash + 1);
  // Joined with the separator the directory is written with.
  const bool separated = configDir.empty() || platform::IsSeparator(configDir.back());
  const bool backslashes = platform::IsSeparator('\\') && configDir.find('/') == std::string::npos &&
                           configDir.find('\\') != std::string::npos;
  return configDir + (separated ? "" : backslashes ? "\\" : "/") + name;
}

std::string TranslationFileLocation(const std::string& executablePath) {
  const std::size_t slash = platform::LastSeparator(executablePath);
  const std::string dir = slash == std::string::npos ? std::string() : executablePath.substr(0, slash + 1);
  return TranslationFileLocation(executablePath, DirectoryWritable(dir), UserConfigDirectory());
}

// ---- TTranslationTable ----

void TTranslationTable::SetLines(TextList lines) {
  lines_ = std::move(lines);
  Invalidate();
}

void TTranslationTable::SetLines(TextList lines, bool finalLineEnd) {
  SetLines(std::move(lines));
  finalLineEnd_ = finalLineEnd;
}

void TTranslationTable::SetText(const std::string& text) {
  bool finalLineEnd = false;
  TextList lines = SplitTextLines(text, &finalLineEnd);
  SetLines(std::move(lines), finalLineEnd);
}

std::string TTranslationTable::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines_[i];
  }
  if (finalLineEnd_ && !lines_.empty()) text += "\r\n";
  return text;
}

void TTranslationTable::Clear() { SetLines({}, true); }

void TTranslationTable::LoadFromFile(const std::string& path) {
  TReadOnlyFile file(path);
  if (file.Size() > kMaxFileSize)
    throw EInOutError("Cannot read " + path + ": file too large for a translation table (" +
                      std::to_string(file.Size()) + " bytes, at most " + std::to_string(kMaxFileSize) + ")");
  std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
  file.ReadExact(0, bytes.data(), bytes.size());
  SetText(bytes);
}

void TTranslationTable::SaveToFile(const std::string& path) const { platform::SaveFile(path, Text()); }

int TTranslationTable::CheckTranslations() {
  Invalidate();
  return veltrana::CheckTranslations(lines_);
}

void TTranslationTable::BuildIndex() const {
  entries_.clear();
  slots_.assign(16, TSlot{});
  TTranslation entry;
  for (const std::string& line : lines_) {
    if (ParseTranslation(line, entry) != kTranslationOk || entry.PartCount == 0) continue;
    // At least twice as many slots as entries: probes stay short.
    if (2 * (entries_.size() + 1) > slots_.size()) {
      std::vector<TSlot> grown(2 * slots_.size());
      const std::size_t grownMask = grown.size() - 1;
      for (const TSlot& slot : slots_) {
        if (slot.Entry == 0) continue;
        std::size_t s = slot.Hash & grownMask;
        while (grown[s].Entry != 0) s = (s + 1) & grownMask;
        grown[s] = slot;
      }
      slots_ = std::move(grown);
    }
    std::uint64_t parts[3];
    for (int i = 0; i < entry.PartCount; ++i) parts[i] = PartHash(entry.Parts[i]);
    const std::uint64_t hash = RunHash(parts, entry.PartCount);
    // Only the first line with a given part sequence can ever be found.
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash & mask;
    bool known = false;
    for (; slots_[s].Entry != 0; s = (s + 1) & mask) {
      const TTranslation& other = entries_[slots_[s].Entry - 1];
      if (slots_[s].Hash != hash || other.PartCount != entry.PartCount) continue;
      known = std::equal(other.Parts.begin(), other.Parts.begin() + entry.PartCount, entry.Parts.begin());
      if (known) break;
    }
    if (known) continue;
    entries_.push_back(entry);
    slots_[s] = TSlot{hash, entries_.size()};
  }
  // About sixteen buckets per entry, so that few tokens pass by chance.
  std::size_t buckets = 16;
  while (buckets < 16 * entries_.size()) buckets *= 2;
  lastParts_.assign(buckets, 0);
  for (const TTranslation& e : entries_)
    lastParts_[PartHash(e.Parts[e.PartCount - 1]) & (buckets - 1)] |= static_cast<std::uint8_t>(1u << (e.PartCount - 1));
  indexed_ = true;
}

void TTranslationTable::TokenHashes(std::span<const std::string_view> tokens, std::vector<std::uint64_t>& hashes) {
  hashes.resize(tokens.size());
  for (std::size_t k = 0; k < tokens.size(); ++k) hashes[k] = PartHash(tokens[k]);
}

template <class TokenAt, class HashAt>
const TTranslation* TTranslationTable::Match(TokenAt tokenAt, HashAt hashAt, std::size_t n) const {
  // An entry of d parts fits when its parts equal tokens n-d+1 .. n; of the
  // (at most three) entries found this way the one on the earliest line
  // wins, as in a scan from the first line.
  std::uint64_t hashes[3];  // of tokens n-2, n-1, n
  hashes[2] = hashAt(n);
  if (!indexed_) BuildIndex();
  const std::uint8_t kinds = lastParts_[hashes[2] & (lastParts_.size() - 1)];
  if (kinds == 0) return nullptr;
  const std::size_t maxParts = std::min<std::size_t>(3, n);
  const std::size_t mask = slots_.size() - 1;
  std::size_t best = 0;  // index plus one; 0: none yet
  for (std::size_t d = 1; d <= maxParts; ++d) {
    if (d > 1) hashes[3 - d] = hashAt(n - d + 1);
    if (!(kinds >> (d - 1) & 1)) continue;
    const std::uint64_t hash = RunHash(hashes + 3 - d, d);
    for (std::size_t s = hash & mask; slots_[s].Entry != 0; s = (s + 1) & mask) {
      if (slots_[s].Hash != hash) continue;
      const TTranslation& entry = entries_[slots_[s].Entry - 1];
      if (entry.PartCount != d) continue;
      bool equal = true;
      for (std::size_t i = 0; i < d && equal; ++i) equal = EqualsPart(tokenAt(n - d + 1 + i), entry.Parts[i]);
      if (!equal) continue;
      if (best == 0 || slots_[s].Entry < best) best = slots_[s].Entry;
      break;
    }
  }
  return best ? &entries_[best - 1] : nullptr;
}

const TTranslation* TTranslationTable::MatchTranslation(const std::vector<std::string>& tokens,
                                                        std::size_t n) const {
  if (n < 1 || n > tokens.size()) return nullptr;
  auto token = [&](std::size_t k) { return std::string_view(tokens[k - 1]); };
  return Match(token, [&](std::size_t k) { return PartHash(token(k)); }, n);
}

const TTranslation* TTranslationTable::MatchTranslation(std::span<const std::string_view> tokens,
                                                        std::span<const std::uint64_t> hashes,
                                                        std::size_t n) const {
  if (n < 1 || n > tokens.size() || hashes.size() != tokens.size()) return nullptr;
  return Match([&](std::size_t k) { return tokens[k - 1]; }, [&](std::size_t k) { return hashes[k - 1]; }, n);
}

}  // namespace veltrana
