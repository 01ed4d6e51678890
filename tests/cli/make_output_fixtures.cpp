// Writes the small databases that exit_codes.sh runs brl and rel on:
//   DIR/shop/    a 4.x database whose forms have limits and derivations;
//   DIR/broken/  the same, but the second form has no definition file;
//   DIR/linked/  the same as shop, with one relationship;
//   DIR/worked/  the forms Customers and Orders of the worked example of the
//                SQL text's relationships block, and their relationship;
//   DIR/cut/     forms Owners and Pets, whose definition PETS.DBA is cut
//                to 40 bytes;
//   DIR/cased/   forms Pets and PETS, names that differ only in case;
//   DIR/tall/    900 forms of one field and no relationship, whose drawing
//                is too tall for a bitmap;
//   DIR/many/    a made-up application of 1,600 forms, more than one
//                detailed drawing of the whole database shows.
#include <sys/stat.h>

#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "testkit/large_database.h"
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

DefinitionField Field(const std::string& name, std::uint8_t type, std::uint8_t length, std::uint8_t attributes = 0,
                      std::uint8_t numberType = 0, std::uint8_t integerWidth = 0) {
  DefinitionField f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.attributes = attributes;
  f.numberType = numberType;
  f.integerWidth = integerWidth;
  return f;
}

// A 4.x database of the given forms (name, file stem, fields) and,
// when relationships are given, the Relationships form and its file.
void WriteForms(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& forms,
                const std::vector<std::vector<DefinitionField>>& fields,
                const std::vector<RelationshipRecord>& relationships = {}) {
  ::mkdir(dir.c_str(), 0777);
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Fixture");
  for (std::size_t i = 0; i < forms.size(); ++i) {
    CatalogueEntry entry;
    entry.name = forms[i].first;
    entry.fileName = forms[i].second + ".DBM";
    cat.entries.push_back(entry);
    ClassicDefinition def;
    def.fields = fields[i];
    WriteFile(dir + "/" + forms[i].second + ".DBA", BuildClassicDefinition(def));
  }
  if (!relationships.empty()) {
    CatalogueEntry entry;
    entry.name = "Relationships";
    entry.fileName = "RELATION.DBM";
    entry.systemForm = true;
    cat.entries.push_back(entry);
    WriteFile(dir + "/RELATION.DBM", BuildRelationships(Generation::DataEase4, relationships));
  }
  WriteFile(dir + "/rdrraaaa.dbm", BuildCatalogue(cat));
}

void WriteWorkedExample(const std::string& dir) {
  RelationshipRecord link;
  link.first.form = "Customers";
  link.first.fields = {"Cust No", "", ""};
  link.second.form = "Orders";
  link.second.fields = {"Customer No", "", ""};
  WriteForms(dir, {{"Customers", "CUSTOMER"}, {"Orders", "ORDERS"}},
             {{Field("Name", 1, 30), Field("Cust No", 3, 6, 0x09), Field("Balance", 3, 10, 0, 1, 7),
               Field("Joined", 4, 8), Field("Total Due", 3, 12, 0x80, 2)},
              {Field("Order No", 3, 6, 0x08), Field("Customer No", 3, 6)}},
             {link});
}

void WriteCut(const std::string& dir) {
  WriteForms(dir, {{"Owners", "OWNERS"}, {"Pets", "PETS"}}, {{Field("Name", 1, 30)}, {Field("Pet Name", 1, 20)}});
  const std::string pets = ReadFile(dir + "/PETS.DBA");
  WriteFile(dir + "/PETS.DBA", pets.substr(0, 40));
}

void WriteCased(const std::string& dir) {
  WriteForms(dir, {{"Pets", "PETS1"}, {"PETS", "PETS2"}}, {{Field("Lower Case", 1, 10)}, {Field("Upper Case", 1, 10)}});
}

}  // namespace

void WriteTall(const std::string& dir) {
  ::mkdir(dir.c_str(), 0777);
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Tall");
  DefinitionField field;
  field.name = "No";
  ClassicDefinition def;
  def.fields = {field};
  const std::string bytes = BuildClassicDefinition(def);
  for (int i = 0; i < 900; ++i) {
    const std::string name = "F" + std::to_string(1000 + i);
    CatalogueEntry entry;
    entry.name = name;
    entry.fileName = name + ".DBM";
    cat.entries.push_back(entry);
    WriteFile(dir + "/" + name + ".DBA", bytes);
  }
  WriteFile(dir + "/rdrraaaa.dbm", BuildCatalogue(cat));
}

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
    WriteWorkedExample(dir + "/worked");
    WriteCut(dir + "/cut");
    WriteCased(dir + "/cased");
    WriteTall(dir + "/tall");
    LargeDatabaseOptions many;
    many.forms = 1600;
    many.fields = 3 * many.forms;
    many.maxDerivationLines = 1;
    many.translationLines = 1;
    ::mkdir((dir + "/many").c_str(), 0777);
    WriteLargeDatabase(dir + "/many/", many);
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
