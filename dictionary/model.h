// In-memory model of one DataEase database: the database object owns its
// forms (name order), relationships and reports; each form owns its fields.
// Every list is singly linked through Next, the owner holding the head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/errors.h"
#include "dictionary/field_text.h"
#include "dictionary/short_text.h"

namespace veltrana {

class TDEInfoRec;
struct GenerationLayout;
struct DecodedDefinition;
enum class DefinitionLayout : std::uint8_t;

// Destroys a Next-linked chain one element at a time, so that a list of any
// length is destroyed without one stack frame per element.
template <class T>
void DestroyChain(std::unique_ptr<T>& head) {
  while (head) {
    std::unique_ptr<T> next = std::move(head->Next);
    head = std::move(next);
  }
}

class TFieldRec {
 public:
  TFieldRec();
  ~TFieldRec();  // not a base class: no table of virtual functions in each of many fields
  TFieldRec(const TFieldRec&) = delete;
  TFieldRec& operator=(const TFieldRec&) = delete;

  ShortText<20> Name;
  // Name as the definition gives it, kept by the SQL generator before it
  // first rewrites Name; empty while Name is unchanged. The relationships
  // find their linking fields by it, so that what the generator did first
  // makes no difference.
  OptionalText NameBeforeRewrite;
  LazyTextList<false> LowerLimit;
  LazyTextList<false> UpperLimit;
  LazyTextList<false> Derivation;
  // Choice n (counted from 1) stands at index n; index 0 is an empty entry.
  LazyTextList<true> Choices;
  // The small members share one word (the flags as single bits): at 88
  // bytes a field is one 96-byte heap block, not 112.
  std::uint8_t FieldType = 0;
  std::uint8_t Length = 0;
  std::uint8_t NumberType = 0;
  std::uint8_t IntegerWidth = 0;
  bool Unique : 1 = false;         // attribute bit 3: key field
  bool Virtual : 1 = false;        // attribute bit 7
  bool Required : 1 = false;       // attribute bit 0
  bool AttributeBit1 : 1 = false;  // attribute bit 1, kept uninterpreted
  std::uint8_t DescriptorByte = 0;
  std::uint16_t DescriptorWord = 0;
  std::unique_ptr<TFieldRec> Next;

  // The three formula texts by index: 0 lower limit, 1 upper limit, 2 derivation.
  LazyTextList<false>& TextBlock(int index);
  const LazyTextList<false>& TextBlock(int index) const;
  // The name as read from the definition, whatever has been rewritten since.
  std::string_view NameAsRead() const {
    return NameBeforeRewrite.empty() ? std::string_view(Name.str()) : NameBeforeRewrite.str();
  }
};

class TFormRec {
 public:
  explicit TFormRec(TDEInfoRec* owner);
  virtual ~TFormRec();
  TFormRec(const TFormRec&) = delete;
  TFormRec& operator=(const TFormRec&) = delete;

  std::unique_ptr<TFieldRec> Fields;
  std::string Name;
  std::uint32_t CatalogueValue1 = 0;
  std::uint16_t CatalogueValue2 = 0;
  std::uint32_t CatalogueValue3 = 0;
  std::uint32_t CatalogueValue4 = 0;
  ShortText<12> FileName;
  double FileDate = 0;  // days since 30 December 1899
  ShortText<12> SecondFileName;
  bool SystemForm = false;
  // 0 ordinary form, 1 ordinary form with the alternative definition
  // extension, 2 the query form of a report.
  std::uint8_t DefinitionKind = 0;
  std::uint8_t DefinitionVersion = 0;
  // Set by the last read of the definition when the file ends before what
  // its header, section lengths and counts promise ("Truncated definition
  // file ..."); the fields are then those that could be read. Empty otherwise.
  std::string FieldsWarning;
  // A second form over another form's data file (DataEase for Windows
  // lists it as an application object naming that catalogue form): the
  // catalogue form, whose table holds the records; null for a form with
  // its own data.
  TFormRec* SharesDataOf = nullptr;
  // The definition file the last read opened (or tried to): the file of the
  // form's generation and kind, which the catalogue's second file name does
  // not always name. Empty before a read, or when no file could be named.
  std::string DefinitionFile;
  TDEInfoRec* Owner = nullptr;
  std::unique_ptr<TFormRec> Next;

  // Reads the definition on first use; an empty result is read again next time.
  TFieldRec* GetFields();
  TFieldRec* FindField(const std::string& name);
  const std::string& GetPath() const;
  std::uint8_t GetVersion() const;
  // Picks the definition layout by the database's version, the form's name
  // and its system-form flag, and reads the fields (appended to any there).
  void ReadFields();
  // The layout ReadFields reads (none: the form has no definition file to
  // read), and the file it reads for a layout, as ReadFields would name it
  // now (the classic 4.x layout or the 5.x / DataEase for Windows one).
  std::optional<DefinitionLayout> DefinitionReader() const;
  std::string DefinitionFileOf(DefinitionLayout layout) const;
  // Keeps what a decoder read: the layout code, the warning and the fields
  // (behind the existing ones); raises the decoder's error, if any, after
  // keeping the first two.
  void TakeDefinition(DecodedDefinition&& decoded);
};

// One side of a relationship. References only: forms and fields belong to
// the database or to a report.
struct TRelComponent {
  TFormRec* Form = nullptr;
  TFieldRec* Fields[3] = {nullptr, nullptr, nullptr};  // linking fields 1 to 3
  std::string Name;
};

class TRelationship {
 public:
  TRelationship() = default;
  virtual ~TRelationship();
  TRelationship(const TRelationship&) = delete;
  TRelationship& operator=(const TRelationship&) = delete;

