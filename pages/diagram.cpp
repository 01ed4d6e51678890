// Diagram building walks the model; rendering goes through Graphviz's C
// library, whose graph lives only inside RenderDiagram and DiagramDot.
#include "pages/diagram.h"

#include "output/text_encoding.h"

#ifndef VELTRANA_NO_GRAPHVIZ
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>

#include "dictionary/relationship_groups.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

using Kind = TDiagramNode::Kind;

// The forms a node stands for, mapped to node indexes, while a diagram is
// built.
class TDiagramBuilder {
 public:
  // The builder keeps references to the diagram and the options, so both must outlive it. The
  // build order matters: nodes first, then edges, and FillRows last, because which rows a node
  // shows depends on its focus flag and on the fields the edges have marked.
  TDiagramBuilder(TDiagram& diagram, const TDiagramOptions& options) : diagram_(diagram), options_(options) {}

  std::string Text(const std::string& bytes) const { return options_.Decode ? options_.Decode(bytes) : bytes; }

  // The node of a form, created on first use. A form with definition kind 2
  // that belongs to a report is drawn as the report.
  std::size_t NodeOf(TFormRec* form) {
    // A form's node index is its position in Nodes. Nodes are only ever appended here, so an index
    // handed out once stays valid for the edges, and a second call for the same form returns the
    // same number instead of adding a box.
    const auto it = nodes_.find(form);
    if (it != nodes_.end()) return it->second;
    TDiagramNode node;
    node.Form = form;
    node.Title = Text(form->Name);
    if (form->DefinitionKind == 2 && form->Owner) {
      node.NodeKind = Kind::Report;
      node.Title = "Report: " + Text(ReportNameOf(*form));
    }
    // A link is set for form nodes only. A form drawn as a report keeps an empty Link, and the
    // renderers then give it no URL.
    if (options_.FormLink && node.NodeKind == Kind::Form) node.Link = options_.FormLink(*form);
    diagram_.Nodes.push_back(std::move(node));
    nodes_[form] = diagram_.Nodes.size() - 1;
    return diagram_.Nodes.size() - 1;
  }

  // Each call adds a new box and nothing is entered in nodes_, so two relationships with an
  // unresolved side get two separate "not found" boxes rather than meeting in a shared one.
  std::size_t MissingNode() {
    TDiagramNode node;
    node.NodeKind = Kind::Missing;
    node.Title = "not found";
    diagram_.Nodes.push_back(std::move(node));
    return diagram_.Nodes.size() - 1;
  }

  std::size_t SideNode(const TRelComponent& side) { return side.Form ? NodeOf(side.Form) : MissingNode(); }

  // The callers pass the node of Components[0] as from and that of Components[1] as to, which
  // keeps each pair in Links in the order tail field, head field. The fields met here are also
  // remembered in linking_, which decides later which rows stay visible.
  void AddEdge(const TRelationship& r, std::size_t from, std::size_t to, std::size_t records) {
    TDiagramEdge edge;
    edge.From = from;
    edge.To = to;
    edge.Records = records;
    for (int j = 0; j < 3; ++j) {
      const TFieldRec* a = r.Components[0].Fields[j];
      const TFieldRec* b = r.Components[1].Fields[j];
      // Only a slot empty on both sides is skipped, and the loop goes on, so a pair in the third
      // slot survives an empty second one. A slot filled on one side only is kept, with "?" for
      // the other.
      if (!a && !b) continue;
      edge.Links.emplace_back(a ? Text(a->Name) : "?", b ? Text(b->Name) : "?");
      for (int s = 0; s < 2; ++s)
        if (r.Components[s].Fields[j]) linking_.insert(r.Components[s].Fields[j]);
    }
    for (int s = 0; s < 2; ++s)
      if (r.Components[s].Form && r.Components[s].Form->DefinitionKind == 2) edge.WithReport = true;
    diagram_.Edges.push_back(std::move(edge));
  }

  // Fills every node's rows: all fields for the focus, key and linking
  // fields for the others.
  void FillRows() {
    // A form whose fields cannot be read gets the error text in its box and no rows. The exception
    // ends here, so the remaining nodes are still filled.
    for (TDiagramNode& node : diagram_.Nodes) {
      if (!node.Form) continue;
      const TFieldRec* first = nullptr;
      try {
        first = const_cast<TFormRec*>(node.Form)->GetFields();
      } catch (const std::exception& e) {
        node.Problem = Text(e.what());
        continue;
      }
      // Two passes over the same list put the key fields first, each pass keeping the stored
      // order. For the fields Name, No (key), City (linking) and Phone, an unfocused node shows No
      // and City and counts 2 hidden rows. Keys are never hidden, and in a focus node nothing is.
      for (const bool keyPass : {true, false}) {
        for (const TFieldRec* f = first; f; f = f->Next.get()) {
          if (f->Unique != keyPass) continue;
          if (keyPass || node.Focus || linking_.count(f))
            node.Rows.push_back({Text(f->Name), f->Unique});
          else
            ++node.HiddenRows;
        }
      }
    }
  }

 private:
  // Finds the report that owns this very form object, by address and not by name; when none does,
  // the form's own name serves. The form must have an Owner, which NodeOf checks before calling.
  static std::string ReportNameOf(const TFormRec& form) {
    for (const TReport* r = form.Owner->GetReports(); r; r = r->Next.get())
      if (r->Form.get() == &form) return r->Name;
    return form.Name;
  }

