// The data dictionary's files: each page replaced whole as it is made, the
// index last, then the pages no longer made removed.
#include <filesystem>
#include <regex>
#include <set>

#include "output/output_file.h"
#include "pages/data_dictionary.h"
#include "util/io_error.h"
#include "util/platform.h"

namespace veltrana {

namespace {

// The names BuildDataDictionary gives pages; only such files are removed.
bool IsPageName(const std::string& name) {
  // The whole name must match: form-12.html and group-3-1.html do, form-12.html.bak does not, so
  // other files in the folder are left alone.
  static const std::regex page("(form|group|report|unlinked)-[0-9]+\\.html|group-[0-9]+-[0-9]+\\.html|system\\.html");
  return std::regex_match(name, page);
}

}  // namespace

std::size_t WriteDataDictionary(TDEInfoRec& db, const std::string& indexPath, const TDictionaryOptions& options,
                                TDictionaryReport* report) {
  const std::size_t slash = platform::LastSeparator(indexPath);
  // The directory keeps its trailing separator: "out/index.html" splits into "out/" and
  // "index.html", and a bare name leaves it empty.
  const std::string dir = slash == std::string::npos ? std::string() : indexPath.substr(0, slash + 1);
  const std::string indexName = slash == std::string::npos ? indexPath : indexPath.substr(slash + 1);
  const std::string folder = dir + DictionaryPagesFolder(indexName);
  platform::CheckNotInput(folder);
  // A directory left by an earlier run also makes the call report an error, so it only counts when
  // no directory is there afterwards.
  if (const int error = platform::MakeDirectory(folder); error != 0 && !platform::IsDirectory(folder))
    throw EInOutError("Cannot create directory " + folder + ": " + platform::ErrorText(error));
  std::set<std::string> written;
  std::size_t indexBytes = 0;
  BuildDataDictionary(
      db, options, indexName,
      [&](const std::string& name, std::string html) {
        // The pages put off syncing their directory entries; this one sync covers them all before
        // the index that links to them is replaced.
        if (name == indexName) {
          platform::SyncDirectory(folder);
          indexBytes = html.size();
          platform::SaveOutputFile(indexPath, html);
          return;
        }
        TReplacingOutput out(folder + "/" + name);
        out.SyncDirectoryLater();
        out.Write(html);
        out.Commit();
        written.insert(name);
      },
      report);
  // Reached only when the build did not throw, so a failed run removes no earlier page.
  std::vector<std::string> names;
  if (platform::ListDirectory(folder, names))
    for (const std::string& name : names)
      if (IsPageName(name) && !written.count(name)) {
        std::error_code ignored;
        std::filesystem::remove(folder + "/" + name, ignored);
      }
  return indexBytes;
}

}  // namespace veltrana