  TRelComponent Components[2];
  // What makes the record implausible (a side naming no form, a linking
  // field naming no field, bytes that are no text); empty when nothing does.
  std::string Warning;
  std::unique_ptr<TRelationship> Next;
};

class TReport {
 public:
  explicit TReport(TDEInfoRec* owner);
  virtual ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  std::string Name;
  ShortText<12> FileName;
  std::unique_ptr<TFormRec> Form;  // the report's query form, not in the form list
  std::int16_t ObjectType = 0;
  // What makes the directory record implausible (no name, bytes that are
  // no text); empty when nothing does.
  std::string Warning;
  TDEInfoRec* Owner = nullptr;
  std::unique_ptr<TReport> Next;
};

// Placeholder for the database object's reserved slot, which nothing fills.
class TReservedObject {
 public:
  virtual ~TReservedObject() = default;
};

class TDEInfoRec {
 public:
  TDEInfoRec() = default;
  virtual ~TDEInfoRec();
  TDEInfoRec(const TDEInfoRec&) = delete;
  TDEInfoRec& operator=(const TDEInfoRec&) = delete;

  // 3 DataEase 4.x, 5 DataEase 5.x, 6 DataEase for Windows (Generation);
  // others as read.
  std::uint8_t Version = 0;
  std::string Path;  // the database directory, ending in the path separator
  ShortText<12> FileName;
  std::string Name;
  std::uint16_t RecordLength = 0;
  std::int32_t RecordCount = 0;
  std::unique_ptr<TFormRec> Forms;
  std::unique_ptr<TRelationship> Relationships;
  std::unique_ptr<TReport> Reports;
  std::unique_ptr<TReservedObject> Reserved;
  std::uint8_t ReservedFlag = 0;
  std::string DEPath;  // DataEase program directory (system form definitions)
  // What the definition readers of all the forms have kept so far, charged
  // against one budget for the database (TDefinitionTexts).
  std::size_t DefinitionTextBytes = 0;
  // "FILE is not a DataEase dictionary: WHY" when the header fails a
  // plausibility check (RequireDataEaseDictionary); empty when it passes.
  // Set by ReadCatalogue, which keeps what it read either way.
  std::string NotADictionary;

  void SetPath(const std::string& path) { Path = path; }
  void SetFileName(const std::string& name) { FileName = name; }
  // Sets the DataEase program directory, adding the separator if missing.
  void SetDEPath(const std::string& path);
  const std::string& GetPath() const { return Path; }
  const std::string& GetName() const { return Name; }
  const std::string& GetDEPath() const { return DEPath; }
  std::uint8_t GetVersion() const { return Version; }
  // The layout of the database's generation (generation.h), which the
  // readers take their offsets and sizes from; null for a version code no
  // generation has.
  const GenerationLayout* Layout() const;

  TFormRec* GetForms() const { return Forms.get(); }
  void AddForm(std::unique_ptr<TFormRec> form);
  TFormRec* FindForm(const std::string& name) const;
  // The first form whose name is name byte for byte, else what FindForm
  // finds: of forms whose names differ only in letter case, each is found
  // by its own name.
  TFormRec* FindFormPreferringCase(const std::string& name) const;
  TReport* GetReports();
  TReport* FindReport(const std::string& name);
  // The first report whose file name is fileName, byte for byte; reads the
  // reports when they have not been read. Report lookups go through indexes
  // built once, so one per relationship side costs no walk of the list.
  TReport* FindReportByFileName(const std::string& fileName);
  TRelationship* GetRelationships();
  void Reload();
  // Empties the database like Reload and reads only the dictionary's header
  // (version, name, record geometry): what a list of databases shows.
  void ReloadHeader();
  // Marks the files of the directory that the catalogue names as inputs
  // (platform::NoteInputFile), so that no output replaces one; Reload does
  // this.
  void NoteCatalogueFiles() const;

  // The readers, one per DataEase file.
  void ReadCatalogue(bool headerOnly = false);
  void ReadApplicationObjects();
  void ReadRelationships();
  void ReadReportDirectory();
  void ReadApplicationReports();

 private:
  // Drops everything read from the database, before it is read again.
  void ClearLoaded();
  // Name index over Forms so that AddForm and FindForm need not walk the
  // list: upper-cased name -> first and last form of that name. Forms is
  // changed only through AddForm and Reload; should anything else replace
  // the list, the index is rebuilt from it on the next use.
  struct NameRange {
    TFormRec* first;
    TFormRec* last;
  };
  bool IndexIsCurrent() const;
  void RebuildIndex() const;
  mutable std::map<std::string, NameRange> formIndex_;
  mutable const TFormRec* indexedHead_ = nullptr;
  mutable std::size_t indexedCount_ = 0;
  // Name and file-name indexes over Reports (first report of each), current
  // while the list keeps its head and its last indexed report is still the
  // last.
  void IndexReports();
  std::map<std::string, TReport*> reportFileIndex_;
  std::map<std::string, TReport*> reportNameIndex_;
  const TReport* reportIndexHead_ = nullptr;
  const TReport* reportIndexLast_ = nullptr;
};

// The separator the program adds to end a directory path. Windows reads
// either one (platform::IsSeparator), and a path given with a backslash
// keeps it; '/' everywhere keeps the outputs the same on every system.
inline constexpr char PathSeparator = '/';

}  // namespace veltrana
