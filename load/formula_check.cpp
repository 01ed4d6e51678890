/*
 * Recomputes a field's derivation for one row with exact decimal arithmetic and compares the
 * result with the value stored in that row. TFormulaCheck::Make runs once: TBuilder copies the
 * parsed formula into a TNode tree, puts the derivations of virtual fields inline, and refuses
 * constructs whose result would depend on the engine. Check then runs per row: a fresh TEvaluator
 * walks the tree to a TValue, which is rounded to the column's scale, tested against its limits
 * and compared. TDecimal carries the numbers, and dates are day counts from 1970-01-01. SQL's NULL
 * is a TValue of kind Null throughout.
 */
#include "load/formula_check.h"

#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "output/text_encoding.h"
#include "sql/formula_sql.h"

namespace veltrana {

namespace {

// A signed 128-bit integer holds any number of 38 decimal digits. The __extension__ keyword keeps
// pedantic builds from warning about the non-standard type.
__extension__ typedef __int128 TWide;

// Virtual fields named by virtual fields, at most this deep, as the SQL has them.
constexpr std::size_t kMaxInlineDepth = 8;
// The most digits after the point a product keeps, and a quotient's.
constexpr int kMaxScale = 30;
constexpr int kQuotientScale = 24;

// An exact decimal number: M times ten to the power -S.
struct TDecimal {
  // The value is M / 10^S, so 12.50 is M = 1250, S = 2. Equal values can have different pairs (125
  // and 1 here), which is why numbers are compared through Compare and not member by member.
  TWide M = 0;
  int S = 0;
};

// Multiplies m by 10 the given number of times. On overflow it returns false and leaves a wrapped
// value in m, so a caller must drop m or have worked on a copy.
bool TimesTen(TWide& m, int times) {
  for (int i = 0; i < times; ++i)
    if (__builtin_mul_overflow(m, TWide(10), &m)) return false;
  return true;
}

// Brings both numbers to the larger scale by widening the other, which loses no digits: 1.5 (15,
// scale 1) beside 0.25 (25, scale 2) becomes 150, scale 2. False means the widened number no
// longer fits.
bool Align(TDecimal& a, TDecimal& b) {
  if (a.S < b.S) {
    if (!TimesTen(a.M, b.S - a.S)) return false;
    a.S = b.S;
  } else if (b.S < a.S) {
    if (!TimesTen(b.M, a.S - b.S)) return false;
    b.S = a.S;
  }
  return true;
}

// Rounds half away from zero to digits after the point (before it, when
// digits is negative), as the engines' exact numbers round.
bool RoundTo(TDecimal& x, int digits) {
  // Nothing to drop: the number keeps its shorter scale and is not padded with zeros, so S may be
  // below digits afterwards.
  if (digits >= x.S) return true;
  const int drop = x.S - digits;
  TWide p = 1;
  // 10^39 is the first power that does not fit in 128 bits. M is below 1.8 * 10^38, less than half
  // of that power, so zero is the correctly rounded result.
  if (!TimesTen(p, drop)) {
    x.M = 0;  // more digits dropped than the number has
  } else {
    TWide q = x.M / p;
    const TWide r = x.M % p < 0 ? -(x.M % p) : x.M % p;
    // The same test as 2 * r >= p, written so that it cannot overflow. The division truncates
    // toward zero, so the step away from zero takes the sign of M: -2.5 to 0 digits gives q = -2,
    // r = 5, p = 10, and then -3.
    if (r >= p - r) q += x.M < 0 ? -1 : 1;
    x.M = q;
  }
  x.S = digits;
  // A negative scale is turned back into zeros so that S never stays below 0, which DecimalText
  // relies on. Rounding 1250 to -2 digits gives 13 at scale -2, then 1300 at scale 0.
  if (x.S < 0) {
    if (!TimesTen(x.M, -x.S)) return false;
    x.S = 0;
  }
  return true;
}

// Takes its operands by value because Align rewrites them. The result has the larger of the two
// scales; false means an overflow in aligning or in the sum.
bool Add(TDecimal a, TDecimal b, TDecimal& out, bool subtract) {
  if (!Align(a, b)) return false;
  out.S = a.S;
  return subtract ? !__builtin_sub_overflow(a.M, b.M, &out.M) : !__builtin_add_overflow(a.M, b.M, &out.M);
}

bool Multiply(TDecimal a, TDecimal b, TDecimal& out) {
  // Digits beyond any column's scale are rounded away first where the
  // exact product would not fit.
  while (__builtin_mul_overflow(a.M, b.M, &out.M)) {
    // Gives up one digit at a time from the operand with more digits after the point, then tries
    // again. Once that operand has none left, the whole part itself is too large and the product
    // fails.
    TDecimal& longer = a.S >= b.S ? a : b;
    if (longer.S <= 0 || !RoundTo(longer, longer.S - 1)) return false;
  }
  out.S = a.S + b.S;
  // The scales add up, so factors of scales 20 and 15 give 35, which is rounded to 30.
  return out.S <= kMaxScale || RoundTo(out, kMaxScale);
}

// a / b, b not 0, to as many digits after the point as fit.
bool Divide(const TDecimal& a, const TDecimal& b, TDecimal& out) {
  // Starts at 24 digits after the point and retries with one fewer each time the scaled dividend
  // overflows, so large dividends get shorter quotients. The caller must have excluded a zero
  // divisor.
  for (int scale = kQuotientScale; scale >= 0; --scale) {
    // The quotient at this scale is a.M * 10^shift / b.M, as the divisor's own scale moves the
    // point right and the dividend's moves it left.
    const int shift = scale + b.S - a.S;
    if (shift < 0) break;
    TWide n = a.M;
    if (!TimesTen(n, shift + 1)) continue;  // one digit more, to round on
    TWide q = n / b.M;
    // q has one digit too many here; adding 5 away from zero and dividing by 10 rounds it half
    // away from zero. For 2 / 3 the 25 sixes become 23 sixes and a 7.
    q = (q + (q < 0 ? -5 : 5)) / 10;
    out.M = q;
    out.S = scale;
    return true;
  }
  return false;
}

// Gives -1, 0 or 1. The order means something only when ok comes back true; after a failed Align
// one of the numbers is a wrapped value.
int Compare(TDecimal a, TDecimal b, bool& ok) {
  ok = Align(a, b);
  return a.M < b.M ? -1 : a.M > b.M ? 1 : 0;
}

// Accepts an optional sign, digits and at most one point, and nothing else: no blanks, exponent or
// group separators. A text without a digit, such as "" or "-", is refused, and so are more than 38
// digits after the point.
bool ParseDecimal(std::string_view text, TDecimal& out) {
  out = {};
  bool negative = false, digits = false, point = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (!TimesTen(out.M, 1) || __builtin_add_overflow(out.M, TWide(c - '0'), &out.M)) return false;
      digits = true;
      // Adds 1 for each digit read after the point, since point converts to 0 or 1. "12.50" ends
      // as M = 1250, S = 2, with the trailing zero kept in the scale.
      out.S += point;
      if (out.S > 38) return false;
    } else {
      return false;
    }
  }
  if (negative) out.M = -out.M;
  return digits;
}

