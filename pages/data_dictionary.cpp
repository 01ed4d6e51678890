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
  // Points into the database's own field list, so the database must outlive the page. It is also
  // the key under which the SQL generator's columns and formulas are looked up.
  const TFieldRec* Rec = nullptr;
  std::string Name;  // as stored, before the SQL generator touches it
  // Split by FormulaWords, the same way as the formulas are, so that a name of several words can
  // be compared word by word.
  std::vector<std::string> Words;  // the name as formula words
  TPageColumn Sql;  // no Name: the field has no column
  std::array<TPageFormula, 3> Formulas;  // what the migration script makes of each text block
  // Cross-references: who names this field.
  struct Use {
    std::size_t Form;   // index into the page's forms
    std::size_t Field;  // index into that form's fields
    int Block;          // 0 lower limit, 1 upper limit, 2 derivation
  };
  // Filled by CrossReference, with one entry for each formula text that names the field, however
  // often it does so.
  std::vector<Use> UsedBy;
};

// The kind decides where a form is shown: a listed form has a page of its own, a report's query
// form stands on the report's page, and the system forms share one page.
enum class FormKind { Listed, Report, System };

// One form as the page writers need it. CollectForm fills in the names and fields, CrossReference
// the uses, and MakeSql the SQL parts just before the form's page is written.
struct TFormInfo {
  // Borrowed: listed and system forms belong to the database's form list, a query form to its
  // report.
  TFormRec* Form = nullptr;
  FormKind Kind = FormKind::Listed;
  std::size_t Number = 0;  // within its kind, for the anchor
  std::string Name;
  std::string ReportName;  // report forms
  const TReport* Report = nullptr;
  // Differs from Number as soon as a report has no query form. If report 0 has none and report 1
  // has one, that form has Number 0 and ReportPosition 1, and stands at report-1.html#report-0.
  std::size_t ReportPosition = 0;  // report forms: the report's position among the reports
  // Empty when the fields were read to the end. Otherwise Fields may hold only the first of them.
  std::string FieldsError;
  std::vector<TFieldInfo> Fields;
  std::vector<std::string> Words;  // the name as formula words
  // Held only while the form's page is written; WriteForm empties it again.
  std::vector<std::string> SqlLines;  // UTF-8
  // Formula words of the first word of a field name -> fields starting so.
  std::unordered_multimap<std::string, std::size_t> FieldsByFirstWord;

  // The prefix keeps the three kinds apart, because Number starts from 0 in each of them.
  std::string Anchor() const {
    const char* prefix = Kind == FormKind::Listed ? "form-" : Kind == FormKind::Report ? "report-" : "system-";
    return prefix + std::to_string(Number);
  }
  // Counts from 0, while the table's # column shows the same field counted from 1.
  std::string FieldAnchor(std::size_t i) const { return Anchor() + "-field-" + std::to_string(i); }
};

// An unknown version code is shown with its number, so the summary still says what the database
// holds.
std::string GenerationName(std::uint8_t version) {
  switch (version) {
    case 3: return "DataEase 4.x";
    case 5: return "DataEase 5.x";
    case 6: return "DataEase for Windows";
    default: return "unknown (version code " + std::to_string(version) + ")";
  }
}

// The numbering is that of TFieldRec::TextBlock and of TFieldInfo::Formulas; the three must stay
// in step.
const char* BlockName(int block) {
  return block == 0 ? "lower limit" : block == 1 ? "upper limit" : "derivation";
}

std::string TypeName(const TFieldRec& f) {
  switch (f.FieldType) {
    case 1: return "Text";
    case 3: return "Number";
    case 4: return "Date";
    case 8: return "Choice";
    // Codes 2 and 5 are shown as text together with their number, which keeps them distinguishable
    // from code 1.
    case 2:
    case 5: return "Text (type " + std::to_string(f.FieldType) + ")";
    default: return "Type " + std::to_string(f.FieldType);
  }
}

std::string NumberKind(const TFieldRec& f) {
  // The other types leave the table cell empty.
  if (f.FieldType != 3) return std::string();
  if (f.NumberType == 0) return "integer";
  if (f.NumberType == 1) return "fixed point, " + std::to_string(f.IntegerWidth) + " before the point";
  return "floating point";
}

}  // namespace

// Splits a formula or a name into comparable words. CollectForm uses it for names and
// CrossReference for formula texts; matching works only because both pass through the same
// tokenizer and UpperText.
std::vector<std::string> FormulaWords(const TextList& text) {
  std::string joined;
  // Lines are joined with a newline, so the last word of one line does not run into the first word
  // of the next.
  for (std::size_t i = 0; i < text.size(); ++i) joined += (i ? "\n" : "") + text[i];
  auto parser = std::make_unique<TParser>();
  parser->SetText(joined);
  parser->Tokenize();
  std::vector<std::string> words;
  words.reserve(parser->Count);
  // The parser counts its tokens from 1, the returned vector from 0.
  for (std::size_t k = 1; k <= parser->Count; ++k) {
    const std::string token = parser->GetToken(k);
    // A string or comment keeps its place as an empty word. Thus Clients "x" Name gives CLIENTS,
    // an empty word and NAME, and a two-word name cannot match across the string.
    const bool stringOrComment = token.empty() || token[0] == '"' || token.rfind("--", 0) == 0;
    words.push_back(stringOrComment ? std::string() : UpperText(token));
  }
  return words;
}

namespace {

// Whether name stands in words from position at on. An empty name never matches, and a name that
// would run past the end is refused before any element is read.
bool WordsAt(const std::vector<std::string>& words, std::size_t at, const std::vector<std::string>& name) {
  if (name.empty() || at + name.size() > words.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k)
    if (words[at + k] != name[k]) return false;
  return true;
}

// Builds all pages of one dictionary. It keeps references to the database, the options and the
// sink, so these must outlive it. Build is meant to run once, because the collecting methods
// append to the members without clearing them.
class TPage {
 public:
  TPage(TDEInfoRec& db, const TDictionaryOptions& options, const std::string& indexName,
        const TDictionaryPageSink& sink, TDictionaryReport* report)
      : db_(db),
        options_(options),
        report_(report),
        sink_(sink),
        indexName_(indexName),
        folder_(DictionaryPagesFolder(indexName)) {}

  void Build();

 private:
  // For bytes as DataEase stored them: decoded first, then escaped, so that decoding never sees
  // markup. Text that is already UTF-8, such as the generated SQL, goes to EscapeMarkup directly;
  // here it would be decoded a second time.
  std::string T(const std::string& bytes) const {
    return EscapeMarkup(options_.Decode ? options_.Decode(bytes) : Latin1ToUtf8(bytes));
  }
  // The same conversion for a value inside a quoted attribute, with EscapeMarkup's second argument
  // false.
  std::string Attr(const std::string& bytes) const {
    return EscapeMarkup(options_.Decode ? options_.Decode(bytes) : Latin1ToUtf8(bytes), false);
  }
  std::string DialectLabel() const { return TPageSql::DialectLabel(options_.Dialect); }
  // The caller may pass no report; a problem is then not recorded here, and what the pages
  // themselves say of it stays.
  void Problem(const std::string& text) {
    if (report_) report_->Problems.push_back(text);
  }

