// Diagrams and the data dictionary over databases built in memory: what the
// diagram holds (nodes, edges, groups), where Graphviz drew the nodes, and
// the cross-references of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "pages/data_dictionary.h"
#include "pages/diagram.h"
#include "tests/sql/sql_fixtures.h"

namespace veltrana {
namespace {

using sqltest::AddForm;
using sqltest::AddRelationship;
using sqltest::AddReport;
using sqltest::F;
using Kind = TDiagramNode::Kind;

// Clients 1-n Pets (Client No), Invoices with a composite link to Lines,
// a self-relationship on Staff, a report over Clients, a side whose form is
// gone, and Rooms linked to nothing.
struct Clinic {
  TDEInfoRec db;
  TFormRec& clients = AddForm(db, "Clients", {F("Client No").Number(0).Key(), F("Name").Text(30), F("Town")});
  TFormRec& pets = AddForm(db, "Pets", {F("Pet No").Number(0).Key(), F("Client No").Number(0), F("Name")});
  TFormRec& invoices = AddForm(db, "Invoices", {F("Invoice No").Number(0).Key(), F("Year").Number(0).Key()});
  TFormRec& lines = AddForm(db, "Lines", {F("Invoice No").Number(0), F("Year").Number(0), F("Amount")});
  TFormRec& staff = AddForm(db, "Staff", {F("Staff No").Number(0).Key(), F("Boss No").Number(0)});
  TFormRec& rooms = AddForm(db, "Rooms", {F("Room No").Number(0).Key()});
  TFormRec& statement = AddReport(db, "Statement", "STATEMNT.RPT", {F("Client No").Number(0)});

