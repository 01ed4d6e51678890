// The relationships file: one line per relationship of the database, in
// the order of its relationship list, of eight comma-separated items:
//
//   first partner, second partner, first field 1, second field 1,
//   first field 2, second field 2, first field 3, second field 3   CR LF
//
// Items are neither quoted nor escaped; a missing field is an empty item.
#pragma once

#include <string>

#include "output/output_file.h"
#include "dictionary/model.h"

namespace veltrana {

// The text that names one side of a relationship: empty for no form; for
// the query form of a report (definition kind 2), "Rep>" and the name of the
// first report of the form's database whose file name equals the form's
// name without its outer blanks (byte for byte), or "Rep?" when none does;
// otherwise the form's name as stored. Reads the report list on first use;
// its errors pass through.
std::string RelationshipPartnerName(TFormRec* form);

// The Relationships command's writing: every relationship of the database
// (read on first use), each piece flushed as it is written, then a flush.
// Errors of reading the relationships or the reports pass through, and what
// was written before stays written.
void WriteRelationships(TTextOutput& file, TDEInfoRec& db);

}  // namespace veltrana
