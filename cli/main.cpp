// veltrana-cli: the command-line face of Veltrana, for scripts and batch
// conversion. Exit status 0 on success, 1 on a failure, 2 on a usage error.
#include <iostream>
#include <new>

#include "cli/cli_app.h"
#include "util/platform.h"

#ifndef VELTRANA_VERSION
// Stands in when the build defines no version, so that --version still has something to print.
#define VELTRANA_VERSION "unknown"
#endif

// Prepares the process, registers the subcommands, parses the arguments and runs the one command
// that was chosen. Each Add function attaches its options to app and appends a callback to
// commands; nothing runs until parsing has succeeded. Exceptions from a callback are turned into
// exit statuses at the end.
int main(int argc, char** argv) {
  using namespace veltrana;
  platform::UseLargeHeapPages();

  // Bytes out as written; arguments in UTF-8 on every system.
  platform::UseBinaryStandardStreams();
  std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  // These point into the strings of arguments, which must not be changed or resized from here on.
  // The closing null is not counted in argc, as C requires of argv.
  std::vector<char*> argumentPointers;
  for (std::string& a : arguments) argumentPointers.push_back(a.data());
  argumentPointers.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = argumentPointers.data();

  CLI::App app{
      "Veltrana converts the definitions of DataEase databases (4.x, 5.x and DataEase for Windows).\n"
      "DB is a dictionary file (rdrr?aaa.dbm) or a directory that holds exactly one.",
      "veltrana-cli"};
  app.set_version_flag("--version", std::string("veltrana-cli ") + VELTRANA_VERSION);
  app.require_subcommand(1);
  app.allow_windows_style_options(false);  // "/data/x" is a path on every system

  // The commands hold this by reference and read it when they run, after parsing has filled it.
  GlobalOptions options;
  app.add_option("--depath", options.dePath, "DataEase program directory (definitions of DataEase's own system forms)");
  app.add_option("--table", options.tableFile,
                 "Translation table file (default: the desktop program's veltrana.trn, beside the program or in "
                 "~/.config/veltrana/, when it exists)")
      ->check([](const std::string& value) { return value.empty() ? std::string("--table names no file") : std::string(); });

  std::vector<Command> commands;
  AddCatalogueCommands(app, options, commands);
  AddSqlCommand(app, options, commands);
  AddTranslationCommands(app, options, commands);
  AddBrlRelCommands(app, options, commands);
  AddDictionaryCommands(app, options, commands);
  AddConvertCommand(app, options, commands);
#ifdef VELTRANA_HAS_LOAD
  AddLoadCommand(app, options, commands);
#endif

  // CLI11 reports an unknown command only as a missing one; name it.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // These two take their value from the next word, which must not be mistaken for a command.
    // Another global option with a separate value has to be added here.
    if (arg == "--depath" || arg == "--table") {
      ++i;
      continue;
    }
    if (arg.empty() || arg[0] == '-') continue;
    const auto known = app.get_subcommands([&arg](const CLI::App* c) { return c->get_name() == arg; });
    if (known.empty()) {
      std::cerr << "veltrana-cli: unknown command '" << arg << "'\nRun with --help for more information.\n";
      return 2;
    }
    // Only the first bare word can be the command; later ones are its own arguments.
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    // --help and --version also arrive as a ParseError, with code 0; every other code becomes 2.
    return code == 0 ? 0 : 2;
  }

  try {
    for (const auto& command : commands)
      if (command.subcommand->parsed()) command.run();
  } catch (const ExitStatus& status) {
    std::cout.flush();
    // The command has already reported its result, so no message is added.
    return status.Code();
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "veltrana-cli: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "veltrana-cli: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