  Clinic() {
    AddRelationship(db, &clients, {"Client No"}, &pets, {"Client No"});
    AddRelationship(db, &invoices, {"Invoice No", "Year"}, &lines, {"Invoice No", "Year"});
    AddRelationship(db, &staff, {"Staff No"}, &staff, {"Boss No"});
    AddRelationship(db, &statement, {"Client No"}, &clients, {"Client No"});
    AddRelationship(db, &pets, {"Pet No"}, nullptr, {});
  }
};

std::size_t NodeNamed(const TDiagram& d, const std::string& title) {
  for (std::size_t i = 0; i < d.Nodes.size(); ++i)
    if (d.Nodes[i].Title == title) return i;
  ADD_FAILURE() << "no node " << title;
  return 0;
}

TEST(DiagramTest, DatabaseDiagramHasOneNodePerFormAndOneEdgePerRelationship) {
  Clinic c;
  const TDiagram d = BuildDatabaseDiagram(c.db);
  ASSERT_EQ(d.Edges.size(), 5u);
  EXPECT_EQ(std::count_if(d.Nodes.begin(), d.Nodes.end(), [](const auto& n) { return n.NodeKind == Kind::Form; }),
            6);
  // The composite link is one edge carrying both pairs.
  EXPECT_EQ(d.Edges[1].Links, (std::vector<std::pair<std::string, std::string>>{{"Invoice No", "Invoice No"},
                                                                                {"Year", "Year"}}));
  // The self-relationship is a loop.
  EXPECT_EQ(d.Edges[2].From, d.Edges[2].To);
  EXPECT_EQ(d.Edges[2].From, NodeNamed(d, "Staff"));
  // The report side is the report, drawn apart.
  const std::size_t report = NodeNamed(d, "Report: Statement");
  EXPECT_EQ(d.Nodes[report].NodeKind, Kind::Report);
  EXPECT_TRUE(d.Edges[3].WithReport);
  EXPECT_FALSE(d.Edges[0].WithReport);
  // The lost side gets a node of its own.
  EXPECT_EQ(d.Nodes[d.Edges[4].To].NodeKind, Kind::Missing);
  // Key fields first, then linking fields; the rest is counted.
  const TDiagramNode& clients = d.Nodes[NodeNamed(d, "Clients")];
  ASSERT_EQ(clients.Rows.size(), 1u);
  EXPECT_TRUE(clients.Rows[0].Key);
  EXPECT_EQ(clients.HiddenRows, 2u);
  const TDiagramNode& pets = d.Nodes[NodeNamed(d, "Pets")];
  ASSERT_EQ(pets.Rows.size(), 2u);
  EXPECT_EQ(pets.Rows[0].Name, "Pet No");
  EXPECT_EQ(pets.Rows[1].Name, "Client No");
}

TEST(DiagramTest, FormDiagramShowsTheFormWithAllFieldsAndOnlyItsPartners) {
  Clinic c;
  const TDiagram d = BuildFormDiagram(c.clients);
  ASSERT_EQ(d.Nodes.size(), 3u);  // Clients, Pets, the report
  EXPECT_TRUE(d.Nodes[0].Focus);
  EXPECT_EQ(d.Nodes[0].Rows.size(), 3u);
  EXPECT_EQ(d.Nodes[0].HiddenRows, 0u);
  EXPECT_EQ(d.Edges.size(), 2u);
  const TDiagram loop = BuildFormDiagram(c.staff);
  EXPECT_EQ(loop.Nodes.size(), 1u);
  ASSERT_EQ(loop.Edges.size(), 1u);
  EXPECT_EQ(loop.Edges[0].From, 0u);
  EXPECT_EQ(loop.Edges[0].To, 0u);
}

TEST(DiagramTest, ConnectedGroupsLargestFirstWithoutUnlinkedForms) {
  Clinic c;
  const TDiagram d = BuildDatabaseDiagram(c.db);
  const std::vector<TDiagram> groups = ConnectedGroups(d);
  // {Clients, Pets, report, missing}, {Invoices, Lines}, {Staff}.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].Nodes.size(), 4u);
  EXPECT_EQ(groups[0].Edges.size(), 3u);
  EXPECT_EQ(groups[1].Nodes.size(), 2u);
  EXPECT_EQ(groups[2].Nodes.size(), 1u);
  for (const TDiagram& g : groups)
    for (const TDiagramEdge& e : g.Edges) {
      EXPECT_LT(e.From, g.Nodes.size());
      EXPECT_LT(e.To, g.Nodes.size());
    }
  const std::vector<std::size_t> unlinked = UnlinkedNodes(d);
  ASSERT_EQ(unlinked.size(), 1u);
  EXPECT_EQ(d.Nodes[unlinked[0]].Title, "Rooms");
}

// The box RenderDiagram reports for a node encloses the outline Graphviz
// drew for it in the SVG, so that a click can be mapped to the node.
TEST(DiagramTest, NodeBoxesMatchTheDrawing) {
  Clinic c;
  const TDiagram d = BuildDatabaseDiagram(c.db);
  const TRenderedDiagram drawn = RenderDiagram(d, TDiagramFormat::Svg);
  ASSERT_EQ(drawn.Boxes.size(), d.Nodes.size());
  const std::regex viewBox("viewBox=\"0\\.00 0\\.00 ([0-9.]+) ([0-9.]+)\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(drawn.Bytes, m, viewBox));
  EXPECT_NEAR(std::stod(m[1]), drawn.Width, 1.0);
  EXPECT_NEAR(std::stod(m[2]), drawn.Height, 1.0);
  // Graphviz draws with translate(pad, height - pad) and y pointing up.
  const std::regex translate("translate\\(([0-9.]+) ([0-9.]+)\\)");
  ASSERT_TRUE(std::regex_search(drawn.Bytes, m, translate));
  const double dx = std::stod(m[1]), dy = std::stod(m[2]);
  for (const TNodeBox& box : drawn.Boxes) {
    if (d.Nodes[box.Node].NodeKind == Kind::Missing) continue;
    const std::string id = "id=\"form_" + std::to_string(box.Node) + "\"";
    const auto at = drawn.Bytes.find(id);
    if (d.Nodes[box.Node].NodeKind == Kind::Report) continue;
    ASSERT_NE(at, std::string::npos) << id;
    const auto end = drawn.Bytes.find("</g>", at);
    const std::string group = drawn.Bytes.substr(at, end - at);
    const std::regex point("(-?[0-9.]+),(-?[0-9.]+)");
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (auto it = std::sregex_iterator(group.begin(), group.end(), point); it != std::sregex_iterator(); ++it) {
      const double x = std::stod((*it)[1]) + dx, y = std::stod((*it)[2]) + dy;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    ASSERT_LT(left, right) << id;
    EXPECT_NEAR(left, box.Left, 2.0) << id;
    EXPECT_NEAR(top, box.Top, 2.0) << id;
    EXPECT_NEAR(right, box.Left + box.Width, 2.0) << id;
    EXPECT_NEAR(bottom, box.Top + box.Height, 2.0) << id;
  }
}

// A PNG whose boxes alone would pass the bitmap's limit is refused before
// Graphviz lays it out; one that fits is drawn.
TEST(DiagramTest, TooLargeForABitmapIsRefusedBeforeTheLayout) {
  TDiagram large;
  for (int i = 0; i < 4000; ++i) {
    TDiagramNode node;
    node.Title = "Form " + std::to_string(i);
    node.Rows = {{"Form No", true}, {"Partner No", false}, {"Another No", false}};
    node.HiddenRows = 40;
    large.Nodes.push_back(node);
  }
  try {
    RenderDiagram(large, TDiagramFormat::Png);
    ADD_FAILURE() << "drawn";
  } catch (const TDiagramTooLarge& e) {
    EXPECT_EQ(e.Width, 0);  // before the layout
    EXPECT_NE(std::string(e.what()).find("too large for a bitmap"), std::string::npos);
  }
  large.Nodes.resize(3);
  const TRenderedDiagram png = RenderDiagram(large, TDiagramFormat::Png);
  EXPECT_EQ(png.Bytes.substr(1, 3), "PNG");
}

// The overview of a whole database: every form once, by name; each group
// and each form without relationships placed in rows no wider than the
// page (or the widest group), none overlapping; its own style.
TEST(DiagramTest, DatabaseOverviewPlacesGroupsInRows) {
  Clinic c;
  for (int i = 0; i < 12; ++i) AddForm(c.db, "Unlinked Form " + std::to_string(i), {F("No").Number(0).Key()});
  const TDiagram d = BuildDatabaseDiagram(c.db);
  const double page = 300;
  const std::string svg = RenderDatabaseOverviewSvg(d, page);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"overview\"", 0), 0u);
  EXPECT_NE(svg.find("<style>"), std::string::npos);
  for (const TDiagramNode& n : d.Nodes) {
    const std::string text = ">" + n.Title + "</text>";
    EXPECT_NE(svg.find(text), std::string::npos) << n.Title;
    EXPECT_EQ(svg.find(text), svg.rfind(text)) << n.Title;
  }
  // Each piece: its place, then its size from its first box or drawing.
  const std::regex piece(R"re(<g transform="translate\(([0-9]+),([0-9]+)\)">)re");
  std::vector<std::pair<long, long>> places;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), piece); it != std::sregex_iterator(); ++it)
    places.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
  ASSERT_EQ(places.size(), ConnectedGroups(d).size() + UnlinkedNodes(d).size());
  std::size_t rows = 0;
  long lastY = -1;
  for (const auto& [x, y] : places) {
    EXPECT_LE(x, page + 12);
    if (y != lastY) ++rows, lastY = y;
  }
  EXPECT_GT(rows, 1u) << "the unlinked forms wrap at the page's width";
  const std::regex size("width=\"([0-9]+)pt\" height=\"([0-9]+)pt\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, size));
  EXPECT_LE(std::stol(m[1]), 2 * page);
}

