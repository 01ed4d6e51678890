// load: DataEase records exported as text into a target database, typed and
// checked by the dictionary, with a load report and every reject explained.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/cli_app.h"
#include "cli/commands.h"
#include "dictionary/model.h"
#include "load/loader.h"
#include "output/text_encoding.h"
#include "util/platform.h"

namespace veltrana {

namespace {

// Registers the load subcommand and carries out one run of it. AddLoadCommand binds the
// command-line options to a shared LoadArguments, and once CLI11 has filled it, RunLoad translates
// the strings into TLoadOptions, opens the dictionary and hands both to LoadData. While loading, a
// callback redraws one progress line on standard error; afterwards a summary is printed from the
// outcome. Bad arguments and load errors leave as CliError, while a finished run with failures or
// unaccepted rejects leaves as ExitStatus(1).
struct LoadArguments {
  std::string db;
  std::vector<std::string> data;
  std::vector<std::string> files;
  std::string into;
  std::string mode = "create";
  std::string format = "auto";
  std::string layout;
  // Empty means not given: the check in RunLoad is skipped and the empty string is passed on.
  std::string encoding;
  std::string dates = "MDY";
  int pivot = 30;
  // Held as text so that the option's check can compare it; RunLoad uses its first character.
  std::string decimal = ".";
  std::string orphans = "null";
  // Empty means not given, here and in yesNo: the parser is not called and the default inside
  // TLoadOptions stays.
  std::string names;
  std::string yesNo;
  bool timeColumns = false;
  bool computedColumns = false;
  std::string dialect = "postgresql";
  std::string reportDir;
  bool allowRejects = false;
  bool dryRun = false;
  bool quiet = false;
};

// Groups digits in threes by inserting commas from the right, so that the positions still to come
// do not shift. 1234567 has 7 digits: a comma goes in at 4 (1234,567), then at 1 (1,234,567). With
// three digits or fewer the loop does not run.
std::string Figure(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// Everything that can be refused from the arguments alone is tested before OpenDatabase, so a
// usage mistake costs no work on the dictionary.
void RunLoad(const LoadArguments& args, const GlobalOptions& global) {
  TLoadOptions options;
  options.Data = args.data;
  for (const std::string& f : args.files) {
    // The split is at the first equals sign, so a path may contain more of them: A=b=c gives form
    // A and path b=c. An empty form or an empty path is refused.
    const auto eq = f.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == f.size()) throw CliError("--file takes FORM=PATH: " + f);
    options.Files.emplace_back(f.substr(0, eq), f.substr(eq + 1));
  }
  if (options.Data.empty() && options.Files.empty()) throw CliError("name the export files with --data or --file");
  options.Target = args.into;
  // An unmatched word falls through to Create. The option's IsMember list keeps such words out, so
  // a new mode has to be added both there and here.
  options.Mode = args.mode == "append" ? TLoadMode::Append : args.mode == "replace" ? TLoadMode::Replace : TLoadMode::Create;
  options.Format = args.format == "fixed" ? TFormatChoice::Fixed
                   : args.format == "delimited" ? TFormatChoice::Delimited
                                                : TFormatChoice::Auto;
  options.LayoutFile = args.layout;
  if (!args.encoding.empty()) {
    try {
      // Built only for its constructor, which throws invalid_argument for a code page it does not
      // accept; the object itself is not used.
      TTextDecoder check(args.encoding);
    } catch (const std::invalid_argument& e) {
      throw CliError(e.what());
    }
  }
  options.Encoding = args.encoding;
  options.Values.Dates = args.dates == "DMY" ? TDateOrder::DMY : args.dates == "YMD" ? TDateOrder::YMD : TDateOrder::MDY;
  options.Values.CenturyPivot = args.pivot;
  // Indexing is valid because the default is one character and the option's check admits just a
  // point or a comma.
  options.Values.DecimalPoint = args.decimal[0];
  options.RejectOrphans = args.orphans == "reject";
  if (!args.names.empty()) ParseNamePolicy(args.names, options.Names);
  if (!args.yesNo.empty()) ParseYesNo(args.yesNo, options.YesNo);
  options.TimeColumns = args.timeColumns;
  options.ComputedColumns = args.computedColumns;
  // The returned pointer is followed without a null test: --dialect accepts only names taken from
  // SQLDialects(), and the default in LoadArguments has to be one of them as well.
  options.CsvDialect = SQLDialectNamed(args.dialect)->Code;
  options.ReportDir = args.reportDir;
  options.DryRun = args.dryRun;

  auto db = OpenDatabase(args.db, global.dePath);
  // Descriptor 2 is standard error. When it is redirected to a file no progress is drawn, which
  // keeps carriage returns out of logs.
  const bool live = !args.quiet && platform::IsTerminal(2);
  const auto start = std::chrono::steady_clock::now();
  // Set one second back so that the first progress call passes the 200 ms test and draws at once.
  auto lastDraw = start - std::chrono::seconds(1);
  ProgressLine progressLine;
  auto note = [&](const std::string& text) {
    if (!args.quiet) std::cerr << "veltrana-cli: " << text << "\n";
  };
  // Stays empty when not live; calling an empty std::function throws, so it has to be tested
  // before a call.
  std::function<bool(const TLoadProgress&)> progress;
  if (live) {
    progress = [&](const TLoadProgress& p) {
      const auto now = std::chrono::steady_clock::now();
      // Draws at most five times a second, however often the loader reports.
      if (now - lastDraw < std::chrono::milliseconds(200)) return true;
      lastDraw = now;
      const double elapsed = std::chrono::duration<double>(now - start).count();
      std::ostringstream line;
      line << "table " << p.Table << "/" << p.Tables << " " << p.Form << ": " << Figure(p.Rows) << " rows";
      // The time left assumes a steady rate: after 10 s with 25 of 100 bytes done, 10 * 75 / 25
      // gives 30 s. The conditions keep out a division by zero and an estimate of nothing or less.
      if (elapsed > 0 && p.AllBytes > 0 && p.AllFileBytes > p.AllBytes) {
        const double left = elapsed * static_cast<double>(p.AllFileBytes - p.AllBytes) / static_cast<double>(p.AllBytes);
        char text[64];
        std::snprintf(text, sizeof text, ", about %.0fs left", left);
        line << text;
      }
      progressLine.Draw(line.str());
      return true;
    };
  }
  TLoadOutcome outcome;
  try {
    outcome = LoadData(*db, options, note, progress);
  } catch (const ELoadError& e) {
    // The line is wiped before the exception leaves, so that the message main prints does not land
    // on top of it.
    progressLine.Clear();
    throw CliError(e.what());
  }
  progressLine.Clear();
  // With --quiet the errors held in the outcome are not printed either; the exit status still
  // reports them.
  if (!args.quiet) {
    for (const std::string& e : outcome.Errors) std::cerr << "veltrana-cli: " << e << "\n";
    for (const TTableOutcome& t : outcome.Tables)
      if (!t.Error.empty()) std::cerr << "veltrana-cli: " << t.Form << ": " << t.Error << "\n";
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1fs", elapsed);
    // A dry run uses the same figures but says checked and would load, and names no report folder.
    std::cerr << "veltrana-cli: " << (options.DryRun ? "checked " : "loaded ") << outcome.Tables.size() << " table"
              << (outcome.Tables.size() == 1 ? "" : "s") << " in " << seconds << ": " << Figure(outcome.Read)
              << " rows read, " << Figure(outcome.Loaded) << (options.DryRun ? " would load, " : " loaded, ")
              << Figure(outcome.Rejected) << " rejected, " << Figure(outcome.Orphans) << " orphans";
    if (!options.DryRun) std::cerr << "; report in " << outcome.ReportDir;
    std::cerr << "\n";
  }
  // --allow-rejects excuses rejected rows only; an outcome that Failed() ends with status 1
  // regardless. main catches ExitStatus and returns its code without printing a message.
  if (outcome.Failed() || (outcome.Rejected > 0 && !args.allowRejects)) throw ExitStatus(1);
}

}  // namespace

// CLI11 keeps references to the fields of args and writes them during parsing, after this function
// has returned. The copy of the shared_ptr in the command's lambda keeps them alive; options is
// held by reference and must outlive commands.
void AddLoadCommand(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands) {
  auto args = std::make_shared<LoadArguments>();
  auto* load = app.add_subcommand(
      "load", "Load DataEase records exported as text (one file per form) into a database, checked by the dictionary");
  load->add_option("DB", args->db, "Dictionary file or database directory")->required();
  load->add_option("--data", args->data, "Export files, or folders of them (a file belongs to the form it is named after)")
      ->option_text("PATH...");
  load->add_option("--file", args->files, "The export file of one form, named explicitly")->option_text("FORM=PATH");
  load->add_option("--into", args->into,
                   "Target: sqlite:PATH (or PATH.db), postgresql://..., mysql://... / mariadb://..., csv:DIR")
      ->option_text("TARGET")
      ->required();
  load->add_option("--mode", args->mode, "create the tables (default), append to them, or replace their rows")
      ->check(CLI::IsMember({"create", "append", "replace"}))
      ->option_text("create|append|replace");
  load->add_option("--format", args->format, "How the files are written (default: decided per file)")
      ->check(CLI::IsMember({"auto", "delimited", "fixed"}))
      ->option_text("auto|delimited|fixed");
  load->add_option("--layout", args->layout, "Fixed columns: FORM.FIELD START WIDTH lines")->option_text("FILE");
  load->add_option("--encoding", args->encoding, "Code page of the files (cp437, cp850, cp1252, ...)")
      ->option_text("CP");
  load->add_option("--dates", args->dates, "Order of day, month and year in dates (default MDY)")
      ->check(CLI::IsMember({"MDY", "DMY", "YMD"}))
      ->option_text("MDY|DMY|YMD");
  // By this rule the default 30 reads 29 as 2029 and 30 as 1930; 0 puts every two-digit year in
  // 19yy, 100 puts every one in 20yy.
  load->add_option("--century-pivot", args->pivot, "Two-digit years below NN are 20yy, the others 19yy (default 30)")
      ->check(CLI::Range(0, 100))
      ->option_text("NN");
  load->add_option("--decimal", args->decimal, "Decimal point of numbers (default .)")
      ->check(CLI::IsMember({".", ","}))
      ->option_text(".|,");
  load->add_option("--orphans", args->orphans,
                   "Rows whose parent row is missing: load with the link NULL (default) or reject")
      ->check(CLI::IsMember({"null", "reject"}))
      ->option_text("null|reject");
  load->add_option("--names", args->names, "Table and column names, as sql --names")
      ->check(CLI::IsMember({"stored", "lower", "snake"}))
      ->option_text("stored|lower|snake");
  AddColumnTypeOptions(*load, args->yesNo, args->timeColumns);
  load->add_flag("--computed-columns", args->computedColumns,
                 "Same-row derivations as computed columns, as sql --computed-columns: the engine fills them, "
                 "and a row whose stored value is not the formula's is rejected");
  // The accepted names follow SQLDialects(), but the option text below is written by hand and
  // needs changing along with that list.
  std::vector<std::string> dialects;
  for (const TSQLDialect& d : SQLDialects())
    if (d.IsMigration()) dialects.push_back(d.Name);
  load->add_option("--dialect", args->dialect, "The load script of a csv: target (default postgresql)")
      ->check(CLI::IsMember(dialects))
      ->option_text("postgresql|mysql|sqlite|mssql");
  load->add_option("--report-dir", args->reportDir,
                   "Folder of the load report and rejects (default: DATABASE-load in the current folder)")
      ->option_text("DIR");
  load->add_flag("--allow-rejects", args->allowRejects, "Exit status 0 also when rows were rejected");
  load->add_flag("--dry-run", args->dryRun, "Decide each file's layout and check every row; write nothing");
  load->add_flag("--quiet", args->quiet, "No progress and no summary on standard error");
  commands.push_back({load, [args, &options] { RunLoad(*args, options); }});
}

}  // namespace veltrana
