// load-report.json and load-report.txt: per table the rows read, loaded and
// rejected (by field and kind), orphans, time and how the file was read;
// then the totals. The text report leads with the status and what needs
// attention.
#include <cstdio>

#include "load/loader.h"
#include "dictionary/model.h"
#include "output/json_writer.h"
#include "output/output_file.h"
#include "util/platform.h"

namespace veltrana {

namespace {

// Turns the outcome of a finished load into two renderings of the same figures, a JSON report for
// programs and a text report for people. WriteLoadReport makes sure the folder exists, opens both
// outputs, writes the JSON as a stream, builds the text in one string, and commits the two files
// last. The small helpers supply the words for options, the digit grouping and the paths. The mode
// and date names are shared by both reports, while grouped counts and rounded seconds appear in
// the text alone.
const char* ModeName(TLoadMode m) {
  return m == TLoadMode::Append ? "append" : m == TLoadMode::Replace ? "replace" : "create";
}
const char* DatesName(TDateOrder d) { return d == TDateOrder::DMY ? "DMY" : d == TDateOrder::YMD ? "YMD" : "MDY"; }

// Commas go in from the right, so the positions still to come stay valid: 1234567 becomes 1234,567
// at i = 4, then 1,234,567 at i = 1. The size is cast to int because a number of one or two digits
// makes i negative, which an unsigned type would wrap; i > 0 keeps 123 from becoming ,123.
std::string Figure(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", s);
  return text;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // The empty test must come first, since back() on an empty string is undefined; an empty dir
  // gives the bare name.
  return dir.empty() || dir.back() == PathSeparator ? dir + name : dir + PathSeparator + name;
}

}  // namespace

void WriteLoadReport(const TLoadOutcome& o, const TLoadOptions& options, const std::string& dir) {
  const int error = platform::MakeDirectory(dir);
  // A failed creation is accepted when the folder is there anyway, as on a second run into the
  // same one.
  if (error != 0 && !platform::IsDirectory(dir))
    throw ELoadError("cannot create folder " + dir + ": " + platform::ErrorText(error));
  TReplacingOutput json(JoinPath(dir, "load-report.json"));
  TReplacingOutput text(JoinPath(dir, "load-report.txt"));
  {
    TJsonWriter j(json);
    j.BeginObject();
    j.Member("status", o.Status());
    j.Member("database", o.Database);
    j.Member("target", o.Target);
    j.Member("mode", ModeName(options.Mode));
    j.Key("assumptions").BeginObject();
    j.Member("encoding", options.Encoding.empty() ? std::string("none (byte b is U+00bb)") : options.Encoding);
    j.Member("dates", DatesName(options.Values.Dates));
    // The pivot goes out as set, even when negative; the text report shows a negative one as 0.
    j.MemberNumber("centuryPivot", options.Values.CenturyPivot);
    j.Member("decimalPoint", std::string(1, options.Values.DecimalPoint));
    j.Member("orphans", options.RejectOrphans ? "reject" : "null");
    j.EndObject();
    j.Key("totals").BeginObject();
    j.MemberNumber("read", o.Read).MemberNumber("loaded", o.Loaded).MemberNumber("rejected", o.Rejected);
    j.MemberNumber("orphans", o.Orphans);
    j.EndObject();
    j.Key("tables").BeginArray();
    for (const TTableOutcome& t : o.Tables) {
      j.BeginObject();
      j.Member("form", t.Form).Member("table", t.Table).Member("file", t.File).Member("format", t.Format);
      j.MemberNumber("read", t.Read).MemberNumber("loaded", t.Loaded).MemberNumber("rejected", t.Rejected);
      j.MemberNumber("orphans", t.Orphans);
      j.Key("rejectedBy").BeginObject();
      for (const auto& [reason, n] : t.Reasons) j.MemberNumber(reason, n);
      j.EndObject();
      j.Key("seconds").Double(t.Seconds);
      // The key is written for every table, with null for no error, so a reader need not test
      // whether it is present.
      j.Key("error");
      if (t.Error.empty())
        j.Null();
      else
        j.String(t.Error);
      j.EndObject();
    }
    j.EndArray();
    j.Key("errors").BeginArray();
    for (const std::string& e : o.Errors) j.String(e);
    j.EndArray();
    j.EndObject();
    // The writer must hand over all it holds before the newline below goes straight to the same
    // output.
    j.Flush();
  }
  json.Write("\n");

  std::string t;
  t += std::string("Status: ") + o.Status() + "\n";
  t += "Database: " + o.Database + "\nTarget: " + o.Target + " (mode " + ModeName(options.Mode) + ")\n";
  t += "Rows: " + Figure(o.Read) + " read, " + Figure(o.Loaded) + " loaded, " + Figure(o.Rejected) + " rejected, " +
       Figure(o.Orphans) + " orphans\n";
  t += "Assumed: dates " + std::string(DatesName(options.Values.Dates)) + ", two-digit years from " +
       std::to_string(options.Values.CenturyPivot < 0 ? 0 : options.Values.CenturyPivot) +
       " are 19yy, decimal point \"" + std::string(1, options.Values.DecimalPoint) + "\", code page " +
       (options.Encoding.empty() ? std::string("none (byte b is U+00bb)") : options.Encoding) + ", orphans " +
       (options.RejectOrphans ? "rejected" : "loaded with the link NULL") + "\n";
  t += "\nNeeds attention:\n";
  bool any = false;
  for (const std::string& e : o.Errors) {
    t += "  error: " + e + "\n";
    any = true;
  }
  // One table can add several lines: its failure, one for each rejection reason, and its orphans.
  for (const TTableOutcome& table : o.Tables) {
    if (!table.Error.empty()) {
      t += "  " + table.Form + ": failed, left as it was: " + table.Error + "\n";
      any = true;
    }
    for (const auto& [reason, n] : table.Reasons) {
      t += "  " + table.Form + ": " + Figure(n) + " rejected, " + reason + "\n";
      any = true;
    }
    if (table.Orphans) {
      t += "  " + table.Form + ": " + Figure(table.Orphans) + " orphans (no parent row; the link left NULL)\n";
      any = true;
    }
  }
  if (!any) t += "  none\n";
  if (o.Rejected || o.Orphans) t += "  (the rows as read and why: rejects/ beside this report)\n";
  t += "\nTables (read, loaded, rejected, orphans, seconds):\n";
  for (const TTableOutcome& table : o.Tables)
    t += "  " + table.Table + " <- " + table.File + ": " + Figure(table.Read) + ", " + Figure(table.Loaded) + ", " +
         Figure(table.Rejected) + ", " + Figure(table.Orphans) + ", " + Seconds(table.Seconds) + "s; " +
         table.Format + "\n";
  text.Write(t);
  // Both commits wait until both reports are written in full, so an exception while either is
  // being built reaches neither commit.
  json.Commit();
  text.Commit();
}

}  // namespace veltrana
