// The main window's settings: how each value of the "Preferences" section
// is read and written, where the settings file lives, and the defaults that
// stand for the directories of a Windows installation.
#pragma once

#include <cstdint>
#include <string>

namespace veltrana::ui {

inline constexpr const char* kSettingsSection = "Preferences";
inline constexpr const char* kSettingsFile = "Veltrana.ini";

// "DATAEASE" gives DataEase, "UPPER" Upper, "LOWER" Lower, letter case
// ignored; anything else, the empty value included, gives Proper.
std::uint8_t FieldCaseFromSetting(const std::string& value);
// "Upper", "Lower", "DataEase" or "Proper".
std::string FieldCaseSetting(std::uint8_t fieldCase);

// "ANSI" (letter case ignored) gives ANSI; anything else SQL Server.
std::uint8_t DialectFromSetting(const std::string& value);
// "ANSI" or "MS".
std::string DialectSetting(std::uint8_t dialect);

// The first character of the upper-cased value; the empty value gives "\".
char BRLEndOfLineFromSetting(const std::string& value);

// Where the settings file lives: beside the executable when the program may
// write there, otherwise in the user's configuration directory.
std::string SettingsFileName(const std::string& executableDir, bool executableDirWritable,
                             const std::string& configDir);

// The directory part of a file name, with its trailing separator; empty
// when the name has no directory.
std::string DirectoryPart(const std::string& fileName);

// The defaults of the paths: the user's home directory (ending in the
// separator) for the database directory, the system's temporary directory
// for the three save dialogs.
std::string DefaultDatabasePath();
std::string DefaultOutputPath();

// Where a dialog starts for a stored path setting (DatabasePath, SQLPath,
// BRLPath, RELPath), which stays stored as written. A directory of this
// system is used as it is; an absolute path that does not exist gives its
// nearest existing parent. Any other value (a DOS path such as
// "c:\dease\clinic\", a relative name, the empty value) gives the
// temporary directory when its last component is "temp" or "tmp" (letter
// case ignored), otherwise the home directory.
std::string StartDirectory(const std::string& value);

}  // namespace veltrana::ui
