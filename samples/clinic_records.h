// The clinic's records as DataEase exports them, one file per form: the
// stored fields in definition order. A few rows do not fit on purpose (a
// species that is no choice, an impossible date, a payment for an invoice
// that does not exist), so that a load shows its rejects.
#pragma once

#include <string>
#include <vector>

namespace samples {

struct FormRecords {
  std::string form;  // the form's name
  std::vector<std::vector<std::string>> rows;  // texts in the code page of the export (see WriteClinicExports)
};

// Names hold "ü" as the byte 0x81 (code pages 437 and 850).
const std::vector<FormRecords>& ClinicRecords();

// Writes the export files of the three sample databases into dir:
// clinic-4x/ fixed-length (cp437), clinic-5x/ comma-delimited with a header
// line (cp850), clinic-dfw/ semicolon-delimited (cp1252).
void WriteClinicExports(const std::string& dir);

}  // namespace samples
