// convert: every output of one database or of every database in a tree, in
// one pass per database, with a report per database and an index.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "cli/cli_app.h"
#include "cli/commands.h"
#include "convert/conversion.h"
#ifdef VELTRANA_HAS_LOAD
#include "load/loader.h"
#include "load/target.h"
#endif
#include "output/text_encoding.h"
#include "translation/translation.h"
#include "util/platform.h"

namespace veltrana {

namespace {

// Converts the databases found under the given paths into one output folder each and, if asked,
// loads their exported records into a target. AddConvertCommand binds the options to one shared
// argument object; RunConvert checks and translates them, searches the paths, converts, prints a
// summary and then hands the outcomes to LoadConverted. Strings left empty mean that the option
// was not given. A database that fails is counted and the others go on, so the result of the whole
// run is known only at the end, where it becomes the exit status.
struct ConvertArguments {
  std::vector<std::string> paths;
  std::string output;
  std::vector<std::string> dialects;
  std::string names;
  std::string encoding;
  std::string ifExists;
  std::string schema;
  std::string yesNo;
  bool timeColumns = false;
  std::string derivations;  // empty: not given
  bool computedColumns = false;
  // 0 means not given, which the option's check keeps distinct from a typed value; RunConvert then
  // uses the number of cores.
  unsigned jobs = 0;
  bool strict = false;
  bool quiet = false;
  std::string tableFile;  // as the global options, which these override
  std::string dePath;
  // Valid only together with the next field: RunConvert refuses one without the other.
  std::string data;  // export files: DIR/FOLDER for each database, or DIR itself for one
  std::string into;  // load target; {db} stands for the database's folder name
};

// One decimal is kept, so 18 gives "18.0s"; used for both the elapsed and the estimated time.
std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fs", s);
  return text;
}

#ifdef VELTRANA_HAS_LOAD
std::string ForDatabase(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find("{db}")) != std::string::npos;) text.replace(at, 4, folder);
  return text;
}
#endif

// --data and --into: each database converted has its records loaded, the
// load report and rejects in its folder's load/ beside the conversion report.
void LoadConverted(const ConvertArguments& args, const std::vector<TDatabaseOutcome>& outcomes,
                   const GlobalOptions& global, bool& failed, bool& rejected) {
#ifdef VELTRANA_HAS_LOAD
  // The marker is demanded only when there is more than one outcome. The message passes the target
  // through TargetWithoutPassword because it ends up on the screen.
  if (outcomes.size() > 1 && args.into.find("{db}") == std::string::npos)
    throw CliError("--into " + TargetWithoutPassword(args.into) +
                   ": with several databases the target needs {db}, the database's folder name, so that their "
                   "tables stay apart");
  for (const TDatabaseOutcome& o : outcomes) {
    // A database whose conversion failed is not loaded; RunConvert has already counted it.
    if (o.Failed()) continue;
    // With a single database, DIR/FOLDER is preferred and DIR itself is the fallback: for --data
    // exp and folder CLUB, exp/CLUB is used if it is a directory, otherwise exp. With several
    // databases it is always DIR/FOLDER, since a shared directory could not tell their files
    // apart.
    const std::string data = outcomes.size() == 1 && !platform::IsDirectory(args.data + "/" + o.Folder)
                                 ? args.data
                                 : args.data + "/" + o.Folder;
    // A database without an export directory is skipped with a message and sets neither flag, so
    // it does not change the exit status.
    if (!platform::IsDirectory(data)) {
      if (!args.quiet) std::cerr << "veltrana-cli: " << o.Folder << ": no export files in " << data << "\n";
      continue;
    }
    TLoadOptions options;
    options.Data = {data};
    options.Target = ForDatabase(args.into, o.Folder);
    options.Encoding = args.encoding;
    if (!args.names.empty()) ParseNamePolicy(args.names, options.Names);
    if (!args.yesNo.empty()) ParseYesNo(args.yesNo, options.YesNo);
    options.TimeColumns = args.timeColumns;
    options.ComputedColumns = args.computedColumns;
    options.ReportDir = args.output + "/" + o.Folder + "/load";
    // The try block lies inside the loop, so an error in one load marks the run as failed and the
    // next database is still tried.
    try {
      // The model is opened afresh from its source path, as the outcome carries only results. It
      // is freed at the end of this block, before the next database is opened, so the models do
      // not pile up.
      auto db = OpenDatabase(o.Source, global.dePath);
      const TLoadOutcome loaded = LoadData(*db, options);
      // The flags are or-ed together: a later successful load must not erase an earlier failure.
      // Rejected rows are kept apart because RunConvert counts them only under --strict.
      failed |= loaded.Failed();
      rejected |= loaded.Rejected > 0;
      if (!args.quiet)
        std::cerr << "veltrana-cli: " << o.Folder << ": loaded " << loaded.Loaded << " of " << loaded.Read
                  << " rows into " << loaded.Target << " (" << loaded.Status() << "; report in " << options.ReportDir
                  << ")\n";
    } catch (const std::exception& e) {
      failed = true;
      if (!args.quiet) std::cerr << "veltrana-cli: " << o.Folder << ": " << e.what() << "\n";
    }
  }
#else
  (void)args, (void)outcomes, (void)global, (void)failed, (void)rejected;
  throw CliError("--data: this build has no data loader");
#endif
}