  void Collect();
  void CollectForm(TFormRec* form, FormKind kind, std::size_t number);
  void PlanGroups();
  void MakeSql(TFormInfo& info);
  void CrossReference();
  // A page: its head, then the writers below fill out_, then the sink gets it.
  void BeginPage(const std::string& title, bool onIndex);
  void EndPage(const std::string& name);
  void WriteCrumbs(const std::string& here, std::size_t group);
  void WriteSummary();
  void WriteIndex();
  void WriteWholeDiagram();
  void WriteFormList();
  void WriteFormPage(TFormInfo& info);
  void WriteGroupPage(std::size_t group);
  void WriteUnlinkedPage(std::size_t part);
  void WriteReportPage(std::size_t position);
  void WriteForm(TFormInfo& info);
  void WriteFieldTable(const TFormInfo& info, bool full);
  // One limit or the derivation of a field, as the field table's cell shows
  // it: the DataEase text, and the translated text where the table changes
  // it. Anything more a page shows of a formula goes here.
  void WriteFormulaBlock(const TFieldInfo& field, int block);
  void WriteRelationshipsOf(const TFormInfo& info);
  void WriteReport(std::size_t position);
  void WriteSystemForms();
  void WriteScript();
  // Where a page or an anchor is, from the page being written.
  std::string Href(const std::string& page, const std::string& anchor = std::string()) const {
    // With the folder sales_files, form-3.html is linked as sales_files/form-3.html from the index
    // and as form-3.html from the other pages, which lie in that folder themselves.
    return (onIndex_ ? folder_ + "/" : std::string()) + page + (anchor.empty() ? "" : "#" + anchor);
  }
  // From a page in the folder the index is one level up.
  std::string IndexHref() const { return onIndex_ ? std::string("#") : "../" + indexName_; }
  std::string PageOf(const TFormInfo& info) const;
  std::string FormRef(const TFormRec* form) const;
  std::string DefinitionNote(const TFormRec& form) const;
  std::string SystemFormProblem(const TFormInfo& info) const;
  std::string FieldRef(const TFormInfo& info, std::size_t field) const;
  std::string Translated(const TextList& text);
  // The drawing as inline SVG; wide: too wide to be shrunk to the page.
  std::string Svg(const TDiagram& diagram, bool* wide = nullptr);
  // Node links are made relative to the pages folder; the index adds the folder.
  TDiagram ForIndex(TDiagram diagram) const;
  TDiagramOptions DiagramOptions() const;
  void Pre(const TextList& lines);

  // The database is not const: reading forms, fields and reports goes through its getters, and the
  // SQL generator rewrites field names in it.
  TDEInfoRec& db_;
  const TDictionaryOptions& options_;
  TDictionaryReport* report_;
  const TDictionaryPageSink& sink_;
  std::string indexName_;  // the index's file name
  std::string folder_;     // the other pages' folder, beside the index
  // Set by BeginPage and read by Href and IndexHref, so links come out right only between
  // BeginPage and EndPage of the page they are for.
  bool onIndex_ = false;
  // The page being written; every writer appends here, and EndPage hands it over.
  std::string out_;

  // Other members and the Use records refer to these by index, and WriteFieldTable by address, so
  // the vector must not grow or be reordered once Collect is done.
  std::vector<TFormInfo> forms_;  // listed forms, then report forms, then system forms
  std::map<const TFormRec*, std::size_t> formIndex_;
  // Field names as stored, taken before the SQL generator rewrote them.
  std::map<const TFieldRec*, std::string> storedNames_;
  std::string StoredName(const TFieldRec* field) const {
    // A field that CollectForm did not see gives its present name.
    const auto it = storedNames_.find(field);
    return it == storedNames_.end() ? field->Name.str() : it->second;
  }
  // Each relationship once (identical records counted), and for each form
  // the positions of its own: every part of the page looks them up here.
  std::vector<TDistinctRelationship> relationships_;
  std::unordered_map<const TFormRec*, std::vector<std::size_t>> relationshipsByForm_;
  const std::vector<std::size_t>& RelationshipsOf(const TFormRec* form) const {
    // A shared empty list, so that a reference can be returned for a form without relationships.
    static const std::vector<std::size_t> none;
    const auto it = relationshipsByForm_.find(form);
    return it == relationshipsByForm_.end() ? none : it->second;
  }
  std::string relationshipsError_;
  std::string reportsError_;
  // A report's position here is the number in its page's name.
  std::vector<const TReport*> reports_;
  // The relationship count is of stored records, duplicates included; relationships_.size() gives
  // the distinct ones.
  std::size_t listedCount_ = 0, fieldCount_ = 0, relationshipCount_ = 0;
  // Connected groups of forms (largest first) and the forms linked to none.
  struct TGroup {
    TDiagram Diagram;
    std::vector<std::size_t> Forms;  // listed forms, by index into forms_
  };
  // The index is the number in the group's page name; headings show it plus one.
  std::vector<TGroup> groups_;
  std::vector<std::size_t> unlinked_;
  // Has no entry for a form outside every group; WriteFormPage then leaves the group out of the
  // crumbs.
  std::unordered_map<const TFormRec*, std::size_t> groupOf_;
  TDiagram whole_;
  std::string wholeDiagramError_;
  // Made by MakeSql when the first form page asks for it. Null together with a text in sqlError_
  // means that the attempt failed.
  std::unique_ptr<TPageSql> sql_;
  std::string sqlError_;
  bool ListsEveryForm() const { return listedCount_ <= options_.OverviewLimit; }
  std::size_t UnlinkedPages() const {
    // Rounds up: 250 forms at 100 a page give (250 + 99) / 100 = 3 pages. A page size of 0 counts
    // as 1, which avoids a division by zero. There are no such pages when the index lists every
    // form itself.
    return ListsEveryForm() ? 0 : (unlinked_.size() + std::max<std::size_t>(options_.FormsPerListPage, 1) - 1) / std::max<std::size_t>(options_.FormsPerListPage, 1);
  }
  // Reused by Translated for each formula.
  std::unique_ptr<TParser> parser_ = std::make_unique<TParser>();
};

// Copies one form into forms_ and registers it in formIndex_. A form whose fields cannot be read
// is still added, so it keeps its page and its place in the lists.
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
      // Must happen before the first TPageSql call, which may change the name in the record
      // itself.
      storedNames_[f] = f->Name;
      field.Words = FormulaWords({f->Name.str()});
      // The number of fields so far is the index this field is about to get. A name without words
      // is left out, since WordsAt could never match it.
      if (!field.Words.empty()) info.FieldsByFirstWord.emplace(field.Words.front(), info.Fields.size());
      info.Fields.push_back(std::move(field));
    }
  } catch (const std::exception& e) {
    // Fields read before the exception stay in the record, but WriteFieldTable shows this message
    // in their place.
    info.FieldsError = e.what();
    // For a system form this is no problem to report: its definition is outside the database, and
    // WriteSystemForms explains the gap on the page.
    if (kind != FormKind::System) Problem("form " + form->Name + ": " + e.what());
  }
  if (kind == FormKind::Listed) fieldCount_ += info.Fields.size();
  // Taken before push_back, when the size is exactly the position the form will have.
  formIndex_[form] = forms_.size();
  forms_.push_back(std::move(info));
}

