// Small hostile databases cost time and memory bounded by their size. Each
// case runs in a child process under fixed limits (address space and CPU
// seconds, setrlimit): a case that blows up is killed, or fails to
// allocate, and the test fails. An error that names a file is a fine
// answer; what the child spent is printed for comparison.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <utility>

#include "cli/commands.h"
#include "pages/data_dictionary.h"
#include "pages/diagram.h"
#include "sql/sql_target.h"
#include "translation/brl_writer.h"
#include "output/output_file.h"
#include "translation/parser.h"
#include "sql/relationships_writer.h"
#include "sql/sql.h"
#include "translation/translation.h"
#include "dictionary/model.h"
#include "testkit/hostile_databases.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define VELTRANA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTRANA_ASAN 1
#endif
#endif

constexpr rlim_t kAddressSpace = rlim_t(1) << 30;  // 1 GiB
constexpr long kPeakKiB = 1L << 20;                 // 1 GiB resident
#ifdef VELTRANA_ASAN
// AddressSanitizer reserves terabytes of address space for its shadow, so
// only the resident peak is checked, and its checks cost time.
constexpr bool kLimitAddressSpace = false;
constexpr rlim_t kCpuSeconds = 40;
#else
constexpr bool kLimitAddressSpace = true;
constexpr rlim_t kCpuSeconds = 10;
#endif

class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class NullOutput : public TTextOutput {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
};

// Runs work in a child under the limits; true when it ended by itself
// (returning or raising an error with a message).
void ExpectBounded(const char* what, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit memory{kAddressSpace, kAddressSpace};
    const rlimit cpu{kCpuSeconds, kCpuSeconds};
    if (kLimitAddressSpace) ::setrlimit(RLIMIT_AS, &memory);
    ::setrlimit(RLIMIT_CPU, &cpu);
    try {
      work();
    } catch (const std::bad_alloc&) {
      ::_exit(4);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "  %s: %s\n", what, e.what());
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  rusage usage {};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("  %-48s %7.2f s (%.2f s CPU)  %7ld MiB peak\n", what, seconds, cpu, usage.ru_maxrss / 1024);
  EXPECT_TRUE(WIFEXITED(status)) << what << ": killed by signal " << WTERMSIG(status);
  EXPECT_LT(usage.ru_maxrss, kPeakKiB) << what << ": peak resident memory";
  if (WIFEXITED(status)) {
    EXPECT_NE(WEXITSTATUS(status), 4) << what << ": out of memory";
  }
}

std::unique_ptr<TDEInfoRec> Open(const HostileDatabase& h) {
  auto db = std::make_unique<TDEInfoRec>();
  db->SetPath(h.directory);
  db->SetFileName(h.dictionaryFile);
  db->Reload();
  return db;
}

void Inspect(const HostileDatabase& h) {
  NullBuffer null;
  std::ostream out(&null);
  auto db = Open(h);
  InspectDatabase(*db, out);
}

void Sql(const HostileDatabase& h) {
  NullBuffer null;
  std::ostream out(&null);
  auto db = Open(h);
  WriteAllSQL(*db, out, 0, kCaseDataEase);
}

void Brl(const HostileDatabase& h) {
  NullOutput out;
  TParser parser;
  TTranslationTable table;
  auto db = Open(h);
  WriteAllBRL(out, *db, parser, table, '\\');
}

void Rel(const HostileDatabase& h) {
  NullOutput out;
  auto db = Open(h);
  WriteRelationships(out, *db);
}

void Databases(const HostileDatabase& h) {
  NullBuffer null;
  std::ostream out(&null);
  ListDatabases(h.directory, out);
}

TEST(BoundedCost, ManyFormsNamingOneDefinition) {
  TempDir root;
  const HostileDatabase h = WriteSharedDefinitionDatabase(root.Path(), 1100);
  std::printf("  4.x database of %llu bytes, 1,100 forms sharing one definition\n",
              static_cast<unsigned long long>(h.bytesOnDisk));
  ExpectBounded("inspect", [&] { Inspect(h); });
  ExpectBounded("sql", [&] { Sql(h); });
  ExpectBounded("brl", [&] { Brl(h); });
  const HostileDatabase objects = WriteSharedObjectDefinitionDatabase(root.Path(), 400);
  ExpectBounded("inspect, DfW application objects sharing one", [&] { Inspect(objects); });
}

