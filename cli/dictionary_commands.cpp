// dictionary and diagram: the database as an HTML page and as a drawing.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "cli/cli_app.h"
#include "cli/commands.h"
#include "util/platform.h"
#include "pages/data_dictionary.h"
#include "pages/diagram.h"
#include "sql/sql.h"
#include "output/text_encoding.h"
#include "dictionary/databases.h"
#include "dictionary/model.h"

namespace veltrana {

namespace {

// Writes a database's documentation, either as a directory of HTML pages or as a single drawing.
// Both commands follow the same path: build a decoder for the code page, open the database, let
// the page or diagram code decode texts through it, save the result, and finally warn about the
// bytes the decoder met. The decoder is therefore shared state, and must outlive the options that
// refer to it. AddDictionaryCommands binds the command line to one argument object per command.
struct DictionaryArguments {
  std::string db;
  std::string output;
  // Also the value used when --dialect is absent, since the parser then leaves the field alone.
  std::string dialect = "ansi";
  std::string tableFile;
  std::string encoding;
};

struct DiagramArguments {
  std::string db;
  std::string form;
  std::string output;
  std::string encoding;
};

// The code page of the database's texts (--encoding), as for sql's target
// dialects; without one, bytes 0x80-0xFF read as U+0080-U+00FF.
std::unique_ptr<TTextDecoder> Decoder(const std::string& encoding) {
  try {
    // The constructor rejects an unknown code page with invalid_argument; it is turned into
    // CliError like the other errors of the command line.
    return std::make_unique<TTextDecoder>(encoding);
  } catch (const std::invalid_argument& e) {
    throw CliError(e.what());
  }
}

// The returned function keeps a reference, not a copy. The decoder must live as long as the
// function, and what it notes while decoding is what WarnAboutEncoding reads afterwards.
TDecodeText DecodeWith(TTextDecoder& decoder) {
  return [&decoder](const std::string& bytes) { return decoder.Decode(bytes); };
}

// Call it only after the output has been produced: before that the decoder has seen no text and
// there is nothing to report.
void WarnAboutEncoding(const TTextDecoder& decoder) {
  if (decoder.SawEightBitWithoutEncoding())
    std::cerr << "veltrana-cli: warning: texts hold bytes 0x80-0xFF, read as U+0080-U+00FF; --encoding (cp437, "
                 "cp850, cp1252, ...) may be wanted\n";
  if (decoder.UnmappedBytes())
    std::cerr << "veltrana-cli: warning: some bytes have no character in " << decoder.Encoding()
              << " and were read as U+0080-U+00FF\n";
}

std::uint8_t DialectCode(const std::string& name) {
  if (const TSQLDialect* d = SQLDialectNamed(name)) return d->Code;
  throw CliError("unknown dialect " + name);
}

// The output directory, made when missing (its parent must exist).
void MakeDirectory(const std::string& dir) {
  // Status 0 means that the path exists. An existing directory is used as it is, whatever it
  // holds, and anything else under that name is an error.
  platform::TFileStatus st;
  if (platform::FileStatus(dir, st) == 0) {
    if (!st.Directory) throw CliError(dir + " is not a directory");
    return;
  }
  if (const int error = platform::MakeDirectory(dir))
    throw CliError("Cannot create directory " + dir + ": " + platform::ErrorText(error));
}

void RunDictionary(const DictionaryArguments& args, const GlobalOptions& options) {
  // A copy, so that this command's --table overrides the global one for the table lookup only.
  GlobalOptions tableOptions = options;
  if (!args.tableFile.empty()) tableOptions.tableFile = args.tableFile;
  TTranslationTable table;
  LoadTranslationTable(tableOptions, table);
  const auto decoder = Decoder(args.encoding);
  // The database is opened, and the dialect resolved, before the output directory is made, so a
  // mistyped DB argument leaves no empty directory behind.
  auto db = OpenDatabase(args.db, options.dePath);
  TDictionaryOptions dictionaryOptions;
  dictionaryOptions.Decode = DecodeWith(*decoder);
  dictionaryOptions.Dialect = DialectCode(args.dialect);
  dictionaryOptions.Encoding = args.encoding;
  dictionaryOptions.Table = &table;
  TDictionaryReport report;
  // Nothing is made where a DataEase file would be read.
  platform::CheckNotInput(args.output);
  MakeDirectory(args.output);
  WriteDataDictionary(*db, WithTrailingSeparator(args.output) + "index.html", dictionaryOptions, &report);
  // These problems are only warnings: the pages are written and the command still succeeds.
  for (const std::string& problem : report.Problems) std::cerr << "veltrana-cli: warning: " << problem << '\n';
  WarnAboutEncoding(*decoder);
}

void RunDiagram(const DiagramArguments& args, const GlobalOptions& options) {
  TDiagramFormat format = TDiagramFormat::Svg;
  DiagramFormatFor(args.output, format);  // the option's check let only known extensions through
  // Built before the database is opened, so a wrong code page name is reported without waiting for
  // the catalogue to be read.
  const auto decoder = Decoder(args.encoding);
  TDiagramOptions diagramOptions;
  diagramOptions.Decode = DecodeWith(*decoder);
  auto db = OpenDatabase(args.db, options.dePath);
  TDiagram diagram;
  // Without FORM the diagram covers the whole database; with it, the named form must exist, since
  // BuildFormDiagram takes a reference.
  if (args.form.empty()) {
    diagram = BuildDatabaseDiagram(*db, diagramOptions);
  } else {
    TFormRec* form = db->FindForm(args.form);
    if (!form) throw CliError("no form named \"" + args.form + "\" in " + args.db);
    diagram = BuildFormDiagram(*form, diagramOptions);
  }
  // A whole database of thousands of forms is an overview: its detailed
  // layout takes minutes and hundreds of megabytes.
  if (args.form.empty() && diagram.Nodes.size() > kDetailedDiagramLimit && format != TDiagramFormat::Dot) {
    const std::string forms = std::to_string(diagram.Nodes.size()) + " forms";
    // Above the limit the format decides: PNG is refused with advice, SVG becomes the overview
    // written below, and DOT never enters this branch and is rendered in full. A diagram of a
    // single form is not limited here either.
    if (format == TDiagramFormat::Png)
      throw CliError(args.output + ": " + forms + ", too many for one detailed drawing; write an overview as SVG (-o " +
                     "FILE.svg), or draw one form and its partners (diagram " + args.db + " FORM -o FILE.png)");
    platform::SaveOutputFile(args.output, RenderDatabaseOverviewSvg(diagram));
    std::cerr << "veltrana-cli: " << args.output << ": " << forms << " (more than "
              << kDetailedDiagramLimit << "): an overview, forms by name and groups side by side; diagram " << args.db
              << " FORM draws one form with its fields and partners\n";
    // Repeated here because this branch returns before the call at the end of the function.
    WarnAboutEncoding(*decoder);
    return;
  }
  TRenderedDiagram drawn;
  try {
    // May still fail for a diagram under the limit. The error is reworded to name the file, the
    // number of boxes and two ways out.
    drawn = RenderDiagram(diagram, format);
  } catch (const TDiagramTooLarge& e) {
    throw CliError(args.output + ": " + e.what() + " (" + std::to_string(diagram.Nodes.size()) +
                   " boxes); write it as SVG (-o FILE.svg), or draw one form and its partners (diagram " + args.db +
                   " FORM -o FILE.png)");
  }
  // The drawing is complete in memory by now, so a failed rendering does not touch an existing
  // file.
  platform::SaveOutputFile(args.output, drawn.Bytes);
  WarnAboutEncoding(*decoder);
}

}  // namespace

void AddDictionaryCommands(CLI::App& app, const GlobalOptions& options, std::vector<Command>& commands) {
  // Serves both the check of --dialect and, joined with "|", its help text, as in
  // "ansi|postgresql".
  std::vector<std::string> dialects;
  // Every dialect the desktop's menu offers.
  for (const TSQLDialect& d : SQLDialects()) dialects.push_back(d.Name);
  std::string dialectNames;
  for (const std::string& d : dialects) dialectNames += (dialectNames.empty() ? "" : "|") + d;

  // Shared with the closure below, because parsing fills it only after this function has returned.
  auto dictArgs = std::make_shared<DictionaryArguments>();
  auto* dictionary = app.add_subcommand(
      "dictionary", "Write the data dictionary: DIR/index.html (summary, diagram or overview, forms, groups, "
                    "reports) and a page per form, group and report in DIR/index_files/");
  dictionary->add_option("DB", dictArgs->db, "Dictionary file or database directory")->required();
  dictionary->add_option("-o", dictArgs->output, "Directory to write index.html and index_files/ into (made when missing)")
      ->required()
      ->option_text("DIR");
  dictionary->add_option("--dialect", dictArgs->dialect, "SQL dialect of the column names and types (default ansi)")
      ->check(CLI::IsMember(dialects))
      ->option_text(dialectNames);
  dictionary->add_option("--table", dictArgs->tableFile, "Translation table for the derivations (as the global --table)")
      ->option_text("FILE");
  dictionary->add_option("--encoding", dictArgs->encoding, "Code page of the DataEase texts (any name iconv knows)")
      ->option_text("CODEPAGE");
  commands.push_back({dictionary, [dictArgs, &options] { RunDictionary(*dictArgs, options); }});

  auto diagArgs = std::make_shared<DiagramArguments>();
  auto* diagram = app.add_subcommand(
      "diagram", "Draw the entity-relationship diagram of the database, or of one form and its partners");
  diagram->add_option("DB", diagArgs->db, "Dictionary file or database directory")->required();
  diagram->add_option("FORM", diagArgs->form, "Draw this form and its direct partners only");
  // The validator returns an empty string to accept a name and the error text to refuse it. The
  // format it finds is dropped; RunDiagram works it out again from the same name.
  diagram->add_option("-o", diagArgs->output, "The drawing: FILE.svg, FILE.png, or FILE.dot (Graphviz text)")
      ->required()
      ->option_text("FILE")
      ->check(CLI::Validator(
          [](std::string& name) {
            TDiagramFormat format;
            return DiagramFormatFor(name, format) ? std::string()
                                                  : std::string("the file name must end in .svg, .png or .dot");
          },
          "FILE.svg|.png|.dot"));
  diagram->add_option("--encoding", diagArgs->encoding, "Code page of the DataEase texts (any name iconv knows)")
      ->option_text("CODEPAGE");
  // The global options are captured by reference, so they must still exist when the chosen command
  // runs.
  commands.push_back({diagram, [diagArgs, &options] { RunDiagram(*diagArgs, options); }});
}

}  // namespace veltrana
