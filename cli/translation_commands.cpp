// translate and table-check: the translation table from the command line.
#include <iostream>
#include <iterator>

#include "cli/cli_app.h"
#include "convert/parser.h"
#include "convert/translation.h"
#include "dictionary/files.h"

namespace veltrana {

void LoadTranslationTable(const GlobalOptions& options, TTranslationTable& table) {
  if (!options.tableFile.empty()) {
    table.LoadFromFile(options.tableFile);
    return;
  }
  // The desktop program "veltrana" is installed beside veltrana-cli: its
  // table, found where the desktop program finds it. A table not saved yet
  // is the empty table.
  const std::string self = ExecutablePath();
  const std::string desktop = self.substr(0, self.rfind('/') + 1) + "veltrana";
  const std::string fileName = TranslationFileLocation(desktop);
  if (FileExists(fileName)) table.LoadFromFile(fileName);
}

namespace {

// Standard input as lines ending at LF or CR LF.
TextList ReadInputLines(bool& finalLineEnd) {
  const std::string text(std::istreambuf_iterator<char>(std::cin), {});
  TextList lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t lineEnd = end;
    if (lineEnd > start && end < text.size() && text[lineEnd - 1] == '\r') --lineEnd;
    lines.push_back(text.substr(start, lineEnd - start));
    start = end + 1;
  }
  finalLineEnd = !text.empty() && text.back() == '\n';
  return lines;
}

}  // namespace

void AddTranslationCommands(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands) {
  auto* translate = app.add_subcommand("translate", "Translate formula text from standard input through the table");
  commands.push_back({translate, [&options] {
                        TTranslationTable table;
                        LoadTranslationTable(options, table);
                        bool finalLineEnd = false;
                        const TextList source = ReadInputLines(finalLineEnd);
                        TParser parser;
                        TextList translated;
                        TranslateFieldText(parser, table, source, translated);
                        OutputTarget out("");
                        for (std::size_t i = 0; i < translated.size(); ++i) {
                          out.Stream() << translated[i];
                          if (i + 1 < translated.size() || finalLineEnd) out.Stream() << '\n';
                        }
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
                        const int illegal = table.CheckTranslations();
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
