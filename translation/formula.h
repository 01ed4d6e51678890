// DataEase formulas (derivations and limits) as expression trees: read on
// the formula tokenizer (parser.h), field names matched against the form's
// fields, other forms reached through the database's relationships. What
// the reader does not know it names, with the token and the reason; it
// never guesses.
#pragma once

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dictionary/model.h"

namespace veltrana {

enum class TFormulaType { Unknown, Number, Text, Date, Boolean };

enum class TFormulaOp {
  Number,       // Text: the digits as written ("17.5")
  Text,         // Text: the characters between the quotes
  Field,        // Field of the formula's own form
  CurrentDate,
  CurrentTime,  // a text HH:MM
  Negate,
  Add, Subtract, Multiply, Divide,
  AddDays,      // date + number of days (either order: the date is Args[0])
  SubtractDays, // date - number of days
  DaysBetween,  // date - date
  Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
  And, Or, Not,
  If,           // Args: condition, then, else (else may be missing: blank)
  Call,         // Text: the function's name in lower case
  Lookup,       // Field of Form (the related one), through Relationship
  Sum, Count, Highest, Lowest, Any,
};

struct TFormulaNode {
  TFormulaOp Op = TFormulaOp::Number;
  TFormulaType Type = TFormulaType::Unknown;
  std::string Text;
  TFieldRec* Field = nullptr;
  // Lookups and aggregates: the related form, the relationship and the
  // side of it that is the related form (0 or 1).
  TFormRec* Form = nullptr;
  const TRelationship* Relationship = nullptr;
  int Side = 0;
  std::vector<std::unique_ptr<TFormulaNode>> Args;
};

// Why a formula was not read, grouped for the report.
enum class TFormulaProblem {
  None,
  Syntax,            // an operator, a parenthesis, then/else/end out of place
  UnknownName,       // no field, keyword or function of that name
  UnknownFunction,   // a name before "(" that is no known function
  Arguments,         // a function with the wrong number of arguments
  NoRelationship,    // another form without a relationship to this one
  Ambiguous,         // more than one relationship, none named
  Types,             // an operator on values it does not take (text * 2)
  NotTranslated,     // a construct the reader knows but does not carry
  TooLarge,          // beyond the size or depth the reader takes
};
const char* FormulaProblemName(TFormulaProblem problem);

struct TFormula {
  std::unique_ptr<TFormulaNode> Root;  // null: no formula (empty text) or an error
  TFormulaProblem Problem = TFormulaProblem::None;
  std::string Token;   // where the reader stopped
  std::string Reason;  // what it found there
  bool Ok() const { return Root && Problem == TFormulaProblem::None; }
  bool Empty() const { return !Root && Problem == TFormulaProblem::None; }
  // "TOKEN: REASON" or "REASON" for an error; empty otherwise.
  std::string Error() const;
};

// Bounds on what ParseFormula takes, so that any text is read in bounded
// time and stack.
inline constexpr std::size_t kMaxFormulaDepth = 96;
inline constexpr std::size_t kMaxFormulaNodes = 2000;

// The names of one database's forms, fields and relationship sides as the
// reader compares them, kept over the formulas of that database so that a
// lookup does not cut every form's name again. It must not outlive the model.
class TFormulaNames {
 public:
  // A name cut into the parts a formula's words are matched against: words
  // in lower case and operators, a text as one quote. Where its parts lie
  // among the parts of all names.
  struct TNameRef {
    std::size_t At = 0, Count = 0;
  };
  std::span<const std::string_view> PartsOf(TNameRef name) const {
    return std::span<const std::string_view>(parts_).subspan(name.At, name.Count);
  }
  // The parts of a name, kept by owner and kind.
  const std::vector<std::string>& Parts(const void* owner, int kind, std::string_view name);

  // The forms whose names begin with the word (lower case), with their parts.
  struct TFormName {
    TNameRef Name;
    TFormRec* Form;
  };
  // Orders the names of more than one word of FormsStartingWith's answer
  // by their second word, against a word too.
  struct TSecondWord {
    const TFormulaNames& Names;
    std::string_view Of(const TFormName& f) const { return Names.PartsOf(f.Name)[1]; }
    bool operator()(const TFormName& a, std::string_view w) const { return Of(a) < w; }
    bool operator()(std::string_view w, const TFormName& b) const { return w < Of(b); }
  };
  // Those of one word first, then the others by their second word.
  const std::vector<TFormName>& FormsStartingWith(TDEInfoRec& db, std::string_view word);

