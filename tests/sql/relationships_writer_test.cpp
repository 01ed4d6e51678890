/*
 * Tests the relationships text: the name given to each partner, the items of each line, the pieces
 * in which the text is flushed and the error from a full device. Most tests build a ShopDatabase,
 * link its forms with AddRelationship and compare the text a RecordingOutput collected. Some
 * rename a form after linking it and expect the new name, so names have to be looked up when the
 * text is written.
 */
#include "sql/relationships_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dictionary/errors.h"
#include "testkit/testkit.h"
#include "tests/output/recording_output.h"
#include "tests/sql/sql_fixtures.h"

using namespace veltrana;
using veltrana::sqltest::AddForm;
using veltrana::sqltest::AddRelationship;
using veltrana::sqltest::AddReport;
using veltrana::sqltest::F;

using veltrana::testing::RecordingOutput;

namespace {

std::string Written(TDEInfoRec& db) {
  RecordingOutput out;
  WriteRelationships(out, db);
  return out.text;
}

// Customers (Cust No, Region, Code), Orders (Customer No, Area, Kind) and a
// report whose query form is RPT1.
struct ShopDatabase {
  // Must stay the first member: the initialisers below pass it to AddForm and AddReport, and
  // members are initialised in declaration order.
  TDEInfoRec db;
  TFormRec& customers = AddForm(db, "Customers", {F("Cust No"), F("Region"), F("Code")});
  TFormRec& orders = AddForm(db, "Orders", {F("Customer No"), F("Area"), F("Kind")});
  TFormRec& report = AddReport(db, "Monthly Totals", "RPT1", {F("Cust No")});
};

}  // namespace

TEST(RelationshipPartnerName, FormReportOrNothing) {
  ShopDatabase shop;
  EXPECT_EQ(RelationshipPartnerName(nullptr), "");
  EXPECT_EQ(RelationshipPartnerName(&shop.customers), "Customers");
  EXPECT_EQ(RelationshipPartnerName(&shop.report), "Rep>Monthly Totals");

  // The query form's name is trimmed; the report's file name must then
  // equal it byte for byte, letter case included.
  shop.report.Name = "  RPT1 ";
  EXPECT_EQ(RelationshipPartnerName(&shop.report), "Rep>Monthly Totals");
  shop.report.Name = "rpt1";
  EXPECT_EQ(RelationshipPartnerName(&shop.report), "Rep?");

  // The first report of that file name wins.
  shop.report.Name = "RPT2";
  // The Monthly Totals report still has the file name RPT1, so only the two reports added here
  // match RPT2.
  AddReport(shop.db, "First", "RPT2");
  AddReport(shop.db, "Second", "RPT2");
  EXPECT_EQ(RelationshipPartnerName(&shop.report), "Rep>First");

  // An ordinary form's name is written as stored, blanks and all.
  shop.orders.Name = " Orders ";
  EXPECT_EQ(RelationshipPartnerName(&shop.orders), " Orders ");
}