  TDiagram& diagram_;
  const TDiagramOptions& options_;
  std::map<const TFormRec*, std::size_t> nodes_;
  // Holds field addresses, not names, so a field that merely shares its name with a linking field
  // of another form stays hidden.
  std::set<const TFieldRec*> linking_;
};

}  // namespace

// Adding the forms before the relationships makes the node numbers follow the database's form
// order. System and unnamed forms are passed over in the first loop, but one that takes part in a
// relationship still gets its node through SideNode.
TDiagram BuildDatabaseDiagram(TDEInfoRec& db, const TDiagramOptions& options) {
  TDiagram diagram;
  TDiagramBuilder builder(diagram, options);
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) builder.NodeOf(f);
  // Identical records make one edge.
  for (const TDistinctRelationship& d : DistinctRelationships(db)) {
    const TRelationship& r = *d.Relationship;
    const std::size_t from = builder.SideNode(r.Components[0]);
    const std::size_t to = builder.SideNode(r.Components[1]);
    builder.AddEdge(r, from, to, d.Records);
  }
  builder.FillRows();
  return diagram;
}

// The numbers in ofForm are positions in relationships; at() rejects one out of range with an
// exception. Partners appear as the relationships name them, and a form related to itself gets an
// edge from its node back to the same node.
TDiagram BuildFormDiagram(TFormRec& form, const std::vector<TDistinctRelationship>& relationships,
                          const std::vector<std::size_t>& ofForm, const TDiagramOptions& options) {
  TDiagram diagram;
  TDiagramBuilder builder(diagram, options);
  builder.NodeOf(&form);
  // The form was added first, so it is node 0. The flag has to be set before FillRows, which gives
  // the focus all of its fields.
  diagram.Nodes[0].Focus = true;
  for (const std::size_t i : ofForm) {
    const TRelationship& r = *relationships.at(i).Relationship;
    const std::size_t from = builder.SideNode(r.Components[0]);
    const std::size_t to = builder.SideNode(r.Components[1]);
    builder.AddEdge(r, from, to, relationships[i].Records);
  }
  builder.FillRows();
  return diagram;
}

// Works out the relationships of the whole database on each call. A caller that draws many forms
// should compute them once and use the other overload. A form without an Owner gives a diagram of
// its single box.
TDiagram BuildFormDiagram(TFormRec& form, const TDiagramOptions& options) {
  std::vector<TDistinctRelationship> relationships;
  if (form.Owner) relationships = DistinctRelationships(*form.Owner);
  std::vector<std::size_t> ofForm;
  for (std::size_t i = 0; i < relationships.size(); ++i) {
    const TRelationship& r = *relationships[i].Relationship;
    if (r.Components[0].Form == &form || r.Components[1].Form == &form) ofForm.push_back(i);
  }
  return BuildFormDiagram(form, relationships, ofForm, options);
}

// Gives the indexes in rising order. An edge from a node to itself counts as a link, so such a
// node is not listed here and ConnectedGroups returns it as a group of one; the two functions
// together cover each node once.
std::vector<std::size_t> UnlinkedNodes(const TDiagram& diagram) {
  std::vector<bool> linked(diagram.Nodes.size(), false);
  for (const TDiagramEdge& e : diagram.Edges) linked[e.From] = linked[e.To] = true;
  std::vector<std::size_t> r;
  for (std::size_t i = 0; i < linked.size(); ++i)
    if (!linked[i]) r.push_back(i);
  return r;
}