TEST(DiagramTest, FormatsByExtension) {
  TDiagramFormat f;
  EXPECT_TRUE(DiagramFormatFor("a/b.SVG", f));
  EXPECT_EQ(f, TDiagramFormat::Svg);
  EXPECT_TRUE(DiagramFormatFor("b.png", f));
  EXPECT_EQ(f, TDiagramFormat::Png);
  EXPECT_TRUE(DiagramFormatFor("b.gv", f));
  EXPECT_EQ(f, TDiagramFormat::Dot);
  EXPECT_FALSE(DiagramFormatFor("b.html", f));
  EXPECT_FALSE(DiagramFormatFor("dir.svg/b", f));
  EXPECT_FALSE(DiagramFormatFor("svg", f));
}

// Every page of the dictionary, the index first, one after the other.
std::string AllPages(TDEInfoRec& db, const TDictionaryOptions& options = {}) {
  std::map<std::string, std::string> pages = BuildDataDictionaryPages(db, options);
  std::string all = pages["index.html"];
  for (const auto& [name, html] : pages)
    if (name != "index.html") all += html;
  return all;
}

TEST(DataDictionaryTest, FormulaWordsSkipStringsAndComments) {
  EXPECT_EQ(FormulaWords({"if Cust No > 0 then", "\"Cust No\" -- Cust No", "lookup Clients Name"}),
            (std::vector<std::string>{"IF", "CUST", "NO", ">", "0", "THEN", "", "", "LOOKUP", "CLIENTS", "NAME"}));
}

