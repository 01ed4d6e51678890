/*
 * Writes each relationship as one comma-separated line: the two partner names, then three pairs of
 * field names, first side before second. A relationship with one linking pair still fills all
 * eight columns, as in "Clients,Pets,No,Client,,,,".
 */
#include "sql/relationships_writer.h"

#include "util/genutils.h"

namespace veltrana {

namespace {

// The query form of a report stands for the report on a relationship side.
constexpr std::uint8_t kReportQueryForm = 2;

std::string FieldName(const TFieldRec* field) { return field ? field->Name.str() : std::string(); }

}  // namespace

std::string RelationshipPartnerName(TFormRec* form) {
  if (!form) return std::string();
  if (form->DefinitionKind != kReportQueryForm) return form->Name;
  if (!form->Owner) return "Rep?";
  // For a report's query form the form name is the report's file name, trimmed before the search.
  // A report that is not found gives "Rep?".
  const TReport* report = form->Owner->FindReportByFileName(TrimBoth(form->Name));
  return report ? "Rep>" + report->Name : "Rep?";
}

void WriteRelationships(TTextOutput& file, TDEInfoRec& db) {
  for (const TRelationship* r = db.GetRelationships(); r; r = r->Next.get()) {
    const TRelComponent& first = r->Components[0];
    const TRelComponent& second = r->Components[1];
    const std::string firstName = RelationshipPartnerName(first.Form);
    const std::string secondName = RelationshipPartnerName(second.Form);
    file.Write(firstName);
    file.Write(",");
    file.Write(secondName);
    file.Flush();
    // Missing fields are written as empty names, so the columns keep their positions.
    for (int i = 0; i < 3; ++i) {
      file.Write(",");
      file.Write(FieldName(first.Fields[i]));
      file.Flush();
      file.Write(",");
      file.Write(FieldName(second.Fields[i]));
      file.Flush();
    }
    file.Write("\r\n");
  }
  file.Flush();
}

}  // namespace veltrana
