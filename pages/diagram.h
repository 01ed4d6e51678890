// Entity-relationship diagrams of a database: forms as record-shaped nodes
// (key fields first), relationships as edges labelled with their linking
// fields, laid out and drawn by Graphviz (cgraph builds the graph, gvc lays
// it out with dot and renders it).
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pages/markup_text.h"
#include "dictionary/model.h"
#include "dictionary/relationship_groups.h"

namespace veltrana {

struct TDiagramNode {
  enum class Kind {
    Form,     // a form of the database
    Report,   // the query form of a report
    Missing,  // a relationship side whose form was not found
  };
  Kind NodeKind = Kind::Form;
  const TFormRec* Form = nullptr;  // none for Missing
  std::string Title;               // UTF-8: the form's name, or "Report: " and the report's name
  std::string Link;                // a URL the node points to; empty for none
  struct Row {
    std::string Name;  // UTF-8
    bool Key = false;
  };
  std::vector<Row> Rows;      // key fields first, then the others shown
  std::size_t HiddenRows = 0;  // fields left out (shown as "+ N more fields")
  std::string Problem;         // why the fields could not be read (UTF-8)
  bool Focus = false;          // the form a neighbourhood diagram is about
};

struct TDiagramEdge {
  std::size_t From = 0;  // node indexes
  std::size_t To = 0;
  // The linking fields' names (UTF-8) in pairs, first side then second.
  std::vector<std::pair<std::string, std::string>> Links;
  bool WithReport = false;  // one side is a report's query form
  std::size_t Records = 1;  // the identical relationship records the edge stands for
};

struct TDiagram {
  // Begins the ids of the drawing's elements, so that several drawings can
  // stand in one page: letters, digits and "_" (Graphviz writes "-" as a
  // character reference). Nodes are KIND_N (form, report, missing), edges
  // rel_N, N the index in Nodes or Edges.
  std::string IdPrefix;
  std::vector<TDiagramNode> Nodes;
  std::vector<TDiagramEdge> Edges;  // one per relationship drawn
};

struct TDiagramOptions {
  TDecodeText Decode = Latin1ToUtf8;
  // The link of a form's node (e.g. an anchor of the data dictionary); none
  // when empty.
  std::function<std::string(const TFormRec&)> FormLink;
};

// Every listed form (no system forms, no nameless ones) and every
// relationship of the database. Nodes list the key fields and the linking
// fields. Errors reading a form's fields are noted on its node; errors
// reading the relationships or reports pass through.
TDiagram BuildDatabaseDiagram(TDEInfoRec& db, const TDiagramOptions& options = {});

// One form and its direct partners: the form with all its fields, each
// partner with its key and linking fields, and the relationships between
// the form and them.
TDiagram BuildFormDiagram(TFormRec& form, const TDiagramOptions& options = {});
// The same from relationships grouped beforehand (DistinctRelationships)
// and the positions among them of the form's (RelationshipsByForm): a
// caller drawing every form groups them once.
TDiagram BuildFormDiagram(TFormRec& form, const std::vector<TDistinctRelationship>& relationships,
                          const std::vector<std::size_t>& ofForm, const TDiagramOptions& options = {});

// The diagram cut into its connected groups (forms linked by relationships),
// largest first; forms without any relationship are left out (see
// UnlinkedNodes).
std::vector<TDiagram> ConnectedGroups(const TDiagram& diagram);
// The indexes of the nodes that no edge touches.
std::vector<std::size_t> UnlinkedNodes(const TDiagram& diagram);

enum class TDiagramFormat { Dot, Svg, Png };

// The format a file name's extension asks for (.dot, .gv, .svg, .png,
// letter case ignored); false for any other.
bool DiagramFormatFor(const std::string& fileName, TDiagramFormat& format);

// Where a node was drawn, in the SVG's user units (its viewBox).
struct TNodeBox {
  std::size_t Node = 0;
  double Left = 0, Top = 0, Width = 0, Height = 0;
};

struct TRenderedDiagram {
  std::string Bytes;  // the DOT text (not laid out), the SVG document or the PNG
  double Width = 0;   // the drawing's size in points (SVG and PNG)
  double Height = 0;
  std::vector<TNodeBox> Boxes;  // SVG and PNG
};

// The Graphviz graph as DOT text, before layout.
std::string DiagramDot(const TDiagram& diagram);

// A PNG larger than this on either side, or than this many pixels in all,
// is refused before it is drawn (cairo cannot draw it, or the bitmap alone
// would take hundreds of megabytes).
inline constexpr double kMaxBitmapSide = 32767;
inline constexpr double kMaxBitmapPixels = 30e6;

// The drawing laid out is too large for a bitmap.
class TDiagramTooLarge : public std::runtime_error {
 public:
  TDiagramTooLarge(double width, double height);
  // Refused before the layout: the boxes alone take at least this many pixels.
  explicit TDiagramTooLarge(double leastPixels);
  double Width, Height;  // pixels; 0 when refused before the layout
};

// Lays the diagram out with dot and renders it. Raises std::runtime_error
// when Graphviz fails, TDiagramTooLarge when a PNG would be too large. Graphviz keeps global state: call from one thread
// at a time (the calls are serialised here).
TRenderedDiagram RenderDiagram(const TDiagram& diagram, TDiagramFormat format);

// An overview of the diagram: forms as boxes holding their names only, no
// field rows and no edge labels, laid out top to bottom so that a group
// stays narrow, written as a compact SVG of its own (one element per box,
// name and line). Nodes link as in the diagram.
std::string RenderOverviewSvg(const TDiagram& diagram);

// The overview's look, by its classes: for a page that shows overviews and
// for the overview's own SVG document.
extern const char* const kOverviewStyle;

// Above this many forms a whole database is drawn as an overview: one
// detailed layout of thousands of forms takes minutes and hundreds of
// megabytes, and cannot be read.
inline constexpr std::size_t kDetailedDiagramLimit = 1500;

// The overview of a whole database as one SVG document with its own
// style: each connected group laid out on its own (as RenderOverviewSvg),
// the groups side by side in rows no wider than the widest of them or
// pageWidth points, largest first, then the forms without relationships
// as boxes in rows. Memory and time grow with the largest group, not the
// database.
std::string RenderDatabaseOverviewSvg(const TDiagram& diagram, double pageWidth = 1600);

}  // namespace veltrana