// Reads everything the pages need, in the order that forms_ promises: listed, report, system. A
// failure in the reports or the relationships is noted and the rest goes on, so a damaged database
// still gets a dictionary.
void TPage::Collect() {
  std::size_t n = 0;
  // Forms without a name are left out here. n++ runs only for the forms taken, so the numbers have
  // no gaps.
  for (TFormRec* f = db_.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) CollectForm(f, FormKind::Listed, n++);
  listedCount_ = n;
  try {
    // The reports reached before an exception stay in the list and get their pages.
    for (const TReport* r = db_.GetReports(); r; r = r->Next.get()) reports_.push_back(r);
  } catch (const std::exception& e) {
    reportsError_ = e.what();
    Problem(std::string("reports: ") + e.what());
  }
  n = 0;
  for (std::size_t k = 0; k < reports_.size(); ++k) {
    const TReport* r = reports_[k];
    // Such a report has no entry in forms_, but still gets a page of its own from its position in
    // reports_.
    if (!r->Form) continue;
    CollectForm(r->Form.get(), FormKind::Report, n++);
    // back() is the record that CollectForm has just added.
    forms_.back().ReportName = r->Name;
    forms_.back().Report = r;
    forms_.back().ReportPosition = k;
  }
  n = 0;
  for (TFormRec* f = db_.GetForms(); f; f = f->Next.get())
    if (f->SystemForm) CollectForm(f, FormKind::System, n++);
  try {
    // If this throws, relationships_ stays empty, and the lookups below simply find nothing for
    // any form.
    relationships_ = DistinctRelationships(db_);
  } catch (const std::exception& e) {
    relationshipsError_ = e.what();
    Problem(std::string("relationships: ") + e.what());
  }
  relationshipsByForm_ = RelationshipsByForm(relationships_);
  // Identical records were merged into one entry, so their counts are added up to get the stored
  // number.
  for (const TDistinctRelationship& d : relationships_) relationshipCount_ += d.Records;
}

// Draws a diagram through Graphviz and cuts the result down to an element that can stand inside
// HTML. It throws when there is no SVG, so each caller catches and writes a message in place of
// the drawing.
std::string TPage::Svg(const TDiagram& diagram, bool* wide) {
  const TRenderedDiagram drawn = RenderDiagram(diagram, TDiagramFormat::Svg);
  // Beyond about twice the page's width the text would be too small to read.
  if (wide) *wide = drawn.Width > 1800;
  // The XML declaration and document type in front of the element have no place inside an HTML
  // body.
  const auto start = drawn.Bytes.find("<svg");
  if (start == std::string::npos) throw std::runtime_error("Graphviz wrote no SVG");
  std::string svg = drawn.Bytes.substr(start);
  // Graphviz's comments name the nodes' internal names only; drop them.
  for (auto c = svg.find("<!--"); c != std::string::npos; c = svg.find("<!--", c)) {
    // After the erase, c points at the text that followed the comment, so the next search
    // continues there. An unterminated comment ends the loop and is left as it is.
    const auto end = svg.find("-->", c);
    if (end == std::string::npos) break;
    svg.erase(c, end + 3 - c);
  }
  while (!svg.empty() && (svg.back() == '\n' || svg.back() == ' ')) svg.pop_back();
  return svg;
}

TDiagramOptions TPage::DiagramOptions() const {
  TDiagramOptions diagramOptions;
  // The same fallback as in T, so names in drawings and in tables read alike.
  diagramOptions.Decode = options_.Decode ? options_.Decode : TDecodeText(Latin1ToUtf8);
  // The function captures this, so the options must not be used after the page object is gone. A
  // form that was not collected gets an empty link.
  diagramOptions.FormLink = [this](const TFormRec& form) {
    const auto it = formIndex_.find(&form);
    return it == formIndex_.end() ? std::string() : PageOf(forms_[it->second]);
  };
  return diagramOptions;
}

// Works on its own copy: whole_ and the groups keep links without the folder, as the pages inside
// the folder need them.
TDiagram TPage::ForIndex(TDiagram diagram) const {
  for (TDiagramNode& node : diagram.Nodes)
    if (!node.Link.empty()) node.Link = folder_ + "/" + node.Link;
  return diagram;
}

// The whole database's diagram cut into its connected groups: each group
// gets a page with its drawing, and the forms without relationships are
// listed apart.
void TPage::PlanGroups() {
  // Without relationships nothing can be grouped, so every listed form counts as unlinked and can
  // still be found through the list pages.
  if (!relationshipsError_.empty()) {
    for (std::size_t i = 0; i < forms_.size(); ++i)
      if (forms_[i].Kind == FormKind::Listed) unlinked_.push_back(i);
    return;
  }
  try {
    whole_ = BuildDatabaseDiagram(db_, DiagramOptions());
  } catch (const std::exception& e) {
    wholeDiagramError_ = e.what();
    Problem(std::string("diagram: ") + e.what());
    return;
  }
  for (TDiagram& group : ConnectedGroups(whole_)) {
    TGroup g;
    for (const TDiagramNode& node : group.Nodes) {
      // Only nodes that stand for a form can be listed; the node itself stays in the drawing.
      if (node.NodeKind != TDiagramNode::Kind::Form || !node.Form) continue;
      const auto it = formIndex_.find(node.Form);
      if (it == formIndex_.end()) continue;
      // The group is appended only at the end of this pass, so the present size is already its
      // index.
      groupOf_[node.Form] = groups_.size();
      g.Forms.push_back(it->second);
    }
    // Moved only after the loop over its nodes, which would find nothing afterwards.
    g.Diagram = std::move(group);
    // Several drawings can share one HTML page, where ids must be unique; the group's number keeps
    // them apart, as g0_ and g1_.
    g.Diagram.IdPrefix = "g" + std::to_string(groups_.size()) + "_";
    groups_.push_back(std::move(g));
  }
  // The result indexes whole_.Nodes, so whole_ must still be in its original order here.
  for (const std::size_t node : UnlinkedNodes(whole_)) {
    const TDiagramNode& n = whole_.Nodes[node];
    if (n.NodeKind != TDiagramNode::Kind::Form || !n.Form) continue;
    const auto it = formIndex_.find(n.Form);
    if (it != formIndex_.end()) unlinked_.push_back(it->second);
  }
  // The indexes follow the database's form order, so sorting restores that order whatever the
  // drawing did.
  std::sort(unlinked_.begin(), unlinked_.end());
}

// The form's statement and columns in the chosen dialect, made when its
// page is written.
void TPage::MakeSql(TFormInfo& info) {
  // Tried once for the whole dictionary. After a failure sqlError_ is set, so the problem is
  // reported once and not again for each form.
  if (!sql_ && sqlError_.empty()) {
    try {
      sql_ = std::make_unique<TPageSql>(db_, options_.Dialect, options_.Encoding, options_.Decode);
    } catch (const std::exception& e) {
      sqlError_ = e.what();
      Problem(std::string("SQL: ") + e.what());
    }
  }
  // Query forms and system forms get no statement, nor does a form whose fields were not read
  // completely. Their SQL cells stay empty.
  if (!sql_ || info.Kind != FormKind::Listed || !info.FieldsError.empty()) return;
  try {
    TPageTable table = sql_->Table(*info.Form);
    info.SqlLines = std::move(table.Lines);
    for (TFieldInfo& field : info.Fields) {
      // A field missing from the result keeps an empty Sql.Name, which WriteFieldTable takes as
      // having no column.
      const auto column = table.Columns.find(field.Rec);
      if (column != table.Columns.end()) field.Sql = column->second;
      const auto formulas = table.Formulas.find(field.Rec);
      if (formulas != table.Formulas.end()) field.Formulas = formulas->second;
    }
  } catch (const std::exception& e) {
    // The failure takes the place of the statement, written as an SQL comment, and the form's page
    // is completed without columns.
    info.SqlLines.push_back("-- " + std::string(e.what()));
  }
}