// Joins the ends of every edge by union-find, then copies each set of joined nodes into a diagram
// of its own with indexes counted from 0. With five nodes and the edges 1-3 and 0-4, the groups
// are {0, 4} and {1, 3}, and node 2, which has no edge, is left out.
std::vector<TDiagram> ConnectedGroups(const TDiagram& diagram) {
  const std::size_t n = diagram.Nodes.size();
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  // Follows the parents to the root and on the way points each visited node at its grandparent,
  // which keeps later searches short.
  const auto find = [&parent](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (const TDiagramEdge& e : diagram.Edges) {
    const std::size_t a = find(e.From), b = find(e.To);
    // The smaller index becomes the root, so a group's root is always its lowest node, whatever
    // the order of the edges.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  std::vector<bool> linked(n, false);
  for (const TDiagramEdge& e : diagram.Edges) linked[e.From] = linked[e.To] = true;

  std::map<std::size_t, std::size_t> groupOfRoot;  // root -> group index, in node order
  std::vector<TDiagram> groups;
  std::vector<std::size_t> newIndex(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!linked[i]) continue;
    const std::size_t root = find(i);
    auto [it, added] = groupOfRoot.emplace(root, groups.size());
    if (added) groups.emplace_back().IdPrefix = diagram.IdPrefix;
    // The node's place in its group is noted before the push, while the size still equals the
    // index it is about to get. The edge loop below needs newIndex complete for both ends.
    newIndex[i] = groups[it->second].Nodes.size();
    groups[it->second].Nodes.push_back(diagram.Nodes[i]);
  }
  // Both ends of an edge have the same root by now, so looking up From is enough to find the
  // group. Edges keep their relative order.
  for (const TDiagramEdge& e : diagram.Edges) {
    TDiagramEdge copy = e;
    copy.From = newIndex[e.From];
    copy.To = newIndex[e.To];
    groups[groupOfRoot.at(find(e.From))].Edges.push_back(std::move(copy));
  }
  // The largest group comes first. The stable sort leaves groups of equal size in the order of
  // their lowest nodes, so the same diagram gives the same sequence each time.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const TDiagram& a, const TDiagram& b) { return a.Nodes.size() > b.Nodes.size(); });
  return groups;
}

namespace {

// Adding a half and cutting off rounds a size that is not negative to the nearest whole number:
// 970.67 becomes 971.
std::string Pixels(double v) { return std::to_string(static_cast<long long>(v + 0.5)); }

}  // namespace

TDiagramTooLarge::TDiagramTooLarge(double width, double height)
    : std::runtime_error("the drawing is " + Pixels(width) + " x " + Pixels(height) +
                         " pixels, too large for a bitmap"),
      Width(width),
      Height(height) {}

// Used before any layout, when only a lower bound of the area is known. Width and Height are 0
// here and mean that the size is unknown.
TDiagramTooLarge::TDiagramTooLarge(double leastPixels)
    : std::runtime_error("the drawing's boxes alone take more than " + Pixels(leastPixels / 1e6) +
                         " million pixels, too large for a bitmap"),
      Width(0),
      Height(0) {}

// The class names must match those the overview code writes on its svg and g elements.
// RenderDatabaseOverviewSvg puts these rules into its drawing; RenderOverviewSvg does not, so the
// page around it has to supply them.
const char* const kOverviewStyle =
    "svg.overview rect{fill:#d3e0f0;stroke:#4a5a70}\n"
    "svg.overview .report rect{fill:#e6d8f2}\n"
    "svg.overview .missing rect{fill:#fff;stroke:#a00000;stroke-dasharray:3}\n"
    "svg.overview text{font:10px \"DejaVu Sans\",Verdana,sans-serif;text-anchor:middle;fill:#1d2733}\n"
    "svg.overview path{fill:none;stroke:#4a5a70}\n";

// Takes what follows the last dot of the file name proper: in "out.v2/diagram" the dot belongs to
// the folder, so the answer is false. On false, format is left as it was.
bool DiagramFormatFor(const std::string& fileName, TDiagramFormat& format) {
  const auto dot = fileName.rfind('.');
  const auto slash = fileName.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = LowerText(fileName.substr(dot + 1));
  if (ext == "svg") format = TDiagramFormat::Svg;
  else if (ext == "png") format = TDiagramFormat::Png;
  else if (ext == "dot" || ext == "gv") format = TDiagramFormat::Dot;
  else return false;
  return true;
}

#ifndef VELTRANA_NO_GRAPHVIZ

namespace {

constexpr const char* kFont = "DejaVu Sans";
// Has to agree with the "pad" attribute in BuildGraph, which is in inches: 0.0556 x 72 is 4
// points. The sizes and box positions reported by RenderDiagram add this margin themselves.
constexpr double kPad = 4.0;  // points around the drawing (Graphviz's default)

// Text for a Graphviz HTML-like label: markup-escaped, and every backslash
// in an element of its own, since Graphviz expands \N, \G, \L and the like
// inside a text run even when the backslash came as a character reference.
std::string LabelText(const std::string& utf8) {
  std::string r;
  // The text is escaped first and the FONT elements are added afterwards; the other way round
  // their angle brackets would be escaped too and show up as text.
  for (const char c : EscapeMarkup(utf8, false)) {
    if (c == '\\')
      r += "<FONT>&#92;</FONT>";
    else
      r += c;
  }
  return r;
}

// The index makes the id unique within a diagram, and the prefix tells diagrams on one page apart.
// With an empty prefix, node 3 is "form_3" if it is a form. SetSvgTitles recognises the nodes by
// these ids, so BuildGraph must set exactly the same ones.
std::string NodeId(const TDiagram& diagram, std::size_t i) {
  const Kind kind = diagram.Nodes[i].NodeKind;
  return diagram.IdPrefix + (kind == Kind::Form ? "form" : kind == Kind::Report ? "report" : "missing") + "_" +
         std::to_string(i);
}

// Puts the nodes' titles into Graphviz's SVG: the <title> elements (which
// name the graph's nodes n0, n1, ...) and the links' xlink:title (which holds
// the node's id). Graphviz writes the nodes in an order of its own.
void SetSvgTitles(const TDiagram& diagram, std::string& svg) {
  // Makes one forward pass: out receives everything before at, and at only moves on. Replaced
  // titles go to out and are not searched again, so a form name that looks like SVG text cannot be
  // taken for a group.
  std::map<std::string, std::size_t> nodeOfId;
  for (std::size_t i = 0; i < diagram.Nodes.size(); ++i) nodeOfId[NodeId(diagram, i)] = i;
  std::string out;
  out.reserve(svg.size() + svg.size() / 16);
  std::size_t at = 0;
  const std::string groupStart = "<g id=\"";
  for (std::size_t group = svg.find(groupStart); group != std::string::npos; group = svg.find(groupStart, at)) {
    const std::size_t idStart = group + groupStart.size();
    const std::size_t idEnd = svg.find('"', idStart);
    if (idEnd == std::string::npos) break;
    const std::string id = svg.substr(idStart, idEnd - idStart);
    out.append(svg, at, idEnd - at);
    at = idEnd;
    const auto node = nodeOfId.find(id);
    // Groups that are not nodes, such as the graph itself and the edges, are copied unchanged.
    if (node == nodeOfId.end()) continue;
    const std::size_t end = std::min(svg.find("</g>", at), svg.size());
    const std::string title = EscapeMarkup(diagram.Nodes[node->second].Title, false);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"<title>n" + std::to_string(node->second) +
                                                                          "</title>",
                                                                      "<title>" + title + "</title>"},
                                   {"xlink:title=\"" + id + "\"", "xlink:title=\"" + title + "\""}}) {
      // Each search begins where the last replacement ended, so the two patterns are listed in the
      // order Graphviz writes them. A match beyond the end of this node's group belongs to another
      // element and is left alone.
      const std::size_t found = svg.find(from, at);
      if (found == std::string::npos || found > end) continue;
      out.append(svg, at, found - at);
      out += to;
      at = found + from.size();
    }
  }
  out.append(svg, at, std::string::npos);
  svg = std::move(out);
}

