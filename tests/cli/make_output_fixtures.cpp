// Writes the small databases that exit_codes.sh runs brl and rel on:
//   DIR/shop/    a 4.x database whose forms have limits and derivations;
//   DIR/broken/  the same, but the second form has no definition file;
//   DIR/linked/  the same as shop, with one relationship.
#include <sys/stat.h>

#include <exception>
#include <iostream>
#include <string>

#include "testkit/testkit.h"

using namespace veltrana::testkit;

namespace {

void WriteDatabase(const std::string& dir, bool withBeta, bool withRelationship) {
  ::mkdir(dir.c_str(), 0777);
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Shop");
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    CatalogueEntry entry;
    entry.name = name;
    entry.fileName = std::string(name) + ".DBM";
    cat.entries.push_back(entry);
  }
  if (withRelationship) {
    CatalogueEntry relationships;
    relationships.name = "Relationships";
    relationships.fileName = "RELATION.DBM";
    relationships.systemForm = true;
    cat.entries.push_back(relationships);
  }
  WriteFile(dir + "/rdrraaaa.dbm", BuildCatalogue(cat));

  DefinitionField total;
  total.name = "Total Due";
  total.lowerLimit = {"0"};
  total.derivation = {"Qty *", "Price"};
  ClassicDefinition def;
  def.fields = {total};
  const std::string bytes = BuildClassicDefinition(def);
  WriteFile(dir + "/Alpha.DBA", bytes);
  if (withBeta) WriteFile(dir + "/Beta.DBA", bytes);
  WriteFile(dir + "/Gamma.DBA", bytes);

  if (withRelationship) {
    RelationshipRecord link;
    link.first.form = "Alpha";
    link.first.fields = {"Total Due", "", ""};
    link.second.form = "Gamma";
    link.second.fields = {"Total Due", "", ""};
    WriteFile(dir + "/RELATION.DBM", BuildRelationships(Generation::DataEase4, {link}));
  }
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
    WriteDatabase(dir + "/shop", true, false);
    WriteDatabase(dir + "/broken", false, false);
    WriteDatabase(dir + "/linked", true, true);
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
