#include "ui/settings.h"

#include <QDir>
#include <QFileInfo>

#include "translation/brl_writer.h"
#include "sql/sql.h"
#include "sql/sql_target.h"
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

// The tokens are the dialect rows' own; an unknown value reads as the row
// marked for it (SQL Server, as stored settings always have).
std::uint8_t DialectFromSetting(const std::string& value) { return DialectFromSettingsToken(value); }

std::string DialectSetting(std::uint8_t dialect) {
  if (const TSQLDialect* d = FindSQLDialect(dialect)) return d->SettingsToken;
  // A code of no row (not made by the menu or the settings) is written as
  // the dialect an unknown value reads as.
  for (const TSQLDialect& d : SQLDialects())
    if (d.ReadsUnknownSettings) return d.SettingsToken;
  return std::string();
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

std::string StartDirectory(const std::string& value) {
  if (!value.empty() && value.front() == '/') {
    std::string path = value;
    while (path != "/" && !QFileInfo(PathText(path)).isDir()) {
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      path = DirectoryPart(path);  // "/" at the top, which always exists
    }
    return path;
  }
  // The last component, whichever separator the value uses.
  std::string last;
  std::size_t end = value.find_last_not_of("\\/");
  if (end != std::string::npos) {
    const std::size_t start = value.find_last_of("\\/", end);
    last = UpperText(value.substr(start == std::string::npos ? 0 : start + 1,
                                  end - (start == std::string::npos ? 0 : start + 1) + 1));
  }
  // "c:\temp": the drive is no part of the name.
  if (const std::size_t colon = last.find(':'); colon != std::string::npos) last.erase(0, colon + 1);
  return last == "TEMP" || last == "TMP" ? DefaultOutputPath() : DefaultDatabasePath();
}

}  // namespace veltrana::ui