std::string NodeLabel(const TDiagramNode& node) {
  if (node.NodeKind == Kind::Missing) return "<<I>not found</I>>";
  const char* header = node.Focus ? "#f6d776" : node.NodeKind == Kind::Report ? "#e6d8f2" : "#d3e0f0";
  std::string l = "<<TABLE BORDER=\"1\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"3\" BGCOLOR=\"white\">";
  l += "<TR><TD BGCOLOR=\"";
  l += header;
  l += "\" CELLPADDING=\"4\"><B>" + LabelText(node.Title) + "</B></TD></TR>";
  bool ruled = false;
  // Draws the line under the title once, before whichever comes first of the rows, the count of
  // hidden fields and the problem. A node with none of these is a bare title without a line.
  const auto rule = [&] {
    if (!ruled) l += "<HR/>";
    ruled = true;
  };
  for (std::size_t i = 0; i < node.Rows.size(); ++i) {
    rule();
    const TDiagramNode::Row& row = node.Rows[i];
    // Keys are underlined and on a tinted ground (not every SVG renderer
    // draws the underline).
    l += "<TR><TD ALIGN=\"LEFT\" PORT=\"r" + std::to_string(i) + "\"" +
         (row.Key ? std::string(" BGCOLOR=\"#fff1c2\"") : std::string()) + ">";
    l += row.Key ? "<U>" + LabelText(row.Name) + "</U>" : LabelText(row.Name);
    l += "</TD></TR>";
  }
  if (node.HiddenRows > 0) {
    rule();
    l += "<TR><TD ALIGN=\"LEFT\"><FONT COLOR=\"#666666\"><I>+ " + std::to_string(node.HiddenRows) + " more field" +
         (node.HiddenRows == 1 ? "" : "s") + "</I></FONT></TD></TR>";
  }
  if (!node.Problem.empty()) {
    rule();
    l += "<TR><TD ALIGN=\"LEFT\"><FONT COLOR=\"#a00000\"><I>" + LabelText(node.Problem) + "</I></FONT></TD></TR>";
  }
  return l + "</TABLE>>";
}

// The row of a node that shows the named field, for the edge's port.
std::string PortOf(const TDiagramNode& node, const std::string& field) {
  // Compares decoded names, as both Rows and the edge's Links hold them. The result must match the
  // "r" and row number that NodeLabel writes as PORT. Empty means that no row shows the field, and
  // the edge then attaches to the box as a whole.
  for (std::size_t i = 0; i < node.Rows.size(); ++i)
    if (node.Rows[i].Name == field) return "r" + std::to_string(i);
  return std::string();
}

std::string EdgeLabel(const TDiagramEdge& edge) {
  std::string l = "<<FONT POINT-SIZE=\"8\">";
  for (std::size_t i = 0; i < edge.Links.size(); ++i) {
    if (i > 0) l += "<BR/>";
    l += LabelText(edge.Links[i].first) + " = " + LabelText(edge.Links[i].second);
  }
  return l + "</FONT>>";
}

void Set(void* object, const char* name, const std::string& value) {
  // agsafeset declares the attribute with an empty default if the graph does not know it yet, so
  // no declaration is needed beforehand. The casts are there because the C interface takes plain
  // char pointers.
  agsafeset(object, const_cast<char*>(name), const_cast<char*>(value.c_str()), const_cast<char*>(""));
}

// An HTML-like label: the string must be made an HTML string of the graph.
void SetLabel(Agraph_t* g, void* object, const std::string& html) {
  // Strip the outer < > that mark an HTML label in DOT text.
  std::string inner = html.substr(1, html.size() - 2);
  // The mark that makes this an HTML label belongs to the string agstrdup_html returns, so that
  // very pointer must be passed on. The attribute holds a reference of its own, and agstrfree
  // gives up only the one taken here.
  char* s = agstrdup_html(g, inner.data());
  agsafeset(object, const_cast<char*>("label"), s, const_cast<char*>(""));
  agstrfree(g, s);
}

// Graphviz's messages of the current call; the last error is reported.
std::string& LastGraphvizError() {
  static std::string message;
  return message;
}

