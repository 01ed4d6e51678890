/*
 * Lists the dictionary files of a directory, labels a database for display, and turns problems
 * noted on the model into an error or warnings. The checks read no file themselves:
 * RequireDataEaseDictionary raises the text ReadCatalogue left in NotADictionary, and
 * ImplausibleRecordWarnings walks the lists already attached to the model. Both therefore tell
 * only of what was read before the call.
 */
#include "dictionary/databases.h"

#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/generation.h"
#include "dictionary/model.h"
#include "util/platform.h"

namespace veltrana {

std::vector<std::string> FindDictionaryFiles(const std::string& dir) {
  return ListMatchingFiles(dir, kDictionaryPattern);
}

std::string VersionLabel(std::uint8_t version) {
  const GenerationLayout* generation = FindGenerationLayout(version);
  return generation ? generation->Label : std::to_string(version) + "  ";
}

std::string DatabaseItemText(const TDEInfoRec& db) { return VersionLabel(db.GetVersion()) + db.GetName(); }

void RequireDataEaseDictionary(const TDEInfoRec& db) {
  if (!db.NotADictionary.empty()) throw EDELibError(db.NotADictionary);
}

namespace {

constexpr std::size_t kWarningsShown = 3;

template <class T>
void Summarize(const char* what, const T* first, std::vector<std::string>& warnings) {
  std::size_t all = 0, implausible = 0;
  std::string shown;
  for (const T* r = first; r; r = r->Next.get()) {
    ++all;
    if (r->Warning.empty()) continue;
    // Every implausible record is counted, but only the first three give their text: 5 bad ones of
    // 40 read "5 of 40 records are implausible (a; b; c; ...)".
    if (++implausible <= kWarningsShown) shown += (shown.empty() ? "" : "; ") + r->Warning;
  }
  if (!implausible) return;
  warnings.push_back(std::string(what) + ": " + std::to_string(implausible) + " of " + std::to_string(all) +
                     " records are implausible (" + shown + (implausible > kWarningsShown ? "; ..." : "") + ")");
}

}  // namespace

std::vector<std::string> ImplausibleRecordWarnings(const TDEInfoRec& db) {
  std::vector<std::string> warnings;
  Summarize("relationships", db.Relationships.get(), warnings);
  Summarize("report directory", db.Reports.get(), warnings);
  return warnings;
}

std::string WithTrailingSeparator(const std::string& dir) {
  // The test for an empty dir comes first because back() needs at least one character.
  if (!dir.empty() && platform::IsSeparator(dir.back())) return dir;
  return dir + platform::SeparatorToEnd(dir);
}

}  // namespace veltrana
