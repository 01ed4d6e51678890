// Writes the databases that dictionary_check.py runs the data dictionary and
// the diagram on:
//   DIR/hostile/  a 4.x database whose names hold < & " ' \ and bytes
//                 0x80-0xFF, a derivation that names a field on its second
//                 line, a composite link, a self-relationship and a
//                 relationship to a form that does not exist.
#include <sys/stat.h>

#include <exception>
#include <iostream>
#include <string>

#include "testkit/testkit.h"

using namespace veltrana::testkit;

namespace {

// 20 bytes, all that a 4.x catalogue entry keeps.
const std::string kHostileForm = "Rock & \"Roll\" <i>'\x80\xE9";
// Graphviz replaces \N in a label with the node's name, so this title survives in a diagram only
// if its backslashes are escaped.
const std::string kBackslashForm = "Back\\Slash \\N\x9F";

// Each .DBA definition shares its base name with a catalogue entry, so the names given to add and
// the paths written below must stay in step.
void WriteHostile(const std::string& dir) {
  ::mkdir(dir.c_str(), 0777);
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Caf\xE9 <Ops> & \"Co\"");
  const auto add = [&cat](const std::string& name, const std::string& file, bool system = false) {
    CatalogueEntry entry;
    entry.name = name;
    entry.fileName = file + ".DBM";
    entry.systemForm = system;
    cat.entries.push_back(entry);
  };
  add(kHostileForm, "HOSTILE");
  add("Orders", "ORDERS");
  add(kBackslashForm, "BACKSL");
  add("Relationships", "RELATION", true);
  WriteFile(dir + "/rdrraaaa.dbm", BuildCatalogue(cat));

  DefinitionField custNo{.name = "Cust No", .type = 3, .length = 6, .attributes = 0x09};
  DefinitionField angle{.name = "A<B & \"C\" 'D'", .length = 20};
  DefinitionField latin{.name = "Caf\xE9 \x85\xFF", .type = 8, .length = 6, .choices = {"<yes>", "&no"}};
  DefinitionField total{.name = "Total", .type = 3, .length = 8};
  // Only the first Cust No on the second line is a reference: the next one follows the comment
  // mark and the last one is inside quotes. Amount is named before its own place in the field
  // list.
  total.derivation = {"if Amount > 0 then", "  Cust No * 2  -- Cust No doubled", "else \"Cust No\" end"};
  // Written into a page unescaped, this text would close a pre block and start a script.
  total.lowerLimit = {"</pre><script>alert(1)</script>"};
  DefinitionField amount{.name = "Amount", .type = 3, .length = 8};
  ClassicDefinition hostile;
  hostile.fields = {custNo, angle, latin, total, amount};
  WriteFile(dir + "/HOSTILE.DBA", BuildClassicDefinition(hostile));

  DefinitionField orderNo{.name = "Order No", .type = 3, .length = 6, .attributes = 0x09};
  DefinitionField parent{.name = "Parent No", .type = 3, .length = 6};
  DefinitionField line{.name = "Line", .type = 3, .length = 3, .attributes = 0x08};
  ClassicDefinition orders;
  orders.fields = {orderNo, line, custNo, parent};
  // Index 2 is the copy of custNo held by this vector, so clearing its attributes leaves the field
  // in the hostile form at 0x09.
  orders.fields[2].attributes = 0;
  WriteFile(dir + "/ORDERS.DBA", BuildClassicDefinition(orders));

  ClassicDefinition backslash;
  backslash.fields = {DefinitionField{.name = "\\N \\G \\L", .length = 4}};
  WriteFile(dir + "/BACKSL.DBA", BuildClassicDefinition(backslash));

  RelationshipRecord customer;
  // A side is a form, three field slots with empty strings in the unused ones, and a last string
  // that only composite and self fill.
  customer.first = {kHostileForm, {"Cust No", "", ""}, ""};
  customer.second = {"Orders", {"Cust No", "", ""}, ""};
  RelationshipRecord composite;
  composite.first = {"Orders", {"Order No", "Line", ""}, "Parts"};
  // The backslash form has a single field, so both Order No and Line are paired with it.
  composite.second = {kBackslashForm, {"\\N \\G \\L", "\\N \\G \\L", ""}, ""};
  RelationshipRecord self;
  self.first = {"Orders", {"Order No", "", ""}, "Parent"};
  self.second = {"Orders", {"Parent No", "", ""}, "Children"};
  RelationshipRecord lost;
  lost.first = {"Orders", {"Order No", "", ""}, ""};
  // No catalogue entry has this name, so the side cannot be resolved to a form.
  lost.second = {"No Such Form", {"Order No", "", ""}, ""};
  WriteFile(dir + "/RELATION.DBM", BuildRelationships(Generation::DataEase4, {customer, composite, self, lost}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  try {
    ::mkdir(dir.c_str(), 0777);
    // WriteHostile makes just the last directory of its path, so DIR has to be made first.
    WriteHostile(dir + "/hostile");
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