int CollectGraphvizMessage(char* text) {
  if (text) LastGraphvizError() = text;
  return 0;
}

// Graphviz keeps global state, so one lock covers each whole run from opening the graph to
// releasing its results. The mutex is not recursive: a function that takes it must not call
// another that does.
std::mutex& GraphvizMutex() {
  static std::mutex m;
  return m;
}

// Created on first use and kept until the program ends. Callers hold the Graphviz lock and check
// the result for null.
GVC_t* Context() {
  static GVC_t* context = gvContext();
  return context;
}

// Nodes[i] is Graphviz's handle for node i of the diagram. Pass this by reference, since a copy
// would close the same graph twice. The destructor does not release a layout; code that has laid
// the graph out calls gvFreeLayout first.
struct TGraph {
  Agraph_t* Graph = nullptr;
  std::vector<Agnode_t*> Nodes;
  ~TGraph() {
    if (Graph) agclose(Graph);
  }
};

// A new directed graph, held by out; Graphviz's messages are collected for
// the error of a failed layout.
Agraph_t* OpenGraph(const char* graphName, TGraph& out) {
  agseterrf(CollectGraphvizMessage);
  agseterr(AGMAX);
  LastGraphvizError().clear();
  Agraph_t* g = agopen(const_cast<char*>(graphName), Agdirected, nullptr);
  if (!g) throw std::runtime_error("Graphviz cannot create a graph");
  // From here on out owns the graph, so an exception during the later building still closes it.
  out.Graph = g;
  return g;
}

// Turns the diagram into a Graphviz graph whose nodes and edges are created in the diagram's own
// order. The diagram's rows must be filled already, since they become the labels and the ports the
// edges attach to.
void BuildGraph(const TDiagram& diagram, TGraph& out) {
  Agraph_t* g = OpenGraph("diagram", out);
  Set(g, "rankdir", "LR");
  Set(g, "nodesep", "0.25");
  Set(g, "ranksep", "0.7");
  Set(g, "fontname", kFont);
  Set(g, "bgcolor", "white");
  Set(g, "pad", "0.0556");
  Set(g, "id", diagram.IdPrefix + "graph");
  agattr(g, AGNODE, const_cast<char*>("shape"), const_cast<char*>("plain"));
  agattr(g, AGNODE, const_cast<char*>("fontname"), const_cast<char*>(kFont));
  agattr(g, AGNODE, const_cast<char*>("fontsize"), const_cast<char*>("10"));
  agattr(g, AGEDGE, const_cast<char*>("fontname"), const_cast<char*>(kFont));
  agattr(g, AGEDGE, const_cast<char*>("dir"), const_cast<char*>("none"));
  agattr(g, AGEDGE, const_cast<char*>("color"), const_cast<char*>("#4a5a70"));

  for (std::size_t i = 0; i < diagram.Nodes.size(); ++i) {
    const TDiagramNode& node = diagram.Nodes[i];
    std::string nodeName = "n" + std::to_string(i);
    // The name n and index is what Graphviz writes into the SVG's title element, where
    // SetSvgTitles looks for it.
    Agnode_t* n = agnode(g, nodeName.data(), 1);
    out.Nodes.push_back(n);
    const char* kind = node.NodeKind == Kind::Form ? "form" : node.NodeKind == Kind::Report ? "report" : "missing";
    Set(n, "id", NodeId(diagram, i));
    Set(n, "class", kind);
    SetLabel(g, n, NodeLabel(node));
    // The tooltip is the node's id here; the SVG gets the title afterwards
    // (Graphviz would expand backslash sequences in it).
    Set(n, "tooltip", NodeId(diagram, i));
    if (!node.Link.empty()) Set(n, "URL", node.Link);
    if (node.NodeKind == Kind::Missing) {
      // The default shape "plain" draws no outline and relies on the label's table. A missing node
      // has no table, so it needs a real box for the dashed red border.
      Set(n, "shape", "box");
      Set(n, "style", "dashed");
      Set(n, "color", "#a00000");
    }
  }
  for (std::size_t i = 0; i < diagram.Edges.size(); ++i) {
    const TDiagramEdge& edge = diagram.Edges[i];
    std::string edgeName = "e" + std::to_string(i);
    // The numbered name keeps several relationships between the same two forms apart as separate
    // edges.
    Agedge_t* e = agedge(g, out.Nodes.at(edge.From), out.Nodes.at(edge.To), edgeName.data(), 1);
    Set(e, "id", diagram.IdPrefix + "rel_" + std::to_string(i));
    Set(e, "class", "relationship");
    if (!edge.Links.empty()) {
      SetLabel(g, e, EdgeLabel(edge));
      // An edge has one tail and one head, so only the first field pair chooses the rows it
      // attaches to; the further pairs appear in the label alone.
      const std::string tail = PortOf(diagram.Nodes[edge.From], edge.Links.front().first);
      const std::string head = PortOf(diagram.Nodes[edge.To], edge.Links.front().second);
      if (!tail.empty()) Set(e, "tailport", tail);
      if (!head.empty()) Set(e, "headport", head);
    }
    if (edge.WithReport) {
      Set(e, "style", "dashed");
      Set(e, "color", "#7a4a9a");
    }
  }
}

