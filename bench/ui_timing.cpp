// Times the desktop program on a large database, as a user drives it, in
// every dialect of the menu: File > Open through the database selection
// dialogue (which reads every dictionary of the directory, then the chosen
// database is reloaded and its forms listed), the dialect chosen, a first
// click on a form and a later click on another (its fields read, its SQL
// shown in the dialect, its field list shown), then Batch > SQL > Write All
// SQL into a file (the save dialog answered at once). Prints the median of
// REPEATS runs per dialect. Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
//
//   veltrana-ui-timing [FORMS] [REPEATS]
#include <QAction>
#include <QApplication>
#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/large_database.h"
#include "tests/ui/ui_test_support.h"
#include "ui/list_box.h"
#include "ui/main_window.h"
#include "sql/sql_dialects.h"

using namespace veltrana;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::size_t forms = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const int repeats = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  testkit::TempDir dir;
  testkit::LargeDatabaseOptions options;
  options.forms = forms;
  options.fields = forms * 50;
  const testkit::LargeDatabase large = testkit::WriteLargeDatabase(dir.Path(), options);

  // Per dialect: File > Open, the dialect chosen, a first click on one form,
  // a later click on another, Write All SQL; the median of the repeats.
  struct TTimes {
    std::vector<double> open, choose, first, later, sqlAll;
  };
  // choose-ms: the dialect chosen, its names settled over the database.
  std::printf("%-11s %10s %10s %14s %14s %18s\n", "dialect", "open-ms", "choose-ms", "first-click-ms",
              "later-click-ms", "write-all-sql-ms");
  for (const TSQLDialect& dialect : SQLDialects()) {
    if (!*dialect.Name) continue;
    TTimes times;
    for (int r = 0; r < repeats; ++r) {
      ui::test::TTestProgram program;
      program.Form1().show();
      QApplication::processEvents();
      const auto t0 = Clock::now();
      if (!program.OpenDatabase(large.directory, large.dictionaryFile)) {
        std::fprintf(stderr, "veltrana-ui-timing: the dialogue does not list %s\n", large.dictionaryFile.c_str());
        return 1;
      }
      QApplication::processEvents();
      const auto t1 = Clock::now();
      ui::TListBox* list = program.Form1().FormListBox;
      if (list->count() < 2) {
        std::fprintf(stderr, "veltrana-ui-timing: fewer than two forms listed\n");
        return 1;
      }
      for (QAction* item : program.Form1().DialectItems)
        if (item->objectName() == QString::fromLatin1(dialect.MenuObject)) item->trigger();
      QApplication::processEvents();
      const auto t2 = Clock::now();
      ui::test::TTestProgram::ClickEntry(list, list->item(list->count() / 2)->text());
      QApplication::processEvents();
      const auto t3 = Clock::now();
      ui::test::TTestProgram::ClickEntry(list, list->item(list->count() / 3)->text());
      QApplication::processEvents();
      const auto t4 = Clock::now();
      program.Dialogs.SaveAnswers = {program.Dir.File("all.sql")};
      program.Form1().WriteAllSQL1->trigger();
      QApplication::processEvents();
      const auto t5 = Clock::now();
      if (!program.Dialogs.Errors.empty()) {
        std::fprintf(stderr, "veltrana-ui-timing: %s\n", program.Dialogs.Errors.front().c_str());
        return 1;
      }
      times.open.push_back(Milliseconds(t0, t1));
      times.choose.push_back(Milliseconds(t1, t2));
      times.first.push_back(Milliseconds(t2, t3));
      times.later.push_back(Milliseconds(t3, t4));
      times.sqlAll.push_back(Milliseconds(t4, t5));
    }
    for (auto* t : {&times.open, &times.choose, &times.first, &times.later, &times.sqlAll})
      std::sort(t->begin(), t->end());
    const std::size_t m = times.open.size() / 2;
    std::printf("%-11s %10.1f %10.1f %14.1f %14.1f %18.1f\n", dialect.Name, times.open[m], times.choose[m],
                times.first[m], times.later[m], times.sqlAll[m]);
    std::fflush(stdout);
  }
  return 0;
}
