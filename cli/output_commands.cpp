// brl and rel: the BRL file and the relationships file, written piece by
// piece as the desktop program writes them, so that a failure half-way
// leaves what was written before it.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/commands.h"
#include "translation/brl_writer.h"
#include "output/output_file.h"
#include "convert/output_formats.h"
#include "translation/translation.h"
#include "dictionary/model.h"
#include "util/threads.h"

namespace veltrana {

namespace {

// Standard output, or the file named by -o, created anew. The writers
// flush after every piece; pieces are handed on in blocks of this size, the
// rest when the command ends or stops with an error.
constexpr std::size_t kOutputBlock = 64 * 1024;

std::unique_ptr<TOutputFile> OpenOutput(const std::string& fileName) {
  auto out = fileName.empty() ? std::make_unique<TOutputFile>(1, "standard output")
                              : std::make_unique<TOutputFile>(fileName);
  out->SetHoldLimit(kOutputBlock);
  return out;
}

}  // namespace

// Registers both subcommands and stores what they do for later: the parser fills the argument
// structs, and the stored functions run, after this function has returned. So each struct is held
// by a shared_ptr that is copied into its function, while options is captured by reference and
// must outlive the commands.
void AddBrlRelCommands(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands) {
  struct BrlArguments {
    std::string db;
    std::vector<std::string> forms;
    std::string endOfLine = std::string(1, kDefaultBRLEndOfLine);
    std::string output;
  };
  auto brlArgs = std::make_shared<BrlArguments>();
  auto* brl = app.add_subcommand("brl", "Write the BRL lines (translated limits and derivations) of a database's forms");
  brl->add_option("DB", brlArgs->db, "Dictionary file or database directory")->required();
  brl->add_option("FORM", brlArgs->forms, "Forms to write, in this order (default: every form but the system forms)");
  brl->add_option("--eol", brlArgs->endOfLine,
                  "Character between the lines of a value (default \\; of a longer text the first character counts, "
                  "an empty one gives \\)")
      ->option_text("CHAR");
  brl->add_option("-o", brlArgs->output, "Write to FILE instead of standard output")->option_text("FILE");
  commands.push_back({brl, [brlArgs, &options] {
                        TTranslationTable table;
                        LoadTranslationTable(options, table);
                        auto db = OpenDatabase(brlArgs->db, options.dePath);
                        std::vector<TFormRec*> forms;
                        // Every name is checked before anything is written.
                        for (const std::string& name : brlArgs->forms) {
                          // The list keeps the order and the duplicates of the command line, so a
                          // name given twice adds its form twice.
                          TFormRec* form = db->FindFormPreferringCase(name);
                          if (!form) throw CliError("no form named \"" + name + "\" in " + brlArgs->db);
                          forms.push_back(form);
                        }
                        TFormatOptions formatOptions;
                        // Only the address is stored, so table has to live until Write returns.
                        formatOptions.Table = &table;
                        formatOptions.EndOfLine = BRLEndOfLineFromText(brlArgs->endOfLine);
                        formatOptions.Threads = WorkThreads();
                        // With no FORM given the list is empty and every listed form is read.
                        // Reading comes before OpenOutput, so an unknown name or a dictionary that
                        // fails to load stops the command while an existing output file is still
                        // untouched.
                        ReadFieldsAtOnce(*db, forms);
                        auto out = OpenOutput(brlArgs->output);
                        RunWithFieldsWarnings(*db, std::cerr, [&] {
                          OutputFormat("brl").Write(*out, *db, forms, formatOptions);
                          // Held text may still be waiting here, so Close belongs inside the
                          // guarded call: if it raises, the warnings are printed before the error
                          // goes on.
                          out->Close();
                        });
                        // Reached on success; after an error the model is freed in the ordinary
                        // way by its unique_ptr.
                        KeepUntilExit(std::move(db));
                      }});

  struct RelArguments {
    std::string db;
    std::string output;
  };
  auto relArgs = std::make_shared<RelArguments>();
  auto* rel = app.add_subcommand("rel", "Write the relationships file: one line per relationship");
  rel->add_option("DB", relArgs->db, "Dictionary file or database directory")->required();
  rel->add_option("-o", relArgs->output, "Write to FILE instead of standard output")->option_text("FILE");
  commands.push_back({rel, [relArgs, &options] {
                        auto db = OpenDatabase(relArgs->db, options.dePath);
                        // This command takes no form names, so the empty list makes the reading
                        // cover every listed form.
                        ReadFieldsAtOnce(*db, {});
                        auto out = OpenOutput(relArgs->output);
                        RunWithFieldsWarnings(*db, std::cerr, [&] {
                          // The braces pass an empty form list and default options; unlike brl,
                          // this command loads no translation table.
                          OutputFormat("rel").Write(*out, *db, {}, {});
                          out->Close();
                        });
                        KeepUntilExit(std::move(db));
                      }});
}

}  // namespace veltrana
