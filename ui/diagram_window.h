// View > Diagram: a window that draws one form and its direct partners
// (Graphviz's SVG, shown with Qt SVG). A click on a partner form asks the
// main window to show that form.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "pages/diagram.h"
#include "dictionary/model.h"

class QAction;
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

  // The drawing's scale: 1 is one pixel a point. A new form is shown fitted
  // to the window, enlarged to at most twice its size and never made
  // smaller than its own size; Fit makes the whole drawing visible.
  double Zoom() const { return zoom_; }
  void ZoomIn();
  void ZoomOut();
  void ActualSize();
  void Fit();

  QAction* ZoomInAction = nullptr;
  QAction* ZoomOutAction = nullptr;
  QAction* ActualSizeAction = nullptr;
  QAction* FitAction = nullptr;

 signals:
  // A partner form was clicked: its name as stored (8-bit).
  void FormClicked(const std::string& formName);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The scale at which the whole drawing fits the visible area.
  double FitScale() const;
  void SetZoom(double zoom);
  // Fits again, in the way last chosen, after the visible area changed.
  void Refit();
  // Fitting follows the window's size until the user picks a scale.
  enum class TFitting { None, Default, Whole };
  TFitting fitting_ = TFitting::Default;
  double zoom_ = 1.0;
  QLabel* caption_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QSvgWidget* drawing_ = nullptr;
  std::string formName_;
  TDiagram diagram_;
  TRenderedDiagram drawn_;
};

}  // namespace veltrana::ui
