/*
 * Writes a database, or chosen forms of it, in one of four text formats. A caller looks up a row
 * of a constant table by name and calls its function with a sink, the database, a list of forms
 * and the options. For SQL and BRL an empty list means the whole database, less the forms that
 * options.Skip turns down; the relationships and JSON writers use neither the list nor the
 * options. The SQL writer splits again by dialect, into migration scripts and the classic text.
 */
#include "convert/output_formats.h"

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "convert/model_json.h"
#include "translation/parser.h"
#include "sql/relationships_writer.h"
#include "output/text_encoding.h"

namespace veltrana {

namespace {

// An empty Skip is tested first because calling an empty std::function throws
// std::bad_function_call.
bool Skipped(const TFormatOptions& options, const TFormRec* form) { return options.Skip && options.Skip(form); }

}  // namespace

// Works on a copy, so one set of options can serve several dialects in turn. A table already set
// in Target wins over options.Table. CreateSchema must not be null: an empty string there marks a
// dialect without schemas.
TTargetOptions ScriptOptions(const TSQLDialect& dialect, const TFormatOptions& options) {
  TTargetOptions target = options.Target;
  if (!target.Table) target.Table = options.Table;
  if (!*dialect.CreateSchema) target.Schema.clear();
  target.Threads = options.Threads;
  return target;
}

namespace {

TFormatResult WriteSql(TTextOutput& out, TDEInfoRec& db, std::span<TFormRec* const> forms,
                       const TFormatOptions& options) {
  TFormatResult result;
  const TSQLDialect* choice = FindSQLDialect(options.Dialect);
  if (!choice) throw std::invalid_argument("unknown dialect code " + std::to_string(options.Dialect));
  TTextOutputStream stream(out);
  if (choice->IsMigration()) {
    std::optional<TTargetScript> own;
    // Made only when the caller passes no script; the optional keeps it alive until its warnings
    // are read below.
    if (!options.Script) own.emplace(db, *choice, ScriptOptions(*choice, options));
    TTargetScript& script = options.Script ? *options.Script : *own;
    std::vector<TFormRec*> chosen(forms.begin(), forms.end());
    // Skip is consulted only here: a form the caller named is written even if Skip would turn it
    // down.
    if (chosen.empty()) {
      for (TFormRec* form : script.ListedForms())
        if (!Skipped(options, form)) chosen.push_back(form);
    }
    const bool whole = script.Write(chosen, stream, options.Progress);
    stream.flush();
    result.Forms = chosen.size();
    result.Stopped = !whole;
    result.Warnings = script.Warnings();
    return result;
  }
  // The classic text; with an encoding it is written as UTF-8.
  std::unique_ptr<TTextDecoder> decoder;
  if (!options.Target.Encoding.empty()) decoder = std::make_unique<TTextDecoder>(options.Target.Encoding);
  // With an encoding the whole text is gathered here and decoded in one go, so nothing reaches out
  // until the last form is done.
  std::ostringstream text;
  std::ostream& sql = decoder ? static_cast<std::ostream&>(text) : stream;
  TWrittenForms written;
  if (!forms.empty()) {
    for (TFormRec* form : forms) WriteFormSQL(*form, sql, options.Dialect, options.FieldCase, &written);
    result.Forms = forms.size();
  } else if (options.Skip) {
    for (TFormRec* form : ListedForms(db)) {
      if (Skipped(options, form)) continue;
      WriteFormSQL(*form, sql, options.Dialect, options.FieldCase, &written);
      ++result.Forms;
    }
  } else {
    // WriteAllSQL returns only how many forms it wrote, so a stop shows as a shortfall: 7 written
    // of 12 listed sets Stopped, while 0 of 0 does not.
    const std::size_t listed = ListedForms(db).size();
    result.Forms = WriteAllSQL(db, sql, options.Dialect, options.FieldCase, options.Progress);
    result.Stopped = result.Forms < listed;
  }
  if (decoder) stream << decoder->Decode(text.str());
  stream.flush();
  out.Flush();
  return result;
}

TFormatResult WriteBrl(TTextOutput& out, TDEInfoRec& db, std::span<TFormRec* const> forms,
                       const TFormatOptions& options) {
  const TTranslationTable empty;  // not shared: a table builds its index on first use
  const TTranslationTable& table = options.Table ? *options.Table : empty;
  auto parser = std::make_unique<TParser>();
  TFormatResult result;
  if (!forms.empty()) {
    // Named forms are passed on unfiltered, system forms included, and their uncovered tokens are
    // not reported.
    result.Forms = WriteFormsBRL(out, forms, *parser, table, options.EndOfLine, {}, {}, options.Threads);
    out.Flush();
  } else if (options.Skip) {
    std::vector<TFormRec*> written;
    for (TFormRec* form = db.GetForms(); form; form = form->Next.get())
      if (!form->SystemForm && !Skipped(options, form)) written.push_back(form);
    result.Forms =
        WriteFormsBRL(out, written, *parser, table, options.EndOfLine, {}, options.Uncovered, options.Threads);
    out.Flush();
  } else {
    // Counts the forms that are not system forms, to be compared with the number WriteAllBRL
    // returns.
    std::size_t total = 0;
    for (const TFormRec* form = db.GetForms(); form; form = form->Next.get())
      if (!form->SystemForm) ++total;
    result.Forms = WriteAllBRL(out, db, *parser, table, options.EndOfLine, options.Progress, options.Uncovered,
                               options.Threads);
    result.Stopped = result.Forms < total;
  }
  return result;
}

TFormatResult WriteRel(TTextOutput& out, TDEInfoRec& db, std::span<TFormRec* const>, const TFormatOptions&) {
  WriteRelationships(out, db);
  return {};
}

TFormatResult WriteJson(TTextOutput& out, TDEInfoRec& db, std::span<TFormRec* const>, const TFormatOptions&) {
  InspectDatabase(db, out);
  return {};
}

const TOutputFormat kFormats[] = {
    {"sql", ".sql", nullptr, "SQL script", kNeedsDialect | kNeedsTranslationTable, WriteSql},
    {"brl", ".brl", "fields", "BRL file (limits and derivations)", kNeedsTranslationTable, WriteBrl},
    {"rel", ".rel", "relationships", "relationships file", kNeedsNothing, WriteRel},
    {"json", ".json", "model", "JSON model", kNeedsNothing, WriteJson},
};

}  // namespace

std::span<const TOutputFormat> OutputFormats() { return kFormats; }

// Letter case counts. The pointer refers to the constant table, so it stays valid and is not the
// caller's to free.
const TOutputFormat* OutputFormatNamed(std::string_view name) {
  for (const TOutputFormat& f : kFormats)
    if (name == f.Name) return &f;
  return nullptr;
}

const TOutputFormat& OutputFormat(std::string_view name) {
  if (const TOutputFormat* f = OutputFormatNamed(name)) return *f;
  throw std::logic_error("no output format " + std::string(name));
}

}  // namespace veltrana
