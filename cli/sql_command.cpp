// sql: the CREATE TABLE text of a database's forms, exactly as Write SQL and
// Write All SQL write it, or a migration script for a target dialect.
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>

#include "cli/cli_app.h"
#include "cli/commands.h"
#include "convert/output_formats.h"
#include "sql/sql.h"
#include "sql/sql_target.h"
#include "output/text_encoding.h"
#include "translation/translation.h"
#include "dictionary/model.h"
#include "util/threads.h"

namespace veltrana {

namespace {

// Holds the command line until RunSql reads it. Because empty means not given, a target-only
// option can be refused with a classic dialect even when it spells out the default: --if-exists
// fail is an error there, leaving the option out is not.
struct SqlArguments {
  std::string db;
  std::vector<std::string> forms;
  std::string dialect = "ansi";
  std::string fieldCase = "dataease";
  std::string output;
  std::string names;     // empty: not given
  std::string encoding;  // empty: not given
  std::string ifExists;  // empty: not given
  std::string schema;
  bool noForeignKeys = false;
  bool noChecks = false;
  bool noComments = false;
  std::string yesNo;  // empty: not given
  bool timeColumns = false;
  std::string derivations;  // empty: not given
  bool computedColumns = false;
};

// The --case names and their field-name case codes.
const std::map<std::string, std::uint8_t> kCaseNames = {
    {"upper", kCaseUpper}, {"lower", kCaseLower}, {"dataease", kCaseDataEase}, {"proper", kCaseProper}};

const TSQLDialect& Dialect(const std::string& name) {
  if (const TSQLDialect* d = SQLDialectNamed(name)) return *d;
  throw CliError("unknown dialect " + name);  // the option's check lets no other name through
}

// Translates the arguments into the writer's options. The three no- flags are inverted, and a
// policy option that was not given is not parsed, so the default already in TFormatOptions stands.
// Nothing here asks whether an option suits the dialect; RunSql makes its checks for that before
// the call.
TFormatOptions FormatOptions(std::uint8_t dialect, const SqlArguments& args) {
  TFormatOptions options;
  options.Dialect = dialect;
  options.FieldCase = kCaseNames.at(args.fieldCase);
  if (!args.names.empty()) ParseNamePolicy(args.names, options.Target.Names);
  options.Target.Encoding = args.encoding;
  options.Target.ForeignKeys = !args.noForeignKeys;
  options.Target.Checks = !args.noChecks;
  options.Target.Comments = !args.noComments;
  if (!args.ifExists.empty()) ParseIfExists(args.ifExists, options.Target.IfExists);
  options.Target.Schema = args.schema;
  if (!args.yesNo.empty()) ParseYesNo(args.yesNo, options.Target.YesNo);
  options.Target.TimeColumns = args.timeColumns;
  if (!args.derivations.empty()) ParseDerivations(args.derivations, options.Target.Derivations);
  options.Target.ComputedColumns = args.computedColumns;
  // An encoding iconv does not know is refused before anything is written.
  if (!args.encoding.empty()) {
    try {
      // The decoder is built just to see whether its constructor accepts the name, and is dropped
      // at once. Its invalid_argument becomes a CliError with the same text.
      TTextDecoder check(args.encoding);
    } catch (const std::invalid_argument& e) {
      throw CliError(e.what());
    }
  }
  return options;
}

// Puts what can be refused first: load the dictionary, find the forms, check the options against
// the dialect, read the fields, then open the output. A mistyped form name thus leaves an existing
// output file as it was. From there a target dialect writes through a TTargetScript, a classic one
// without it.
void RunSql(const SqlArguments& args, const GlobalOptions& options) {
  auto db = OpenDatabase(args.db, options.dePath);
  // Every name is checked before anything is written.
  std::vector<TFormRec*> forms;
  for (const std::string& name : args.forms) {
    TFormRec* form = db->FindFormPreferringCase(name);
    if (!form) throw CliError("no form named \"" + name + "\" in " + args.db);
    forms.push_back(form);
  }
  const TSQLDialect& choice = Dialect(args.dialect);
  if (!choice.IsMigration() && !args.names.empty())
    throw CliError("--names applies to the target dialects; the classic text has --case");
  if (!choice.IsMigration() &&
      (args.noForeignKeys || args.noChecks || args.noComments || !args.ifExists.empty() || !args.schema.empty()))
    throw CliError("--no-foreign-keys, --no-checks, --no-comments, --if-exists and --schema apply to the target dialects");
  if (const std::string problem = SchemaProblem(choice, args.schema); !problem.empty()) throw CliError(problem);
  if (!choice.IsMigration() && (!args.yesNo.empty() || args.timeColumns))
    throw CliError("--yes-no and --time-columns apply to the target dialects");
  if (!choice.IsMigration() && (!args.derivations.empty() || args.computedColumns))
    throw CliError("--derivations and --computed-columns apply to the target dialects");
  TFormatOptions formatOptions = FormatOptions(choice.Code, args);
  formatOptions.Threads = WorkThreads();
  // The target scripts' comments show limits and derivations as BRL does.
  TTranslationTable table;
  if (choice.IsMigration()) {
    LoadTranslationTable(options, table);
    // Only the pointer is stored, so table is declared outside this block and lives until RunSql
    // returns. A classic dialect loads no table and leaves this option at its default.
    formatOptions.Table = &table;
  }
  ReadFieldsAtOnce(*db, forms);
  const TOutputFormat& sql = OutputFormat("sql");
  // From here an error no longer spares the old file: the destructor of out puts in place what was
  // written so far, unless a write failed.
  OutputTarget out(args.output);
  TStreamOutput output(out.Stream());
  if (choice.IsMigration()) {
    auto script = std::make_unique<TTargetScript>(*db, choice, ScriptOptions(choice, formatOptions));
    // The writer borrows this pointer, so script must stay alive through Write; its ownership is
    // given up after Finish.
    formatOptions.Script = script.get();
    const TFormatResult result = sql.Write(output, *db, forms, formatOptions);
    // Finishing before the warnings means that a failed write is raised as the error, and the
    // warnings that follow belong to a script already in place.
    out.Finish();
    for (const std::string& w : result.Warnings) std::cerr << "veltrana-cli: warning: " << w << "\n";
    KeepUntilExit(std::move(script));
    KeepUntilExit(std::move(db));
    return;
  }
  RunWithFieldsWarnings(*db, std::cerr, [&] {
    sql.Write(output, *db, forms, formatOptions);
    // Finish is part of the guarded call, so the warnings about the forms read are printed even
    // when the last write fails.
    out.Finish();
  });
  KeepUntilExit(std::move(db));
}

}  // namespace

// Binds each option to the caller's variable by reference. The parser fills them after this
// returns, so they must live until parsing is done. A variable whose option is absent keeps its
// value, which is how empty comes to mean not given.
void AddScriptOptions(CLI::App& command, std::string& ifExists, std::string& schema, std::string& derivations,
                      bool& computedColumns) {
  command
      .add_option("--if-exists", ifExists,
                  "Target dialects, where a table is there already: fail (default), drop what the script makes "
                  "and make it again, or skip (leave the table as it is)")
      ->check(CLI::IsMember({"fail", "drop", "skip"}))
      ->option_text("fail|drop|skip");
  command
      .add_option("--schema", schema,
                  "PostgreSQL and SQL Server: the schema of the tables, made where missing (default: the "
                  "connection's, public or dbo)")
      ->option_text("NAME");
  command
      .add_option("--derivations", derivations,
                  "Target dialects: DataEase derivations and limit formulas as SQL where they translate (sql, the "
                  "default: DEFAULT, a view FORM_v of the virtual fields, CHECK) or only as comments (comment)")
      ->check(CLI::IsMember({"sql", "comment"}))
      ->option_text("sql|comment");
  command.add_flag("--computed-columns", computedColumns,
                   "Target dialects, with --derivations sql: stored fields derived from their own record become "
                   "computed columns (by default they stay plain columns holding what DataEase stored)");
}

void AddColumnTypeOptions(CLI::App& command, std::string& yesNo, bool& timeColumns) {
  command
      .add_option("--yes-no", yesNo,
                  "Target dialects: yes/no fields as the engine's true/false (bool, the default) or as the choice "
                  "text with its CHECK (text)")
      ->check(CLI::IsMember({"bool", "text"}))
      ->option_text("bool|text");
  command.add_flag("--time-columns", timeColumns,
                   "Target dialects: text fields of 5 characters that look like HH:MM times become TIME (by default "
                   "they stay text and a warning names them)");
}

void AddSqlCommand(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands) {
  // Parsing writes into this struct and the function stored below reads it, both after this
  // function has returned, so the two share its ownership.
  auto args = std::make_shared<SqlArguments>();
  auto* sql = app.add_subcommand(
      "sql", "Write the CREATE TABLE text of the listed forms (Write All SQL), or of the forms named");
  sql->add_option("DB", args->db, "Dictionary file or database directory")->required();
  sql->add_option("FORM", args->forms, "Forms to write, in this order (default: every listed form)");

  std::vector<std::string> dialects;
  std::string dialectText;
  std::string dialectHelp = "SQL dialect (default ansi): ";
  // One pass builds the accepted names, the summary joined by bars and the help text. The comma
  // test takes Code as the position in the list: of three entries, codes 0 and 1 get a comma, and
  // 2 does not, as 2 + 1 is not below 3.
  for (const TSQLDialect& d : SQLDialects()) {
    dialects.push_back(d.Name);
    dialectText += (dialectText.empty() ? "" : "|") + std::string(d.Name);
    dialectHelp += std::string(d.Name) + " (" + d.EngineVersions + ")" +
                   (d.Code + 1u < SQLDialects().size() ? ", " : "");
  }
  sql->add_option("--dialect", args->dialect, dialectHelp)->check(CLI::IsMember(dialects))->option_text(dialectText);
  sql->add_option("--names", args->names,
                  "Target dialects: table and column names as stored (default), lower case, or snake_case")
      ->check(CLI::IsMember({"stored", "lower", "snake"}))
      ->option_text("stored|lower|snake");
  sql->add_option("--encoding", args->encoding,
                  "Target dialects: code page of the DataEase text (cp437, cp850, cp1252, latin1, any iconv name); "
                  "default: bytes 0x80-0xFF as U+0080-U+00FF")
      ->option_text("NAME");
  sql->add_flag("--no-foreign-keys", args->noForeignKeys,
                "Target dialects: leave relationships as comments (no foreign keys or indexes)");
  sql->add_flag("--no-checks", args->noChecks, "Target dialects: no CHECK constraints for choices and limits");
  sql->add_flag("--no-comments", args->noComments,
                "Target dialects: no table and column comments with the DataEase definition");
  AddScriptOptions(*sql, args->ifExists, args->schema, args->derivations, args->computedColumns);
  AddColumnTypeOptions(*sql, args->yesNo, args->timeColumns);
  std::vector<std::string> cases;
  // The accepted names come from the map, in its sorted order, while the summary text below is
  // spelled out by hand, so a new case name has to be added in both.
  for (const auto& [name, code] : kCaseNames) cases.push_back(name);
  sql->add_option("--case", args->fieldCase, "Field-name case (default dataease: as stored)")
      ->check(CLI::IsMember(cases))
      ->option_text("upper|lower|dataease|proper");
  sql->add_option("-o", args->output, "Write to FILE instead of standard output")->option_text("FILE");

  // The global options are read when the command runs, so values parsed after this registration
  // are seen.
  commands.push_back({sql, [args, &options] { RunSql(*args, options); }});
}

}  // namespace veltrana
