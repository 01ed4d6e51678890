/*
 * Table-driven tests for the path from an exported value to the text sent for a column. TypeValue
 * gets a column rule, the raw text and the reading options, and answers with a typed text, a null
 * or a rejection with its reason. Small builders make the rules and wrap one another to add
 * restrictions, and Check runs the rows of a table in order through one shared pair of buffers.
 * The DecodeStrict tests cover the turning of code page bytes into UTF-8; two of them keep one
 * decoder over several calls, because its state is what they test.
 */
#include "load/value_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "output/text_encoding.h"

namespace veltrana {
namespace {

using TKind = TColumnRule::TKind;
using R = TValueResult;

// Sets only the kind and the names, so everything else keeps the defaults of TColumnRule. The
// float, date and time tests use it bare and rely on those defaults.
TColumnRule Rule(TKind kind) {
  TColumnRule r;
  r.Kind = kind;
  r.Name = "c";
  r.FieldName = "C";
  return r;
}

// A MaxChars of 0 means no length limit: Text(0) takes 1000 characters where Text(5) refuses 6.
TColumnRule Text(std::size_t maxChars) {
  TColumnRule r = Rule(TKind::Text);
  r.MaxChars = maxChars;
  return r;
}

// A choice field is a text rule with a filled Choices list. MaxChars 10 is longer than any choice
// used below, so an accepted choice fits. The typed input is not held to it first: 20 nines get
// the choice reason, not the length reason.
TColumnRule Choice(std::vector<std::string> choices) {
  TColumnRule r = Rule(TKind::Text);
  r.MaxChars = 10;
  r.Choices = std::move(choices);
  return r;
}

// Precision limits the digits, Min and Max the value. A range of 0 to 0 switches the range check
// off, which is how Int(30, 0, 0) can take 99999999999999999999.
TColumnRule Int(unsigned precision, std::int64_t min, std::int64_t max) {
  TColumnRule r = Rule(TKind::Integer);
  r.Precision = precision;
  r.Min = min;
  r.Max = max;
  return r;
}

// Needs both checks: 123456 fails on its six digits, while 32768 has the allowed five and fails
// only on Max.
TColumnRule SmallInt() { return Int(5, -32768, 32767); }

// Precision counts all digits and scale those after the point, which leaves precision minus scale
// before it. Dec(6, 2) holds four there, so its largest value is 9999.99.
TColumnRule Dec(unsigned precision, unsigned scale) {
  TColumnRule r = Rule(TKind::Decimal);
  r.Precision = precision;
  r.Scale = scale;
  return r;
}

// Works on a copy, so a rule kept in a variable, such as yesNo, stays nullable for the other rows
// of its table.
TColumnRule Required(TColumnRule r) {
  r.NotNull = true;
  return r;
}

// Limits are written in one fixed form whatever the options say: dates as 2000-01-01, decimals
// with a point. Both ends are inclusive, and a rejection quotes the limit as it is written here,
// for example 1e3 and not 1000.
TColumnRule Limited(TColumnRule r, std::string lower, std::string upper) {
  r.Lower = std::move(lower);
  r.Upper = std::move(upper);
  return r;
}

// The pivot splits two-digit years: those below it belong to 20xx, the pivot itself and those
// above to 19xx. With 30, year 29 is 2029 and year 30 is 1930.
TValueOptions Options(TDateOrder order = TDateOrder::MDY, char point = '.', int pivot = 30) {
  TValueOptions o;
  o.Dates = order;
  o.DecimalPoint = point;
  o.CenturyPivot = pivot;
  return o;
}

const TValueOptions kUs = Options();
// Used for numbers only, so just its decimal comma matters: 12.345 is twelve thousand here, and
// 12,345 is under kUs.
const TValueOptions kComma = Options(TDateOrder::DMY, ',');

// Expected: on Value the text sent, on Reject a part of the reason.
struct TCase {
  // Rows fill the members by position, so a change of their order must be made in every table too.
  TColumnRule Rule;
  std::string Input;
  TValueOptions Options;
  TValueResult Result;
  // Not read on Null. On Reject it must not be empty, since an empty text is found in any reason
  // and the row would then check nothing about it.
  std::string Expected;
};

// Lets a failure print words instead of numbers. A new enumerator needs its own name here, or it
// would compare equal to Reject.
const char* Name(TValueResult r) { return r == R::Value ? "Value" : r == R::Null ? "Null" : "Reject"; }

// One out and one reason for all cases, as the loader reuses them: a stale
// buffer must not leak into the next value.
void Check(const std::vector<TCase>& cases) {
  std::string out = "stale", reason = "stale";
  for (const TCase& c : cases) {
    // The brackets make blank inputs and outer spaces visible in a failure.
    SCOPED_TRACE("input [" + c.Input + "]");
    const TValueResult r = TypeValue(c.Rule, c.Input, c.Options, out, reason);
    // EXPECT and not ASSERT, so one failing row does not hide the rows after it.
    EXPECT_STREQ(Name(r), Name(c.Result)) << "out [" << out << "] reason [" << reason << "]";
    // Branches on the actual result, so a row that returns the wrong kind may fail a second time
    // on its text. A Null leaves both buffers unchecked.
    if (r == R::Value) {
      EXPECT_EQ(out, c.Expected);
    } else if (r == R::Reject) {
      EXPECT_NE(reason.find(c.Expected), std::string::npos) << "reason [" << reason << "]";
    }
  }
}

// Outer spaces belong to a text and are kept, yet a text of nothing but spaces and tabs is null.
// The refused UTF-8 row has five characters of two bytes and one of three: 13 bytes, counted as 6.
// Limits compare as strings, so "Da" lies above "D" because it is longer.
TEST(TypeValue, Texts) {
  const std::string required = "blank, but the field is required";
  Check({
      {Text(5), "abcde", kUs, R::Value, "abcde"},
      {Text(5), "abcdef", kUs, R::Reject, "text of 6 characters, the field holds 5"},
      // Characters, not bytes: five of two bytes each fit, six do not.
      {Text(5), "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA5", kUs, R::Value, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA5"},
      {Text(5), "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xE2\x82\xAC", kUs, R::Reject, "text of 6 characters"},
      {Text(5), "  a b", kUs, R::Value, "  a b"},
      {Text(0), std::string(1000, 'x'), kUs, R::Value, std::string(1000, 'x')},
      {Text(5), "", kUs, R::Null, ""},
      {Text(5), " \t ", kUs, R::Null, ""},
      {Required(Text(5)), "", kUs, R::Reject, required},
      {Required(Text(5)), "   ", kUs, R::Reject, required},
      {Limited(Text(5), "B", "D"), "A", kUs, R::Reject, "below the lower limit B"},
      {Limited(Text(5), "B", "D"), "Da", kUs, R::Reject, "above the upper limit D"},
      {Limited(Text(5), "B", "D"), "Cz", kUs, R::Value, "Cz"},
  });
}

TEST(TypeValue, Choices) {
  // Places count from 1, so "2" gives "No", and the text sent is spelled as in this list, not as
  // typed. Only plain digits are a place, hence "+1" is refused as a text. The 20 nines do not fit
  // 64 bits and must still be refused as a place, not wrap round to a valid one. In the list 10,
  // 20, 1 the input "1" matches the third text, while "2" matches none and falls back to the
  // second place.
  const TColumnRule yesNo = Choice({"Yes", "No"});
  Check({
      {yesNo, "yes", kUs, R::Value, "Yes"},
      {yesNo, " NO ", kUs, R::Value, "No"},
      {yesNo, "2", kUs, R::Value, "No"},
      {yesNo, "Maybe", kUs, R::Reject, "\"Maybe\" is not one of the choices (Yes, No)"},
      {yesNo, "3", kUs, R::Reject, "choice 3, the field has 2 choices"},
      {yesNo, "0", kUs, R::Reject, "choice 0, the field has 2 choices"},
      {yesNo, "99999999999999999999", kUs, R::Reject, "the field has 2 choices"},
      {yesNo, "+1", kUs, R::Reject, "is not one of the choices"},
      {yesNo, "Ye", kUs, R::Reject, "is not one of the choices"},
      {Required(yesNo), " ", kUs, R::Reject, "blank, but the field is required"},
      // Latin-1 letters in another case.
      {Choice({"\xC3\x84rger", "\xC3\x96l"}), "\xC3\xA4RGER", kUs, R::Value, "\xC3\x84rger"},
      {Choice({"\xC3\x84rger", "\xC3\x96l"}), "\xC3\xB6L", kUs, R::Value, "\xC3\x96l"},
      // A choice named by a number is found by its text before by its place.
      {Choice({"10", "20", "1"}), "1", kUs, R::Value, "1"},
      {Choice({"10", "20", "1"}), "2", kUs, R::Value, "20"},
  });
}

// A minus may stand before or after the number, or be written as parentheses, but just one of
// these at a time. Leading zeros do not count as digits, so 0000012345 fits five, and -000 loses
// its sign. A fraction of zeros is dropped, any other is refused and not rounded.
TEST(TypeValue, Integers) {
  // A number may use one kind of separator, so "1.234 567" fails although '.' and ' ' are each
  // allowed with the decimal comma. The rows with Precision 30 get past the digit count with
  // values that int64 cannot hold, so the range check has to cope with them. The row "9" against
  // the lower limit 10 shows that limits compare as numbers: as text, "9" sorts after "10".
  Check({
      {SmallInt(), "123", kUs, R::Value, "123"},
      {SmallInt(), "  -42 ", kUs, R::Value, "-42"},
      {SmallInt(), "+7", kUs, R::Value, "7"},
      {SmallInt(), "42-", kUs, R::Value, "-42"},
      {SmallInt(), "(123)", kUs, R::Value, "-123"},
      {SmallInt(), "- 5", kUs, R::Value, "-5"},
      {SmallInt(), "0", kUs, R::Value, "0"},
      {SmallInt(), "-000", kUs, R::Value, "0"},
      {SmallInt(), "0000012345", kUs, R::Value, "12345"},
      {SmallInt(), "12,345", kUs, R::Value, "12345"},
      {SmallInt(), "12.00", kUs, R::Value, "12"},
      {SmallInt(), "12.50", kUs, R::Reject, "a fraction, the column holds whole numbers"},
      {SmallInt(), "123456", kUs, R::Reject, "number has 6 digits, the column holds 5"},
      {SmallInt(), "32768", kUs, R::Reject, "above the column's largest value 32767"},
      {SmallInt(), "-32769", kUs, R::Reject, "below the column's smallest value -32768"},
      {SmallInt(), "-32768", kUs, R::Value, "-32768"},
      // Separators only in groups of three, signs only once.
      {SmallInt(), "12,34", kUs, R::Reject, "not a number"},
      {SmallInt(), "1,2345", kUs, R::Reject, "not a number"},
      {SmallInt(), ",123", kUs, R::Reject, "not a number"},
      {SmallInt(), "1 234", kUs, R::Reject, "not a number"},
      {SmallInt(), "--5", kUs, R::Reject, "not a number"},
      {SmallInt(), "-5-", kUs, R::Reject, "not a number"},
      {SmallInt(), "(-5)", kUs, R::Reject, "not a number"},
      {SmallInt(), "(5", kUs, R::Reject, "not a number"},
      {SmallInt(), "()", kUs, R::Reject, "not a number"},
      {SmallInt(), "-", kUs, R::Reject, "not a number"},
      {SmallInt(), ".", kUs, R::Reject, "not a number"},
      {SmallInt(), "12a", kUs, R::Reject, "not a number"},
      {SmallInt(), "1e3", kUs, R::Reject, "exponent"},
      // The decimal comma: '.' and ' ' group thousands.
      {SmallInt(), "12.345", kComma, R::Value, "12345"},
      {SmallInt(), "12 345", kComma, R::Value, "12345"},
      {SmallInt(), "12,00", kComma, R::Value, "12"},
      {SmallInt(), "1,5", kComma, R::Reject, "a fraction"},
      {SmallInt(), "1.234 567", kComma, R::Reject, "not a number"},
      {SmallInt(), "12.00", kComma, R::Reject, "not a number"},
      // The ends of int64, and beyond them.
      {Int(19, INT64_MIN, INT64_MAX), "-9223372036854775808", kUs, R::Value, "-9223372036854775808"},
      {Int(19, INT64_MIN, INT64_MAX), "9223372036854775808", kUs, R::Reject, "above the column's largest value"},
      {Int(30, INT64_MIN, INT64_MAX), "-99999999999999999999", kUs, R::Reject, "below the column's smallest value"},
      {Int(30, 0, 0), "99999999999999999999", kUs, R::Value, "99999999999999999999"},
      {Limited(SmallInt(), "-5", "100"), "-6", kUs, R::Reject, "below the lower limit -5"},
      {Limited(SmallInt(), "-5", "100"), "-5", kUs, R::Value, "-5"},
      {Limited(SmallInt(), "-5", "100"), "101", kUs, R::Reject, "above the upper limit 100"},
      {Limited(SmallInt(), "10", "100"), "9", kUs, R::Reject, "below the lower limit 10"},
  });
}

TEST(TypeValue, Decimals) {
  // A value equal to a limit passes however many zeros it carries: 0.010 against the lower limit
  // 0.01.
  Check({
      {Dec(6, 2), "1234.5", kUs, R::Value, "1234.50"},
      {Dec(6, 2), "12.3400", kUs, R::Value, "12.34"},
      {Dec(6, 2), "001234", kUs, R::Value, "1234.00"},
      {Dec(6, 2), ".5", kUs, R::Value, "0.50"},
      {Dec(6, 2), "5.", kUs, R::Value, "5.00"},
      {Dec(6, 2), "-0.5", kUs, R::Value, "-0.50"},
      {Dec(6, 2), "-0.00", kUs, R::Value, "0.00"},
      {Dec(6, 2), "(1,234.5)", kUs, R::Value, "-1234.50"},
      {Dec(6, 2), "1.234,5-", kComma, R::Value, "-1234.50"},
      {Dec(6, 2), "1234.567", kUs, R::Reject, "3 digits after the point, the column holds 2"},
      {Dec(6, 2), "12345.6", kUs, R::Reject, "number has 5 digits before the point, the column holds 4"},
      {Dec(6, 2), "1e2", kUs, R::Reject, "exponent"},
      {Dec(6, 2), "1.2.3", kUs, R::Reject, "not a number"},
      {Dec(4, 0), "12.0", kUs, R::Value, "12"},
      {Dec(4, 0), "12.5", kUs, R::Reject, "1 digit after the point, the column holds 0"},
      {Dec(2, 2), "0.99", kUs, R::Value, "0.99"},
      {Dec(2, 2), "1.00", kUs, R::Reject, "number has 1 digit before the point, the column holds 0"},
      {Limited(Dec(6, 3), "0.01", "999.5"), "0.009", kUs, R::Reject, "below the lower limit 0.01"},
      {Limited(Dec(6, 3), "0.01", "999.5"), "0.010", kUs, R::Value, "0.010"},
      {Limited(Dec(6, 3), "0.01", "999.5"), "999.501", kUs, R::Reject, "above the upper limit 999.5"},
      {Limited(Dec(6, 3), "0.01", "999.5"), "-1", kUs, R::Reject, "below the lower limit"},
      // Compared exactly, where a double would find the two equal.
      {Limited(Dec(30, 0), "", "123456789012345678901234567890"), "123456789012345678901234567891", kUs,
       R::Reject, "above the upper limit"},
  });
}

TEST(TypeValue, Floats) {
  // The one number kind that takes an exponent. A value too small for a double is refused like one
  // too large, so 1e-400 does not silently become 0. The forms inf, nan and 0x10, which strtod
  // would read, are not numbers here.
  const TColumnRule f = Rule(TKind::Float);
  Check({
      {f, "1.5", kUs, R::Value, "1.5"},
      {f, "0.1", kUs, R::Value, "0.1"},
      {f, "-2.5e3", kUs, R::Value, "-2500"},
      {f, "1E+2", kUs, R::Value, "100"},
      {f, "(1,234.5)", kUs, R::Value, "-1234.5"},
      {f, "1.234,5", kComma, R::Value, "1234.5"},
      {f, "-0", kUs, R::Value, "0"},
      {f, "1e400", kUs, R::Reject, "out of range"},
      {f, "-1e400", kUs, R::Reject, "out of range"},
      {f, "1e-400", kUs, R::Reject, "out of range"},
      {f, "1e", kUs, R::Reject, "not a number"},
      {f, "inf", kUs, R::Reject, "not a number"},
      {f, "nan", kUs, R::Reject, "not a number"},
      {f, "0x10", kUs, R::Reject, "not a number"},
      {Limited(f, "0", "1e3"), "-0.5", kUs, R::Reject, "below the lower limit 0"},
      {Limited(f, "0", "1e3"), "1000.5", kUs, R::Reject, "above the upper limit 1e3"},
      {Limited(f, "0", "1e3"), "1000", kUs, R::Value, "1000"},
  });
}

TEST(TypeValue, Dates) {
  // The text sent is year-month-day whatever the input order. Any of the three separators will do,
  // but both must be the same. Without separators just 6 or 8 digits are read, in the order of the
  // options: 19991231 is a date under YMD, but under MDY its month would be 19.
  const TColumnRule d = Rule(TKind::Date);
  // A four-digit year in front is read as year-month-day under MDY and DMY too. Otherwise the
  // order is strict: 12/31/1999 under DMY has month 31 and is refused, not swapped.
  const TValueOptions dmy = Options(TDateOrder::DMY), ymd = Options(TDateOrder::YMD);
  // The blank test needs every part to be zero: 00/00/00 is null, while 0/1/1999 is a bad date.
  // Limits apply after the century is settled, so 1/1/00 becomes 2000-01-01 and just meets the
  // lower limit.
  Check({
      {d, "12/31/1999", kUs, R::Value, "1999-12-31"},
      {d, " 1/2/2003 ", kUs, R::Value, "2003-01-02"},
      {d, "12-31-1999", kUs, R::Value, "1999-12-31"},
      {d, "12.31.1999", kUs, R::Value, "1999-12-31"},
      {d, "12311999", kUs, R::Value, "1999-12-31"},
      {d, "123199", kUs, R::Value, "1999-12-31"},
      {d, "1999-12-31", kUs, R::Value, "1999-12-31"},
      // Two-digit years either side of the pivot (30).
      {d, "01/02/29", kUs, R::Value, "2029-01-02"},
      {d, "01/02/30", kUs, R::Value, "1930-01-02"},
      {d, "01/02/00", kUs, R::Value, "2000-01-02"},
      {d, "1/1/49", Options(TDateOrder::MDY, '.', 50), R::Value, "2049-01-01"},
      {d, "1/1/50", Options(TDateOrder::MDY, '.', 50), R::Value, "1950-01-01"},
      {d, "02/29/2000", kUs, R::Value, "2000-02-29"},
      {d, "02/29/2024", kUs, R::Value, "2024-02-29"},
      {d, "02/29/1900", kUs, R::Reject, "02/29/1900 is not a date"},
      {d, "02/29/2023", kUs, R::Reject, "02/29/2023 is not a date"},
      {d, "02/30/1999", kUs, R::Reject, "02/30/1999 is not a date"},
      {d, "04/31/1999", kUs, R::Reject, "is not a date"},
      {d, "13/01/1999", kUs, R::Reject, "is not a date"},
      {d, "0/1/1999", kUs, R::Reject, "is not a date"},
      {d, "1/0/1999", kUs, R::Reject, "is not a date"},
      {d, "12/31/0000", kUs, R::Reject, "is not a date"},
      {d, "1/2/3", kUs, R::Reject, "is not a date"},
      {d, "12/31/199", kUs, R::Reject, "is not a date"},
      {d, "123/1/1999", kUs, R::Reject, "is not a date"},
      {d, "12/31-1999", kUs, R::Reject, "is not a date"},
      {d, "12//1999", kUs, R::Reject, "is not a date"},
      {d, "1/2/1999/", kUs, R::Reject, "is not a date"},
      {d, "1/2/3/4", kUs, R::Reject, "is not a date"},
      {d, "1231999", kUs, R::Reject, "is not a date"},
      {d, "19991231", kUs, R::Reject, "is not a date"},
      {d, "Dec 31 1999", kUs, R::Reject, "is not a date"},
      // All-zero dates are DataEase's blank.
      {d, "00/00/00", kUs, R::Null, ""},
      {d, "00/00/0000", kUs, R::Null, ""},
      {d, "0000-00-00", kUs, R::Null, ""},
      {d, "000000", kUs, R::Null, ""},
      {d, "00000000", kUs, R::Null, ""},
      {Required(d), "00/00/00", kUs, R::Reject, "blank, but the field is required"},
      {d, "31.12.1999", dmy, R::Value, "1999-12-31"},
      {d, "311299", dmy, R::Value, "1999-12-31"},
      {d, "1999-12-31", dmy, R::Value, "1999-12-31"},
      {d, "12/31/1999", dmy, R::Reject, "is not a date"},
      {d, "99/12/31", ymd, R::Value, "1999-12-31"},
      {d, "29.1.2", ymd, R::Value, "2029-01-02"},
      {d, "991231", ymd, R::Value, "1999-12-31"},
      {d, "19991231", ymd, R::Value, "1999-12-31"},
      {Limited(d, "2000-01-01", "2029-12-31"), "12/31/1999", kUs, R::Reject, "below the lower limit 2000-01-01"},
      {Limited(d, "2000-01-01", "2029-12-31"), "1/1/2030", kUs, R::Reject, "above the upper limit 2029-12-31"},
      {Limited(d, "2000-01-01", "2029-12-31"), "1/1/00", kUs, R::Value, "2000-01-01"},
  });
}

// A yes/no column: "yes"/"no" in any case, or the choice's number in the
// field's own order, become the engine's true and false; nothing else does.
TEST(TypeValue, YesNo) {
  TColumnRule noYes = Rule(TKind::Boolean);
  // The order gives the numbers their meaning: here 1 is no and 2 is yes, in yesNo below it is the
  // other way round.
  noYes.Choices = {"no", "yes"};
  noYes.TrueText = "true";
  noYes.FalseText = "false";
  TColumnRule yesNo = noYes;
  // Stray spaces and capitals in the choices must not hide which of them means yes.
  yesNo.Choices = {" Yes", "NO "};
  yesNo.TrueText = "1";
  yesNo.FalseText = "0";
  // The text sent is not itself an accepted input: "true" is refused although noYes sends it.
  // Leading zeros are allowed in a place, so "02" is the second choice. The row of 1048576 ones
  // must end as a place out of range, without overflow.
  Check({
      {noYes, "yes", kUs, R::Value, "true"},
      {noYes, " NO ", kUs, R::Value, "false"},
      {noYes, "1", kUs, R::Value, "false"},
      {noYes, "2", kUs, R::Value, "true"},
      {yesNo, "1", kUs, R::Value, "1"},
      {yesNo, "02", kUs, R::Value, "0"},
      {yesNo, "Yes", kUs, R::Value, "1"},
      {noYes, "", kUs, R::Null, ""},
      {Required(noYes), " ", kUs, R::Reject, "blank, but the field is required"},
      {noYes, "maybe", kUs, R::Reject, "\"maybe\" is neither yes nor no"},
      {noYes, "true", kUs, R::Reject, "is neither yes nor no"},
      {noYes, "y", kUs, R::Reject, "is neither yes nor no"},
      {noYes, "3", kUs, R::Reject, "choice 3, the field has 2 choices"},
      {noYes, "0", kUs, R::Reject, "choice 0, the field has 2 choices"},
      {noYes, "-1", kUs, R::Reject, "is neither yes nor no"},
      {noYes, std::string(1 << 20, '1'), kUs, R::Reject, "the field has 2 choices"},
  });
}

// A time column (--time-columns): HH:MM of a day, sent as HH:MM.
TEST(TypeValue, Times) {
  // The hour may have one digit and is padded, the minute needs two. Padding also matters for the
  // limits: 8:00 becomes 08:00 and meets the lower limit, while the unpadded text would sort after
  // 18:00.
  const TColumnRule t = Rule(TKind::Time);
  Check({
      {t, "09:30", kUs, R::Value, "09:30"},
      {t, " 9:05 ", kUs, R::Value, "09:05"},
      {t, "00:00", kUs, R::Value, "00:00"},
      {t, "23:59", kUs, R::Value, "23:59"},
      {t, "", kUs, R::Null, ""},
      {t, "24:00", kUs, R::Reject, "24:00 is not a time of day (HH:MM, 00:00 to 23:59)"},
      {t, "25:00", kUs, R::Reject, "is not a time of day"},
      {t, "12:60", kUs, R::Reject, "is not a time of day"},
      {t, "12:5", kUs, R::Reject, "is not a time of day"},
      {t, "123:00", kUs, R::Reject, "is not a time of day"},
      {t, "12.30", kUs, R::Reject, "is not a time of day"},
      {t, "12:30:00", kUs, R::Reject, "is not a time of day"},
      {t, ":30", kUs, R::Reject, "is not a time of day"},
      {t, "ab:cd", kUs, R::Reject, "is not a time of day"},
      {Limited(t, "08:00", "18:00"), "07:59", kUs, R::Reject, "below the lower limit 08:00"},
      {Limited(t, "08:00", "18:00"), "8:00", kUs, R::Value, "08:00"},
  });
}

// A hostile export: a huge value is refused without a reject list line as
// long as the value.
TEST(TypeValue, HugeValuesGiveShortReasons) {
  const std::string digits(1 << 20, '7');
  const std::string letters(1 << 20, 'x');
  std::string out, reason;
  // Each pair reaches a refusal by another way, such as digit count, scale, date form, choice
  // text, choice place and exponent. The loop keeps the temporary vector alive, so the references
  // into it stay valid.
  for (const auto& [rule, input] : std::vector<std::pair<TColumnRule, std::string>>{
           {SmallInt(), digits}, {Dec(6, 2), "1." + digits}, {Rule(TKind::Date), digits},
           {Rule(TKind::Date), letters}, {Choice({"Yes"}), letters}, {Choice({"Yes"}), digits},
           {Rule(TKind::Float), "1e" + digits}}) {
    EXPECT_EQ(TypeValue(rule, input, kUs, out, reason), R::Reject);
    // Only the length of the reason is tested, not its wording. The message is cut as well, so
    // that a failure does not print a megabyte.
    EXPECT_LT(reason.size(), 200u) << reason.substr(0, 200);
  }
}

// ---- DecodeStrict

struct TDecodeCase {
  // With no encoding named, bytes are read as Latin-1: E9 becomes U+00E9, in UTF-8 C3 A9.
  std::string Encoding;
  std::string Bytes;
  // When false, one unmapped byte refuses the whole value, and neither Utf8 nor the output is
  // looked at.
  bool Maps;
  std::string Utf8;
};

TEST(DecodeStrict, MapsOrRefusesEachByte) {
  // The same byte differs between pages: 9B is a cent sign in cp437 and an o with stroke in cp850.
  // The five refused bytes are those cp1252 leaves undefined, placed alone, first or last in the
  // value. The space in "\x80 5" is needed, as a hex escape would take the 5 as one more digit.
  const std::vector<TDecodeCase> cases = {
      {"", "plain", true, "plain"},
      {"", "caf\xE9", true, "caf\xC3\xA9"},
      {"cp437", "caf\x82", true, "caf\xC3\xA9"},
      {"cp437", "\xB0\x9B", true, "\xE2\x96\x91\xC2\xA2"},
      {"cp850", "\x9B", true, "\xC3\xB8"},
      {"cp1252", "\x80 5", true, "\xE2\x82\xAC 5"},
      {"cp1252", "\xE9t\xE9", true, "\xC3\xA9t\xC3\xA9"},
      {"cp1252", "ab\x81", false, ""},
      {"cp1252", "\x8D", false, ""},
      {"cp1252", "\x8F", false, ""},
      {"cp1252", "\x90x", false, ""},
      {"cp1252", "x\x9D", false, ""},
  };
  for (const TDecodeCase& c : cases) {
    SCOPED_TRACE(c.Encoding + " [" + c.Bytes + "]");
    // A new decoder for each case, so no state passes from one to the next.
    TTextDecoder decoder(c.Encoding);
    // Filled beforehand to show that DecodeStrict replaces the output and does not append to it.
    std::string out = "stale";
    ASSERT_EQ(decoder.DecodeStrict(c.Bytes, out), c.Maps);
    if (c.Maps) {
      EXPECT_EQ(out, c.Utf8);
    }
  }
}

TEST(DecodeStrict, EveryByteOfTheDosCodePagesMaps) {
  std::string all;
  // Starts at 1, so the zero byte is not covered. The counter is an int because an unsigned char
  // could never reach 256 and end the loop.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  for (const char* encoding : {"cp437", "cp850"}) {
    TTextDecoder decoder(encoding);
    std::string out;
    EXPECT_TRUE(decoder.DecodeStrict(all, out)) << encoding;
    // Where nothing is refused, the strict and the lenient way must give the same text.
    EXPECT_EQ(out, decoder.Decode(all)) << encoding;
  }
}

// A refused byte must not stay in the converter's state for the next value.
TEST(DecodeStrict, RefusalDoesNotSpillIntoTheNextValue) {
  TTextDecoder decoder("cp1252");
  std::string out;
  // Good bytes stand on both sides of the undefined 81, so output already made or input not yet
  // read would show up in the next result.
  EXPECT_FALSE(decoder.DecodeStrict("\xE9\x81\xE9", out));
  ASSERT_TRUE(decoder.DecodeStrict("\xE9", out));
  EXPECT_EQ(out, "\xC3\xA9");
  // A strict refusal is told by the return value alone and does not set this flag.
  EXPECT_FALSE(decoder.UnmappedBytes());
}

TEST(DecodeStrict, WithoutEncodingNotesEightBitBytes) {
  TTextDecoder decoder("");
  std::string out;
  // Plain ASCII has to come first: the flag belongs to the decoder, and this shows that it is
  // still unset before the first byte above 7F.
  ASSERT_TRUE(decoder.DecodeStrict("abc", out));
  EXPECT_FALSE(decoder.SawEightBitWithoutEncoding());
  ASSERT_TRUE(decoder.DecodeStrict("\xFF", out));
  EXPECT_EQ(out, "\xC3\xBF");
  EXPECT_TRUE(decoder.SawEightBitWithoutEncoding());
}

}  // namespace
}  // namespace veltrana