[[noreturn]] void Fail(const char* what) {
  std::string message = std::string("Graphviz cannot ") + what + " the diagram";
  if (!LastGraphvizError().empty()) message += ": " + TrimTrailing(LastGraphvizError());
  throw std::runtime_error(message);
}

}  // namespace

std::string DiagramDot(const TDiagram& diagram) {
  std::lock_guard lock(GraphvizMutex());
  TGraph graph;
  BuildGraph(diagram, graph);
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (!stream) throw std::runtime_error("out of memory writing the diagram");
  const int result = agwrite(graph.Graph, stream);
  // The buffer and its size are only final once the stream is closed, so the text is copied after
  // this. The buffer comes from malloc and is released with free.
  std::fclose(stream);
  std::string text(buffer ? buffer : "", size);
  std::free(buffer);
  // Checked last, when the stream is closed and the buffer freed, so that the exception leaves
  // neither behind.
  if (result != 0) Fail("write");
  return text;
}

// Less than the area the nodes of the diagram take in any layout, in
// square points: each box at least 18 points a line (its title, rows and
// notes) and 5 points a character of its longest line. A PNG whose boxes
// alone pass the bitmap's limit is refused before Graphviz lays out a
// large graph (which takes minutes and hundreds of megabytes).
namespace {

double LeastNodeArea(const TDiagram& diagram) {
  double area = 0;
  for (const TDiagramNode& node : diagram.Nodes) {
    std::size_t longest = Utf8Characters(node.Title);
    // A title of 10 characters over 3 rows of at most 12 gives 4 lines and a longest line of 12:
    // 18 x 4 x 5 x 12 = 4320 square points. Lengths are counted in characters, because accented
    // letters take several bytes in UTF-8.
    const std::size_t lines = 1 + node.Rows.size() + (node.HiddenRows > 0) + !node.Problem.empty();
    for (const TDiagramNode::Row& row : node.Rows) longest = std::max(longest, Utf8Characters(row.Name));
    area += 18.0 * static_cast<double>(lines) * 5.0 * static_cast<double>(longest);
  }
  return area;
}

}  // namespace

TRenderedDiagram RenderDiagram(const TDiagram& diagram, TDiagramFormat format) {
  // This returns before the lock is taken, as DiagramDot takes the same mutex itself. DOT text has
  // no layout, so the size is 0 and there are no boxes.
  if (format == TDiagramFormat::Dot) return {DiagramDot(diagram), 0, 0, {}};
  if (format == TDiagramFormat::Png) {
    // The scale from points to pixels applies to both sides, hence twice: 4320 square points are
    // 7680 pixels.
    const double pixels = LeastNodeArea(diagram) * (96.0 / 72) * (96.0 / 72);
    if (pixels > kMaxBitmapPixels) throw TDiagramTooLarge(pixels);
  }
  std::lock_guard lock(GraphvizMutex());
  TGraph graph;
  BuildGraph(diagram, graph);
  GVC_t* gvc = Context();
  if (!gvc) throw std::runtime_error("Graphviz cannot start");
  if (gvLayout(gvc, graph.Graph, "dot") != 0) Fail("lay out");
  if (format == TDiagramFormat::Png) {
    // Graphviz draws PNGs at 96 pixels per inch.
    const boxf box = GD_bb(graph.Graph);
    // The exact check, now that the layout is known: a drawing 720 points wide plus 4 on either
    // side is 728 x 96 / 72, about 971 pixels. Either side alone or the product can pass a limit.
    const double width = (box.UR.x - box.LL.x + 2 * kPad) * 96 / 72;
    const double height = (box.UR.y - box.LL.y + 2 * kPad) * 96 / 72;
    if (width > kMaxBitmapSide || height > kMaxBitmapSide || width * height > kMaxBitmapPixels) {
      gvFreeLayout(gvc, graph.Graph);
      throw TDiagramTooLarge(width, height);
    }
  }
  TRenderedDiagram result;
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(gvc, graph.Graph, format == TDiagramFormat::Svg ? "svg" : "png:cairo", &data,
                                    &length);
  // The bytes are copied and Graphviz's buffer released before the return code is looked at, so a
  // failed drawing does not leak it.
  if (data) {
    result.Bytes.assign(data, length);
    gvFreeRenderData(data);
  }
  if (format == TDiagramFormat::Svg) SetSvgTitles(diagram, result.Bytes);
  if (rendered != 0) {
    gvFreeLayout(gvc, graph.Graph);
    Fail("draw");
  }
  const boxf bb = GD_bb(graph.Graph);
  result.Width = bb.UR.x - bb.LL.x + 2 * kPad;
  result.Height = bb.UR.y - bb.LL.y + 2 * kPad;
  for (std::size_t i = 0; i < graph.Nodes.size(); ++i) {
    Agnode_t* n = graph.Nodes[i];
    // Graphviz gives a node's size in inches, but its centre in points with y growing upwards.
    // Boxes are measured from the top left with y growing downwards: in a drawing 100 points high,
    // a node 20 high centred at y 80 starts at 100 - 80 - 10 + 4 = 14.
    const double w = ND_width(n) * 72.0;
    const double h = ND_height(n) * 72.0;
    const pointf c = ND_coord(n);
    result.Boxes.push_back({i, c.x - bb.LL.x - w / 2 + kPad, bb.UR.y - c.y - h / 2 + kPad, w, h});
  }
  gvFreeLayout(gvc, graph.Graph);
  return result;
}