// Which fields each formula text names. A text of form Y names field F of
// form X when F's words stand in it and X is Y or the text also names X
// (lookup Clients Name, sum of Invoice Lines Amount).
void TPage::CrossReference() {
  // Several names can begin alike, such as Invoice and Invoice Lines, so one word may lead to
  // several forms. The full name is checked by WordsAt.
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
        // The form that owns the formula always counts as named, because its own fields are used
        // without naming the form.
        std::vector<std::size_t> named{y};
        for (std::size_t at = 0; at < words.size(); ++at) {
          const auto [from, to] = formsByFirstWord.equal_range(words[at]);
          for (auto it = from; it != to; ++it)
            if (WordsAt(words, at, forms_[it->second].Words) &&
                std::find(named.begin(), named.end(), it->second) == named.end())
              named.push_back(it->second);
        }
        // A field named twice in one text is found twice; the set makes it one use and orders the
        // results by form and field.
        std::set<std::pair<std::size_t, std::size_t>> found;
        for (std::size_t at = 0; at < words.size(); ++at) {
          // An empty word stands for a string or comment, in which no name is looked for.
          if (words[at].empty()) continue;
          for (const std::size_t x : named) {
            const auto [from, to] = forms_[x].FieldsByFirstWord.equal_range(words[at]);
            for (auto it = from; it != to; ++it) {
              // A formula that names its own field is not shown as a use of it.
              if (x == y && it->second == g) continue;
              // In the form Invoices, the text lookup Clients Name gives LOOKUP, CLIENTS, NAME.
              // CLIENTS adds that form to the named ones, and NAME then matches its field Name,
              // and also a field Name of Invoices if there is one.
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
  // Nothing is added to the line when no definition file is known.
  if (form.DefinitionFile.empty()) return std::string();
  return ", definition " + T(FileNamePart(form.DefinitionFile));
}

// Why a system form's fields are missing, and what to do where the
// program directory was not given.
std::string TPage::SystemFormProblem(const TFormInfo& info) const {
  // With the directory given, the reading error itself is what helps; without it, the missing
  // directory explains the gap.
  if (!db_.GetDEPath().empty()) return T(info.FieldsError);
  return "their definition is in DataEase's program directory, which was not given. Name it with "
         "<code>veltrana-cli --depath DIR</code>, or as <code>DEPath</code> in the desktop program's "
         "<code>Veltrana.ini</code>, and write the dictionary again.";
}

std::string TPage::FormRef(const TFormRec* form) const {
  // A relationship may have a side whose form is null; the page says so instead of failing.
  if (!form) return "<span class=\"missing\">(not found)</span>";
  const auto it = formIndex_.find(form);
  // A form that was not collected has no page to link to, so only its name is shown.
  if (it == formIndex_.end()) return T(form->Name);
  const TFormInfo& info = forms_[it->second];
  // A query form appears under the name of its report, which is the name its page carries. A
  // listed form's page starts with the form and needs no anchor.
  const std::string label = info.Kind == FormKind::Report ? "Report " + T(info.ReportName) : T(info.Name);
  return "<a href=\"" + Href(PageOf(info), info.Kind == FormKind::Listed ? std::string() : info.Anchor()) + "\">" +
         label + "</a>";
}

std::string TPage::FieldRef(const TFormInfo& info, std::size_t field) const {
  // field must be a valid index into info.Fields; there is no check.
  return "<a href=\"" + Href(PageOf(info), info.FieldAnchor(field)) + "\">" + T(info.Fields[field].Name) + "</a>";
}

std::string TPage::PageOf(const TFormInfo& info) const {
  switch (info.Kind) {
    case FormKind::Listed: return "form-" + std::to_string(info.Number) + ".html";
    // Uses the report's position, not the form's Number, because reports without a query form have
    // pages as well. WriteReportPage builds the same name, and the two must agree.
    case FormKind::Report: return "report-" + std::to_string(info.ReportPosition) + ".html";
    case FormKind::System: break;
  }
  return "system.html";
}

// Needs options_.Table to be set, which WriteFormulaBlock checks first. The result is already
// escaped and must not go through T again.
std::string TPage::Translated(const TextList& text) {
  TextList lines;
  TranslateFieldText(*parser_, *options_.Table, text, lines);
  std::string r;
  for (std::size_t i = 0; i < lines.size(); ++i) r += (i ? "\n" : "") + T(lines[i]);
  return r;
}

void TPage::Pre(const TextList& lines) {
  out_ += "<pre>";
  // The newline goes between the lines, so the block does not end in an empty one.
  for (std::size_t i = 0; i < lines.size(); ++i) out_ += (i ? "\n" : "") + T(lines[i]);
  out_ += "</pre>";
}

// Drawings normally shrink to the page's width. The class wide, set when Svg reports a drawing as
// too wide, keeps the full size and lets the box scroll; in print it shrinks again.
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
pre.sql,pre.fsql{background:#f7f8fa;border:1px solid var(--line);padding:6px}
pre.fsql{padding:2px 4px}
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
nav.crumbs{padding:12px 0 0;font-size:13px}
.overview-groups{display:flex;flex-wrap:wrap;gap:10px;align-items:flex-start}
.overview-groups figure{margin:0;border:1px solid var(--line);padding:4px;max-width:100%}
.overview-groups figcaption{font-size:12px;margin-bottom:2px}
svg.overview{max-width:100%;height:auto}
#search{background:var(--head);padding:8px;border:1px solid var(--line)}
#search input{font-size:14px;padding:3px 6px;width:24em;max-width:100%}
section.form,section.report{break-inside:auto}
@media print{#search{display:none}.diagram{overflow:visible;border:none}.diagram.wide svg{max-width:100%}
h2{break-after:avoid}tr{break-inside:avoid}a{color:inherit;text-decoration:none}body{font-size:11px}}
)";

// Starts a page and fixes how its links are formed. title goes in as it is, so the caller must
// have escaped it.
void TPage::BeginPage(const std::string& title, bool onIndex) {
  onIndex_ = onIndex;
  out_.clear();
  out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out_ += "<title>" + title + "</title>\n<style>" + std::string(kStyle) + kOverviewStyle + "</style>\n";
  out_ += "</head>\n<body>\n";
}

void TPage::EndPage(const std::string& name) {
  // Only the index has the search box that the script looks up by id.
  if (onIndex_) WriteScript();
  out_ += "</body>\n</html>\n";
  // The text is moved to the sink, which spares a copy of a large page. The clear after it puts
  // the moved-from string into a known state.
  sink_(name, std::move(out_));
  out_.clear();
}

// The way back: the index, the form's group, the page itself.
void TPage::WriteCrumbs(const std::string& here, std::size_t group) {
  out_ += "<nav class=\"crumbs\"><a href=\"" + IndexHref() + "\">Data dictionary: " + T(db_.Name) + "</a>";
  // Passing groups_.size() means no group. The link has no folder, which is right because crumbs
  // are written only on pages inside it.
  if (group < groups_.size())
    out_ += " › <a href=\"group-" + std::to_string(group) + ".html\">Group " + std::to_string(group + 1) + "</a>";
  out_ += " › " + here + "</nav>\n";
}

void TPage::WriteSummary() {
  std::size_t reportCount = reports_.size();
  std::size_t systemCount = 0;
  // Each comparison adds 0 or 1.
  for (const TFormInfo& f : forms_) systemCount += f.Kind == FormKind::System;
  out_ += "<header>\n<h1>Data dictionary: " + T(db_.Name) + "</h1>\n<table class=\"summary\">\n";
  out_ += "<tr><th>Database</th><td>" + T(db_.Name) + "</td></tr>\n";
  out_ += "<tr><th>DataEase</th><td>" + EscapeMarkup(GenerationName(db_.Version)) + "</td></tr>\n";
  out_ += "<tr><th>Path</th><td>" + T(db_.Path + db_.FileName.str()) + "</td></tr>\n";
  out_ += "<tr><th>Forms</th><td>" + std::to_string(listedCount_) + " (and " + std::to_string(systemCount) +
          " system forms)</td></tr>\n";
  out_ += "<tr><th>Fields</th><td>" + std::to_string(fieldCount_) + "</td></tr>\n";
  // If the counts agree, one number is enough. With 12 records of which 10 are distinct, the cell
  // reads 12 records, 10 distinct, with the reason.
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
  // Hidden in the markup and shown by the script, so a reader without scripting does not meet a
  // box that does nothing.
  out_ += "<p id=\"search\" hidden><label>Find a form: <input type=\"search\" id=\"q\" "
          "autocomplete=\"off\"></label> <span id=\"hits\" class=\"muted\"></span></p>\n";
  out_ += "<p><a href=\"#diagram\">Diagram</a> · <a href=\"#forms\">Forms</a> · <a href=\"#groups\">Groups</a> · "
          "<a href=\"#reports\">Reports</a> · <a href=\"" + Href("system.html") + "\">System forms</a></p>\n";
  out_ += "</nav>\n";
}

// Chooses between the failure messages, the full drawing up to WholeDiagramLimit forms, and above
// it a note with the small overviews. Failures come first, because an empty whole_ would otherwise
// be shown as nothing to draw.
void TPage::WriteWholeDiagram() {
  out_ += "<section>\n<h2 id=\"diagram\">Diagram</h2>\n";
  if (!wholeDiagramError_.empty())
    out_ += "<p class=\"problem\">The diagram cannot be drawn: " + EscapeMarkup(wholeDiagramError_) + "</p>\n";
  else if (!relationshipsError_.empty())
    out_ += "<p class=\"problem\">The diagram cannot be drawn: the relationships cannot be read.</p>\n";
  else if (whole_.Nodes.empty())
    out_ += "<p class=\"muted\">Nothing to draw.</p>\n";
  else if (listedCount_ <= options_.WholeDiagramLimit) {
    try {
      bool wide = false;
      // A copy with links for the index; the original is left alone.
      TDiagram whole = ForIndex(whole_);
      whole.IdPrefix = "d_";
      // Drawn before anything is appended, so a failure leaves only the message on the page and no
      // half-open element.
      const std::string svg = Svg(whole, &wide);
      out_ += "<p class=\"muted\">Key fields are underlined on a yellow ground; dashed lines lead to reports. Click a "
              "form to go to it.</p>\n";
      out_ += std::string(wide ? "<div class=\"diagram wide\">" : "<div class=\"diagram\">") + svg + "</div>\n";
    } catch (const std::exception& e) {
      out_ += "<p class=\"problem\">The diagram cannot be drawn: " + EscapeMarkup(e.what()) + "</p>\n";
      Problem(std::string("diagram: ") + e.what());
    }
  } else {
    const std::size_t unlinked = unlinked_.size();
    std::string note = "This database has " + std::to_string(listedCount_) +
                       " forms, too many for one detailed drawing: each connected group of forms (" +
                       std::to_string(groups_.size()) + " group" + (groups_.size() == 1 ? "" : "s") +
                       ", largest first) has a page with its drawing";
    note += unlinked ? "; the " + std::to_string(unlinked) + " form" + (unlinked == 1 ? "" : "s") +
                           " without relationships are in the index only."
                     : ".";
    out_ += "<p class=\"note\">" + EscapeMarkup(note) + "</p>\n";
    // With still more forms even the overview is left out, and the note with its link list
    // remains.
    if (ListsEveryForm()) {
      out_ += "<p class=\"muted\">The overview: forms by name, groups side by side. Click a form to go to it, a "
              "group's title for its drawing with the key and linking fields.</p>\n<div class=\"overview-groups\">\n";
      for (std::size_t g = 0; g < groups_.size(); ++g) {
        out_ += "<figure><figcaption><a href=\"" + Href("group-" + std::to_string(g) + ".html") + "\">Group " +
                std::to_string(g + 1) + "</a> · " + std::to_string(groups_[g].Forms.size()) + " form" +
                (groups_[g].Forms.size() == 1 ? "" : "s") + "</figcaption>";
        // Caught for each group, so one drawing that fails leaves the others in place.
        try {
          out_ += RenderOverviewSvg(ForIndex(groups_[g].Diagram));
        } catch (const std::exception& e) {
          out_ += "<p class=\"problem\">" + EscapeMarkup(e.what()) + "</p>";
        }
        out_ += "</figure>\n";
      }
      out_ += "</div>\n";
    }
  }
  out_ += "</section>\n";
}

// Every form by name, or, above the overview's limit, the pages that list
// them; then the groups.
void TPage::WriteFormList() {
  out_ += "<section>\n<h2 id=\"forms\">Forms</h2>\n";
  // The same test decides in UnlinkedPages whether the list pages exist, so the index links to
  // them exactly when they are written.
  if (ListsEveryForm()) {
    out_ += "<ul class=\"index\">\n";
    // The script's search compares with data-name, not with the visible text.
    for (const TFormInfo& f : forms_)
      if (f.Kind == FormKind::Listed)
        out_ += "<li data-name=\"" + Attr(f.Name) + "\"><a href=\"" + Href(PageOf(f)) + "\">" + T(f.Name) + "</a></li>\n";
    out_ += "</ul>\n";
  } else {
    out_ += "<p>" + std::to_string(listedCount_) +
            " forms: each group's page lists its forms; the forms without relationships are listed in parts:</p>\n<ul>\n";
    for (std::size_t part = 0; part < UnlinkedPages(); ++part)
      out_ += "<li><a href=\"" + Href("unlinked-" + std::to_string(part) + ".html") + "\">Forms without relationships, part " +
              std::to_string(part + 1) + "</a></li>\n";
    out_ += "</ul>\n";
  }
  out_ += "<h2 id=\"groups\">Groups</h2>\n";
  if (groups_.empty()) out_ += "<p class=\"muted\">No form is linked to another.</p>\n";
  else out_ += "<ul class=\"groups\">\n";
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const TGroup& group = groups_[g];
    out_ += "<li data-name=\"";
    // Only the first three names go into data-name, so a search finds a group by these and not by
    // its later forms.
    for (std::size_t k = 0; k < group.Forms.size() && k < 3; ++k) out_ += (k ? " " : "") + Attr(forms_[group.Forms[k]].Name);
    out_ += "\"><a href=\"" + Href("group-" + std::to_string(g) + ".html") + "\">Group " + std::to_string(g + 1) +
            "</a>: " + std::to_string(group.Forms.size()) + " form" + (group.Forms.size() == 1 ? "" : "s") + " (";
    for (std::size_t k = 0; k < group.Forms.size() && k < 3; ++k) out_ += (k ? ", " : "") + T(forms_[group.Forms[k]].Name);
    // The ellipsis shows that the group has more forms than the three named.
    out_ += group.Forms.size() > 3 ? ", …)</li>\n" : ")</li>\n";
  }
  if (!groups_.empty()) out_ += "</ul>\n";
  out_ += "</section>\n";
}

// Writes the field table; full adds the SQL, choices, formulas and uses, which system forms go
// without. info must be an element of forms_ itself, not a copy, because its position is worked
// out from its address below.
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
  // Collected beforehand by field, so that the loop over the rows need not search the
  // relationships for each field. A field in several relationships gathers one line from each.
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
    // The id is what FieldRef links to; both take it from FieldAnchor with the index counted from
    // 0.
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
      // An empty name means that there is no column. The reason is given only for a virtual field,
      // and only when the generator exists and answers true to Migration().
      if (!field.Sql.Name.empty())
        out_ += "<code>" + EscapeMarkup(field.Sql.Name) + "</code> " + EscapeMarkup(field.Sql.Type) +
                (field.Sql.CommentedOut ? " <span class=\"muted\">(commented out)</span>" : "");
      else if (f.Virtual && sql_ && sql_->Migration())
        out_ += "<span class=\"muted\">none (virtual)</span>";
      out_ += "</td><td>";
      // The list starts at entry 1 and entry 0 is not shown, so a single entry counts as no
      // choices.
      if (f.Choices.size() > 1) {
        out_ += "<ol>";
        for (std::size_t c = 1; c < f.Choices.size(); ++c) out_ += "<li>" + T(f.Choices[c]) + "</li>";
        out_ += "</ol>";
      }
      out_ += "</td><td>";
      for (int block = 0; block < 3; ++block) WriteFormulaBlock(field, block);
      out_ += "</td><td class=\"xref\">";
      if (!field.UsedBy.empty()) {
        out_ += "<ul>";
        for (const TFieldInfo::Use& use : field.UsedBy) {
          const TFormInfo& user = forms_[use.Form];
          out_ += "<li>" + std::string(BlockName(use.Block)) + " of " + FieldRef(user, use.Field);
          // The distance from the start of forms_ is this form's own index. The form is named only
          // when the use comes from another form.
          if (use.Form != static_cast<std::size_t>(&info - forms_.data())) out_ += " (" + FormRef(user.Form) + ")";
          out_ += "</li>";
        }
        out_ += "</ul>";
      }
      // Relationships that link through this field.
      const auto links = linksTo.find(field.Rec);
      // These entries were stored as finished markup and must not be escaped again.
      if (links != linksTo.end()) out_ += links->second;
      out_ += "</td>";
    }
    out_ += "</tr>\n";
  }
  out_ += "</table>\n";
}

