// The data dictionary page. The model is copied into plain records first
// (the SQL generator rewrites field names in the model), the diagrams are
// drawn from the model before any SQL is made, and the page is written from
// the records.
#include "pages/data_dictionary.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "pages/diagram.h"
#include "pages/dictionary_sql.h"
#include "translation/parser.h"
#include "dictionary/files.h"
#include "sql/relationships_writer.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

// ---- Snapshot of the model ----

struct TFieldInfo {
  const TFieldRec* Rec = nullptr;
  std::string Name;  // as stored, before the SQL generator touches it
  std::vector<std::string> Words;  // the name as formula words
  TPageColumn Sql;  // no Name: the field has no column
  // Cross-references: who names this field.
  struct Use {
    std::size_t Form;   // index into the page's forms
    std::size_t Field;  // index into that form's fields
    int Block;          // 0 lower limit, 1 upper limit, 2 derivation
  };
  std::vector<Use> UsedBy;
};

enum class FormKind { Listed, Report, System };

struct TFormInfo {
  TFormRec* Form = nullptr;
  FormKind Kind = FormKind::Listed;
  std::size_t Number = 0;  // within its kind, for the anchor
  std::string Name;
  std::string ReportName;  // report forms
  const TReport* Report = nullptr;
  std::string FieldsError;
  std::vector<TFieldInfo> Fields;
  std::vector<std::string> Words;  // the name as formula words
  std::vector<std::string> SqlLines;  // UTF-8
  std::string Diagram;  // the inline SVG of the form and its partners
  std::string DiagramError;
  // Formula words of the first word of a field name -> fields starting so.
  std::unordered_multimap<std::string, std::size_t> FieldsByFirstWord;

  std::string Anchor() const {
    const char* prefix = Kind == FormKind::Listed ? "form-" : Kind == FormKind::Report ? "report-" : "system-";
    return prefix + std::to_string(Number);
  }
  std::string FieldAnchor(std::size_t i) const { return Anchor() + "-field-" + std::to_string(i); }
};

std::string GenerationName(std::uint8_t version) {
  switch (version) {
    case 3: return "DataEase 4.x";
    case 5: return "DataEase 5.x";
    case 6: return "DataEase for Windows";
    default: return "unknown (version code " + std::to_string(version) + ")";
  }
}

const char* BlockName(int block) {
  return block == 0 ? "lower limit" : block == 1 ? "upper limit" : "derivation";
}

std::string TypeName(const TFieldRec& f) {
  switch (f.FieldType) {
    case 1: return "Text";
    case 3: return "Number";
    case 4: return "Date";
    case 8: return "Choice";
    case 2:
    case 5: return "Text (type " + std::to_string(f.FieldType) + ")";
    default: return "Type " + std::to_string(f.FieldType);
  }
}

std::string NumberKind(const TFieldRec& f) {
  if (f.FieldType != 3) return std::string();
  if (f.NumberType == 0) return "integer";
  if (f.NumberType == 1) return "fixed point, " + std::to_string(f.IntegerWidth) + " before the point";
  return "floating point";
}

}  // namespace

std::vector<std::string> FormulaWords(const TextList& text) {
  std::string joined;
  for (std::size_t i = 0; i < text.size(); ++i) joined += (i ? "\n" : "") + text[i];
  auto parser = std::make_unique<TParser>();
  parser->SetText(joined);
  parser->Tokenize();
  std::vector<std::string> words;
  words.reserve(parser->Count);
  for (std::size_t k = 1; k <= parser->Count; ++k) {
    const std::string token = parser->GetToken(k);
    const bool stringOrComment = token.empty() || token[0] == '"' || token.rfind("--", 0) == 0;
    words.push_back(stringOrComment ? std::string() : UpperText(token));
  }
  return words;
}

namespace {

bool WordsAt(const std::vector<std::string>& words, std::size_t at, const std::vector<std::string>& name) {
  if (name.empty() || at + name.size() > words.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k)
    if (words[at + k] != name[k]) return false;
  return true;
}

class TPage {
 public:
  TPage(TDEInfoRec& db, const TDictionaryOptions& options, TDictionaryReport* report)
      : db_(db), options_(options), report_(report) {}

  std::string Build();

 private:
  std::string T(const std::string& bytes) const {
    return EscapeMarkup(options_.Decode ? options_.Decode(bytes) : Latin1ToUtf8(bytes));
  }
  std::string Attr(const std::string& bytes) const {
    return EscapeMarkup(options_.Decode ? options_.Decode(bytes) : Latin1ToUtf8(bytes), false);
  }
  std::string DialectLabel() const { return TPageSql::DialectLabel(options_.Dialect); }
  void Problem(const std::string& text) {
    if (report_) report_->Problems.push_back(text);
  }

