// Times the desktop program on a large database, as a user drives it:
// File > Open through the database selection dialogue (which reads every
// dictionary of the directory, then the chosen database is reloaded and its
// forms listed), and a click on a form (its fields read, its SQL with the
// relationships block and its field list shown), then Batch > SQL > Write
// All SQL and Batch > BRL > Write All BRL into files (the save dialog
// answered at once). Runs on Qt's offscreen platform unless QT_QPA_PLATFORM
// says otherwise.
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
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  testkit::TempDir dir;
  testkit::LargeDatabaseOptions options;
  options.forms = forms;
  options.fields = forms * 50;
  const testkit::LargeDatabase large = testkit::WriteLargeDatabase(dir.Path(), options);

  std::vector<double> open, click, sqlAll, brlAll;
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
    if (list->count() == 0) {
      std::fprintf(stderr, "veltrana-ui-timing: no forms listed\n");
      return 1;
    }
    const QString name = list->item(list->count() / 2)->text();
    const auto t2 = Clock::now();
    ui::test::TTestProgram::ClickEntry(list, name);
    QApplication::processEvents();
    const auto t3 = Clock::now();
    program.Dialogs.SaveAnswers = {program.Dir.File("all.sql"), program.Dir.File("all.brl")};
    program.Form1().WriteAllSQL1->trigger();
    QApplication::processEvents();
    const auto t4 = Clock::now();
    program.Form1().WriteAllBRL1->trigger();
    QApplication::processEvents();
    const auto t5 = Clock::now();
    if (!program.Dialogs.Errors.empty()) {
      std::fprintf(stderr, "veltrana-ui-timing: %s\n", program.Dialogs.Errors.front().c_str());
      return 1;
    }
    open.push_back(Milliseconds(t0, t1));
    click.push_back(Milliseconds(t2, t3));
    sqlAll.push_back(Milliseconds(t3, t4));
    brlAll.push_back(Milliseconds(t4, t5));
    std::printf(
        "run %d: open %.1f ms (%d forms listed), click on \"%s\" %.1f ms (%d fields), "
        "Write All SQL %.1f ms, Write All BRL %.1f ms\n",
        r + 1, open.back(), list->count(), name.toStdString().c_str(), click.back(),
        program.Form1().FieldListBox->count(), sqlAll.back(), brlAll.back());
  }
  for (auto* times : {&open, &click, &sqlAll, &brlAll}) std::sort(times->begin(), times->end());
  std::printf("median: open %.1f ms, click %.1f ms, Write All SQL %.1f ms, Write All BRL %.1f ms\n",
              open[open.size() / 2], click[click.size() / 2], sqlAll[sqlAll.size() / 2], brlAll[brlAll.size() / 2]);
  return 0;
}