void TPage::WriteFormulaBlock(const TFieldInfo& field, int block) {
  const TextList& text = field.Rec->TextBlock(block);
  // An empty block writes nothing, not even its heading.
  if (text.empty()) return;
  out_ += "<div><b>";
  out_ += block == 0 ? "Lower limit" : block == 1 ? "Upper limit" : "Derivation";
  out_ += "</b>";
  Pre(text);
  if (options_.Table) {
    const std::string translated = Translated(text);
    std::string stored;
    // Built with the same escaping and joining as Translated, so the comparison finds only real
    // differences. An unchanged text is not shown twice.
    for (std::size_t l = 0; l < text.size(); ++l) stored += (l ? "\n" : "") + T(text[l]);
    if (translated != stored) out_ += "<span class=\"muted\">translated:</span><pre class=\"tr\">" + translated + "</pre>";
  }
  // What the migration script makes of it: the SQL beside the DataEase text.
  const TPageFormula& sql = field.Formulas[static_cast<std::size_t>(block)];
  // An empty Use means that there is nothing to say about this block; Sql and Reason are each
  // optional beyond that. The three are escaped without decoding.
  if (!sql.Use.empty()) {
    out_ += "<div class=\"formula-sql\"><span class=\"muted\">SQL, " + EscapeMarkup(sql.Use) + ":</span>";
    if (!sql.Sql.empty()) out_ += "<pre class=\"fsql\">" + EscapeMarkup(sql.Sql) + "</pre>";
    if (!sql.Reason.empty()) out_ += " <span class=\"muted\">" + EscapeMarkup(sql.Reason) + "</span>";
    out_ += "</div>";
  }
  out_ += "</div>";
}

