/*
 * Turns the UTF-8 text of one exported value into the text the engine is sent, into NULL, or into
 * a reject with its reason. TypeValue at the end is the way in: it settles blank values first,
 * then hands the value to the routine for the column's kind, and last compares the typed text with
 * the field's limits. The kind routines therefore write one canonical form (fixed-width dates and
 * times, plain decimals), which the limit check relies on. Nothing is kept between calls; the
 * result lives in the caller's out and reason.
 */
#include "load/value_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <utility>

#include "output/text_encoding.h"
#include "util/genutils.h"

// Called for every value of every row: the common paths write into the
// caller's buffers and allocate nothing of their own. Only reasons (rare)
// and non-ASCII choice comparisons build strings.

namespace veltrana {

namespace {

// Only spaces and tabs count as blank; any other white space is data and makes a number or date
// unreadable.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// True for an empty text as well, so a caller that needs at least one digit has to test for that
// itself.
bool AllDigits(std::string_view s) {
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// An empty text passes too: TypeInteger relies on it for a number without a fraction.
bool AllZeros(std::string_view s) {
  for (char c : s)
    if (c != '0') return false;
  return true;
}

// A value quoted in a reason: a hostile export must not make the reject
// list as long as the value, so a long one is cut (at a character boundary)
// there only.
std::string Shown(std::string_view s) {
  constexpr std::size_t kMostChars = 40;
  // An offset below the size means that text is left over, which the dots then show.
  const std::size_t cut = Utf8CharacterOffset(s, kMostChars);
  return cut < s.size() ? std::string(s.substr(0, cut)) + "..." : std::string(s);
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// Sets the reason and gives back the verdict, so that a typing routine can refuse a value in one
// return statement.
TValueResult Reject(std::string& reason, std::string text) {
  reason = std::move(text);
  return TValueResult::Reject;
}

// Two ASCII texts are compared in place, letter by letter; as soon as one side has another
// character, both are lower-cased into new strings.
bool EqualIgnoringCase(std::string_view value, const std::string& choice) {
  if (IsAscii(value) && IsAscii(choice)) {
    if (value.size() != choice.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      char a = value[i], b = choice[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
      if (a != b) return false;
    }
    return true;
  }
  // The sizes are not compared first here: in UTF-8 the capital and the small form of a letter can
  // differ in length.
  return LowerUtf8(std::string(value)) == LowerUtf8(choice);
}

// ---- Texts and choices

TValueResult TypeChoice(const TColumnRule& rule, std::string_view value, std::string& out, std::string& reason) {
  // TypeText passes the value on untrimmed, so the blanks around a choice are dropped here.
  const std::string_view v = Trim(value);
  for (const std::string& choice : rule.Choices) {
    if (EqualIgnoringCase(v, choice)) {
      // The dictionary's spelling is stored, not the file's: " RED " becomes "Red" when that is
      // the choice. Of two choices that differ only in letter case, the first wins.
      out.assign(choice);
      return TValueResult::Value;
    }
  }
  // After the texts, so that a choice whose text is a number is found by it.
  if (AllDigits(v)) {
    // Leading zeros do not count: "007" is choice 7. For "000" the search finds nothing and
    // returns npos, which min turns into the size, so digits is empty and n stays 0.
    const std::string_view digits = v.substr(std::min(v.find_first_not_of('0'), v.size()));
    std::size_t n = 0;
    // Nine digits fit n even where size_t has 32 bits; a longer number is refused without being
    // converted.
    if (digits.size() <= 9) std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.size() <= 9 && n >= 1 && n <= rule.Choices.size()) {
      out.assign(rule.Choices[n - 1]);
      return TValueResult::Value;
    }
    return Reject(reason, "choice " + Shown(v) + ", the field has " + Count(rule.Choices.size(), "choice", "choices"));
  }
  std::string r = "\"" + Shown(v) + "\" is not one of the choices (";
  constexpr std::size_t kListLength = 120;
  for (std::size_t i = 0; i < rule.Choices.size(); ++i) {
    if (i > 0) r += ", ";
    // Tested before a choice is added, so the message can pass the limit by one shown choice but
    // does not grow with the number of choices.
    if (r.size() > kListLength) {
      r += "...";
      break;
    }
    r += Shown(rule.Choices[i]);
  }
  r += ')';
  return Reject(reason, std::move(r));
}

TValueResult TypeText(const TColumnRule& rule, std::string_view value, std::string& out, std::string& reason) {
  // A choice field is held to its list alone; MaxChars is not looked at for it.
  if (!rule.Choices.empty()) return TypeChoice(rule, value, out, reason);
  if (rule.MaxChars > 0) {
    // Bytes are never fewer than characters: most texts need no count.
    if (value.size() > rule.MaxChars) {
      // Only a text with more bytes than MaxChars gets here. With a limit of 4, "café" has 5 bytes
      // but 4 characters, and fits.
      const std::size_t chars = Utf8Characters(value);
      if (chars > rule.MaxChars)
        return Reject(reason, "text of " + Count(chars, "character", "characters") + ", the field holds " +
                                  std::to_string(rule.MaxChars));
    }
  }
  // The value is stored as it came, with its leading and trailing blanks, which also counted
  // towards the length.
  out.assign(value);
  return TValueResult::Value;
}

// Does not check for overflow or for other characters: callers pass at most four characters,
// already known to be digits.
int Number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// Fills the buffer from the right, so 7 at width 2 gives "07". The width must not exceed the
// buffer's 8 bytes, and digits beyond the width are lost; the callers use 2 and 4 for numbers that
// fit.
void AppendPadded(std::string& out, int n, int width) {
  char buffer[8];
  int i = width;
  while (i > 0) {
    buffer[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  out.append(buffer, static_cast<std::size_t>(width));
}

// ---- Yes/no and times

bool IsYes(const std::string& choice) { return EqualIgnoringCase(Trim(choice), "yes"); }

// "yes" or "no" in any letter case, or the number of a choice in the
// field's own order.
TValueResult TypeBoolean(const TColumnRule& rule, std::string_view value, std::string& out, std::string& reason) {
  bool yes = false;
  if (EqualIgnoringCase(value, "yes")) {
    yes = true;
  } else if (EqualIgnoringCase(value, "no")) {
    yes = false;
  } else if (!value.empty() && AllDigits(value)) {
    // "02" is read as choice 2, while "0" leaves no digit and is refused below. One digit at most
    // is accepted, so the index into Choices comes from a single character.
    const std::string_view digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
    if (digits.size() != 1 || digits[0] == '0' || static_cast<std::size_t>(digits[0] - '0') > rule.Choices.size())
      return Reject(reason, "choice " + Shown(value) + ", the field has " +
                                Count(rule.Choices.size(), "choice", "choices"));
    // The number alone does not say yes or no, the text of that choice does: with the choices
    // "no", "yes", 1 is no and 2 is yes.
    yes = IsYes(rule.Choices[static_cast<std::size_t>(digits[0] - '1')]);
  } else {
    return Reject(reason, "\"" + Shown(value) + "\" is neither yes nor no");
  }
  out.assign(yes ? rule.TrueText : rule.FalseText);
  return TValueResult::Value;
}

// H:MM or HH:MM, hours 0-23 and minutes 0-59, sent as HH:MM.
TValueResult TypeTime(std::string_view value, std::string& out, std::string& reason) {
  const std::size_t colon = value.find(':');
  // Without a colon find returns npos; min then makes hours the whole value, minutes stays empty,
  // and the size test below refuses it.
  const std::string_view hours = value.substr(0, std::min(colon, value.size()));
  const std::string_view minutes = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
  if (hours.empty() || hours.size() > 2 || minutes.size() != 2 || !AllDigits(hours) || !AllDigits(minutes) ||
      Number(hours) > 23 || Number(minutes) > 59)
    return Reject(reason, Shown(value) + " is not a time of day (HH:MM, 00:00 to 23:59)");
  // The hour is padded and the minutes already have two digits, so "9:05" becomes "09:05". At this
  // fixed width times sort correctly as texts, which CheckLimits needs.
  out.clear();
  AppendPadded(out, Number(hours), 2);
  out += ':';
  out.append(minutes);
  return TValueResult::Value;
}

// ---- Numbers

// A number as written, in parts; the views point into the value.
struct TNumberParts {
  // Set by a minus on either side or by parentheses. It may be set for a zero as well, so each
  // typing routine has to get rid of "-0" itself.
  bool Negative = false;
  std::string_view Whole;     // digits and thousands separators
  std::string_view Fraction;  // digits
  std::string_view Exponent;  // optional sign and digits; empty: none
  bool HasExponent = false;
};

// The grouping characters depend on the decimal point: with a decimal comma, dots and blanks group
// the digits, otherwise only a comma does.
bool IsSeparator(char c, char point) { return point == ',' ? (c == '.' || c == ' ') : c == ','; }

// Separators only between groups of three, one kind throughout: "1,234,567",
// never "12,34" or "1.234 567".
bool GroupsOfThree(std::string_view whole) {
  // A whole part without separators passes at any length, and so does an empty one, as in ".5".
  std::size_t group = 0;
  char separator = 0;
  bool first = true;
  for (char c : whole) {
    if (IsDigit(c)) {
      ++group;
      continue;
    }
    if (separator != 0 && c != separator) return false;
    separator = c;
    // The first group may have one to three digits, each later one exactly three. So "1234,567"
    // fails at the comma with a group of 4, and ",123" with a group of 0.
    if (group == 0 || group > 3 || (!first && group != 3)) return false;
    first = false;
    group = 0;
  }
  // No separator follows the last group, so it is tested here: "12,34" ends with a group of 2 and
  // fails.
  return separator == 0 || group == 3;
}

// Signs: a leading '-' or '+', a trailing '-', or parentheses; one of them at
// most. Blanks around the value and between a sign and the digits.
bool SplitNumber(std::string_view value, char point, TNumberParts& p) {
  // Sets only the parts it finds and clears none, so p must be freshly made for each value. When
  // false is returned, p may be partly filled.
  std::string_view s = Trim(value);
  bool signed_ = false;
  if (!s.empty() && s.front() == '(') {
    // The size test keeps a lone "(" from reaching the substr below, where size minus 2 would wrap
    // around.
    if (s.size() < 2 || s.back() != ')') return false;
    s = Trim(s.substr(1, s.size() - 2));
    p.Negative = signed_ = true;
  }
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    // A sign inside parentheses, as in "(-5)", is a second sign and is refused, not taken as a
    // double negative.
    if (signed_) return false;
    p.Negative = s.front() == '-';
    signed_ = true;
    s = TrimLeft(s.substr(1));
  }
  if (!s.empty() && s.back() == '-') {
    if (signed_) return false;
    p.Negative = true;
    s = TrimRight(s.substr(0, s.size() - 1));
  }
  std::size_t i = 0;
  while (i < s.size() && (IsDigit(s[i]) || IsSeparator(s[i], point))) ++i;
  p.Whole = s.substr(0, i);
  if (i < s.size() && s[i] == point) {
    const std::size_t start = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    p.Fraction = s.substr(start, i - start);
  }
  // One side of the point is enough: ".5" and "5." are numbers, "." and a bare sign are not.
  if (p.Whole.empty() && p.Fraction.empty()) return false;
  if (!GroupsOfThree(p.Whole)) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    const std::size_t start = ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t digits = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    // "1e" and "1e+" are refused, so when HasExponent is set, Exponent has at least one digit.
    if (i == digits) return false;
    p.Exponent = s.substr(start, i - start);
    p.HasExponent = true;
  }
  // Anything left over makes the value no number: "12abc" stops at the "a", "1.5.2" at the second
  // point.
  return i == s.size();
}

// The digits of a whole part without separators or leading zeros, appended
// to out; how many.
std::size_t AppendSignificantWhole(std::string& out, std::string_view whole) {
  // Zeros are skipped only until the first other digit: "0,012" appends "12" and returns 2,
  // "1,000" appends "1000" and returns 4. A zero appends nothing and returns 0, so the callers
  // write the "0" themselves.
  std::size_t n = 0;
  for (char c : whole) {
    if (!IsDigit(c) || (n == 0 && c == '0')) continue;
    out += c;
    ++n;
  }
  return n;
}

std::string_view WithoutTrailingZeros(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == '0') --n;
  return s.substr(0, n);
}

std::string_view WithoutLeadingZeros(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == '0') ++i;
  return s.substr(i);
}

// A plain decimal as our output and the script's limits write it:
// [-+]digits[.digits].
bool SplitPlain(std::string_view s, bool& negative, std::string_view& whole, std::string_view& fraction) {
  negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const std::size_t point = s.find('.');
  whole = s.substr(0, point);
  fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (!AllDigits(whole) || !AllDigits(fraction)) return false;
  // Equal numbers get equal parts this way: "007.50" and "7.5" both give "7" and "5".
  // CompareDecimals depends on it.
  whole = WithoutLeadingZeros(whole);
  fraction = WithoutTrailingZeros(fraction);
  // Zero has no sign here, so "-0.0" and "0" compare as equal.
  if (whole.empty() && fraction.empty()) negative = false;
  return true;
}

// a <=> b for plain decimals, exactly; false when either is not one.
bool CompareDecimals(std::string_view a, std::string_view b, int& order) {
  bool an = false, bn = false;
  std::string_view aw, af, bw, bf;
  if (!SplitPlain(a, an, aw, af) || !SplitPlain(b, bn, bw, bf)) return false;
  if (an != bn) {
    order = an ? -1 : 1;
    return true;
  }
  // Without leading zeros the longer whole part is the larger number, and parts of equal length
  // compare as texts just as they do as numbers.
  int magnitude = aw.size() != bw.size() ? (aw.size() < bw.size() ? -1 : 1) : aw.compare(bw);
  // Without trailing zeros, fractions compare as texts.
  if (magnitude == 0) magnitude = af.compare(bf);
  magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
  // Among negative numbers the larger magnitude is the smaller number: for -3.5 and -3.25 the
  // fractions "5" and "25" give 1, so the order is -1.
  order = an ? -magnitude : magnitude;
  return true;
}

// (negative, magnitude) <=> v.
int CompareWithInt64(bool negative, std::uint64_t magnitude, std::int64_t v) {
  if (!negative) {
    if (v < 0) return 1;
    const auto u = static_cast<std::uint64_t>(v);
    return magnitude < u ? -1 : magnitude > u ? 1 : 0;
  }
  // Takes the value to be below zero whenever negative is set, so a zero must come in with
  // negative cleared, as TypeInteger does.
  if (v >= 0) return -1;
  // Negating the smallest int64 directly would overflow. Adding 1 before the negation and again
  // after it, unsigned, gives its magnitude of 2^63.
  const std::uint64_t u = static_cast<std::uint64_t>(-(v + 1)) + 1;
  return magnitude > u ? -1 : magnitude < u ? 1 : 0;
}

const char* const kNotANumber = "not a number";
const char* const kExponent = "a number with an exponent, the column holds plain digits";

TValueResult TypeInteger(const TColumnRule& rule, std::string_view value, const TValueOptions& options,
                         std::string& out, std::string& reason) {
  TNumberParts p;
  if (!SplitNumber(value, options.DecimalPoint, p)) return Reject(reason, kNotANumber);
  if (p.HasExponent) return Reject(reason, kExponent);
  // "12.00" is accepted as 12; "12.5" is refused rather than rounded.
  if (!AllZeros(p.Fraction)) return Reject(reason, "a fraction, the column holds whole numbers");
  out.clear();
  if (p.Negative) out += '-';
  const std::size_t digits = AppendSignificantWhole(out, p.Whole);
  // For "-0" out holds only the sign by now. Negative is cleared along with it, because the range
  // check below uses it to skip a sign in out and to compare.
  if (digits == 0) {
    out.assign("0");
    p.Negative = false;
  }
  if (rule.Precision > 0 && digits > rule.Precision)
    return Reject(reason, "number has " + Count(digits, "digit", "digits") + ", the column holds " +
                              std::to_string(rule.Precision));
  // Min and Max both 0 mean that no range was given, so none is checked.
  if (rule.Min != 0 || rule.Max != 0) {
    // Beyond 19 digits a number is beyond every int64.
    int low = p.Negative ? -1 : 1, high = low;
    // The largest number of 19 digits is below 2^64, so the conversion cannot overflow. For longer
    // numbers low and high keep the value set above, which lies outside on the side of the sign.
    if (digits <= 19) {
      std::uint64_t magnitude = 0;
      const std::string_view d = std::string_view(out).substr(p.Negative ? 1 : 0);
      std::from_chars(d.data(), d.data() + d.size(), magnitude);
      low = CompareWithInt64(p.Negative, magnitude, rule.Min);
      high = CompareWithInt64(p.Negative, magnitude, rule.Max);
    }
    if (low < 0) return Reject(reason, "below the column's smallest value " + std::to_string(rule.Min));
    if (high > 0) return Reject(reason, "above the column's largest value " + std::to_string(rule.Max));
  }
  return TValueResult::Value;
}

TValueResult TypeDecimal(const TColumnRule& rule, std::string_view value, const TValueOptions& options,
                         std::string& out, std::string& reason) {
  TNumberParts p;
  if (!SplitNumber(value, options.DecimalPoint, p)) return Reject(reason, kNotANumber);
  if (p.HasExponent) return Reject(reason, kExponent);
  out.clear();
  if (p.Negative) out += '-';
  const std::size_t whole = AppendSignificantWhole(out, p.Whole);
  // With Precision 5 and Scale 2, three digits may stand before the point. The comparison keeps
  // the unsigned subtraction from wrapping when Scale is the larger.
  const std::size_t wholeLimit = rule.Precision > rule.Scale ? rule.Precision - rule.Scale : 0;
  if (rule.Precision > 0 && whole > wholeLimit)
    return Reject(reason, "number has " + Count(whole, "digit", "digits") + " before the point, the column holds " +
                              std::to_string(wholeLimit));
  // Trailing zeros do not count against the scale: at Scale 2 "1.500" is accepted and written as
  // "1.50", while "1.255" is refused, not rounded.
  const std::string_view fraction = WithoutTrailingZeros(p.Fraction);
  if (fraction.size() > rule.Scale)
    return Reject(reason, Count(fraction.size(), "digit", "digits") + " after the point, the column holds " +
                              std::to_string(rule.Scale));
  // The order of these two lines matters: "-0.00" loses its sign before the "0" is added, while
  // "-.5" keeps it and becomes "-0.5", then "-0.50" at Scale 2.
  if (whole == 0 && fraction.empty()) out.clear();  // no "-0"
  if (whole == 0) out += '0';
  if (rule.Scale > 0) {
    out += '.';
    out.append(fraction);
    out.append(rule.Scale - fraction.size(), '0');
  }
  return TValueResult::Value;
}

TValueResult TypeFloat(std::string_view value, const TValueOptions& options, std::string& out,
                       std::string& reason) {
  TNumberParts p;
  if (!SplitNumber(value, options.DecimalPoint, p)) return Reject(reason, kNotANumber);
  // The number again in the one form from_chars reads.
  out.clear();
  // A plus sign is not written because from_chars refuses one before the digits; in the exponent,
  // copied below as it stands, it accepts one.
  if (p.Negative) out += '-';
  // Remembers whether any digit was other than zero, so that a number such as 1e-999 can be told
  // from a true zero after the conversion.
  bool nonZero = AppendSignificantWhole(out, p.Whole) > 0;
  if (!nonZero) out += '0';
  if (!p.Fraction.empty()) {
    out += '.';
    out.append(p.Fraction);
    nonZero = nonZero || !AllZeros(p.Fraction);
  }
  if (p.HasExponent) {
    out += 'e';
    out.append(p.Exponent);
  }
  double d = 0;
  const auto [end, ec] = std::from_chars(out.data(), out.data() + out.size(), d);
  // Too small to be told from zero is as much out of range as too large.
  if (ec == std::errc::result_out_of_range || !std::isfinite(d) || (nonZero && d == 0))
    return Reject(reason, "out of range");
  if (ec != std::errc() || end != out.data() + out.size()) return Reject(reason, kNotANumber);
  // Negative zero compares equal to 0, so this assignment does change it; without it to_chars
  // would write "-0".
  if (d == 0) d = 0;  // no "-0"
  char buffer[32];
  // Writes the shortest text that reads back as the same double, which takes at most 24 characters
  // and so fits the buffer.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, d);
  out.assign(buffer, written.ptr);
  return TValueResult::Value;
}

// ---- Dates

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; ReadDate tests it before calling.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Zero is a date whose digits are all 0, such as 00/00/0000; TypeValue treats it as a blank value,
// not as a bad date.
enum class TDateRead { Date, Zero, Bad };

// Day and month of one or two digits, years of two or four; without
// separators six or eight digits in the order's sequence.
TDateRead ReadDate(std::string_view s, const TValueOptions& options, std::string& out) {
  std::string_view parts[3];
  std::size_t count = 0;
  char separator = 0;
  std::size_t start = 0;
  // Runs one step past the last character, so that the end of the text closes the last part as a
  // separator would.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && IsDigit(s[i])) continue;
    if (i < s.size()) {
      const char c = s[i];
      if (c != '/' && c != '-' && c != '.') return TDateRead::Bad;
      if (separator != 0 && c != separator) return TDateRead::Bad;
      separator = c;
    }
    // Refuses a fourth part before it could be written past the array, and an empty part, as in
    // "1//99" or after a trailing separator.
    if (count == 3 || i == start) return TDateRead::Bad;
    parts[count++] = s.substr(start, i - start);
    start = i + 1;
  }
  std::string_view y, m, d;
  if (separator == 0) {
    if (s.size() != 6 && s.size() != 8) return TDateRead::Bad;
    if (AllZeros(s)) return TDateRead::Zero;
    // The year takes what month and day leave: 2 of 6 digits, 4 of 8.
    const std::size_t yw = s.size() - 4;
    switch (options.Dates) {
      case TDateOrder::MDY: m = s.substr(0, 2), d = s.substr(2, 2), y = s.substr(4); break;
      case TDateOrder::DMY: d = s.substr(0, 2), m = s.substr(2, 2), y = s.substr(4); break;
      case TDateOrder::YMD: y = s.substr(0, yw), m = s.substr(yw, 2), d = s.substr(yw + 2); break;
    }
  } else {
    if (count != 3) return TDateRead::Bad;
    if (AllZeros(parts[0]) && AllZeros(parts[1]) && AllZeros(parts[2])) return TDateRead::Zero;
    // A four-digit start is ISO's year first, whatever the order.
    if (parts[0].size() == 4 || options.Dates == TDateOrder::YMD) y = parts[0], m = parts[1], d = parts[2];
    else if (options.Dates == TDateOrder::MDY) m = parts[0], d = parts[1], y = parts[2];
    else d = parts[0], m = parts[1], y = parts[2];
    if (m.size() > 2 || d.size() > 2) return TDateRead::Bad;
  }
  if (y.size() != 2 && y.size() != 4) return TDateRead::Bad;
  int year = Number(y);
  // With a pivot of 30, 29 becomes 2029 and 30 becomes 1930. Years written with four digits are
  // left alone.
  if (y.size() == 2) year += year < options.CenturyPivot ? 2000 : 1900;
  const int month = Number(m), day = Number(d);
  // The month is tested before DaysInMonth is called with it. This also catches dates with only
  // some parts zero, such as 00/15/1999.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return TDateRead::Bad;
  out.clear();
  // Year, month and day are padded to fixed widths, so dates compare as texts in CheckLimits:
  // "3/4/99" read as MDY becomes "1999-03-04".
  AppendPadded(out, year, 4);
  out += '-';
  AppendPadded(out, month, 2);
  out += '-';
  AppendPadded(out, day, 2);
  return TDateRead::Date;
}

// ---- Limits

// The field's literal limits, as the script's CHECKs hold them. A limit that
// is not a number for a number column cannot be compared here; the engine's
// CHECK still holds it.
TValueResult CheckLimits(const TColumnRule& rule, const std::string& out, std::string& reason) {
  // Returns false when the two cannot be compared, and the limit is then passed over. Only after
  // true does order hold a result.
  const auto compare = [&](const std::string& limit, int& order) {
    switch (rule.Kind) {
      case TColumnRule::TKind::Integer:
      case TColumnRule::TKind::Decimal:
        // Compares digit by digit without going through a double, so long numbers lose nothing,
        // and "10.50" equals a limit of "10.5".
        return CompareDecimals(out, limit, order);
      case TColumnRule::TKind::Float: {
        double v = 0, l = 0;
        if (std::from_chars(out.data(), out.data() + out.size(), v).ec != std::errc()) return false;
        const auto [end, ec] = std::from_chars(limit.data(), limit.data() + limit.size(), l);
        // The whole limit has to be read: from_chars alone would take the 10 from "10 kg" and
        // succeed.
        if (ec != std::errc() || end != limit.data() + limit.size()) return false;
        order = v < l ? -1 : v > l ? 1 : 0;
        return true;
      }
      case TColumnRule::TKind::Text:
      case TColumnRule::TKind::Date:
      case TColumnRule::TKind::Boolean:
      case TColumnRule::TKind::Time:
        break;
    }
    // Compares byte by byte, which for the fixed-width dates and times is also their order in
    // time.
    const int c = out.compare(limit);
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
    return true;
  };
  int order = 0;
  // The limits belong to the range: a value equal to one of them passes.
  if (!rule.Lower.empty() && compare(rule.Lower, order) && order < 0)
    return Reject(reason, "below the lower limit " + rule.Lower);
  if (!rule.Upper.empty() && compare(rule.Upper, order) && order > 0)
    return Reject(reason, "above the upper limit " + rule.Upper);
  return TValueResult::Value;
}

}  // namespace