// A field is named by the texts of its own form, and by the texts of other
// forms that also name its form; a field of the same name in a form the
// text does not name is not.
TEST(DataDictionaryTest, CrossReferencesFollowTheFormsATextNames) {
  TDEInfoRec db;
  TFormRec& clients = AddForm(db, "Clients", {F("Cust No").Number(0).Key(), F("Name"), F("Total").Number(2)});
  AddForm(db, "Staff", {F("Name")});
  TFormRec& orders = AddForm(db, "Orders", {F("Owner"), F("Cust No").Number(0)});
  clients.Fields->Next->Next->Derivation = {"if x > 0 then", "  Cust No * 2", "end"};
  orders.Fields->Derivation = {"lookup Clients", "Name"};
  const std::string page = AllPages(db);
  const auto row = [&page](const std::string& anchor) {
    const auto at = page.find("id=\"" + anchor + "\"");
    return at == std::string::npos ? std::string() : page.substr(at, page.find("</tr>", at) - at);
  };
  // Clients is form-0, Orders form-1, Staff form-2.
  EXPECT_NE(row("form-0-field-0").find("derivation of <a href=\"form-0.html#form-0-field-2\">Total</a>"), std::string::npos);
  EXPECT_EQ(row("form-1-field-1").find("derivation of"), std::string::npos);  // Orders' own Cust No
  EXPECT_NE(row("form-0-field-1").find("derivation of <a href=\"form-1.html#form-1-field-0\">Owner</a>"), std::string::npos);
  EXPECT_EQ(row("form-2-field-0").find("derivation of"), std::string::npos);  // Staff's Name
}

