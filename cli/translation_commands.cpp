// translate and table-check: the translation table from the command line.
#include <iostream>
#include <string>

#include "cli/cli_app.h"
#include "translation/parser.h"
#include "translation/translation.h"
#include "dictionary/files.h"
#include "util/platform.h"

namespace veltrana {

void LoadTranslationTable(const GlobalOptions& options, TTranslationTable& table) {
  // The table is the user's file like the database's: no output takes its
  // name, in any letter case.
  const auto reserve = [](const std::string& fileName) {
    const std::size_t slash = platform::LastSeparator(fileName);
    platform::NoteReservedNames(slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1),
                                {slash == std::string::npos ? fileName : fileName.substr(slash + 1)}, {});
  };
  if (!options.tableFile.empty()) {
    table.LoadFromFile(options.tableFile);
    reserve(options.tableFile);
    return;
  }
  // The desktop program "veltrana" is installed beside veltrana-cli: its
  // table, found where the desktop program finds it. A table not saved yet
  // is the empty table.
  const std::string self = ExecutablePath();
  const std::string desktop = self.substr(0, platform::LastSeparator(self) + 1) + "veltrana";
  const std::string fileName = TranslationFileLocation(desktop);
  if (FileExists(fileName)) {
    table.LoadFromFile(fileName);
    reserve(fileName);
  }
}

namespace {

// Reads standard input one line at a time (LF or CR LF ends a line), so
// that input of any length costs the memory of its longest line. False at
// the end; finalLineEnd tells whether the last line had a line end.
bool ReadInputLine(std::string& line, bool& finalLineEnd) {
  line.clear();
  if (!std::getline(std::cin, line)) return false;
  finalLineEnd = !std::cin.eof();
  if (finalLineEnd && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

void AddTranslationCommands(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands) {
  auto* translate = app.add_subcommand("translate", "Translate formula text from standard input through the table");
  commands.push_back({translate, [&options] {
                        TTranslationTable table;
                        LoadTranslationTable(options, table);
                        // Each line is translated on its own.
                        TParser parser;
                        TextList translated;
                        OutputTarget out("");
                        std::string line;
                        bool finalLineEnd = false;
                        bool first = true;
                        while (ReadInputLine(line, finalLineEnd)) {
                          if (!first) out.Stream() << '\n';
                          first = false;
                          TranslateFieldText(parser, table, TextList{line}, translated);
                          for (std::size_t i = 0; i < translated.size(); ++i)
                            out.Stream() << (i ? "\n" : "") << translated[i];
                        }
                        if (!first && finalLineEnd) out.Stream() << '\n';
                        out.Finish();
                      }});

  struct TableCheck {
    std::string file;
    bool write = false;
  };
  auto check = std::make_shared<TableCheck>();
  auto* tableCheck = app.add_subcommand("table-check", "Check a translation table and put its lines in order");
  tableCheck->add_option("FILE", check->file, "Translation table file")->required();
  tableCheck->add_flag("--write", check->write, "Save the reordered table back when every line is legal");
  commands.push_back({tableCheck, [check] {
                        TTranslationTable table;
                        table.LoadFromFile(check->file);
                        // An illegal table is printed as it stands and its
                        // line numbered as in the file: nothing is reordered
                        // until every line is legal.
                        const int illegal = FirstIllegalTranslation(table.Lines());
                        if (illegal < 0) table.CheckTranslations();
                        OutputTarget out("");
                        for (const auto& line : table.Lines()) out.Stream() << line << '\n';
                        out.Finish();
                        if (illegal >= 0) {
                          TTranslation entry;
                          const int code = ParseTranslation(table.Lines()[static_cast<std::size_t>(illegal)], entry);
                          throw std::runtime_error("Illegal Line " + std::to_string(illegal + 1) + " (result code " +
                                                   std::to_string(code) + ")");
                        }
                        if (check->write) table.SaveToFile(check->file);
                      }});
}

}  // namespace veltrana
