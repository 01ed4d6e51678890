// One value of an export file as the text its column is sent, or the reason
// the column cannot take it. Nothing is cut, rounded or replaced to make a
// value fit: what does not fit is a reject.
#pragma once

#include <string>
#include <string_view>

#include "load/load_types.h"

namespace veltrana {

// How one value became what the engine is sent.
enum class TValueResult { Value, Null, Reject };

// utf8: the value as read, decoded to UTF-8 (trailing blanks of fixed and
// unquoted values already gone). On Value, out holds the engine's text:
// texts as they are; integers as digits with an optional leading '-';
// decimals with exactly rule.Scale digits after a '.'; floats in the
// shortest form that reads back the same; dates as YYYY-MM-DD; yes/no as
// rule.TrueText or rule.FalseText; times as HH:MM. On Reject,
// reason says what was wrong in words for a reject list. out and reason are
// reused buffers: their contents are undefined on the other results.
//
// Integer: Precision 0 sets no digit limit, and Min == Max == 0 no range.
// Decimal: Precision 0 sets no limit on the digits before the point.
TValueResult TypeValue(const TColumnRule& rule, std::string_view utf8, const TValueOptions& options,
                       std::string& out, std::string& reason);

}  // namespace veltrana