// The global options are taken by value, so that this command's own --table and --depath can
// replace them without changing the caller's.
void RunConvert(const ConvertArguments& args, GlobalOptions global) {
  // The two tests differ exactly when one option is given and the other is not; both or neither
  // pass.
  if (args.data.empty() != args.into.empty()) throw CliError("--data and --into go together");
  if (!args.tableFile.empty()) global.tableFile = args.tableFile;
  if (!args.dePath.empty()) global.dePath = args.dePath;
  TTranslationTable table;
  LoadTranslationTable(global, table);
  TConvertOptions options;
  // The option's check admits only names from SQLDialects(), which is why the lookup result is
  // used without a null test.
  for (const std::string& name : args.dialects) options.Dialects.push_back(SQLDialectNamed(name)->Code);
  if (!args.names.empty()) ParseNamePolicy(args.names, options.Target.Names);
  if (!args.yesNo.empty()) ParseYesNo(args.yesNo, options.Target.YesNo);
  options.Target.TimeColumns = args.timeColumns;
  if (!args.derivations.empty()) ParseDerivations(args.derivations, options.Target.Derivations);
  options.Target.ComputedColumns = args.computedColumns;
  if (!args.encoding.empty()) {
    try {
      // This decoder is built only to test the code page name. An unknown one stops the command
      // here, before any path is searched or file written.
      TTextDecoder check(args.encoding);
    } catch (const std::invalid_argument& e) {
      throw CliError(e.what());
    }
  }
  options.Target.Encoding = args.encoding;
  if (!args.ifExists.empty()) ParseIfExists(args.ifExists, options.Target.IfExists);
  // A schema needs at least one chosen dialect whose CreateSchema text is not empty, and must be
  // acceptable to each of those. Dialects without schemas are passed over: with ansi and
  // postgresql chosen, the name is checked for postgresql alone.
  if (!args.schema.empty()) {
    bool used = false;
    // With no --dialect, the defaults are examined here while options.Dialects itself stays empty.
    // A dialect's code serves as its index in SQLDialects().
    for (std::uint8_t code : options.Dialects.empty() ? DefaultConvertDialects() : options.Dialects)
      if (*SQLDialects()[code].CreateSchema) {
        used = true;
        if (const std::string problem = SchemaProblem(SQLDialects()[code], args.schema); !problem.empty())
          throw CliError(problem);
      }
    if (!used) throw CliError("--schema applies to the dialects with schemas (postgresql, mssql); none is chosen");
  }
  options.Target.Schema = args.schema;
  options.Table = &table;
  options.DePath = global.dePath;
  // hardware_concurrency may return 0 when the number of cores is unknown, hence the lower bound
  // of one job.
  options.Jobs = args.jobs > 0 ? args.jobs : std::max(1u, std::thread::hardware_concurrency());

  const auto start = std::chrono::steady_clock::now();
  const TFoundDatabases found = FindDatabases(args.paths);
  for (const std::string& e : found.Errors)
    if (!args.quiet) std::cerr << "veltrana-cli: " << e << "\n";
  // If some path could not be searched, the run continues even without a database: the errors go
  // on to ConvertDatabases and lead to exit status 1 below.
  if (found.Databases.empty() && found.Errors.empty()) throw CliError("no dictionary file (rdrr?aaa.dbm) found");

  // 2 is the descriptor of standard error. When it is redirected to a file, no observer is set and
  // the redrawn line does not fill the log.
  const bool live = !args.quiet && platform::IsTerminal(2);
  ProgressLine progressLine;
  // Set one second back so that the first progress report is past the 100 ms limit and is drawn at
  // once.
  auto lastDraw = start - std::chrono::seconds(1);
  TConvertObserver observer;
  if (live) {
    observer = [&](const TConvertProgress& p) {
      const auto now = std::chrono::steady_clock::now();
      // Draws at most about ten times a second, but lets a report through in any case once every
      // database is done, so the last count shown is the final one.
      if (now - lastDraw < std::chrono::milliseconds(100) && p.DatabasesDone < p.Databases) return true;
      lastDraw = now;
      const double elapsed = std::chrono::duration<double>(now - start).count();
      std::ostringstream line;
      line << p.DatabasesDone << "/" << p.Databases << " databases, " << p.FormsDone << " forms, "
           << Seconds(elapsed);
      // The rest is estimated from the average so far: 3 of 12 databases in 6 seconds give 6 * 9 /
      // 3, "about 18.0s left". Nothing is estimated before the first one is done, which also
      // avoids dividing by zero.
      if (p.DatabasesDone > 0 && p.DatabasesDone < p.Databases)
        line << ", about " << Seconds(elapsed * static_cast<double>(p.Databases - p.DatabasesDone) /
                                      static_cast<double>(p.DatabasesDone))
             << " left";
      if (p.DatabasesDone < p.Databases) line << "  " << p.Current;
      progressLine.Draw(line.str());
      return true;
    };
  }
  const auto outcomes = ConvertDatabases(found.Databases, args.output, options, found.Errors, observer);
  // Must come before the messages below, which go to the same terminal line.
  progressLine.Clear();

  std::size_t failed = 0, warned = 0, forms = 0;
  for (const TDatabaseOutcome& o : outcomes) {
    forms += o.Forms;
    if (!o.FolderNote.empty() && !args.quiet) std::cerr << "veltrana-cli: " << o.FolderNote << "\n";
    if (o.Failed()) {
      ++failed;
      if (!args.quiet)
        for (const std::string& e : o.Errors) std::cerr << "veltrana-cli: " << o.Folder << ": " << e << "\n";
    } else if (!o.Warnings.empty()) {
      // Warnings are counted only for databases that did not fail. Each outcome is thus in one
      // class at most, and the "ok" figure below, total less failed less warned, cannot drop under
      // zero.
      ++warned;
    }
  }
  if (!args.quiet) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cerr << "veltrana-cli: converted " << outcomes.size() << " database" << (outcomes.size() == 1 ? "" : "s")
              << " (" << forms << " forms) into " << args.output << " in " << Seconds(elapsed) << ": "
              << outcomes.size() - failed - warned << " ok, " << warned << " with warnings, " << failed << " failed";
    if (!found.Errors.empty()) std::cerr << ", " << found.Errors.size() << " paths not searched";
    std::cerr << "\n";
  }
  bool loadFailed = false, loadRejected = false;
  if (!args.data.empty()) LoadConverted(args, outcomes, global, loadFailed, loadRejected);
  const bool anyFailed = failed > 0 || !found.Errors.empty() || loadFailed;
  // Thrown last, after the summary and the loads. --quiet silences messages but leaves this status
  // as it is; without --strict, warnings and rejected rows still end in success.
  if (anyFailed || (args.strict && (warned > 0 || loadRejected))) throw ExitStatus(1);
}

}  // namespace

