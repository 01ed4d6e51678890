// sql: the CREATE TABLE text of a database's forms, exactly as Write SQL and
// Write All SQL write it.
#include <iostream>
#include <map>

#include "cli/cli_app.h"
#include "cli/commands.h"
#include "convert/sql.h"
#include "dictionary/model.h"

namespace veltrana {

namespace {

struct SqlArguments {
  std::string db;
  std::vector<std::string> forms;
  std::string dialect = "ansi";
  std::string fieldCase = "dataease";
  std::string output;
};

// The --case names and their field-name case codes.
const std::map<std::string, std::uint8_t> kCaseNames = {
    {"upper", kCaseUpper}, {"lower", kCaseLower}, {"dataease", kCaseDataEase}, {"proper", kCaseProper}};

std::uint8_t DialectCode(const std::string& name) {
  for (const TSQLDialect& d : SQLDialects)
    if (name == d.Name) return d.Code;
  throw CliError("unknown dialect " + name);  // the option's check lets no other name through
}

void RunSql(const SqlArguments& args, const GlobalOptions& options) {
  auto db = OpenDatabase(args.db, options.dePath);
  // Every name is checked before anything is written.
  std::vector<TFormRec*> forms;
  for (const std::string& name : args.forms) {
    TFormRec* form = db->FindFormPreferringCase(name);
    if (!form) throw CliError("no form named \"" + name + "\" in " + args.db);
    forms.push_back(form);
  }
  const std::uint8_t dialect = DialectCode(args.dialect);
  const std::uint8_t fieldCase = kCaseNames.at(args.fieldCase);
  OutputTarget out(args.output);
  RunWithFieldsWarnings(*db, std::cerr, [&] {
    if (forms.empty()) {
      WriteAllSQL(*db, out.Stream(), dialect, fieldCase);
    } else {
      for (TFormRec* form : forms) WriteFormSQL(*form, out.Stream(), dialect, fieldCase);
    }
    out.Finish();
  });
}

}  // namespace

void AddSqlCommand(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands) {
  auto args = std::make_shared<SqlArguments>();
  auto* sql = app.add_subcommand(
      "sql", "Write the CREATE TABLE text of the listed forms (Write All SQL), or of the forms named");
  sql->add_option("DB", args->db, "Dictionary file or database directory")->required();
  sql->add_option("FORM", args->forms, "Forms to write, in this order (default: every listed form)");

  std::vector<std::string> dialects;
  for (const TSQLDialect& d : SQLDialects) dialects.push_back(d.Name);
  sql->add_option("--dialect", args->dialect, "SQL dialect (default ansi)")
      ->check(CLI::IsMember(dialects))
      ->option_text("ansi|sqlserver");
  std::vector<std::string> cases;
  for (const auto& [name, code] : kCaseNames) cases.push_back(name);
  sql->add_option("--case", args->fieldCase, "Field-name case (default dataease: as stored)")
      ->check(CLI::IsMember(cases))
      ->option_text("upper|lower|dataease|proper");
  sql->add_option("-o", args->output, "Write to FILE instead of standard output")->option_text("FILE");

  commands.push_back({sql, [args, &options] { RunSql(*args, options); }});
}

}  // namespace veltrana
