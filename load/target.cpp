/*
 * Picks the module for a target's text and masks the password after a user name for messages.
 * OpenLoadTarget walks a table of lower-case prefixes, hands the text to the first match's opener
 * with or without its prefix, and falls back on the file endings of a SQLite path. Text that
 * matches nothing ends in ELoadError, whose message passes through TargetWithoutPassword first.
 */
#include "load/target.h"

#include <algorithm>
#include <cctype>

#include "load/target_modules.h"

namespace veltrana {

namespace {

// Only the text is lowered, so the prefix must be given in lower case: SQLite:a.db matches
// sqlite:.
bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}
bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
}

// The kinds of target, by the beginning of the target's text.
struct TTargetModule {
  std::string_view Prefix;
  bool KeepPrefix;  // the library takes the whole text (URIs)
  std::unique_ptr<TLoadTarget> (*Open)(const std::string& rest, std::uint8_t csvDialect);
};

const TTargetModule kModules[] = {
    {"sqlite:", false, [](const std::string& rest, std::uint8_t) { return OpenSqliteTarget(rest); }},
    {"postgresql://", true, [](const std::string& uri, std::uint8_t) { return OpenPostgresTarget(uri); }},
    {"postgres://", true, [](const std::string& uri, std::uint8_t) { return OpenPostgresTarget(uri); }},
    {"mysql://", true, [](const std::string& uri, std::uint8_t) { return OpenMariaTarget(uri); }},
    {"mariadb://", true, [](const std::string& uri, std::uint8_t) { return OpenMariaTarget(uri); }},
    {"csv:", false, [](const std::string& rest, std::uint8_t d) { return OpenCsvTarget(rest, d); }},
};

}  // namespace

std::string FirstLine(const std::string& statement) {
  std::string line = statement.substr(0, statement.find('\n'));
  // 117 bytes and three dots keep a cut line at 120.
  if (line.size() > 120) line = line.substr(0, 117) + "...";
  return line;
}

std::string TargetWithoutPassword(const std::string& text) {
  const auto scheme = text.find("://");
  if (scheme == std::string::npos) return text;
  const auto end = text.find_first_of("/?", scheme + 3);
  const auto at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < scheme) return text;
  const auto colon = text.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return text;
  return text.substr(0, colon) + ":***" + text.substr(at);
}

std::unique_ptr<TLoadTarget> OpenLoadTarget(const std::string& text, std::uint8_t csvDialect) {
  for (const TTargetModule& m : kModules)
    if (StartsWith(text, m.Prefix))
      return m.Open(m.KeepPrefix ? text : text.substr(m.Prefix.size()), csvDialect);
  // Reached only when no prefix fits, so csv:out.db names a folder for CSV files, not a SQLite
  // path.
  if (EndsWith(text, ".db") || EndsWith(text, ".sqlite") || EndsWith(text, ".sqlite3")) return OpenSqliteTarget(text);
  throw ELoadError("target " + TargetWithoutPassword(text) +
                   ": not one of sqlite:PATH (or a path ending in .db, .sqlite), postgresql://..., mysql://..., "
                   "mariadb://..., csv:DIR");
}

}  // namespace veltrana
