// veltrana: the desktop program. It takes no arguments of its own; Qt's
// platform options (-platform, -display, ...) pass through.
#include "ui/program.h"
#include "ui/user_dialogs.h"
#include "ui/main_window.h"
#include "util/platform.h"

int main(int argc, char** argv) {
  using namespace veltrana::ui;
  veltrana::platform::UseLargeHeapPages();
  TVeltranaApplication app(argc, argv);
  TQtDialogs dialogs;
  app.SetDialogs(&dialogs);
  int result = 1;
  RunCommand(dialogs, nullptr, [&] {
    TProgram program(dialogs, RunningProgramFiles());
    QObject::connect(program.Form1.get(), &TForm1::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
    program.Form1->ShowAtStart();
    result = app.exec();
  });
  return result;
}
