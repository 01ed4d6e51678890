#include "ui/settings.h"

#include <QDir>

#include "convert/brl_writer.h"
#include "convert/sql.h"
#include "convert/sql_target.h"
#include "dictionary/databases.h"
#include "ui/text.h"
#include "util/genutils.h"

namespace veltrana::ui {

std::uint8_t FieldCaseFromSetting(const std::string& value) {
  const std::string v = UpperText(value);
  if (v == "DATAEASE") return kCaseDataEase;
  if (v == "UPPER") return kCaseUpper;
  if (v == "LOWER") return kCaseLower;
  return kCaseProper;
}

std::string FieldCaseSetting(std::uint8_t fieldCase) {
  switch (fieldCase) {
    case kCaseUpper: return "Upper";
    case kCaseLower: return "Lower";
    case kCaseDataEase: return "DataEase";
    default: return "Proper";
  }
}

// The tokens are the dialect rows' own; an unknown one reads as SQL Server.
std::uint8_t DialectFromSetting(const std::string& value) { return DialectFromSettingsToken(value); }

std::string DialectSetting(std::uint8_t dialect) {
  const TDialectChoice* choice = DialectChoiceFor(dialect);
  return choice ? choice->SettingsToken : "MS";
}

char BRLEndOfLineFromSetting(const std::string& value) {
  return value.empty() ? kDefaultBRLEndOfLine : UpcaseLetter(value.front());
}

std::string SettingsFileName(const std::string& executableDir, bool executableDirWritable,
                             const std::string& configDir) {
  return WithTrailingSeparator(executableDirWritable ? executableDir : configDir) + kSettingsFile;
}

std::string DirectoryPart(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string DefaultDatabasePath() { return WithTrailingSeparator(PathBytes(QDir::homePath())); }

std::string DefaultOutputPath() { return PathBytes(QDir::tempPath()); }

}  // namespace veltrana::ui