// out holds a usable text only when Value is returned: Null leaves in it what was there before,
// and a reject may leave part of a number. reason is written only on a reject and not cleared
// otherwise.
TValueResult TypeValue(const TColumnRule& rule, std::string_view utf8, const TValueOptions& options,
                       std::string& out, std::string& reason) {
  const auto null = [&]() {
    return rule.NotNull ? Reject(reason, "blank, but the field is required") : TValueResult::Null;
  };
  const std::string_view trimmed = Trim(utf8);
  // A value of blanks only is blank for every kind, texts and choices included, so the typing
  // routines below are never given one.
  if (trimmed.empty()) return null();
  TValueResult result = TValueResult::Reject;
  switch (rule.Kind) {
    case TColumnRule::TKind::Text:
      // Texts get the value untrimmed, since their outer blanks are data; the other kinds get it
      // trimmed.
      result = TypeText(rule, utf8, out, reason);
      break;
    case TColumnRule::TKind::Integer:
      result = TypeInteger(rule, trimmed, options, out, reason);
      break;
    case TColumnRule::TKind::Decimal:
      result = TypeDecimal(rule, trimmed, options, out, reason);
      break;
    case TColumnRule::TKind::Float:
      result = TypeFloat(trimmed, options, out, reason);
      break;
    case TColumnRule::TKind::Date:
      switch (ReadDate(trimmed, options, out)) {
        case TDateRead::Date: result = TValueResult::Value; break;
        // Goes the same way as a blank value: NULL, or a reject when the field is required.
        case TDateRead::Zero: return null();
        case TDateRead::Bad: return Reject(reason, Shown(trimmed) + " is not a date");
      }
      break;
    case TColumnRule::TKind::Boolean:
      result = TypeBoolean(rule, trimmed, out, reason);
      break;
    case TColumnRule::TKind::Time:
      result = TypeTime(trimmed, out, reason);
      break;
  }
  // Limits are checked on the typed text, not on the file's, so the way a value was written makes
  // no difference to them.
  if (result != TValueResult::Value || (rule.Lower.empty() && rule.Upper.empty())) return result;
  return CheckLimits(rule, out, reason);
}

}  // namespace veltrana