// A line is the two partner names and then three field pairs, the first side's field before the
// second's. An absent item is left empty but keeps its comma, so a line has seven separators
// however few fields are linked: one pair gives "Customers,Orders,Cust No,Customer No" and four
// more commas.
TEST(WriteRelationships, EightItemsPerRelationshipInListOrder) {
  struct Case {
    const char* what;
    bool firstIsReport;
    std::vector<std::string> firstFields;
    bool secondMissing;
    std::vector<std::string> secondFields;
    std::string expected;
  };
  const Case cases[] = {
      {"one field pair", false, {"Cust No"}, false, {"Customer No"}, "Customers,Orders,Cust No,Customer No,,,,\r\n"},
      {"three pairs", false, {"Cust No", "Region", "Code"}, false, {"Customer No", "Area", "Kind"},
       "Customers,Orders,Cust No,Customer No,Region,Area,Code,Kind\r\n"},
      {"a field only on one side", false, {"Cust No", "Region"}, false, {"Customer No", "nosuch"},
       "Customers,Orders,Cust No,Customer No,Region,,,\r\n"},
      {"no fields", false, {}, false, {}, "Customers,Orders,,,,,,\r\n"},
      {"unmatched second side", false, {"Cust No"}, true, {}, "Customers,,Cust No,,,,,\r\n"},
      {"report side", true, {"Cust No"}, false, {"Customer No"}, "Rep>Monthly Totals,Orders,Cust No,Customer No,,,,\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database for each case, so that the text holds that case's relationship alone.
    ShopDatabase shop;
    AddRelationship(shop.db, c.firstIsReport ? &shop.report : &shop.customers, c.firstFields,
                    c.secondMissing ? nullptr : &shop.orders, c.secondFields);
    EXPECT_EQ(Written(shop.db), c.expected);
  }

  // Several relationships in one database: lines follow the order of adding, not the names. The
  // second has a report without a matching file name, written as "Rep?", and no partner on the
  // other side; the third links a form to itself.
  ShopDatabase shop;
  AddRelationship(shop.db, &shop.orders, {"Area"}, &shop.customers, {"Region"});
  AddRelationship(shop.db, &shop.report, {}, nullptr, {});
  shop.report.Name = "RPT9";  // no report has that file name
  AddRelationship(shop.db, &shop.customers, {"Cust No"}, &shop.customers, {"Code"});
  EXPECT_EQ(Written(shop.db),
            "Orders,Customers,Area,Region,,,,\r\n"
            "Rep?,,,,,,,\r\n"
            "Customers,Customers,Cust No,Code,,,,\r\n");
}

TEST(WriteRelationships, NamesWrittenUnchanged) {
  ShopDatabase shop;
  shop.customers.Name = "Cust,omers";
  shop.customers.Fields->Name = "A|B,C";
  AddRelationship(shop.db, &shop.customers, {}, &shop.orders, {});
  // The link is set by pointer, so the odd field name does not have to be found by name. Nothing
  // is quoted or escaped: the expected line has nine commas, seven separators and two that belong
  // to the names.
  shop.db.Relationships->Components[0].Fields[0] = shop.customers.Fields.get();
  EXPECT_EQ(Written(shop.db), "Cust,omers,Orders,A|B,C,,,,,\r\n");
}

TEST(WriteRelationships, NoRelationshipsWritesNothing) {
  TDEInfoRec empty;
  // No heading or line end appears either, whether the database is empty or has forms without
  // links.
  EXPECT_EQ(Written(empty), "");
  ShopDatabase shop;
  EXPECT_EQ(Written(shop.db), "");
}

TEST(WriteRelationships, FlushesEveryPiece) {
  ShopDatabase shop;
  AddRelationship(shop.db, &shop.customers, {"Cust No"}, &shop.orders, {"Customer No"});
  AddRelationship(shop.db, &shop.orders, {}, &shop.customers, {});
  RecordingOutput out;
  WriteRelationships(out, shop.db);
  // Both partner names go out as one piece, then each of the six field items with its leading
  // comma, empty or not. The line end is not flushed by itself between relationships but opens the
  // next one's first piece; only the last stands alone. Two relationships thus give 7 + 7 + 1 = 15
  // pieces.
  EXPECT_EQ(out.flushed, (std::vector<std::string>{"Customers,Orders", ",Cust No", ",Customer No", ",", ",", ",", ",",
                                                   "\r\nOrders,Customers", ",", ",", ",", ",", ",", ",", "\r\n"}));
}

TEST(WriteRelationships, FullDeviceIsAnErrorNamingIt) {
  ShopDatabase shop;
  AddRelationship(shop.db, &shop.customers, {"Cust No"}, &shop.orders, {"Customer No"});
  // Every write to /dev/full fails with ENOSPC. The file is never closed explicitly here, so the
  // error has to come out of WriteRelationships itself.
  TOutputFile full("/dev/full");
  try {
    WriteRelationships(full, shop.db);
    FAIL() << "wrote to /dev/full";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write /dev/full: No space left on device");
  }
}