// Needs S to be 0 or more. Zeros are put in front until there is one digit more than the scale, so
// that one always stands before the point: M = 5, S = 2 goes from "5" to "005" to "0.05", and zero
// is written as "0".
std::string DecimalText(TDecimal x) {
  const bool negative = x.M < 0;
  std::string digits;
  for (TWide m = negative ? -x.M : x.M; m > 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + int(m % 10)));
  while (digits.size() <= static_cast<std::size_t>(x.S)) digits.insert(digits.begin(), '0');
  if (x.S > 0) digits.insert(digits.size() - static_cast<std::size_t>(x.S), ".");
  return (negative ? "-" : "") + digits;
}

// Succeeds only when rounding to a whole number changes nothing and the result fits in 32 bits:
// 3.00 gives 3, while 2.5 rounds to 3 and is refused.
bool Integral(const TDecimal& x, std::int64_t& out) {
  TDecimal whole = x;
  if (!RoundTo(whole, 0)) return false;
  bool ok = false;
  if (Compare(whole, x, ok) != 0 || !ok) return false;
  if (whole.M < INT32_MIN || whole.M > INT32_MAX) return false;
  out = static_cast<std::int64_t>(whole.M);
  return true;
}

// Days since 1970-01-01 of a civil date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day is the last day of its year. The months from March on then have fixed offsets, which the
  // 153-based expression gives.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, always 146097 days; 719468 is the number of days from 0000-03-01 to
  // 1970-01-01. For 1970-01-01 itself the year is 1969, era 4, doe 135080, and 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far in the era before dividing by 365; without that, the
  // last days of some years would land in the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March = 0, so 10 and 11 are January and February, and the next line
  // moves those two into the following calendar year. This undoes the shift made in DaysFromCivil.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Takes exactly the form YYYY-MM-DD: ten bytes, with ASCII digits around two hyphens. Any time
// part or blank makes it fail.
bool ParseDate(std::string_view text, std::int64_t& days) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, sizes[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (std::size_t i = starts[p]; i < starts[p] + sizes[p]; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      parts[p] = parts[p] * 10 + (text[i] - '0');
    }
  days = DaysFromCivil(parts[0], static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[2]));
  return true;
}

std::string DateText(std::int64_t days) {
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buffer;
}

// Kind says which one of the other members counts; the rest keep their defaults. A default-made
// value is NULL, which is why the evaluator returns TValue() both for a blank and after a failure.
struct TValue {
  enum class TKind { Null, Number, Text, Date, Truth };
  TKind Kind = TKind::Null;
  TDecimal Number;
  std::string Text;
  std::int64_t Days = 0;
  bool Truth = false;

