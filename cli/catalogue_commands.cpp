// databases, forms and inspect: the commands that read the catalogue and
// the model without converting anything.
#include <iostream>

#include "cli/cli_app.h"
#include "cli/commands.h"
#include "convert/output_formats.h"
#include "dictionary/model.h"

namespace veltrana {

// Registers three read-only subcommands and, for each, a closure that runs once the command line
// has been parsed. The DB or DIR string lives in a shared_ptr held by that closure, because the
// parser writes into it long after this function has returned. The global options are captured by
// reference for the same reason, so they must outlive the commands vector. Each closure writes to
// standard output and calls Finish before it raises an error of its own.
void AddCatalogueCommands(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands) {
  auto dir = std::make_shared<std::string>();
  auto* databases = app.add_subcommand("databases", "List the DataEase databases of a directory");
  databases->add_option("DIR", *dir, "Directory to scan")->required();
  commands.push_back({databases, [dir] {
                        OutputTarget out("");
                        const std::size_t unreadable = ListDatabases(*dir, out.Stream());
                        // Finish comes before the check, so the whole list is out even when the
                        // command then fails because of unreadable dictionaries.
                        out.Finish();
                        if (unreadable)
                          throw CliError(std::to_string(unreadable) + " dictionary file" + (unreadable == 1 ? " is" : "s are") +
                                         " unreadable");
                      }});

  auto formsDb = std::make_shared<std::string>();
  auto* forms = app.add_subcommand("forms", "List the forms of a database, in name order");
  forms->add_option("DB", *formsDb, "Dictionary file or database directory")->required();
  commands.push_back({forms, [formsDb, &options] {
                        OutputTarget out("");
                        ListForms(*OpenDatabase(*formsDb, options.dePath), out.Stream());
                        out.Finish();
                      }});

  auto inspectDb = std::make_shared<std::string>();
  auto* inspect = app.add_subcommand("inspect", "Dump the whole database model as JSON");
  inspect->add_option("DB", *inspectDb, "Dictionary file or database directory")->required();
  commands.push_back({inspect, [inspectDb, &options] {
                        // The model as read, also of a file that is no
                        // DataEase dictionary: the dump shows what was read,
                        // and the command still fails.
                        auto db = OpenDatabase(*inspectDb, options.dePath, /*checked=*/false);
                        OutputTarget out("");
                        TStreamOutput output(out.Stream());
                        OutputFormat("json").Write(output, *db, {}, {});
                        out.Finish();
                        // Copied out now, because the next line gives db away and the message is
                        // still needed after that.
                        const std::string notADictionary = db->NotADictionary;
                        KeepUntilExit(std::move(db));
                        // Empty means the file passed as a dictionary; otherwise the command fails
                        // with this text, after the JSON has been written.
                        if (!notADictionary.empty()) throw CliError(notADictionary);
                      }});
}

}  // namespace veltrana