  // The fields of every form whose names begin with the word, with their
  // parts (FieldsOf's, which stay where they are); a form whose fields
  // cannot be read is left out.
  struct TFieldName {
    TNameRef Name;
    TFormRec* Form;
    TFieldRec* Field;
    std::string_view FirstPart;  // empty without parts
  };
  const std::vector<const TFieldName*>& FieldsStartingWith(TDEInfoRec& db, std::string_view word);
  // The fields of one form with their parts, in field order; it throws
  // where the form's fields cannot be read, as GetFields does.
  const std::vector<TFieldName>& FieldsOf(TFormRec& form);
  // The usable relationships of a form (both sides name a form and a first
  // linking field), each with the side that is the other form and that
  // side's name, in file order.
  struct TRelated {
    const TRelationship* Relationship;
    int Side;
    TNameRef SideName;
  };
  const std::vector<TRelated>& RelationshipsOf(TDEInfoRec& db, const TFormRec& form);

  // Builds every index for db now: the forms, the fields of every form but
  // the system forms (reading them), the relationships. While Frozen the
  // names read nothing and change nothing, so that threads may share them:
  // what they do not hold yet (a form whose fields are not read, another
  // database) raises TNamesFrozen, and the formula is left to a reader
  // that may read.
  void Prepare(TDEInfoRec& db);
  bool Frozen = false;

 private:
  TNameRef Cut(std::string_view name);
  void IndexRelationships(TDEInfoRec& db);

  struct TOwnerHash {
    std::size_t operator()(const std::pair<const void*, int>& k) const noexcept {
      return std::hash<const void*>()(k.first) * 31 + static_cast<std::size_t>(k.second);
    }
  };
  // The parts' characters; the arena never moves what it holds.
  std::pmr::monotonic_buffer_resource text_;
  std::vector<std::string_view> parts_;
  std::unordered_map<std::pair<const void*, int>, std::vector<std::string>, TOwnerHash> copies_;
  std::unordered_map<const TFormRec*, std::vector<TFieldName>> formFields_;
  const TDEInfoRec* fieldsIndexed_ = nullptr;
  std::unordered_map<std::string_view, std::vector<const TFieldName*>> fields_;
  const TDEInfoRec* relationshipsIndexed_ = nullptr;
  std::unordered_map<const TFormRec*, std::vector<TRelated>> relationships_;
  const TDEInfoRec* indexed_ = nullptr;
  std::unordered_map<std::string_view, std::vector<TFormName>> forms_;
};

// What frozen names raise for what they would have to read (not an error:
// the formula is read again by a reader that may read).
struct TNamesFrozen {};

// Keeps names frozen while it lives, whatever the threads that share them
// throw.
class TFrozenNames {
 public:
  explicit TFrozenNames(TFormulaNames& names) : names_(names) { names_.Frozen = true; }
  ~TFrozenNames() { names_.Frozen = false; }
  TFrozenNames(const TFrozenNames&) = delete;
  TFrozenNames& operator=(const TFrozenNames&) = delete;

 private:
  TFormulaNames& names_;
};

// Reads text (the lines of a derivation or limit) as a formula of form in
// db. Reads the fields of the forms it names (their errors pass through).
TFormula ParseFormula(const TextList& text, TFormRec& form, TDEInfoRec& db, TFormulaNames* names = nullptr);

// The tree in one line, for tests and the dictionary: operators and
// functions as prefix lists, fields as [Form.Field], texts in quotes.
std::string PrintFormula(const TFormulaNode& node);

// The fields of the formula's own form that a tree names (lookups and
// aggregates aside), and whether it names other forms or today's date.
struct TFormulaUses {
  std::vector<TFieldRec*> OwnFields;
  bool OtherForms = false;
  bool Today = false;  // current date or current time
};
TFormulaUses FormulaUses(const TFormulaNode& node);

// Whether a tree is a constant or today's date or time: what DataEase
// fills in when a record is entered.
bool IsEntryDefault(const TFormulaNode& node);

}  // namespace veltrana