  static TValue OfNumber(TDecimal n) {
    TValue v;
    v.Kind = TKind::Number;
    v.Number = n;
    return v;
  }
  static TValue OfText(std::string t) {
    TValue v;
    v.Kind = TKind::Text;
    v.Text = std::move(t);
    return v;
  }
  static TValue OfDate(std::int64_t days) {
    TValue v;
    v.Kind = TKind::Date;
    v.Days = days;
    return v;
  }
  static TValue OfTruth(bool truth) {
    TValue v;
    v.Kind = TKind::Truth;
    v.Truth = truth;
    return v;
  }
  bool IsNull() const { return Kind == TKind::Null; }
};

bool IsComparison(TFormulaOp op) {
  switch (op) {
    case TFormulaOp::Equal: case TFormulaOp::NotEqual: case TFormulaOp::Less:
    case TFormulaOp::LessEqual: case TFormulaOp::Greater: case TFormulaOp::GreaterEqual:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A node owns everything it needs, because the formula parsed from a virtual field's derivation is
// gone once TBuilder::Field returns. For a Field node, Column is -1 when the field is virtual, and
// Args[0] is then the root of its derivation.
struct TFormulaCheck::TNode {
  TFormulaOp Op = TFormulaOp::Number;
  TFormulaType Type = TFormulaType::Unknown;
  std::string Text;  // a quoted text (decoded), a function's name
  TDecimal Number;
  int Column = -1;       // a stored field's column
  TColumnRule::TKind Kind = TColumnRule::TKind::Text;
  std::string Yes, No;   // a yes/no column's choice texts
  std::string True;      // what the engine is sent for yes
  std::vector<std::unique_ptr<TNode>> Args;  // a virtual field: its derivation
};

namespace {

using TNode = TFormulaCheck::TNode;

// Builds the check's tree from the formula's, refusing what the engines do
// not all compute alike.
class TBuilder {
 public:
  explicit TBuilder(const TFormulaCheck::TContext& context) : c_(context) {}
  std::string problem;
  bool divides = false;  // the formula divides: its value may have endless digits

  // Checks a node before its arguments and stops at the first problem, after which every call
  // returns null. Since virtual fields are built through here too, divides also notices a division
  // inside a derivation that the formula merely refers to.
  std::unique_ptr<TNode> Build(const TFormulaNode& n, TFormRec& form) {
    if (!problem.empty()) return nullptr;
    auto node = std::make_unique<TNode>();
    node->Op = n.Op;
    node->Type = n.Type;
    divides = divides || n.Op == TFormulaOp::Divide;
    switch (n.Op) {
      case TFormulaOp::Number:
        if (!ParseDecimal(n.Text, node->Number)) return Refuse("the number " + n.Text);
        return node;
      case TFormulaOp::Text:
        node->Text = c_.Decode(n.Text);
        return node;
      case TFormulaOp::Field:
        if (!Field(*node, *n.Field, form)) return nullptr;
        return node;
      case TFormulaOp::CurrentDate:
      case TFormulaOp::CurrentTime:
        return Refuse("it reads the day of entry");
      case TFormulaOp::Lookup: case TFormulaOp::Sum: case TFormulaOp::Count:
      case TFormulaOp::Highest: case TFormulaOp::Lowest: case TFormulaOp::Any:
        return Refuse("it reads other forms");
      case TFormulaOp::Call: {
        node->Text = n.Text;
        const std::string& f = n.Text;
        if (f == "sqrt") return Refuse("a square root is not exact");
        if (f == "textpos" && !c_.Dialect->Formulas.TextsCompareExactly)
          return Refuse(std::string(c_.Dialect->Name) + " finds texts without regard to letter case");
        // The arguments the SQL writes as text.
        std::size_t texts = 0;
        // Only the leading arguments that the function reads as text are tested: the first for
        // midc, whose position and length are numbers, but all of them for jointext.
        if (f == "upper" || f == "lower" || f == "midc" || f == "firstc" || f == "lastc") texts = 1;
        else if (f == "textpos") texts = 2;
        else if (f == "jointext") texts = n.Args.size();
        else if (f != "abs" && f != "round") return Refuse("the function " + f);
        for (std::size_t i = 0; i < texts && i < n.Args.size(); ++i)
          if (!Textual(*n.Args[i])) return nullptr;
        break;
      }
      default:
        if (IsComparison(n.Op)) {
          for (const auto& a : n.Args) {
            // An argument of unknown type is treated like a text, so a comparison that might turn
            // out to compare texts is refused under the same conditions. Numbers and dates may be
            // put in order.
            if (a->Type != TFormulaType::Text && a->Type != TFormulaType::Unknown) continue;
            if (n.Op != TFormulaOp::Equal && n.Op != TFormulaOp::NotEqual)
              return Refuse("texts are put in order by the engine's collation");
            if (!c_.Dialect->Formulas.TextsCompareExactly)
              return Refuse(std::string(c_.Dialect->Name) + " compares texts without regard to letter case");
          }
        }
        break;
    }
    for (const auto& a : n.Args) {
      node->Args.push_back(Build(*a, form));
      if (!problem.empty()) return nullptr;
    }
    return node;
  }

 private:
  std::unique_ptr<TNode> Refuse(const std::string& why) {
    // The first reason is kept; the ones that follow from it while the recursion unwinds are
    // ignored.
    if (problem.empty()) problem = why;
    return nullptr;
  }

  // Text of a value that is no text: a date is written the same way by
  // every engine; a number or a condition is not.
  bool Textual(const TFormulaNode& n) {
    if (n.Type == TFormulaType::Text || n.Type == TFormulaType::Date) return true;
    Refuse("a number or condition written as text, which the engines write differently");
    return false;
  }

  bool Field(TNode& node, const TFieldRec& field, TFormRec& form) {
    if (field.Virtual) {
      if (field.Derivation.empty() || !c_.Database) {
        Refuse(std::string(field.NameAsRead()) + " is virtual and has no derivation");
        return false;
      }
      // inlining_ holds the virtual fields being expanded right now, from the outermost in.
      // Meeting one of them again means a cycle, and a ninth nested one is too deep.
      if (inlining_.size() >= kMaxInlineDepth || inlining_.count(&field)) {
        Refuse(std::string(field.NameAsRead()) + " is derived from itself or too deeply");
        return false;
      }
      TFormula formula = ParseFormula(field.Derivation, form, *c_.Database, c_.Names);
      if (!formula.Ok()) {
        Refuse(std::string(field.NameAsRead()) + ": " + (formula.Empty() ? "no derivation" : formula.Error()));
        return false;
      }
      inlining_.insert(&field);
      node.Args.push_back(Build(*formula.Root, form));
      // Removed again on the way out, so a formula may name the same virtual field twice side by
      // side; only a field inside its own derivation is refused.
      inlining_.erase(&field);
      return problem.empty();
    }
    node.Column = c_.Column(field);
    if (node.Column < 0) {
      Refuse(std::string(field.NameAsRead()) + " has no column");
      return false;
    }
    const TColumnRule& rule = (*c_.Rules)[static_cast<std::size_t>(node.Column)];
    node.Kind = rule.Kind;
    switch (rule.Kind) {
      case TColumnRule::TKind::Float:
        Refuse(rule.FieldName + " is a floating-point number");
        return false;
      case TColumnRule::TKind::Time:
        Refuse(rule.FieldName + " is a time column");
        return false;
      case TColumnRule::TKind::Boolean:
        // Read as the choice text DataEase shows, as the SQL reads it.
        node.True = std::string(rule.TrueText);
        YesNoChoices(field, node.Yes, node.No);
        // The choice texts go through the same decoding as quoted texts in the formula. Otherwise
        // a comparison such as a yes/no field with its choice text would compare bytes of two
        // encodings.
        node.Yes = c_.Decode(node.Yes);
        node.No = c_.Decode(node.No);
        return true;
      default:
        return true;
    }
  }

  const TFormulaCheck::TContext& c_;
  std::set<const TFieldRec*> inlining_;
};

// One row's value of a tree, as the script's SQL computes it.
class TEvaluator {
 public:
  // Both spans are indexed by column number and are only referred to, so the row must outlive the
  // evaluator. One evaluator serves one row, as its error is never reset.
  TEvaluator(std::span<const std::string> typed, std::span<const TCell> cells) : typed_(typed), cells_(cells) {}
  std::string error;  // why the value could not be worked out

  // The value as a column or a branch of an If receives it: a condition becomes the number 1 or 0,
  // and an unknown condition becomes 0. Conditions used inside And, Or and Not go through Write
  // instead, which keeps unknown as NULL.
  TValue Value(const TNode& n) {
    if (n.Type != TFormulaType::Boolean) return Write(n);
    const TValue v = Write(n);
    TDecimal d;
    d.M = v.Kind == TValue::TKind::Truth && v.Truth ? 1 : 0;
    return TValue::OfNumber(d);
  }

 private:
  TValue Fail(const std::string& why) {
    if (error.empty()) error = why;
    return TValue();
  }
  bool Failed() const { return !error.empty(); }

  TValue Write(const TNode& n) {
    // After a failure the remaining nodes yield NULL without being worked out. Such a NULL is no
    // result, so error has to be looked at before the value is used.
    if (Failed()) return TValue();
    switch (n.Op) {
      case TFormulaOp::Number:
        return TValue::OfNumber(n.Number);
      case TFormulaOp::Text:
        return TValue::OfText(n.Text);
      case TFormulaOp::Field:
        return FieldValue(n);
      case TFormulaOp::Negate: {
        TValue v = Number(*n.Args[0]);
        if (v.Kind == TValue::TKind::Number) v.Number.M = -v.Number.M;
        return v;
      }
      case TFormulaOp::Add: case TFormulaOp::Subtract: case TFormulaOp::Multiply: case TFormulaOp::Divide: {
        const TValue a = Number(*n.Args[0]), b = Number(*n.Args[1]);
        if (a.IsNull() || b.IsNull()) return TValue();
        if (a.Kind != TValue::TKind::Number || b.Kind != TValue::TKind::Number) return Fail("arithmetic on a value that is no number");
        TDecimal out;
        bool ok = true;
        if (n.Op == TFormulaOp::Divide) {
          if (b.Number.M == 0) return TValue();  // NULLIF(b, 0): a blank
          ok = Divide(a.Number, b.Number, out);
        } else if (n.Op == TFormulaOp::Multiply) {
          ok = Multiply(a.Number, b.Number, out);
        } else {
          ok = Add(a.Number, b.Number, out, n.Op == TFormulaOp::Subtract);
        }
        if (!ok) return Fail("a number too large");
        return TValue::OfNumber(out);
      }
      case TFormulaOp::AddDays: case TFormulaOp::SubtractDays: {
        // A blank date makes the whole result blank, while a blank number of days can count as 0
        // through Number.
        const TValue date = Write(*n.Args[0]), days = Number(*n.Args[1]);
        if (date.IsNull() || days.IsNull()) return TValue();
        std::int64_t count = 0;
        if (date.Kind != TValue::TKind::Date || days.Kind != TValue::TKind::Number) return Fail("date arithmetic on other values");
        if (!Integral(days.Number, count)) return Fail("a number of days that is not whole");
        const std::int64_t result = date.Days + (n.Op == TFormulaOp::AddDays ? count : -count);
        // The count fits in 32 bits, so the addition above cannot overflow. Results are limited to
        // the years 1 to 9999.
        if (result < DaysFromCivil(1, 1, 1) || result > DaysFromCivil(9999, 12, 31)) return Fail("a date beyond the year 9999");
        return TValue::OfDate(result);
      }
      case TFormulaOp::DaysBetween: {
        const TValue a = Write(*n.Args[0]), b = Write(*n.Args[1]);
        if (a.IsNull() || b.IsNull()) return TValue();
        if (a.Kind != TValue::TKind::Date || b.Kind != TValue::TKind::Date) return Fail("days between values that are no dates");
        TDecimal d;
        d.M = a.Days - b.Days;
        return TValue::OfNumber(d);
      }
      case TFormulaOp::Equal: case TFormulaOp::NotEqual: case TFormulaOp::Less:
      case TFormulaOp::LessEqual: case TFormulaOp::Greater: case TFormulaOp::GreaterEqual:
        return Comparison(n);
      case TFormulaOp::And: case TFormulaOp::Or: {
        // SQL's three values: unknown is NULL.
        const TValue a = Write(*n.Args[0]), b = Write(*n.Args[1]);
        const bool and_ = n.Op == TFormulaOp::And;
        // A false side settles And and a true side settles Or, even when the other is NULL: false
        // And NULL is false, but true And NULL is NULL. Both sides have been worked out by now, so
        // an error in either one fails the check regardless.
        if (!a.IsNull() && a.Truth != and_) return a;
        if (!b.IsNull() && b.Truth != and_) return b;
        if (a.IsNull() || b.IsNull()) return TValue();
        return TValue::OfTruth(and_);
      }
      case TFormulaOp::Not: {
        TValue v = Write(*n.Args[0]);
        if (!v.IsNull()) v.Truth = !v.Truth;
        return v;
      }
      case TFormulaOp::If: {
        const TValue condition = Write(*n.Args[0]);
        // Only the branch taken is evaluated, so an error in the other one does not matter. A NULL
        // condition takes the else branch, and without one the result is blank.
        if (!condition.IsNull() && condition.Truth) return Value(*n.Args[1]);
        return n.Args.size() > 2 ? Value(*n.Args[2]) : TValue();
      }
      case TFormulaOp::Call:
        return Call(n);
      default:
        return Fail("this construct");
    }
  }

  TValue FieldValue(const TNode& n) {
    if (n.Column < 0) return Write(*n.Args[0]);  // a virtual field: its derivation
    const auto c = static_cast<std::size_t>(n.Column);
    // The null mark is read from the cell and the value from the typed text; the text of a NULL
    // cell is never looked at.
    if (cells_[c].Null) return TValue();
    const std::string& text = typed_[c];
    switch (n.Kind) {
      case TColumnRule::TKind::Integer:
      case TColumnRule::TKind::Decimal: {
        TDecimal d;
        if (!ParseDecimal(text, d)) return Fail("the number " + text);
        return TValue::OfNumber(d);
      }
      case TColumnRule::TKind::Date: {
        std::int64_t days = 0;
        if (!ParseDate(text, days)) return Fail("the date " + text);
        return TValue::OfDate(days);
      }
      case TColumnRule::TKind::Boolean:
        // Whatever is stored other than the engine's text for yes reads as the no choice.
        return TValue::OfText(text == n.True ? n.Yes : n.No);
      default:
        return TValue::OfText(text);
    }
  }

  // A number that is calculated with: a blank counts as 0.
  TValue Number(const TNode& n) {
    TValue v = Write(n);
    // Both tests are needed: the node must be a number by type, and its operation one that
    // FormulaMayBeBlank accepts. NULLs from other nodes pass through and make the surrounding
    // arithmetic NULL.
    if (v.IsNull() && n.Type == TFormulaType::Number && FormulaMayBeBlank(n.Op)) return TValue::OfNumber({});
    return v;
  }
  // A value that is compared: blank numbers as 0, blank texts as "".
  TValue Compared(const TNode& n) {
    if (n.Type == TFormulaType::Number) return Number(n);
    TValue v = Write(n);
    if (v.IsNull() && n.Type == TFormulaType::Text && FormulaMayBeBlank(n.Op)) return TValue::OfText(std::string());
    return v;
  }
  // A text that is joined: never blank, a date as YYYY-MM-DD.
  TValue Text(const TNode& n) {
    TValue v = Write(n);
    // Dates are turned into text before the kind is tested, so what fails below is a number or a
    // condition.
    if (v.Kind == TValue::TKind::Date) v = TValue::OfText(DateText(v.Days));
    if (v.IsNull() && FormulaMayBeBlank(n.Op)) return TValue::OfText(std::string());
    if (!v.IsNull() && v.Kind != TValue::TKind::Text) return Fail("a value that is no text");
    return v;
  }

  TValue Comparison(const TNode& n) {
    const TValue a = Compared(*n.Args[0]), b = Compared(*n.Args[1]);
    // Blanks that count as 0 or "" have been replaced by Compared; a NULL still here, such as a
    // blank date, makes the comparison unknown rather than false.
    if (a.IsNull() || b.IsNull()) return TValue();
    if (a.Kind != b.Kind) return Fail("a comparison of values of two kinds");
    int order = 0;
    switch (a.Kind) {
      case TValue::TKind::Number: {
        bool ok = true;
        order = Compare(a.Number, b.Number, ok);
        if (!ok) return Fail("a number too large");
        break;
      }
      case TValue::TKind::Text:
        order = a.Text.compare(b.Text);  // only equality reaches here (TBuilder)
        order = order < 0 ? -1 : order > 0;
        break;
      case TValue::TKind::Date:
        order = a.Days < b.Days ? -1 : a.Days > b.Days;
        break;
      default:
        order = a.Truth == b.Truth ? 0 : a.Truth ? 1 : -1;
        break;
    }
    switch (n.Op) {
      case TFormulaOp::Equal: return TValue::OfTruth(order == 0);
      case TFormulaOp::NotEqual: return TValue::OfTruth(order != 0);
      case TFormulaOp::Less: return TValue::OfTruth(order < 0);
      case TFormulaOp::LessEqual: return TValue::OfTruth(order <= 0);
      case TFormulaOp::Greater: return TValue::OfTruth(order > 0);
      default: return TValue::OfTruth(order >= 0);
    }
  }

  // A whole number argument that is not below least.
  bool Count(const TValue& v, std::int64_t least, std::int64_t& out) {
    // Integral also fills out, so the order of the tests matters: out is compared with least only
    // after it has been set.
    if (v.Kind != TValue::TKind::Number || !Integral(v.Number, out) || out < least) {
      Fail("a position or length the engines read differently");
      return false;
    }
    return true;
  }

  TValue Call(const TNode& n) {
    const std::string& name = n.Text;
    if (name == "abs" || name == "round") {
      TValue v = Number(*n.Args[0]);
      TValue digits = n.Args.size() > 1 ? Number(*n.Args[1]) : TValue::OfNumber({});
      if (v.IsNull() || digits.IsNull()) return TValue();
      if (v.Kind != TValue::TKind::Number) return Fail("a value that is no number");
      if (name == "abs") {
        if (v.Number.M < 0) v.Number.M = -v.Number.M;
        return v;
      }
      std::int64_t places = 0;
      if (digits.Kind != TValue::TKind::Number || !Integral(digits.Number, places))
        return Fail("rounding to places that are not whole");
      // No number here has more than 38 digits after the point, so 40 places or more change
      // nothing. Below, -40 already drops more digits than 128 bits can hold and gives 0, so
      // smaller values are raised to it.
      if (places < 40 && !RoundTo(v.Number, static_cast<int>(places < -40 ? -40 : places))) return Fail("a number too large");
      return v;
    }
    std::vector<TValue> args;
    for (std::size_t i = 0; i < n.Args.size(); ++i) {
      // Numeric arguments go through Number and the others through Text, which fails on a number.
      // This must agree with the arguments that TBuilder::Build tests as texts.
      const bool number = (name == "midc" && i > 0) || ((name == "firstc" || name == "lastc") && i == 1);
      args.push_back(number ? Number(*n.Args[i]) : Text(*n.Args[i]));
      if (Failed()) return TValue();
    }
    for (const TValue& a : args)
      if (a.IsNull()) return TValue();
    // The reference is taken only after args is complete, because a later push_back could move the
    // strings.
    const std::string& s = args[0].Text;
    if (name == "upper" || name == "lower") {
      std::string out = s;
      for (char& ch : out) {
        if (static_cast<unsigned char>(ch) >= 0x80) return Fail("letter case beyond ASCII, which the engines change differently");
        if (name == "upper" && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (name == "lower" && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      return TValue::OfText(std::move(out));
    }
    if (name == "jointext") {
      std::string out;
      for (const TValue& a : args) out += a.Text;
      return TValue::OfText(std::move(out));
    }
    if (name == "textpos") {
      const std::size_t at = s.find(args[1].Text);
      TDecimal d;
      // find gives a byte offset, but the result counts characters from 1, with 0 for not found.
      // In "éa" the "a" is at byte 2 with one character before it, so the position is 2.
      d.M = at == std::string::npos ? 0 : static_cast<TWide>(Utf8Characters(std::string_view(s).substr(0, at)) + 1);
      return TValue::OfNumber(d);
    }
    std::int64_t start = 1, length = 0;
    const std::size_t characters = Utf8Characters(s);
    if (name == "midc") {
      if (!Count(args[1], 1, start) || !Count(args[2], 0, length)) return TValue();
    } else {
      if (!Count(args[1], 0, length)) return TValue();
      // The last characters begin at characters - length + 1: for 5 characters and a length of 2
      // that is 4. A length that covers the whole text starts at 1.
      if (name == "lastc") start = characters > static_cast<std::uint64_t>(length) ? static_cast<std::int64_t>(characters) - length + 1 : 1;
    }
    // Positions are characters and substr wants bytes, so both ends are converted. For "hello"
    // from 2 with length 3 the offsets are 1 and 4, giving "ell"; a start past the end gives an
    // empty text.
    const std::size_t from = Utf8CharacterOffset(s, static_cast<std::size_t>(start - 1));
    const std::size_t to = Utf8CharacterOffset(s, static_cast<std::size_t>(start - 1 + length));
    return TValue::OfText(from < s.size() ? s.substr(from, to - from) : std::string());
  }

  std::span<const std::string> typed_;
  std::span<const TCell> cells_;
};

// The double nearest to a number's text; NaN when it is none.
double Double(const std::string& text) {
  // from_chars leaves d untouched when it fails, so NaN remains. As NaN equals nothing, not even
  // itself, an unreadable text never counts as a match.
  double d = std::nan("");
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

std::string Shown(const TValue& v, int scale) {
  switch (v.Kind) {
    case TValue::TKind::Null: return "a blank";
    case TValue::TKind::Number: {
      TDecimal d = v.Number;
      // Cuts only numbers longer than the column's scale, so that the message shows the value as
      // the column would hold it.
      if (d.S > scale) RoundTo(d, scale);
      return DecimalText(d);
    }
    case TValue::TKind::Text: return "\"" + v.Text + "\"";
    case TValue::TKind::Date: return DateText(v.Days);
    default: return v.Truth ? "yes" : "no";
  }
}

}  // namespace

// Defined here, where TNode is complete, as destroying the tree needs its full definition.
TFormulaCheck::TFormulaCheck() = default;
TFormulaCheck::~TFormulaCheck() = default;

// Returns null with the reason in problem when the formula or the column cannot be checked alike
// for every engine. The check keeps its own tree and column rule, so the parsed formula need not
// outlive this call.
std::unique_ptr<TFormulaCheck> TFormulaCheck::Make(const TFormulaNode& tree, TFormRec& form, std::size_t column,
                                                   const TContext& context, std::string& problem) {
  const TColumnRule& rule = (*context.Rules)[column];
  switch (rule.Kind) {
    case TColumnRule::TKind::Integer: case TColumnRule::TKind::Decimal:
    case TColumnRule::TKind::Text: case TColumnRule::TKind::Date: case TColumnRule::TKind::Float:
      break;
    default:
      problem = "the column is not a number, text or date";
      return nullptr;
  }
  TBuilder builder(context);
  std::unique_ptr<TNode> root = builder.Build(tree, form);
  if (!root) {
    problem = builder.problem.empty() ? "the formula" : builder.problem;
    return nullptr;
  }
  // An exact value becomes the nearest double in every engine; a quotient
  // is cut to digits that differ between engines first.
  if (rule.Kind == TColumnRule::TKind::Float && builder.divides) {
    problem = "a quotient in a floating-point column, which the engines round differently";
    return nullptr;
  }
  std::unique_ptr<TFormulaCheck> check(new TFormulaCheck());
  check->root_ = std::move(root);
  check->column_ = column;
  check->rule_ = rule;
  return check;
}

// Returns true when the stored value is what the derivation gives. On false, reason tells a real
// difference from a value that could not be worked out. typed and cells must be indexed by the
// same column numbers the tree was built with.
bool TFormulaCheck::Check(std::span<const std::string> typed, std::span<const TCell> cells, std::string& reason) const {
  TEvaluator evaluator(typed, cells);
  TValue gives = evaluator.Value(*root_);
  if (!evaluator.error.empty()) {
    reason = "its derivation could not be checked here: " + evaluator.error;
    return false;
  }
  const bool stored = !cells[column_].Null;
  const std::string& text = typed[column_];
  const int scale = rule_.Kind == TColumnRule::TKind::Decimal ? static_cast<int>(rule_.Scale)
                    : rule_.Kind == TColumnRule::TKind::Float   ? kMaxScale
                                                                : 0;
  bool same = false;
  switch (rule_.Kind) {
    case TColumnRule::TKind::Integer:
    case TColumnRule::TKind::Decimal: {
      if (gives.IsNull() || !stored) {
        // A blank agrees only with a blank; a stored 0 does not match a derivation that gives
        // NULL.
        same = gives.IsNull() && !stored;
        break;
      }
      // Rounds the result to the column's scale before anything is compared, as storing it would:
      // 12.345 in a column of scale 2 is compared as 12.35.
      if (gives.Kind != TValue::TKind::Number || !RoundTo(gives.Number, scale)) {
        reason = "its derivation could not be checked here: a value that is no number";
        return false;
      }
      // The engine refuses what its column cannot hold: the table would fail.
      TDecimal limit;
      bool fits = true, ok = true;
      // Min and Max both 0 stand for no range given, and the test is then left out.
      if (rule_.Kind == TColumnRule::TKind::Integer && (rule_.Min != 0 || rule_.Max != 0)) {
        limit.M = rule_.Min;
        fits = Compare(gives.Number, limit, ok) >= 0;
        limit.M = rule_.Max;
        fits = fits && Compare(gives.Number, limit, ok) <= 0;
      }
      // A column of precision 5 and scale 2 has 3 digits before the point, so the whole part must
      // stay below 1000. As the value is already rounded, 999.995 has become 1000.00 and does not
      // fit. A precision of 0 sets no limit.
      const unsigned whole = rule_.Precision > rule_.Scale ? rule_.Precision - rule_.Scale : 0;
      if (rule_.Precision > 0 && whole < 38) {
        limit.M = 1;
        TimesTen(limit.M, static_cast<int>(whole));
        // The digits before the point.
        TDecimal size = gives.Number;
        if (size.M < 0) size.M = -size.M;
        TWide point = 1;
        TimesTen(point, size.S);
        size.M /= point;
        size.S = 0;
        fits = fits && Compare(size, limit, ok) < 0;
      }
      if (!fits) {
        reason = "its derivation gives " + Shown(gives, scale) + ", more than the column holds";
        return false;
      }
      TDecimal had;
      // Compares by value, so a stored "12.5" matches a result of 12.50.
      same = ParseDecimal(text, had) && Compare(had, gives.Number, ok) == 0 && ok;
      break;
    }
    case TColumnRule::TKind::Float: {
      if (gives.IsNull() || !stored) {
        same = gives.IsNull() && !stored;
        break;
      }
      if (gives.Kind != TValue::TKind::Number) {
        reason = "its derivation could not be checked here: a value that is no number";
        return false;
      }
      // Both sides are read as the nearest double, so texts of different length that name the same
      // double agree.
      same = Double(text) == Double(DecimalText(gives.Number));
      break;
    }
    case TColumnRule::TKind::Date: {
      std::int64_t days = 0;
      // Compares day counts, and a stored text that is no date counts as a difference.
      same = gives.IsNull() ? !stored : stored && gives.Kind == TValue::TKind::Date && ParseDate(text, days) && days == gives.Days;
      break;
    }
    default:
      // Texts must agree byte for byte: letter case and trailing blanks count.
      same = gives.IsNull() ? !stored : stored && gives.Kind == TValue::TKind::Text && gives.Text == text;
      break;
  }
  if (!same) reason = "not what its derivation gives (" + Shown(gives, scale) + ")";
  return same;
}

}  // namespace veltrana