// Lists the form's relationships as seen from its own side and collects the reports among the
// partners for the line below the table.
void TPage::WriteRelationshipsOf(const TFormInfo& info) {
  std::string rows;
  // A set, so a report linked by several relationships is named once. Its order is that of the
  // pointers, not of the names.
  std::set<const TFormRec*> reportForms;
  for (const std::size_t k : RelationshipsOf(info.Form)) {
    const TRelationship* r = relationships_[k].Relationship;
    const std::size_t records = relationships_[k].Records;
    // The form can stand on either side, so both are tried; the columns always show this form's
    // side first.
    for (int s = 0; s < 2; ++s) {
      const TRelComponent& self = r->Components[s];
      const TRelComponent& partner = r->Components[1 - s];
      if (self.Form != info.Form) continue;
      // When both sides are the same form, the pass for side 0 has already written the row.
      if (s == 1 && r->Components[0].Form == info.Form) continue;  // a self-relationship once
      std::string links;
      for (int j = 0; j < 3; ++j) {
        // A pair with both fields missing is an unused place. If only one is missing, the pair is
        // shown with a question mark for it.
        if (!self.Fields[j] && !partner.Fields[j]) continue;
        // f->Name may already have been rewritten by the SQL generator, so the name kept by
        // Collect is used.
        const auto name = [this](const TFieldRec* f) { return f ? T(StoredName(f)) : std::string("?"); };
        links += (links.empty() ? "" : "<br>") + name(self.Fields[j]) + " = " + name(partner.Fields[j]);
      }
      rows += "<tr><td>" + FormRef(partner.Form) + "</td><td>" + T(self.Name) + "</td><td>" + T(partner.Name) +
              "</td><td>" + links + "</td><td>" + std::to_string(records) + "</td></tr>\n";
      // Of the partners, only forms with definition kind 2 are named as reports; FormRef then
      // links them to the report's page.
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

void TPage::WriteForm(TFormInfo& info) {
  // Must come before the field table, which shows the columns and formulas that this fills in.
  MakeSql(info);
  out_ += "<section class=\"form\" id=\"" + info.Anchor() + "\" data-name=\"" + Attr(info.Name) + "\">\n";
  out_ += "<h2>" + T(info.Name) + "</h2>\n<p class=\"muted\">Data file " + T(info.Form->FileName) +
          DefinitionNote(*info.Form) + ", " + std::to_string(info.Fields.size()) + " field" +
          (info.Fields.size() == 1 ? "" : "s") + "</p>\n";
  WriteFieldTable(info, true);
  WriteRelationshipsOf(info);
  if (options_.FormDiagrams) {
    try {
      TDiagram diagram = BuildFormDiagram(*info.Form, relationships_, RelationshipsOf(info.Form), DiagramOptions());
      diagram.IdPrefix = "f" + std::to_string(info.Number) + "_";
      // Svg runs before the text is appended, so if it throws, the message below stands alone.
      out_ += "<div class=\"diagram\">" + Svg(diagram) + "</div>\n";
    } catch (const std::exception& e) {
      out_ += "<p class=\"problem\">The diagram cannot be drawn: " + EscapeMarkup(e.what()) + "</p>\n";
      Problem("diagram of " + info.Name + ": " + e.what());
    }
  }
  if (!info.SqlLines.empty()) {
    out_ += "<details><summary>CREATE TABLE in " + EscapeMarkup(DialectLabel()) +
            "</summary><pre class=\"sql\">";
    // The lines are UTF-8 already, so they are escaped without decoding.
    for (std::size_t i = 0; i < info.SqlLines.size(); ++i) out_ += (i ? "\n" : "") + EscapeMarkup(info.SqlLines[i]);
    out_ += "</pre></details>\n";
  }
  // clear() keeps the memory; shrink_to_fit asks for it back. Without this the SQL of all forms
  // would pile up until the last page is written.
  info.SqlLines.clear();
  info.SqlLines.shrink_to_fit();
  out_ += "</section>\n";
}

void TPage::WriteFormPage(TFormInfo& info) {
  BeginPage(T(info.Name) + " · " + T(db_.Name), false);
  const auto group = groupOf_.find(info.Form);
  out_ += "<main>\n";
  // A form outside every group passes groups_.size(), which WriteCrumbs takes as no group.
  WriteCrumbs(T(info.Name), group == groupOf_.end() ? groups_.size() : group->second);
  WriteForm(info);
  out_ += "</main>\n";
  EndPage(PageOf(info));
}

// A group's forms and its drawing: with the key and linking fields up to
// the limit of a detailed drawing, as the overview above it, and none above
// a list page's count of forms (too heavy a page). A group of more forms
// than a list page holds lists them over further pages.
void TPage::WriteGroupPage(std::size_t g) {
  const TGroup& group = groups_[g];
  const std::string title = "Group " + std::to_string(g + 1);
  // At least 1, since it is the divisor in the next line.
  const std::size_t perPage = std::max<std::size_t>(options_.FormsPerListPage, 1);
  const std::size_t parts = (group.Forms.size() + perPage - 1) / perPage;
  const auto pageName = [g](std::size_t part) {
    // The first part has the plain name, group-2.html, which all links to the group use. The next
    // ones are group-2-1.html, group-2-2.html and so on.
    return "group-" + std::to_string(g) + (part ? "-" + std::to_string(part) : std::string()) + ".html";
  };
  for (std::size_t part = 0; part < parts; ++part) {
    BeginPage(title + " · " + T(db_.Name), false);
    out_ += "<main>\n";
    // groups_.size() here keeps the crumbs from linking the group's page to itself.
    WriteCrumbs(title + (parts > 1 ? ", part " + std::to_string(part + 1) : std::string()), groups_.size());
    out_ += "<h2>" + title + ": " + std::to_string(group.Forms.size()) + " form" + (group.Forms.size() == 1 ? "" : "s") +
            "</h2>\n";
    if (parts > 1) {
      out_ += "<p>Parts:";
      for (std::size_t p = 0; p < parts; ++p)
        out_ += p == part ? " " + std::to_string(p + 1) : " <a href=\"" + pageName(p) + "\">" + std::to_string(p + 1) + "</a>";
      out_ += "</p>\n";
    }
    out_ += "<ul class=\"index\">\n";
    // With 100 forms a page, part 1 takes the forms 100 to 199, or fewer at the end of the group.
    for (std::size_t k = part * perPage; k < group.Forms.size() && k < (part + 1) * perPage; ++k)
      out_ += "<li><a href=\"" + PageOf(forms_[group.Forms[k]]) + "\">" + T(forms_[group.Forms[k]].Name) + "</a></li>\n";
    out_ += "</ul>\n";
    // The drawing belongs to the group as a whole, so only its first page has it.
    if (part == 0) {
      try {
        // Three steps by size: the full drawing up to WholeDiagramLimit, the overview by name up
        // to one list page, and above that a note alone.
        if (group.Forms.size() <= options_.WholeDiagramLimit) {
          bool wide = false;
          // Links in the group's diagram are already relative to this folder, so it is drawn
          // without ForIndex.
          const std::string svg = Svg(group.Diagram, &wide);
          out_ += "<p class=\"muted\">Key fields are underlined on a yellow ground; dashed lines lead to reports. Click "
                  "a form to go to it.</p>\n";
          out_ += std::string(wide ? "<div class=\"diagram wide\">" : "<div class=\"diagram\">") + svg + "</div>\n";
        } else if (group.Forms.size() <= perPage) {
          out_ += "<p class=\"note\">" + std::to_string(group.Forms.size()) +
                  " forms are too many for a readable drawing with their fields: forms by name here; each form's page "
                  "draws it with its partners and their key and linking fields.</p>\n<div class=\"diagram\">" +
                  RenderOverviewSvg(group.Diagram) + "</div>\n";
        } else {
          out_ += "<p class=\"note\">" + std::to_string(group.Forms.size()) +
                  " forms are too many for one drawing: each form's page draws it with its partners and their key and "
                  "linking fields.</p>\n";
        }
      } catch (const std::exception& e) {
        out_ += "<p class=\"problem\">The diagram cannot be drawn: " + EscapeMarkup(e.what()) + "</p>\n";
        Problem(title + " diagram: " + e.what());
      }
    }
    out_ += "</main>\n";
    EndPage(pageName(part));
  }
}

// Writes one part of the forms that no group contains. Build calls it for the parts that
// UnlinkedPages counts, and WriteFormList links to the same names.
void TPage::WriteUnlinkedPage(std::size_t part) {
  const std::string title = "Forms without relationships, part " + std::to_string(part + 1);
  BeginPage(title + " · " + T(db_.Name), false);
  out_ += "<main>\n";
  WriteCrumbs(title, groups_.size());
  out_ += "<h2>" + title + "</h2>\n<ul class=\"index\">\n";
  const std::size_t from = part * options_.FormsPerListPage;
  // The last part ends with the list and may be shorter than the others.
  for (std::size_t k = from; k < unlinked_.size() && k < from + options_.FormsPerListPage; ++k)
    out_ += "<li><a href=\"" + PageOf(forms_[unlinked_[k]]) + "\">" + T(forms_[unlinked_[k]].Name) + "</a></li>\n";
  out_ += "</ul>\n</main>\n";
  EndPage("unlinked-" + std::to_string(part) + ".html");
}

void TPage::WriteReport(std::size_t position) {
  const TReport* r = reports_[position];
  // A report without a query form and one whose form was not collected both give end(), and are
  // treated alike below.
  const auto it = r->Form ? formIndex_.find(r->Form.get()) : formIndex_.end();
  out_ += "<section class=\"report\"";
  // This is the anchor that FormRef adds to links to a query form.
  if (it != formIndex_.end()) out_ += " id=\"" + forms_[it->second].Anchor() + "\"";
  out_ += " data-name=\"" + Attr(r->Name) + "\">\n<h2>" + T(r->Name) + "</h2>\n<p class=\"muted\">File " +
          T(r->FileName);
  if (r->ObjectType) out_ += ", application object type " + std::to_string(r->ObjectType);
  out_ += "</p>\n";
  if (it == formIndex_.end()) {
    // The explanation depends on the version: code 6 keeps the query form inside the report, the
    // others in a separate file.
    out_ += "<p class=\"muted\">No query form" +
            std::string(db_.Version == 6 ? " (DataEase for Windows keeps it inside the report)."
                                         : ": its definition file does not exist.") +
            "</p>\n";
  } else {
    const TFormInfo& info = forms_[it->second];
    out_ += "<p>Query form " + T(info.Name) + DefinitionNote(*info.Form) + "</p>\n";
    // The full table, though the SQL cells stay empty, because MakeSql skips query forms.
    WriteFieldTable(info, true);
    std::string partners;
    for (const std::size_t k : RelationshipsOf(info.Form)) {
      const TRelationship* rel = relationships_[k].Relationship;
      // The query form may be on either side; the partner is the other one.
      for (int s = 0; s < 2; ++s)
        if (rel->Components[s].Form == info.Form)
          partners += std::string(partners.empty() ? "" : ", ") + FormRef(rel->Components[1 - s].Form);
    }
    if (!partners.empty()) out_ += "<p>Queries " + partners + "</p>\n";
  }
  out_ += "</section>\n";
}

void TPage::WriteReportPage(std::size_t position) {
  BeginPage("Report " + T(reports_[position]->Name) + " · " + T(db_.Name), false);
  out_ += "<main>\n";
  // A report belongs to no group page of its own, so the crumbs lead straight back to the index.
  WriteCrumbs("Report " + T(reports_[position]->Name), groups_.size());
  WriteReport(position);
  out_ += "</main>\n";
  EndPage("report-" + std::to_string(position) + ".html");
}

void TPage::WriteSystemForms() {
  out_ += "<section>\n<h2 id=\"system\">System forms</h2>\n<p class=\"muted\">DataEase's own forms; their "
          "definitions live in DataEase's program directory.</p>\n";
  bool any = false;
  for (const TFormInfo& info : forms_) {
    if (info.Kind != FormKind::System) continue;
    any = true;
    // The sections share one page, so FormRef reaches a system form by this anchor.
    out_ += "<section class=\"system\" id=\"" + info.Anchor() + "\">\n<h3>" + T(info.Name) +
            "</h3>\n<p class=\"muted\">Data file " + T(info.Form->FileName) + "</p>\n";
    // The short table without the SQL and formula columns: CrossReference and MakeSql leave system
    // forms out, so those would be empty.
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
q.addEventListener('input',function(){
var t=q.value.trim().toLowerCase(),n=0;
document.querySelectorAll('ul.index li,ul.groups li').forEach(function(li){
var m=!t||(li.getAttribute('data-name')||'').toLowerCase().indexOf(t)>=0;li.hidden=!m;if(m&&t)n++;});
hits.textContent=t?n+' matching':'';});
})();
)";

// Written by EndPage at the end of the body, so the elements that the script looks up already
// exist when it runs.
void TPage::WriteScript() { out_ += "<script>" + std::string(kScript) + "</script>\n"; }

// The pages one by one, the index last, so that it never links to a page
// not yet made.
void TPage::Build() {
  // These three steps come before any page: Collect saves the stored names before SQL is
  // generated, PlanGroups needs formIndex_, and a form's table needs the uses found in the
  // formulas of all other forms.
  Collect();
  PlanGroups();
  CrossReference();
  // Only here is SQL made, one form at a time. Query forms and system forms are written further
  // down on their own pages.
  for (TFormInfo& info : forms_)
    if (info.Kind == FormKind::Listed) WriteFormPage(info);
  for (std::size_t g = 0; g < groups_.size(); ++g) WriteGroupPage(g);
  for (std::size_t part = 0; part < UnlinkedPages(); ++part) WriteUnlinkedPage(part);
  for (std::size_t k = 0; k < reports_.size(); ++k) WriteReportPage(k);
  // Written even when there are no system forms, because the index always links to it.
  BeginPage("System forms · " + T(db_.Name), false);
  out_ += "<main>\n";
  WriteCrumbs("System forms", groups_.size());
  WriteSystemForms();
  out_ += "</main>\n";
  EndPage("system.html");

  // From here on links get the folder in front, since onIndex_ is now true.
  BeginPage("Data dictionary: " + T(db_.Name), true);
  WriteSummary();
  WriteIndex();
  out_ += "<main>\n";
  WriteWholeDiagram();
  WriteFormList();
  out_ += "<section>\n<h2 id=\"reports\">Reports</h2>\n";
  if (!reportsError_.empty()) out_ += "<p class=\"problem\">" + T(reportsError_) + "</p>\n";
  // An empty list counts as none only if it was read without an error. After an error, the reports
  // read before it are still listed.
  if (reports_.empty() && reportsError_.empty()) out_ += "<p class=\"muted\">None.</p>\n";
  else if (!reports_.empty()) {
    out_ += "<ul class=\"index\">\n";
    for (std::size_t k = 0; k < reports_.size(); ++k)
      out_ += "<li data-name=\"" + Attr(reports_[k]->Name) + "\"><a href=\"" + Href("report-" + std::to_string(k) + ".html") +
              "\">" + T(reports_[k]->Name) + "</a></li>\n";
    out_ += "</ul>\n";
  }
  out_ += "</section>\n</main>\n";
  // Passed under the index's own file name; the names given for all other pages are relative to
  // the pages folder.
  EndPage(indexName_);
}

}  // namespace

// Gives sales_files for sales.html and a.b_files for a.b.html. A dot at the very start is not
// taken as the beginning of an extension, so .html gives .html_files instead of a bare _files.
std::string DictionaryPagesFolder(const std::string& indexName) {
  const std::string file = FileNamePart(indexName);
  const auto dot = file.rfind('.');
  return (dot == std::string::npos || dot == 0 ? file : file.substr(0, dot)) + "_files";
}

void BuildDataDictionary(TDEInfoRec& db, const TDictionaryOptions& options, const std::string& indexName,
                         const TDictionaryPageSink& sink, TDictionaryReport* report) {
  // Only the file name is kept, because links between the index and its folder are relative. The
  // page object lives just for this call, so the references it holds stay valid.
  TPage page(db, options, FileNamePart(indexName), sink, report);
  page.Build();
}

std::map<std::string, std::string> BuildDataDictionaryPages(TDEInfoRec& db, const TDictionaryOptions& options,
                                                            TDictionaryReport* report) {
  std::map<std::string, std::string> pages;
  // Collects the pages in memory instead of writing them. The keys are the names the sink
  // receives: index.html for the index, and names such as form-0.html without the folder for the
  // rest. The links in the index expect those in index_files.
  BuildDataDictionary(
      db, options, "index.html",
      [&pages](const std::string& name, std::string html) { pages[name] = std::move(html); }, report);
  return pages;
}

}  // namespace veltrana
