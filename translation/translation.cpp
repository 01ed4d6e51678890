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

// Appends one part to an index key. Each part is preceded by its length (in
// kLengthBytes bytes), so that no two different part sequences give the
// same key. upper: the part's a-z are upper-cased on the way.
constexpr std::size_t kLengthBytes = 8;
void AppendKeyPart(std::string& key, std::string_view part, bool upper = false) {
  const std::size_t n = part.size();
  char length[kLengthBytes];
  for (std::size_t b = 0; b < kLengthBytes; ++b) length[b] = static_cast<char>((n >> (8 * b)) & 0xFF);
  key.append(length, kLengthBytes);
  if (!upper) {
    key.append(part);
    return;
  }
  for (const char c : part) key.push_back(UpcaseLetter(c));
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
  std::size_t start = 0;
  std::size_t i = 0;
  bool endsWithBreak = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
    endsWithBreak = i == text.size();
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  if (finalLineEnd) *finalLineEnd = endsWithBreak;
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
  firstByParts_.clear();
  lastParts_.clear();
  TTranslation entry;
  std::string key;
  for (const std::string& line : lines_) {
    if (ParseTranslation(line, entry) != kTranslationOk || entry.PartCount == 0) continue;
    key.clear();
    for (int i = 0; i < entry.PartCount; ++i) AppendKeyPart(key, entry.Parts[i]);
    // Only the first line with a given part sequence can ever be found.
    if (firstByParts_.try_emplace(key, entries_.size()).second) {
      lastParts_.insert(entry.Parts[entry.PartCount - 1]);
      entries_.push_back(entry);
    }
  }
  indexed_ = true;
}

const TTranslation* TTranslationTable::MatchTranslation(const std::vector<std::string>& tokens,
                                                        std::size_t n) const {
  if (n < 1 || n > tokens.size()) return nullptr;
  if (!indexed_) BuildIndex();
  // An entry of d parts fits when its parts equal tokens n-d+1 .. n; of the
  // (at most three) entries found this way the one on the earliest line
  // wins, as in a scan from the first line.
  // The key of the longest run is built once; the shorter runs' keys are
  // its tails.
  // Most tokens end no entry: they are looked up upper-cased in place,
  // without building a key.
  const std::string& lastToken = tokens[n - 1];
  char upper[256];
  if (lastToken.size() <= sizeof upper) {
    for (std::size_t i = 0; i < lastToken.size(); ++i) upper[i] = UpcaseLetter(lastToken[i]);
    if (!lastParts_.count(std::string_view(upper, lastToken.size()))) return nullptr;
  }
  thread_local std::string key;
  key.clear();
  AppendKeyPart(key, lastToken, true);
  const std::string_view last = std::string_view(key).substr(kLengthBytes);
  if (!lastParts_.count(last)) return nullptr;
  const std::size_t maxParts = std::min<std::size_t>(3, n);
  std::size_t starts[3] = {0, 0, 0};
  if (maxParts > 1) {
    key.clear();
    for (std::size_t d = maxParts; d >= 1; --d) {
      starts[d - 1] = key.size();
      AppendKeyPart(key, tokens[n - d], true);
    }
  }
  std::size_t best = entries_.size();
  for (std::size_t d = 1; d <= maxParts; ++d) {
    const auto found = firstByParts_.find(std::string_view(key).substr(starts[d - 1]));
    if (found != firstByParts_.end()) best = std::min(best, found->second);
  }
  return best < entries_.size() ? &entries_[best] : nullptr;
}

}  // namespace veltrana