TEST(BoundedCost, SparseRecordFiles) {
  TempDir root;
  const HostileDatabase catalogue = WriteSparseCatalogue(root.Path(), 30000000);
  ExpectBounded("databases, 2 GB sparse catalogue", [&] { Databases(catalogue); });
  ExpectBounded("inspect, 2 GB sparse catalogue", [&] { Inspect(catalogue); });
  const HostileDatabase objects = WriteSparseApplicationObjects(root.Path(), 2100000000);
  ExpectBounded("inspect, 2.1 GB sparse application objects", [&] { Inspect(objects); });
}

TEST(BoundedCost, ReportsTimesRelationships) {
  TempDir root;
  const HostileDatabase h = WriteReportRelationshipsDatabase(root.Path(), 30000, 100000);
  ExpectBounded("rel, 30,000 reports x 100,000 relationships", [&] { Rel(h); });
  ExpectBounded("sql, 30,000 reports x 100,000 relationships", [&] { Sql(h); });
}

TEST(BoundedCost, InspectStreamsManyRelationships) {
  TempDir root;
  HostileDatabase h = WriteReportRelationshipsDatabase(root.Path(), 1, 0);
  MakeSparseFile(h.directory + "RELATION.DBM", 226LL * 1000000);  // a million empty, live records
  ExpectBounded("inspect, 1,000,000 sparse relationships", [&] { Inspect(h); });
}

TEST(BoundedCost, LongReplacementsMatchedOften) {
  ExpectBounded("translate, 1 MiB replacement x 120 on one line", [] {
    TTranslationTable table;
    table.SetLines({std::string(1 << 20, 'r') + " = a"}, true);
    std::string line;
    for (int i = 0; i < 120; ++i) line += "a ";
    TParser parser;
    TextList out;
    TranslateFieldText(parser, table, TextList{line}, out);
    if (out.empty() || out[0].size() < 120u << 20) throw std::runtime_error("replacements missing");
  });
}

// One relationship in thousands of identical records is one foreign key,
// one edge and one row of the page. The CPU seconds of each step at 4,000
// and 8,000 records (best of three) are printed for a person to read, not
// compared: a timed check fails on a busy machine. The whole-database fuzz
// target's time bound per input is what catches quadratic work.
TEST(BoundedCost, RepeatedRelationshipCostsLinearTime) {
  TempDir root;
  const HostileDatabase small = WriteRepeatedRelationshipDatabase(root.Path(), 4000);
  const HostileDatabase large = WriteRepeatedRelationshipDatabase(root.Path(), 8000);

  const TSQLDialect& postgres = *TargetDialectFor(kDialectPostgreSQL);
  auto sql = [&](const HostileDatabase& h) {
    std::ostringstream out;
    auto db = Open(h);
    WriteTargetSQL(*db, {}, out, postgres, TTargetOptions());
    return out.str();
  };
  auto diagram = [&](const HostileDatabase& h) {
    auto db = Open(h);
    const TDiagram d = BuildDatabaseDiagram(*db);
    RenderDiagram(d, TDiagramFormat::Svg);
    return d;
  };
  auto page = [&](const HostileDatabase& h) {
    auto db = Open(h);
    std::string all;
    for (const auto& [name, html] : BuildDataDictionaryPages(*db, TDictionaryOptions())) all += html;
    return all;
  };

  const std::string script = sql(large);
  std::size_t keys = 0;
  for (auto at = script.find("FOREIGN KEY"); at != std::string::npos; at = script.find("FOREIGN KEY", at + 1)) ++keys;
  EXPECT_EQ(keys, 1u) << script;
  const TDiagram d = diagram(large);
  ASSERT_EQ(d.Edges.size(), 1u);
  EXPECT_EQ(d.Edges[0].Records, 8000u);
  const std::string html = page(large);
  EXPECT_NE(html.find("8000 records, 1 distinct"), std::string::npos);
  EXPECT_NE(html.find("<td>8000</td></tr>"), std::string::npos);

  auto cpu = [](const std::function<void()>& work) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const std::clock_t start = std::clock();
      work();
      best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
  };
  const std::pair<const char*, std::function<void(const HostileDatabase&)>> steps[] = {
      {"sql --dialect postgresql", [&](const HostileDatabase& h) { sql(h); }},
      {"diagram", [&](const HostileDatabase& h) { diagram(h); }},
      {"dictionary", [&](const HostileDatabase& h) { page(h); }},
  };
  for (const auto& [what, step] : steps) {
    const double t4000 = cpu([&] { step(small); });
    const double t8000 = cpu([&] { step(large); });
    std::printf("  %-48s %7.3f s at 4,000, %7.3f s at 8,000 records\n", what, t4000, t8000);
  }
}

}  // namespace