// The options write into the fields of args while the command line is parsed, after this function
// has returned; the closure's shared_ptr keeps them alive until then and through the run.
void AddConvertCommand(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands) {
  auto args = std::make_shared<ConvertArguments>();
  auto* convert = app.add_subcommand(
      "convert", "Write every output of each database found (SQL, BRL, relationships, JSON model, report) into OUTDIR");
  convert->add_option("PATH", args->paths, "Dictionary file, database directory or a directory tree to search")
      ->required();
  convert->add_option("-o", args->output, "Output directory: one folder per database and an index")
      ->option_text("OUTDIR")
      ->required();
  // The accepted names and the help text both come from SQLDialects(), so a dialect added there
  // appears in both.
  std::vector<std::string> dialects;
  std::string dialectText;
  for (const TSQLDialect& d : SQLDialects()) {
    dialects.push_back(d.Name);
    dialectText += (dialectText.empty() ? "" : "|") + std::string(d.Name);
  }
  convert->add_option("--dialect", args->dialects, "SQL dialect, once per script (default: ansi and postgresql)")
      ->check(CLI::IsMember(dialects))
      ->option_text(dialectText);
  convert->add_option("--names", args->names, "Target dialects: table and column names (see sql)")
      ->check(CLI::IsMember({"stored", "lower", "snake"}))
      ->option_text("stored|lower|snake");
  convert->add_option("--encoding", args->encoding, "Code page of the DataEase text (see sql)")->option_text("NAME");
  AddScriptOptions(*convert, args->ifExists, args->schema, args->derivations, args->computedColumns);
  AddColumnTypeOptions(*convert, args->yesNo, args->timeColumns);
  convert->add_option("--jobs", args->jobs, "Databases converted at once (default: the number of cores)")
      ->check(CLI::PositiveNumber)
      ->option_text("N");
  convert->add_option("--table", args->tableFile, "Translation table file (as the global --table)")
      ->option_text("FILE");
  convert->add_option("--depath", args->dePath, "DataEase program directory (as the global --depath)")
      ->option_text("DIR");
  convert->add_option("--data", args->data,
                      "Export files of the databases' records: DIR/FOLDER for each database (or DIR for one), "
                      "loaded as the load command does")
      ->option_text("DIR");
  convert->add_option("--into", args->into,
                      "Where --data loads: a load target; {db} stands for the database's folder name")
      ->option_text("TARGET");
  convert->add_flag("--strict", args->strict, "Exit status 1 also when there are warnings or rejected rows");
  convert->add_flag("--quiet", args->quiet, "No progress and no summary on standard error");
  // options is held by reference and copied only when the command runs, by which time parsing has
  // filled it.
  commands.push_back({convert, [args, &options] { RunConvert(*args, options); }});
}

}  // namespace veltrana