  void Collect();
  void CollectForm(TFormRec* form, FormKind kind, std::size_t number);
  void DrawDiagrams();
  void MakeSql();
  void CrossReference();
  void WriteHead();
  void WriteSummary();
  void WriteIndex();
  void WriteWholeDiagram();
  void WriteForm(const TFormInfo& info);
  void WriteFieldTable(const TFormInfo& info, bool full);
  void WriteRelationshipsOf(const TFormInfo& info);
  void WriteReports();
  void WriteSystemForms();
  void WriteScript();
  std::string FormRef(const TFormRec* form) const;
  std::string DefinitionNote(const TFormRec& form) const;
  std::string SystemFormProblem(const TFormInfo& info) const;
  std::string FieldRef(const TFormInfo& info, std::size_t field) const;
  std::string Translated(const TextList& text);
  // The drawing as inline SVG; wide: too wide to be shrunk to the page.
  std::string Svg(const TDiagram& diagram, bool* wide = nullptr);
  void Pre(const TextList& lines);

  TDEInfoRec& db_;
  const TDictionaryOptions& options_;
  TDictionaryReport* report_;
  std::string out_;

  std::vector<TFormInfo> forms_;  // listed forms, then report forms, then system forms
  std::map<const TFormRec*, std::size_t> formIndex_;
  // Field names as stored, taken before the SQL generator rewrote them.
  std::map<const TFieldRec*, std::string> storedNames_;
  std::string StoredName(const TFieldRec* field) const {
    const auto it = storedNames_.find(field);
    return it == storedNames_.end() ? field->Name.str() : it->second;
  }
  // Each relationship once (identical records counted), and for each form
  // the positions of its own: every part of the page looks them up here.
  std::vector<TDistinctRelationship> relationships_;
  std::unordered_map<const TFormRec*, std::vector<std::size_t>> relationshipsByForm_;
  const std::vector<std::size_t>& RelationshipsOf(const TFormRec* form) const {
    static const std::vector<std::size_t> none;
    const auto it = relationshipsByForm_.find(form);
    return it == relationshipsByForm_.end() ? none : it->second;
  }
  std::string relationshipsError_;
  std::string reportsError_;
  std::vector<const TReport*> reports_;
  std::size_t listedCount_ = 0, fieldCount_ = 0, relationshipCount_ = 0;
  std::vector<std::pair<std::string, bool>> wholeDiagrams_;  // the SVG, and whether it is wide
  std::string wholeDiagramNote_;
  std::string wholeDiagramError_;
  std::unique_ptr<TParser> parser_ = std::make_unique<TParser>();
  std::unique_ptr<TPageSql> sql_;
};

void TPage::CollectForm(TFormRec* form, FormKind kind, std::size_t number) {
  TFormInfo info;
  info.Form = form;
  info.Kind = kind;
  info.Number = number;
  info.Name = form->Name;
  info.Words = FormulaWords({form->Name});
  try {
    for (const TFieldRec* f = form->GetFields(); f; f = f->Next.get()) {
      TFieldInfo field;
      field.Rec = f;
      field.Name = f->Name;
      storedNames_[f] = f->Name;
      field.Words = FormulaWords({f->Name.str()});
      if (!field.Words.empty()) info.FieldsByFirstWord.emplace(field.Words.front(), info.Fields.size());
      info.Fields.push_back(std::move(field));
    }
  } catch (const std::exception& e) {
    info.FieldsError = e.what();
    if (kind != FormKind::System) Problem("form " + form->Name + ": " + e.what());
  }
  if (kind == FormKind::Listed) fieldCount_ += info.Fields.size();
  formIndex_[form] = forms_.size();
  forms_.push_back(std::move(info));
}

void TPage::Collect() {
  std::size_t n = 0;
  for (TFormRec* f = db_.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) CollectForm(f, FormKind::Listed, n++);
  listedCount_ = n;
  try {
    for (const TReport* r = db_.GetReports(); r; r = r->Next.get()) reports_.push_back(r);
  } catch (const std::exception& e) {
    reportsError_ = e.what();
    Problem(std::string("reports: ") + e.what());
  }
  n = 0;
  for (const TReport* r : reports_) {
    if (!r->Form) continue;
    CollectForm(r->Form.get(), FormKind::Report, n++);
    forms_.back().ReportName = r->Name;
    forms_.back().Report = r;
  }
  n = 0;
  for (TFormRec* f = db_.GetForms(); f; f = f->Next.get())
    if (f->SystemForm) CollectForm(f, FormKind::System, n++);
  try {
    relationships_ = DistinctRelationships(db_);
  } catch (const std::exception& e) {
    relationshipsError_ = e.what();
    Problem(std::string("relationships: ") + e.what());
  }
  relationshipsByForm_ = RelationshipsByForm(relationships_);
  for (const TDistinctRelationship& d : relationships_) relationshipCount_ += d.Records;
}

std::string TPage::Svg(const TDiagram& diagram, bool* wide) {
  const TRenderedDiagram drawn = RenderDiagram(diagram, TDiagramFormat::Svg);
  // Beyond about twice the page's width the text would be too small to read.
  if (wide) *wide = drawn.Width > 1800;
  const auto start = drawn.Bytes.find("<svg");
  if (start == std::string::npos) throw std::runtime_error("Graphviz wrote no SVG");
  std::string svg = drawn.Bytes.substr(start);
  // Graphviz's comments name the nodes' internal names only; drop them.
  for (auto c = svg.find("<!--"); c != std::string::npos; c = svg.find("<!--", c)) {
    const auto end = svg.find("-->", c);
    if (end == std::string::npos) break;
    svg.erase(c, end + 3 - c);
  }
  while (!svg.empty() && (svg.back() == '\n' || svg.back() == ' ')) svg.pop_back();
  return svg;
}

void TPage::DrawDiagrams() {
  TDiagramOptions diagramOptions;
  diagramOptions.Decode = options_.Decode ? options_.Decode : TDecodeText(Latin1ToUtf8);
  diagramOptions.FormLink = [this](const TFormRec& form) {
    const auto it = formIndex_.find(&form);
    return it == formIndex_.end() ? std::string() : "#" + forms_[it->second].Anchor();
  };
  try {
    TDiagram whole = relationshipsError_.empty() ? BuildDatabaseDiagram(db_, diagramOptions) : TDiagram();
    whole.IdPrefix = "d_";
    if (listedCount_ <= options_.WholeDiagramLimit) {
      bool wide = false;
      if (!whole.Nodes.empty()) wholeDiagrams_.emplace_back(Svg(whole, &wide), wide);
    } else {
      const std::vector<TDiagram> groups = ConnectedGroups(whole);
      const std::size_t unlinked = UnlinkedNodes(whole).size();
      wholeDiagramNote_ = "This database has " + std::to_string(listedCount_) +
                          " forms, too many for one readable drawing: each connected group of forms is drawn "
                          "separately (" + std::to_string(groups.size()) + " group" +
                          (groups.size() == 1 ? "" : "s") + ", largest first)";
      wholeDiagramNote_ += unlinked ? ", and the " + std::to_string(unlinked) + " form" +
                                          (unlinked == 1 ? "" : "s") +
                                          " without relationships are listed in the index only."
                                    : ".";
      for (std::size_t g = 0; g < groups.size(); ++g) {
        TDiagram group = groups[g];
        group.IdPrefix = "d" + std::to_string(g) + "_";
        bool wide = false;
        wholeDiagrams_.emplace_back(Svg(group, &wide), wide);
      }
    }
  } catch (const std::exception& e) {
    wholeDiagramError_ = e.what();
    Problem(std::string("diagram: ") + e.what());
  }
  if (!options_.FormDiagrams) return;
  for (TFormInfo& info : forms_) {
    if (info.Kind != FormKind::Listed) continue;
    try {
      TDiagram diagram = BuildFormDiagram(*info.Form, relationships_, RelationshipsOf(info.Form), diagramOptions);
      diagram.IdPrefix = "f" + std::to_string(info.Number) + "_";
      info.Diagram = Svg(diagram);
    } catch (const std::exception& e) {
      info.DiagramError = e.what();
      Problem("diagram of " + info.Name + ": " + e.what());
    }
  }
}

void TPage::MakeSql() {
  try {
    sql_ = std::make_unique<TPageSql>(db_, options_.Dialect, options_.Encoding, options_.Decode);
  } catch (const std::exception& e) {
    Problem(std::string("SQL: ") + e.what());
    return;
  }
  for (TFormInfo& info : forms_) {
    if (info.Kind != FormKind::Listed || !info.FieldsError.empty()) continue;
    try {
      TPageTable table = sql_->Table(*info.Form);
      info.SqlLines = std::move(table.Lines);
      for (TFieldInfo& field : info.Fields) {
        const auto column = table.Columns.find(field.Rec);
        if (column != table.Columns.end()) field.Sql = column->second;
      }
    } catch (const std::exception& e) {
      info.SqlLines.push_back("-- " + std::string(e.what()));
    }
  }
}

// Which fields each formula text names. A text of form Y names field F of
// form X when F's words stand in it and X is Y or the text also names X
// (lookup Clients Name, sum of Invoice Lines Amount).
void TPage::CrossReference() {
  std::unordered_multimap<std::string, std::size_t> formsByFirstWord;
  for (std::size_t i = 0; i < forms_.size(); ++i)
    if (!forms_[i].Words.empty() && forms_[i].Kind != FormKind::System)
      formsByFirstWord.emplace(forms_[i].Words.front(), i);
  for (std::size_t y = 0; y < forms_.size(); ++y) {
    if (forms_[y].Kind == FormKind::System) continue;
    for (std::size_t g = 0; g < forms_[y].Fields.size(); ++g) {
      for (int block = 0; block < 3; ++block) {
        const TextList& text = forms_[y].Fields[g].Rec->TextBlock(block);
        if (text.empty()) continue;
        const std::vector<std::string> words = FormulaWords(text);
        std::vector<std::size_t> named{y};
        for (std::size_t at = 0; at < words.size(); ++at) {
          const auto [from, to] = formsByFirstWord.equal_range(words[at]);
          for (auto it = from; it != to; ++it)
            if (WordsAt(words, at, forms_[it->second].Words) &&
                std::find(named.begin(), named.end(), it->second) == named.end())
              named.push_back(it->second);
        }
        std::set<std::pair<std::size_t, std::size_t>> found;
        for (std::size_t at = 0; at < words.size(); ++at) {
          if (words[at].empty()) continue;
          for (const std::size_t x : named) {
            const auto [from, to] = forms_[x].FieldsByFirstWord.equal_range(words[at]);
            for (auto it = from; it != to; ++it) {
              if (x == y && it->second == g) continue;
              if (WordsAt(words, at, forms_[x].Fields[it->second].Words)) found.insert({x, it->second});
            }
          }
        }
        for (const auto& [x, f] : found) forms_[x].Fields[f].UsedBy.push_back({y, g, block});
      }
    }
  }
}

// ", definition F" naming the file the fields were read from (the
// catalogue's second name follows a rule that not every generation keeps).
std::string TPage::DefinitionNote(const TFormRec& form) const {
  if (form.DefinitionFile.empty()) return std::string();
  return ", definition " + T(FileNamePart(form.DefinitionFile));
}

// Why a system form's fields are missing, and what to do where the
// program directory was not given.
std::string TPage::SystemFormProblem(const TFormInfo& info) const {
  if (!db_.GetDEPath().empty()) return T(info.FieldsError);
  return "their definition is in DataEase's program directory, which was not given. Name it with "
         "<code>veltrana-cli --depath DIR</code>, or as <code>DEPath</code> in the desktop program's "
         "<code>Veltrana.ini</code>, and write the dictionary again.";
}

std::string TPage::FormRef(const TFormRec* form) const {
  if (!form) return "<span class=\"missing\">(not found)</span>";
  const auto it = formIndex_.find(form);
  if (it == formIndex_.end()) return T(form->Name);
  const TFormInfo& info = forms_[it->second];
  const std::string label = info.Kind == FormKind::Report ? "Report " + T(info.ReportName) : T(info.Name);
  return "<a href=\"#" + info.Anchor() + "\">" + label + "</a>";
}

std::string TPage::FieldRef(const TFormInfo& info, std::size_t field) const {
  return "<a href=\"#" + info.FieldAnchor(field) + "\">" + T(info.Fields[field].Name) + "</a>";
}

std::string TPage::Translated(const TextList& text) {
  TextList lines;
  TranslateFieldText(*parser_, *options_.Table, text, lines);
  std::string r;
  for (std::size_t i = 0; i < lines.size(); ++i) r += (i ? "\n" : "") + T(lines[i]);
  return r;
}

void TPage::Pre(const TextList& lines) {
  out_ += "<pre>";
  for (std::size_t i = 0; i < lines.size(); ++i) out_ += (i ? "\n" : "") + T(lines[i]);
  out_ += "</pre>";
}

const char* const kStyle = R"(
:root{--line:#c5ccd6;--head:#eef2f7;--ink:#1d2733;--muted:#5b6776;--accent:#2d5d9f}
*{box-sizing:border-box}
body{font:14px/1.45 "DejaVu Sans",Verdana,sans-serif;color:var(--ink);margin:0;background:#fff}
header,main,nav{max-width:1200px;margin:0 auto;padding:0 24px}
header{padding-top:20px}
h1{font-size:24px;margin:0 0 8px}
h2{font-size:19px;margin:32px 0 8px;padding-top:8px;border-top:2px solid var(--accent)}
h3{font-size:15px;margin:18px 0 6px}
a{color:var(--accent)}
table{border-collapse:collapse;margin:6px 0 12px}
th,td{border:1px solid var(--line);padding:3px 6px;text-align:left;vertical-align:top}
th{background:var(--head);font-weight:600}
table.fields{width:100%;font-size:13px}
table.summary th{width:12em}
pre{margin:0;font:12px/1.35 "DejaVu Sans Mono",monospace;white-space:pre-wrap;word-break:break-word}
pre.sql{background:#f7f8fa;border:1px solid var(--line);padding:6px}
.muted,.ctl{color:var(--muted)}
.ctl{font-family:"DejaVu Sans Mono",monospace;font-size:90%;background:#f0f0f0}
.problem,.missing{color:#a00000}
.flags span{display:inline-block;border:1px solid var(--line);border-radius:3px;padding:0 4px;margin:0 2px 2px 0;font-size:11px}
.flags .key{background:#fff3c4}
.tr{color:#245a24}
.xref{font-size:12px;color:var(--muted)}
.xref li{margin:0}
.diagram{overflow-x:auto;margin:8px 0;border:1px solid var(--line);padding:4px;background:#fff}
.diagram svg{max-width:100%;height:auto}
.diagram.wide svg{max-width:none}
.note{background:#f6f2e6;border-left:4px solid #d8b45a;padding:6px 10px}
ul.index{columns:3 16em;padding-left:18px}
#search{background:var(--head);padding:8px;border:1px solid var(--line)}
#search input{font-size:14px;padding:3px 6px;width:24em;max-width:100%}
section.form,section.report{break-inside:auto}
@media print{#search{display:none}.diagram{overflow:visible;border:none}.diagram.wide svg{max-width:100%}
h2{break-after:avoid}tr{break-inside:avoid}a{color:inherit;text-decoration:none}body{font-size:11px}}
)";

void TPage::WriteHead() {
  out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out_ += "<title>Data dictionary: " + T(db_.Name) + "</title>\n<style>" + std::string(kStyle) + "</style>\n";
  out_ += "</head>\n<body>\n";
}

void TPage::WriteSummary() {
  std::size_t reportCount = reports_.size();
  std::size_t systemCount = 0;
  for (const TFormInfo& f : forms_) systemCount += f.Kind == FormKind::System;
  out_ += "<header>\n<h1>Data dictionary: " + T(db_.Name) + "</h1>\n<table class=\"summary\">\n";
  out_ += "<tr><th>Database</th><td>" + T(db_.Name) + "</td></tr>\n";
  out_ += "<tr><th>DataEase</th><td>" + EscapeMarkup(GenerationName(db_.Version)) + "</td></tr>\n";
  out_ += "<tr><th>Path</th><td>" + T(db_.Path + db_.FileName.str()) + "</td></tr>\n";
  out_ += "<tr><th>Forms</th><td>" + std::to_string(listedCount_) + " (and " + std::to_string(systemCount) +
          " system forms)</td></tr>\n";
  out_ += "<tr><th>Fields</th><td>" + std::to_string(fieldCount_) + "</td></tr>\n";
  out_ += "<tr><th>Relationships</th><td>" +
          (relationshipsError_.empty()
               ? std::to_string(relationshipCount_) +
                     (relationshipCount_ == relationships_.size()
                          ? std::string()
                          : " records, " + std::to_string(relationships_.size()) + " distinct (identical records are one)")
                                       : "<span class=\"problem\">" + T(relationshipsError_) + "</span>") +
          "</td></tr>\n";
  out_ += "<tr><th>Reports</th><td>" +
          (reportsError_.empty() ? std::to_string(reportCount)
                                 : "<span class=\"problem\">" + T(reportsError_) + "</span>") +
          "</td></tr>\n";
  out_ += "<tr><th>SQL dialect</th><td>" + EscapeMarkup(DialectLabel()) + "</td></tr>\n";
  out_ += "</table>\n</header>\n";
}

void TPage::WriteIndex() {
  out_ += "<nav>\n<h2 id=\"index\">Index</h2>\n";
  out_ += "<p id=\"search\" hidden><label>Find a form or field: <input type=\"search\" id=\"q\" "
          "autocomplete=\"off\"></label> <span id=\"hits\" class=\"muted\"></span></p>\n";
  out_ += "<p><a href=\"#diagram\">Diagram</a> · <a href=\"#forms\">Forms</a> · <a href=\"#reports\">Reports</a> · "
          "<a href=\"#system\">System forms</a></p>\n<ul class=\"index\">\n";
  for (const TFormInfo& f : forms_)
    if (f.Kind == FormKind::Listed)
      out_ += "<li data-name=\"" + Attr(f.Name) + "\"><a href=\"#" + f.Anchor() + "\">" + T(f.Name) + "</a></li>\n";
  out_ += "</ul>\n</nav>\n";
}

void TPage::WriteWholeDiagram() {
  out_ += "<section>\n<h2 id=\"diagram\">Diagram</h2>\n";
  if (!wholeDiagramError_.empty())
    out_ += "<p class=\"problem\">The diagram cannot be drawn: " + EscapeMarkup(wholeDiagramError_) + "</p>\n";
  if (!wholeDiagramNote_.empty()) out_ += "<p class=\"note\">" + EscapeMarkup(wholeDiagramNote_) + "</p>\n";
  if (wholeDiagrams_.empty() && wholeDiagramError_.empty()) out_ += "<p class=\"muted\">Nothing to draw.</p>\n";
  else if (wholeDiagramNote_.empty() && wholeDiagramError_.empty())
    out_ += "<p class=\"muted\">Key fields are underlined on a yellow ground; dashed lines lead to reports. Click a form to go to "
            "it.</p>\n";
  for (const auto& [svg, wide] : wholeDiagrams_)
    out_ += std::string(wide ? "<div class=\"diagram wide\">" : "<div class=\"diagram\">") + svg + "</div>\n";
  out_ += "</section>\n";
}

void TPage::WriteFieldTable(const TFormInfo& info, bool full) {
  if (!info.FieldsError.empty()) {
    out_ += "<p class=\"problem\">The fields cannot be read: " + T(info.FieldsError) + "</p>\n";
    return;
  }
  if (info.Fields.empty()) {
    out_ += "<p class=\"muted\">No fields.</p>\n";
    return;
  }
  out_ += "<table class=\"fields\">\n<tr><th>#</th><th>Field</th><th>Type</th><th>Length</th><th>Number</th>"
          "<th>Flags</th>";
  if (full) out_ += "<th>SQL column</th><th>Choices</th><th>Limits and derivation</th><th>Used by</th>";
  out_ += "</tr>\n";
  // What each linking field of the form links to, from one pass over its
  // relationships.
  std::unordered_map<const TFieldRec*, std::string> linksTo;
  if (full) {
    for (const std::size_t k : RelationshipsOf(info.Form)) {
      const TRelationship& r = *relationships_[k].Relationship;
      for (int s = 0; s < 2; ++s)
        if (r.Components[s].Form == info.Form)
          for (const TFieldRec* link : r.Components[s].Fields)
            if (link) linksTo[link] += "<div>links to " + FormRef(r.Components[1 - s].Form) + "</div>";
    }
  }
  for (std::size_t i = 0; i < info.Fields.size(); ++i) {
    const TFieldInfo& field = info.Fields[i];
    const TFieldRec& f = *field.Rec;
    out_ += "<tr class=\"field\" id=\"" + info.FieldAnchor(i) + "\" data-name=\"" + Attr(field.Name) + "\">";
    out_ += "<td>" + std::to_string(i + 1) + "</td><td>" + T(field.Name) + "</td><td>" +
            EscapeMarkup(TypeName(f)) + "</td><td>" + std::to_string(f.Length) + "</td><td>" +
            EscapeMarkup(NumberKind(f)) + "</td><td class=\"flags\">";
    if (f.Unique) out_ += "<span class=\"key\">key</span>";
    if (f.Required) out_ += "<span>required</span>";
    if (f.Virtual) out_ += "<span>virtual</span>";
    out_ += "</td>";
    if (full) {
      out_ += "<td>";
      if (!field.Sql.Name.empty())
        out_ += "<code>" + EscapeMarkup(field.Sql.Name) + "</code> " + EscapeMarkup(field.Sql.Type) +
                (field.Sql.CommentedOut ? " <span class=\"muted\">(commented out)</span>" : "");
      else if (f.Virtual && sql_ && sql_->Migration())
        out_ += "<span class=\"muted\">none (virtual)</span>";
      out_ += "</td><td>";
      if (f.Choices.size() > 1) {
        out_ += "<ol>";
        for (std::size_t c = 1; c < f.Choices.size(); ++c) out_ += "<li>" + T(f.Choices[c]) + "</li>";
        out_ += "</ol>";
      }
      out_ += "</td><td>";
      for (int block = 0; block < 3; ++block) {
        const TextList& text = f.TextBlock(block);
        if (text.empty()) continue;
        out_ += "<div><b>";
        out_ += block == 0 ? "Lower limit" : block == 1 ? "Upper limit" : "Derivation";
        out_ += "</b>";
        Pre(text);
        if (options_.Table) {
          const std::string translated = Translated(text);
          std::string stored;
          for (std::size_t l = 0; l < text.size(); ++l) stored += (l ? "\n" : "") + T(text[l]);
          if (translated != stored) out_ += "<span class=\"muted\">translated:</span><pre class=\"tr\">" + translated + "</pre>";
        }
        out_ += "</div>";
      }
      out_ += "</td><td class=\"xref\">";
      if (!field.UsedBy.empty()) {
        out_ += "<ul>";
        for (const TFieldInfo::Use& use : field.UsedBy) {
          const TFormInfo& user = forms_[use.Form];
          out_ += "<li>" + std::string(BlockName(use.Block)) + " of " + FieldRef(user, use.Field);
          if (use.Form != static_cast<std::size_t>(&info - forms_.data())) out_ += " (" + FormRef(user.Form) + ")";
          out_ += "</li>";
        }
        out_ += "</ul>";
      }
      // Relationships that link through this field.
      const auto links = linksTo.find(field.Rec);
      if (links != linksTo.end()) out_ += links->second;
      out_ += "</td>";
    }
    out_ += "</tr>\n";
  }
  out_ += "</table>\n";
}

void TPage::WriteRelationshipsOf(const TFormInfo& info) {
  std::string rows;
  std::set<const TFormRec*> reportForms;
  for (const std::size_t k : RelationshipsOf(info.Form)) {
    const TRelationship* r = relationships_[k].Relationship;
    const std::size_t records = relationships_[k].Records;
    for (int s = 0; s < 2; ++s) {
      const TRelComponent& self = r->Components[s];
      const TRelComponent& partner = r->Components[1 - s];
      if (self.Form != info.Form) continue;
      if (s == 1 && r->Components[0].Form == info.Form) continue;  // a self-relationship once
      std::string links;
      for (int j = 0; j < 3; ++j) {
        if (!self.Fields[j] && !partner.Fields[j]) continue;
        const auto name = [this](const TFieldRec* f) { return f ? T(StoredName(f)) : std::string("?"); };
        links += (links.empty() ? "" : "<br>") + name(self.Fields[j]) + " = " + name(partner.Fields[j]);
      }
      rows += "<tr><td>" + FormRef(partner.Form) + "</td><td>" + T(self.Name) + "</td><td>" + T(partner.Name) +
              "</td><td>" + links + "</td><td>" + std::to_string(records) + "</td></tr>\n";
      if (partner.Form && partner.Form->DefinitionKind == 2) reportForms.insert(partner.Form);
    }
  }
  out_ += "<h3>Relationships</h3>\n";
  if (rows.empty()) {
    out_ += "<p class=\"muted\">None.</p>\n";
  } else {
    out_ += "<table>\n<tr><th>Partner</th><th>Name here</th><th>Name there</th><th>Linking fields (here = there)"
            "</th><th>Records</th></tr>\n" + rows + "</table>\n";
  }
  if (!reportForms.empty()) {
    out_ += "<p>Used by the reports: ";
    bool first = true;
    for (const TFormRec* f : reportForms) {
      out_ += (first ? "" : ", ") + FormRef(f);
      first = false;
    }
    out_ += "</p>\n";
  }
}

void TPage::WriteForm(const TFormInfo& info) {
  out_ += "<section class=\"form\" id=\"" + info.Anchor() + "\" data-name=\"" + Attr(info.Name) + "\">\n";
  out_ += "<h2>" + T(info.Name) + "</h2>\n<p class=\"muted\">Data file " + T(info.Form->FileName) +
          DefinitionNote(*info.Form) + ", " + std::to_string(info.Fields.size()) + " field" +
          (info.Fields.size() == 1 ? "" : "s") + "</p>\n";
  WriteFieldTable(info, true);
  WriteRelationshipsOf(info);
  if (!info.Diagram.empty()) out_ += "<div class=\"diagram\">" + info.Diagram + "</div>\n";
  if (!info.DiagramError.empty())
    out_ += "<p class=\"problem\">The diagram cannot be drawn: " + EscapeMarkup(info.DiagramError) + "</p>\n";
  if (!info.SqlLines.empty()) {
    out_ += "<details><summary>CREATE TABLE in " + EscapeMarkup(DialectLabel()) +
            "</summary><pre class=\"sql\">";
    for (std::size_t i = 0; i < info.SqlLines.size(); ++i) out_ += (i ? "\n" : "") + EscapeMarkup(info.SqlLines[i]);
    out_ += "</pre></details>\n";
  }
  out_ += "</section>\n";
}

void TPage::WriteReports() {
  out_ += "<section>\n<h2 id=\"reports\">Reports</h2>\n";
  if (!reportsError_.empty()) out_ += "<p class=\"problem\">" + T(reportsError_) + "</p>\n";
  if (reports_.empty() && reportsError_.empty()) out_ += "<p class=\"muted\">None.</p>\n";
  for (const TReport* r : reports_) {
    const auto it = r->Form ? formIndex_.find(r->Form.get()) : formIndex_.end();
    out_ += "<section class=\"report\"";
    if (it != formIndex_.end()) out_ += " id=\"" + forms_[it->second].Anchor() + "\"";
    out_ += " data-name=\"" + Attr(r->Name) + "\">\n<h3>" + T(r->Name) + "</h3>\n<p class=\"muted\">File " +
            T(r->FileName);
    if (r->ObjectType) out_ += ", application object type " + std::to_string(r->ObjectType);
    out_ += "</p>\n";
    if (it == formIndex_.end()) {
      out_ += "<p class=\"muted\">No query form" +
              std::string(db_.Version == 6 ? " (DataEase for Windows keeps it inside the report)."
                                           : ": its definition file does not exist.") +
              "</p>\n";
    } else {
      const TFormInfo& info = forms_[it->second];
      out_ += "<p>Query form " + T(info.Name) + DefinitionNote(*info.Form) + "</p>\n";
      WriteFieldTable(info, true);
      std::string partners;
      for (const std::size_t k : RelationshipsOf(info.Form)) {
        const TRelationship* rel = relationships_[k].Relationship;
        for (int s = 0; s < 2; ++s)
          if (rel->Components[s].Form == info.Form)
            partners += std::string(partners.empty() ? "" : ", ") + FormRef(rel->Components[1 - s].Form);
      }
      if (!partners.empty()) out_ += "<p>Queries " + partners + "</p>\n";
    }
    out_ += "</section>\n";
  }
  out_ += "</section>\n";
}

void TPage::WriteSystemForms() {
  out_ += "<section>\n<h2 id=\"system\">System forms</h2>\n<p class=\"muted\">DataEase's own forms; their "
          "definitions live in DataEase's program directory.</p>\n";
  bool any = false;
  for (const TFormInfo& info : forms_) {
    if (info.Kind != FormKind::System) continue;
    any = true;
    out_ += "<section class=\"system\" id=\"" + info.Anchor() + "\">\n<h3>" + T(info.Name) +
            "</h3>\n<p class=\"muted\">Data file " + T(info.Form->FileName) + "</p>\n";
    if (info.FieldsError.empty()) WriteFieldTable(info, false);
    else out_ += "<p class=\"muted\">Fields not shown: " + SystemFormProblem(info) + "</p>\n";
    out_ += "</section>\n";
  }
  if (!any) out_ += "<p class=\"muted\">None.</p>\n";
  out_ += "</section>\n";
}

// Without the script the search box stays hidden and the page is complete.
const char* const kScript = R"(
(function(){
var box=document.getElementById('search'),q=document.getElementById('q'),hits=document.getElementById('hits');
box.hidden=false;
function has(e,t){return (e.getAttribute('data-name')||'').toLowerCase().indexOf(t)>=0;}
q.addEventListener('input',function(){
var t=q.value.trim().toLowerCase(),n=0;
document.querySelectorAll('section.form,section.report').forEach(function(s){
var own=!t||has(s,t),any=own;
s.querySelectorAll('tr.field').forEach(function(r){var m=own||has(r,t);r.hidden=!m;if(m&&!own)any=true;});
s.hidden=!any;if(any)n++;});
document.querySelectorAll('ul.index li').forEach(function(li){
var s=document.getElementById(li.firstChild.getAttribute('href').slice(1));li.hidden=s?s.hidden:false;});
hits.textContent=t?n+' matching':'';});
})();
)";

void TPage::WriteScript() { out_ += "<script>" + std::string(kScript) + "</script>\n"; }

std::string TPage::Build() {
  Collect();
  DrawDiagrams();
  MakeSql();
  CrossReference();
  WriteHead();
  WriteSummary();
  WriteIndex();
  out_ += "<main>\n";
  WriteWholeDiagram();
  out_ += "<h2 id=\"forms\">Forms</h2>\n";
  for (const TFormInfo& info : forms_)
    if (info.Kind == FormKind::Listed) WriteForm(info);
  WriteReports();
  WriteSystemForms();
  out_ += "</main>\n";
  WriteScript();
  out_ += "</body>\n</html>\n";
  return std::move(out_);
}

}  // namespace

std::string BuildDataDictionary(TDEInfoRec& db, const TDictionaryOptions& options, TDictionaryReport* report) {
  TPage page(db, options, report);
  return page.Build();
}

}  // namespace veltrana
