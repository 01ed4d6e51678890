// The JSON dump of a database's model (veltrana-cli inspect): every form
// with its fields, the reports and the relationships.
#pragma once

#include <ostream>

#include "output/output_file.h"
#include "dictionary/model.h"

namespace veltrana {

// The whole model as one JSON document; every text byte becomes the Unicode
// character of the same value. A form whose definition cannot be read gets
// "fieldsError", a report or relationship list that cannot be read
// "reportsError" / "relationshipsError"; the dump goes on with the rest.
// Written as it is made, so that a large database is never held as one
// document.
void InspectDatabase(TDEInfoRec& db, TTextOutput& out);
void InspectDatabase(TDEInfoRec& db, std::ostream& out);

}  // namespace veltrana
