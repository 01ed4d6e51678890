// The sample application: a small veterinary clinic. One description of its
// forms and fields serves all three DataEase generations.
#pragma once

#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace samples {

struct SampleForm {
  std::string name;
  std::string stem;  // DOS file-name stem of the form's data and definition files
  bool system = false;
  std::vector<veltrana::testkit::DefinitionField> fields;
};

// The application's forms, then DataEase's own system forms.
const std::vector<SampleForm>& ClinicForms();

// Definitions of DataEase's own system forms, as the DataEase program
// directory holds them (their stems are DataEase's).
struct SystemDefinition {
  std::string stem;
  std::vector<veltrana::testkit::DefinitionField> fields;
};
const std::vector<SystemDefinition>& SystemDefinitions();

// The links between the forms, and two between a report and a form.
const std::vector<veltrana::testkit::RelationshipRecord>& ClinicRelationships();

// The application's reports; those with fields have a query definition.
struct SampleReport {
  std::string name;
  std::string stem;  // DOS file-name stem of the report file
  std::vector<veltrana::testkit::DefinitionField> fields;
};
const std::vector<SampleReport>& ClinicReports();

}  // namespace samples
