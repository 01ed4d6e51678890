// How veltrana-cli's commands plug into the program: each command file
// registers its subcommand and returns what runs when it was chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <exception>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace veltrana {

class TTranslationTable;

struct GlobalOptions {
  std::string dePath;     // --depath
  std::string tableFile;  // --table; empty: the desktop program's table file
};

// The translation table the options choose: the --table file (which must
// exist), or else the desktop program's table file when it exists (beside
// veltrana-cli when it exists there or that directory is writable,
// otherwise in the user's configuration directory), or else an empty table.
void LoadTranslationTable(const GlobalOptions& options, TTranslationTable& table);

// --if-exists, --schema, --derivations and --computed-columns of the
// commands that write migration scripts; derivations stays empty when
// --derivations is not given.
void AddScriptOptions(CLI::App& command, std::string& ifExists, std::string& schema, std::string& derivations,
                      bool& computedColumns);
// --yes-no and --time-columns, which sql, convert and load share; yesNo
// stays empty when --yes-no is not given.
void AddColumnTypeOptions(CLI::App& command, std::string& yesNo, bool& timeColumns);

struct Command {
  CLI::App* subcommand = nullptr;
  std::function<void()> run;
};

// Standard output, or the file named by -o, which replaces the old file at
// Finish (or when the command stops with an error other than a write
// error). A file that cannot be created, or that is one of the command's
// inputs, raises an error naming it; Finish() reports a failed write (a full
// disk, the old file kept) the same way.
class OutputTarget {
 public:
  explicit OutputTarget(const std::string& fileName);
  ~OutputTarget();
  std::ostream& Stream();
  void Finish();

 private:
  // Keeps the message of the first failed write for Finish.
  class Buffer;
  std::string fileName_;
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::ostream> stream_;
};

// A progress line on standard error, drawn over itself: at most 100
// characters, blanks over what a longer line before left.
class ProgressLine {
 public:
  ProgressLine() = default;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Clear(); }
  void Draw(std::string text);
  // Leaves the line empty for the messages that follow.
  void Clear();

 private:
  std::size_t width_ = 0;
};

// Ends the program with this exit status after the command has said why
// (convert: some database failed).
class ExitStatus : public std::exception {
 public:
  explicit ExitStatus(int code) : code_(code) {}
  int Code() const { return code_; }
  const char* what() const noexcept override { return "exit status"; }

 private:
  int code_;
};

// Registration, one function per command file.
void AddCatalogueCommands(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands);
void AddSqlCommand(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands);
void AddTranslationCommands(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands);
void AddBrlRelCommands(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands);
void AddDictionaryCommands(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands);
void AddConvertCommand(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands);
void AddLoadCommand(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands);

}  // namespace veltrana
