#include "dictionary/databases.h"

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

std::string WithTrailingSeparator(const std::string& dir) {
  if (!dir.empty() && platform::IsSeparator(dir.back())) return dir;
  return dir + platform::SeparatorToEnd(dir);
}

}  // namespace veltrana
