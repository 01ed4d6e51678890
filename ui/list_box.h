// A list box that reports a "click" as the program's windows expect it:
// when the user picks an entry with the mouse (also the entry already
// selected) or moves the selection with the keyboard.
#pragma once

#include <QListWidget>

namespace veltrana::ui {

class TListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr);

  // The selected entry's row, or -1 when no entry is selected.
  int ItemIndex() const;
  // Selects row (-1: nothing) and reports a click, as a click on it would.
  void ClickRow(int row);

 signals:
  void Click();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace veltrana::ui
