// View > Diagram: a window that draws one form and its direct partners
// (Graphviz's SVG, shown with Qt SVG). A click on a partner form asks the
// main window to show that form.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "pages/diagram.h"
#include "dictionary/model.h"

class QLabel;
class QScrollArea;
class QSvgWidget;

namespace veltrana::ui {

class TDiagramWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TDiagramWindow(QWidget* parent = nullptr);

  // Draws form and its partners; no form: an empty window with a hint.
  void ShowForm(TFormRec* form);

  // The form whose node lies at point (in the drawing widget's pixels);
  // empty when there is none or it is not a form of the database.
  std::string FormAt(const QPoint& point) const;

  QSvgWidget* Drawing() const { return drawing_; }
  const std::string& FormName() const { return formName_; }
  // The names of the partner forms drawn, in node order.
  std::vector<std::string> PartnerNames() const;
  // The centre of the node of the named form, in the drawing's pixels.
  QPoint NodeCentre(const std::string& formName) const;

 signals:
  // A partner form was clicked: its name as stored (8-bit).
  void FormClicked(const std::string& formName);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* caption_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QSvgWidget* drawing_ = nullptr;
  std::string formName_;
  TDiagram diagram_;
  TRenderedDiagram drawn_;
};

}  // namespace veltrana::ui