namespace {

// The overview's drawing of one diagram: its elements, in points from the
// top left, and its size.
std::string OverviewBody(const TDiagram& diagram, long& width, long& height) {
  // The lock is taken here, once per drawing, so callers must not hold it. Graphviz only computes
  // the positions; the SVG is written by hand below, which keeps it small and leaves the colours
  // to kOverviewStyle.
  std::lock_guard lock(GraphvizMutex());
  TGraph graph;
  Agraph_t* g = OpenGraph("overview", graph);
  Set(g, "rankdir", "TB");
  Set(g, "nodesep", "0.15");
  Set(g, "ranksep", "0.35");
  agattr(g, AGNODE, const_cast<char*>("shape"), const_cast<char*>("box"));
  agattr(g, AGNODE, const_cast<char*>("fontname"), const_cast<char*>(kFont));
  agattr(g, AGNODE, const_cast<char*>("fontsize"), const_cast<char*>("10"));
  agattr(g, AGNODE, const_cast<char*>("height"), const_cast<char*>("0.3"));
  agattr(g, AGNODE, const_cast<char*>("margin"), const_cast<char*>("0.08,0.03"));
  agattr(g, AGEDGE, const_cast<char*>("dir"), const_cast<char*>("none"));
  for (std::size_t i = 0; i < diagram.Nodes.size(); ++i) {
    std::string nodeName = "n" + std::to_string(i);
    Agnode_t* n = agnode(g, nodeName.data(), 1);
    graph.Nodes.push_back(n);
    SetLabel(g, n, "<" + LabelText(diagram.Nodes[i].Title) + ">");
  }
  for (std::size_t i = 0; i < diagram.Edges.size(); ++i) {
    std::string edgeName = "e" + std::to_string(i);
    agedge(g, graph.Nodes.at(diagram.Edges[i].From), graph.Nodes.at(diagram.Edges[i].To), edgeName.data(), 1);
  }
  GVC_t* gvc = Context();
  if (!gvc) throw std::runtime_error("Graphviz cannot start");
  if (gvLayout(gvc, g, "dot") != 0) Fail("lay out");
  // A group that fans out wide (a form with many partners) is laid out
  // left to right instead, so that it grows down the page and keeps its
  // names readable at the page's width.
  boxf bb = GD_bb(g);
  // A drawing of 1200 x 500 points is turned, as 1200 is more than 1.5 x 500; one of 1200 x 900
  // stays as it is.
  if (bb.UR.x - bb.LL.x > 1000 && bb.UR.x - bb.LL.x > 1.5 * (bb.UR.y - bb.LL.y)) {
    // The first layout must be released before the same graph is laid out again, and the bounding
    // box read anew, since every position below is computed from it.
    gvFreeLayout(gvc, g);
    Set(g, "rankdir", "LR");
    Set(g, "ranksep", "0.6");
    if (gvLayout(gvc, g, "dot") != 0) Fail("lay out");
    bb = GD_bb(g);
  }
  // The two lambdas map Graphviz's points to whole SVG units and turn the y axis over. For a box
  // from 0,0 to 300,200 top is 204, so the upper edge lands at 4, and the full size with its
  // margins is 308 x 208.
  const double top = bb.UR.y + kPad;
  const auto x = [&](double v) { return std::to_string(static_cast<long>(v - bb.LL.x + kPad + 0.5)); };
  const auto y = [&](double v) { return std::to_string(static_cast<long>(top - v + 0.5)); };
  width = std::stol(x(bb.UR.x + kPad));
  height = std::stol(y(bb.LL.y - kPad));
  std::string svg;
  // Going through the outgoing edges of every node meets each edge exactly once.
  for (Agnode_t* n = agfstnode(g); n; n = agnxtnode(g, n))
    for (Agedge_t* e = agfstout(g, n); e; e = agnxtout(g, e)) {
      const splines* spl = ED_spl(e);
      if (!spl || spl->size < 1 || spl->list[0].size < 1) continue;
      const bezier& b = spl->list[0];
      svg += "<path d=\"M" + x(b.list[0].x) + " " + y(b.list[0].y);
      // A spline is a start point followed by three points for each curve. With 7 points the loop
      // runs for k = 1 and k = 4 and writes two C segments.
      for (std::size_t k = 1; k + 2 < static_cast<std::size_t>(b.size); k += 3) {
        svg += "C";
        for (std::size_t j = 0; j < 3; ++j)
          svg += (j ? " " : "") + x(b.list[k + j].x) + " " + y(b.list[k + j].y);
      }
      svg += "\"/>";
    }
  // The boxes follow the paths because SVG paints in document order, and a filled box must lie
  // over the line ends, not under them.
  for (std::size_t i = 0; i < diagram.Nodes.size(); ++i) {
    const TDiagramNode& node = diagram.Nodes[i];
    Agnode_t* n = graph.Nodes[i];
    const double w = ND_width(n) * 72.0, h = ND_height(n) * 72.0;
    const pointf c = ND_coord(n);
    const char* kind = node.NodeKind == Kind::Form ? "form" : node.NodeKind == Kind::Report ? "report" : "missing";
    // The upper edge is c.y + h / 2, since y still grows upwards before the mapping. The text is
    // centred sideways by the style's text-anchor, and its baseline lies 3.5 points below the
    // middle so that it looks centred in height.
    const std::string box = "<g class=\"" + std::string(kind) + "\"><rect x=\"" + x(c.x - w / 2) + "\" y=\"" +
                            y(c.y + h / 2) + "\" width=\"" + std::to_string(static_cast<long>(w + 0.5)) +
                            "\" height=\"" + std::to_string(static_cast<long>(h + 0.5)) + "\"/><text x=\"" + x(c.x) +
                            "\" y=\"" + y(c.y - 3.5) + "\">" + EscapeMarkup(node.Title, false) + "</text></g>";
    svg += node.Link.empty() ? box : "<a href=\"" + EscapeMarkup(node.Link, false) + "\">" + box + "</a>";
  }
  gvFreeLayout(gvc, g);
  return svg;
}

std::string SvgStart(long width, long height, const std::string& inside = std::string()) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  // The viewBox repeats the size in points, so one unit of the drawing is one point. The caller
  // appends the body and the closing tag.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"overview\" width=\"" + w + "pt\" height=\"" + h +
         "pt\" viewBox=\"0 0 " + w + " " + h + "\">" + inside;
}

}  // namespace

