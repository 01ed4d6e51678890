/*
 * Turns Qt's selection handling into one Click signal: the mouse and key handlers let QListWidget
 * act first, then judge from the resulting state whether to emit it.
 */
#include "ui/list_box.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace veltrana::ui {

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

int TListBox::ItemIndex() const {
  const QListWidgetItem* item = currentItem();
  return item && item->isSelected() ? currentRow() : -1;
}

void TListBox::ClickRow(int row) {
  setCurrentRow(row);
  emit Click();
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) != nullptr) emit Click();
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  // An arrow key at either end of the list moves nothing and reports nothing.
  if (currentRow() != before && ItemIndex() >= 0) emit Click();
}

}  // namespace veltrana::ui