// Every dialect the desktop's menu offers makes a whole page: the dialect
// named, a statement with its columns for each form, a type for every
// column (dates included), the table names of the dialect.
TEST(DataDictionaryTest, EveryDialectGivesColumnsAndStatements) {
  for (const TSQLDialect& dialect : SQLDialects()) {
    SCOPED_TRACE(dialect.Name);
    TDEInfoRec db;
    TFormRec& log = AddForm(db, "Visit Log", {F("Visit No").Number(0).Key(), F("Seen On").Date(), F("Note").Text(40),
                                              F("Days").Number(0).Virtual()});
    log.FindField("Seen On")->Derivation = {"current date"};
    log.FindField("Days")->Derivation = {"current date - Seen On"};
    log.FindField("Note")->Derivation = {"frobnicate ( Visit No )"};
    TDictionaryOptions options;
    options.Dialect = dialect.Code;
    options.FormDiagrams = false;
    const std::string page = AllPages(db, options);
    const auto at = page.find("<tr><th>SQL dialect</th><td>");
    ASSERT_NE(at, std::string::npos);
    const std::string label = page.substr(at + 28, page.find('<', at + 28) - at - 28);
    EXPECT_NE(label.find(std::string(dialect.MenuCaption).erase(std::string(dialect.MenuCaption).find('&'), 1)),
              std::string::npos) << label;
    EXPECT_EQ(page.find("CREATE TABLE ()"), std::string::npos);
    // The statement holds every stored column.
    const auto sql = page.find("<pre class=\"sql\">");
    ASSERT_NE(sql, std::string::npos);
    const std::string statement = page.substr(sql, page.find("</pre>", sql) - sql);
    EXPECT_NE(statement.find("CREATE TABLE"), std::string::npos);
    for (const char* column : {"Visit", "Seen", "Note"}) EXPECT_NE(statement.find(column), std::string::npos) << column;
    // Each field's row: the column and its type; the date's is the dialect's.
    const auto cell = [&page](const std::string& field) {
      const auto row = page.find("data-name=\"" + field + "\"");
      if (row == std::string::npos) return std::string();
      const auto code = page.find("<code>", row);
      return page.substr(code, page.find("</td>", code) - code);
    };
    EXPECT_NE(cell("Seen On").find(std::string("</code> ") + dialect.DateType), std::string::npos) << cell("Seen On");
    EXPECT_NE(cell("Visit No").find("</code> "), std::string::npos);
    EXPECT_GT(cell("Note").size(), std::string("<code>Note</code> ").size()) << cell("Note");
    // Beside each formula, what the migration script makes of it: a
    // DEFAULT, a column of the form's view, or why it is not carried. The
    // classic texts carry no formula.
    const bool migration = dialect.Code != kDialectANSI && dialect.Code != kDialectSQLServer;
    EXPECT_EQ(page.find("SQL, DEFAULT:</span><pre class=\"fsql\">") != std::string::npos, migration);
    EXPECT_EQ(page.find("SQL, column of view ") != std::string::npos, migration);
    const auto unknown = page.find("SQL, not translated:</span>");
    EXPECT_EQ(unknown != std::string::npos, migration);
    if (unknown != std::string::npos) {
      EXPECT_NE(page.find("frobnicate", unknown), std::string::npos) << page.substr(unknown, 200);
    }
  }
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A page per form, group and report beside the index. Above the overview's
// limit the index lists the groups and the parts of the forms without
// relationships instead of every form, so its size follows the groups.
TEST(DataDictionaryTest, PagesPerFormAndGroupKeepTheIndexLight) {
  TDEInfoRec db;
  std::vector<TFormRec*> forms;
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Form %03d", i);
    forms.push_back(&AddForm(db, name, {F("No").Number(0).Key(), F("Up").Number(0)}));
  }
  // Groups of three forms in a chain: 0-1-2, 3-4-5, ... up to form 44; the
  // last 15 forms have no relationship.
  for (int i = 0; i < 45; i += 3) {
    AddRelationship(db, forms[i], {"No"}, forms[i + 1], {"Up"});
    AddRelationship(db, forms[i + 1], {"No"}, forms[i + 2], {"Up"});
  }
  AddReport(db, "Summary", "SUMMARY.RPT", {F("No").Number(0)});
  TDictionaryOptions options;
  options.FormDiagrams = false;
  options.WholeDiagramLimit = 2;
  options.OverviewLimit = 30;
  options.FormsPerListPage = 4;
  std::map<std::string, std::string> pages = BuildDataDictionaryPages(db, options);
  for (int i = 0; i < 60; ++i) {
    const std::string& page = pages["form-" + std::to_string(i) + ".html"];
    EXPECT_EQ(Count(page, "<table class=\"fields\">"), 1u) << i;
    EXPECT_NE(page.find("href=\"../index.html\""), std::string::npos) << i;
  }
  for (int g = 0; g < 15; ++g) {
    const std::string& page = pages["group-" + std::to_string(g) + ".html"];
    EXPECT_EQ(Count(page, "<li><a href=\"form-"), 3u) << g;
    EXPECT_EQ(Count(page, "<svg"), 1u) << g;  // the group's overview: 3 forms are above the limit of 2
    EXPECT_EQ(Count(page, "<rect "), 3u) << g;
  }
  EXPECT_EQ(pages.count("group-15.html"), 0u);
  // The 15 forms without relationships in parts of 4, each once.
  std::string unlinked;
  for (int part = 0; part < 4; ++part) unlinked += pages["unlinked-" + std::to_string(part) + ".html"];
  EXPECT_EQ(pages.count("unlinked-4.html"), 0u);
  for (int i = 45; i < 60; ++i) EXPECT_EQ(Count(unlinked, ">Form 0" + std::to_string(i) + "<"), 1u) << i;
  const std::string& index = pages["index.html"];
  EXPECT_EQ(Count(index, "index_files/group-"), 15u);
  EXPECT_EQ(Count(index, "index_files/unlinked-"), 4u);
  EXPECT_EQ(Count(index, "index_files/form-"), 0u);
  EXPECT_EQ(Count(index, "<svg"), 0u);
  EXPECT_NE(index.find("index_files/report-0.html"), std::string::npos);
  EXPECT_EQ(pages.size(), 60u + 15u + 4u + 1u + 1u + 1u);  // forms, groups, parts, report, system, index

  // Within the overview's limit the index lists every form and draws each
  // group as boxes by name, side by side, without field rows.
  options.OverviewLimit = 100;
  pages = BuildDataDictionaryPages(db, options);
  const std::string& overview = pages["index.html"];
  EXPECT_EQ(Count(overview, "<li data-name=\"Form "), 60u + 15u);  // the forms, the groups
  EXPECT_EQ(Count(overview, "<svg"), 15u);
  EXPECT_EQ(Count(overview, "<rect "), 45u);
  EXPECT_EQ(Count(overview, "<path "), 30u);
  EXPECT_EQ(Count(overview, "<a href=\"index_files/form-"), 60u + 45u);  // the list and the boxes
  EXPECT_EQ(overview.find(">No<"), std::string::npos);                   // no field rows
  EXPECT_EQ(pages.count("unlinked-0.html"), 0u);

  // A group of more forms than a page lists: its list over parts, and no
  // drawing of its own.
  options.FormsPerListPage = 2;
  pages = BuildDataDictionaryPages(db, options);
  EXPECT_EQ(Count(pages["group-0.html"], "<li><a href=\"form-"), 2u);
  EXPECT_EQ(Count(pages["group-0-1.html"], "<li><a href=\"form-"), 1u);
  EXPECT_NE(pages["group-0.html"].find("<a href=\"group-0-1.html\">2</a>"), std::string::npos);
  EXPECT_EQ(Count(pages["group-0.html"] + pages["group-0-1.html"], "<svg"), 0u);
  EXPECT_EQ(pages.count("group-0-2.html"), 0u);
}

}  // namespace
}  // namespace veltrana
