// A database's reports. DataEase 4.x and 5.x list them in the data file of
// the system form "Report Directory" (fixed-size records without a header),
// and a report whose query definition file exists gets a form of its own
// with the fields of that definition. DataEase for Windows lists its reports
// among the objects of the "Application Objects" data file; those reports
// have no form. The record layout is the generation's (generation.cpp).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "dictionary/application_objects.h"
#include "dictionary/byte_view.h"
#include "dictionary/database_files.h"
#include "dictionary/definitions.h"
#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/generation.h"
#include "dictionary/memory_file.h"
#include "dictionary/model.h"
#include "dictionary/plausible_text.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

constexpr const char* kReportDirectoryForm = "Report Directory";

// A database holds tens or hundreds of reports; these bound what a hostile
// file can make the readers allocate.
constexpr std::int64_t kMaxReports = 1000000;
// What the query forms of one report directory may cost together: the bytes
// of their definition files and an estimate of the fields kept from them.
// Many records can name the same large definition, so without a bound a
// small directory file could make the model grow without limit.
constexpr std::size_t kReportFormsBudget = 64u << 20;

// Collects the reports of one reading aside and links them behind the
// database's list only when the whole file has been read: a reading that
// fails half-way leaves no list behind that later calls would take as
// complete, so each of them reads again and meets the same error until its
// cause is gone.
class TReportAppender {
 public:
  TReport& Append(std::unique_ptr<TReport> report) {
    *tail_ = std::move(report);
    TReport& added = **tail_;
    tail_ = &added.Next;
    return added;
  }
  void LinkTo(std::unique_ptr<TReport>& list) {
    std::unique_ptr<TReport>* end = &list;
    while (*end) end = &(*end)->Next;
    *end = std::move(head_);
    tail_ = &head_;
  }

 private:
  std::unique_ptr<TReport> head_;
  std::unique_ptr<TReport>* tail_ = &head_;
};

// An estimate of the memory a form's fields take: the objects and every text
// they keep, each text charged like a definition reader charges it.
std::size_t FieldsFootprint(const TFormRec& form) {
  std::size_t bytes = 0;
  for (const TFieldRec* f = form.Fields.get(); f; f = f->Next.get()) {
    bytes += sizeof(TFieldRec);
    for (const TextList* list : {&f->LowerLimit.lines(), &f->UpperLimit.lines(), &f->Derivation.lines(), &f->Choices.lines()})
      for (const std::string& text : *list) bytes += text.size() + TDefinitionTexts::TextCost;
  }
  return bytes;
}

std::size_t FileSize(const std::string& path) {
  platform::TFileStatus st;
  return CurrentFileSource().Status(path, st) == 0 && st.Regular ? static_cast<std::size_t>(st.Size) : 0;
}

}  // namespace