std::string RenderOverviewSvg(const TDiagram& diagram) {
  long width = 0, height = 0;
  // Must run before SvgStart, as it is what sets width and height.
  const std::string body = OverviewBody(diagram, width, height);
  return SvgStart(width, height) + body + "</svg>";
}

// Lays out each connected group by itself and then sets the finished pieces side by side in rows,
// largest group first and the unlinked forms last. This avoids one huge layout of the whole
// database.
std::string RenderDatabaseOverviewSvg(const TDiagram& diagram, double pageWidth) {
  struct TPiece {
    std::string Body;
    long Width = 0, Height = 0;
  };
  std::vector<TPiece> pieces;
  for (const TDiagram& group : ConnectedGroups(diagram)) {
    TPiece p;
    p.Body = OverviewBody(group, p.Width, p.Height);
    pieces.push_back(std::move(p));
  }
  // Forms without relationships: a box each, as wide as its name.
  for (const std::size_t i : UnlinkedNodes(diagram)) {
    const TDiagramNode& node = diagram.Nodes[i];
    const std::size_t characters = Utf8Characters(node.Title);
    TPiece p;
    // An estimate, since no layout measures this text: a name of 10 characters gets a box of 62 +
    // 14 = 76 points.
    p.Width = static_cast<long>(characters * 6.2 + 14);
    p.Height = 22;
    const char* kind = node.NodeKind == Kind::Form ? "form" : node.NodeKind == Kind::Report ? "report" : "missing";
    const std::string box = "<g class=\"" + std::string(kind) + "\"><rect x=\"0\" y=\"0\" width=\"" +
                            std::to_string(p.Width) + "\" height=\"22\"/><text x=\"" + std::to_string(p.Width / 2) +
                            "\" y=\"14\">" + EscapeMarkup(node.Title, false) + "</text></g>";
    p.Body = node.Link.empty() ? box : "<a href=\"" + EscapeMarkup(node.Link, false) + "\">" + box + "</a>";
    pieces.push_back(std::move(p));
  }
  // Rows no wider than the page, or than the widest piece.
  constexpr long kGap = 12;
  long rowWidth = static_cast<long>(pageWidth);
  // A piece wider than the page widens the rows for all, so that every piece fits in a row.
  for (const TPiece& p : pieces) rowWidth = std::max(rowWidth, p.Width);
  std::string body;
  long x = 0, y = 0, rowHeight = 0, width = 0;
  for (const TPiece& p : pieces) {
    // With a row width of 500, pieces of 300 and 180 share a row (300 + 12 + 180 = 492) and a
    // following one of 100 starts the next. The test for x > 0 keeps a piece that opens a row from
    // being moved down again.
    if (x > 0 && x + p.Width > rowWidth) {
      x = 0;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    body += "<g transform=\"translate(" + std::to_string(x + kGap) + "," + std::to_string(y + kGap) + ")\">" + p.Body +
            "</g>";
    width = std::max(width, x + p.Width);
    x += p.Width + kGap;
    rowHeight = std::max(rowHeight, p.Height);
  }
  // y has only moved past the finished rows, so the last row's height is added here. The margins
  // count on both sides; with no pieces at all the drawing is an empty 24 x 24.
  const long height = y + rowHeight + 2 * kGap;
  width += 2 * kGap;
  return SvgStart(width, height, std::string("<style>svg.overview{background:#fff}") + kOverviewStyle + "</style>") +
         body + "</svg>";
}

#else

// Built without Graphviz (the Windows build): no drawing.
std::string DiagramDot(const TDiagram&) {
  // The other three functions of this branch go through this one, so each of them throws the same
  // message to its caller.
  throw std::runtime_error("diagrams are not available in this build (it has no Graphviz)");
}

TRenderedDiagram RenderDiagram(const TDiagram& diagram, TDiagramFormat) { return {DiagramDot(diagram), 0, 0, {}}; }

std::string RenderOverviewSvg(const TDiagram& diagram) { return DiagramDot(diagram); }

std::string RenderDatabaseOverviewSvg(const TDiagram& diagram, double) { return DiagramDot(diagram); }

#endif

}  // namespace veltrana
