// Readers whose file formats are not supported yet: they read nothing, so
// the lazy accessors see an empty result and ask again next time.
#include "dictionary/model.h"

namespace veltrana {

void TDEInfoRec::ReadRelationships() {}
void TDEInfoRec::ReadReportDirectory() {}
void TDEInfoRec::ReadApplicationReports() {}

}  // namespace veltrana