void TDEInfoRec::ReadReportDirectory() {
  const TFormRec* directory = FindForm(kReportDirectoryForm);
  if (!directory) return;
  const GenerationLayout* generation = Layout();
  const ReportDirectoryLayout* layout = generation ? generation->ReportDirectory : nullptr;
  if (!layout) return;  // no known record layout

  TLargeMemoryFile file(ResolveFileName(Path, directory->FileName));
  // A shorter piece at the end is not a record.
  const std::int64_t count = file.Size() / static_cast<std::int64_t>(layout->RecordSize);
  if (count > kMaxReports)
    throw EDELibError("Invalid report directory " + file.FileName() + ": its " + std::to_string(count) +
                      " records are more than the " + std::to_string(kMaxReports) + " a report directory may hold");

  TReportAppender reports;
  std::size_t spent = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    // The window holds every whole record from its start on.
    const ByteView window = file.ViewAt(i * static_cast<std::int64_t>(layout->RecordSize));
    const ByteView rec(window.Data(), std::min(window.Size(), layout->RecordSize));
    if (rec.U8(0) & 1) continue;  // deleted

    TReport& report = reports.Append(std::make_unique<TReport>(this));
    report.Name = rec.Text(layout->NameOffset, layout->FileNameOffset - layout->NameOffset);
    // Only the file-name part counts, so a record cannot point outside the
    // database directory.
    const std::string storedFile = rec.Text(layout->FileNameOffset, layout->RecordSize - layout->FileNameOffset);
    report.FileName = UpperText(FileNamePart(storedFile));
    // A record of random bytes is kept as read, with what gives it away.
    std::string warning;
    auto note = [&](const char* what) { warning += (warning.empty() ? "" : "; ") + std::string(what); };
    if (report.Name.empty()) note("no report name");
    if (!IsText(report.Name)) note("the report name is not text");
    if (report.FileName.empty()) note("no file name");
    if (!IsText(storedFile)) note("the file name is not text");
    if (!warning.empty()) report.Warning = "record " + std::to_string(i + 1) + ": " + warning;

    // The query definition: the report file name with its last three
    // characters replaced by the definition's extension.
    const std::string& reportFile = report.FileName;
    const std::string definition =
        reportFile.substr(0, reportFile.size() >= 3 ? reportFile.size() - 3 : 0) + layout->QueryExtension;
    const std::string definitionPath = ResolveFileName(Path, definition);
    if (!FileExists(definitionPath)) continue;

    auto form = std::make_unique<TFormRec>(this);
    form->Name = report.FileName;
    form->FileName = definition;
    form->DefinitionKind = 2;
    form->SystemForm = false;
    report.Form = std::move(form);
    report.Form->ReadFields();

    spent += FileSize(definitionPath) + FieldsFootprint(*report.Form);
    if (spent > kReportFormsBudget)
      throw EDELibError("Invalid report directory " + file.FileName() +
                        ": the query definitions of its reports add up to more than " +
                        std::to_string(kReportFormsBudget) + " bytes");
  }
  reports.LinkTo(Reports);
}

void TDEInfoRec::ReadApplicationReports() {
  const TFormRec* objects = FindForm(kApplicationObjectsForm);
  if (!objects) return;
  const std::string fileName = ResolveFileName(Path, objects->FileName);
  TReportAppender reports;
  std::int64_t count = 0;
  ForEachApplicationObject(fileName, [&](const ApplicationObject& o) {
    if (o.Deleted || (o.ObjectType != 4 && o.ObjectType != 6)) return;
    if (++count > kMaxReports)
      throw EDELibError("Invalid application objects file " + fileName + ": it lists more than " +
                        std::to_string(kMaxReports) + " reports");
    TReport& report = reports.Append(std::make_unique<TReport>(this));
    report.Name = o.StoredName;  // leading blanks stay
    report.FileName = FileNamePart(o.StoredFileName);
    report.ObjectType = o.ObjectType;
  });
  reports.LinkTo(Reports);
}

std::vector<std::string> ReportFileNames(const TDEInfoRec& db,
                                         const std::function<std::string(const std::string&)>& locate) {
  std::vector<std::string> names;
  const GenerationLayout* generation = db.Layout();
  if (!generation) return names;
  if (generation->ApplicationObjects) {
    // Every object's file: forms' layouts as well as reports.
    const TFormRec* objects = db.FindForm(kApplicationObjectsForm);
    if (!objects) return names;
    ForEachApplicationObject(locate(objects->FileName.str()),
                             [&](const ApplicationObject& o) { names.push_back(o.StoredFileName); });
    return names;
  }
  const TFormRec* directory = db.FindForm(kReportDirectoryForm);
  const ReportDirectoryLayout* layout = generation->ReportDirectory;
  if (!directory || !layout) return names;
  TLargeMemoryFile file(locate(directory->FileName.str()));
  const std::int64_t count = file.Size() / static_cast<std::int64_t>(layout->RecordSize);
  if (count > kMaxReports) return names;  // the reader refuses the file
  for (std::int64_t i = 0; i < count; ++i) {
    const ByteView window = file.ViewAt(i * static_cast<std::int64_t>(layout->RecordSize));
    const ByteView rec(window.Data(), std::min(window.Size(), layout->RecordSize));
    names.push_back(rec.Text(layout->FileNameOffset, layout->RecordSize - layout->FileNameOffset));
  }
  return names;
}

}  // namespace veltrana
