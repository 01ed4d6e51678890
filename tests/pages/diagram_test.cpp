// Diagrams and the data dictionary over databases built in memory: what the
// diagram holds (nodes, edges, groups), where Graphviz drew the nodes, and
// the cross-references of the page.
#include <gtest/gtest.h>

#include <algorithm>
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
  const std::string page = BuildDataDictionary(db, {});
  const auto row = [&page](const std::string& anchor) {
    const auto at = page.find("id=\"" + anchor + "\"");
    return at == std::string::npos ? std::string() : page.substr(at, page.find("</tr>", at) - at);
  };
  // Clients is form-0, Orders form-1, Staff form-2.
  EXPECT_NE(row("form-0-field-0").find("derivation of <a href=\"#form-0-field-2\">Total</a>"), std::string::npos);
  EXPECT_EQ(row("form-1-field-1").find("derivation of"), std::string::npos);  // Orders' own Cust No
  EXPECT_NE(row("form-0-field-1").find("derivation of <a href=\"#form-1-field-0\">Owner</a>"), std::string::npos);
  EXPECT_EQ(row("form-2-field-0").find("derivation of"), std::string::npos);  // Staff's Name
}

// Every dialect the desktop's menu offers makes a whole page: the dialect
// named, a statement with its columns for each form, a type for every
// column (dates included), the table names of the dialect.
TEST(DataDictionaryTest, EveryDialectGivesColumnsAndStatements) {
  for (const TSQLDialect& dialect : SQLDialects()) {
    SCOPED_TRACE(dialect.Name);
    TDEInfoRec db;
    AddForm(db, "Visit Log", {F("Visit No").Number(0).Key(), F("Seen On").Date(), F("Note").Text(40),
                              F("Days").Number(0).Virtual()});
    TDictionaryOptions options;
    options.Dialect = dialect.Code;
    options.FormDiagrams = false;
    const std::string page = BuildDataDictionary(db, options);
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
  }
}

}  // namespace
}  // namespace veltrana
