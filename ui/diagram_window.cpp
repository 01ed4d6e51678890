/*
 * Shows one form with its partners as a zoomable SVG drawing and reports clicks on partners.
 * ShowForm builds the diagram, renders it and loads the bytes; diagram_ and drawn_ are replaced
 * together, since the boxes in drawn_ index the nodes in diagram_. The size of the drawing widget
 * carries the zoom, and clicks are mapped back through it to rendered coordinates. fitting_
 * decides whether a resized window rescales the drawing or keeps the zoom the user chose.
 */
#include "ui/diagram_window.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QKeyEvent>
#include <QSvgWidget>
#include <QVBoxLayout>

#include "ui/text.h"

#include <algorithm>
#include <cmath>

namespace veltrana::ui {

namespace {

// One step in and one step out cancel, 1.0 to 1.25 and back, unless a limit was met on the way.
constexpr double kZoomStep = 1.25;
constexpr double kSmallest = 0.05;
constexpr double kLargest = 8.0;

}  // namespace

TDiagramWindow::TDiagramWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("DiagramWindow");
  setWindowTitle("Diagram");
  auto* layout = new QVBoxLayout(this);
  caption_ = new QLabel(this);
  caption_->setObjectName("DiagramCaption");
  caption_->setWordWrap(true);
  auto* top = new QHBoxLayout;
  top->addWidget(caption_, 1);
  // Creates the action in the member passed by reference. The window and the button share that one
  // action, so the shortcut works without the button having the focus.
  const auto command = [this, top](QAction*& action, const char* name, const char* text, const QKeySequence& keys,
                                   void (TDiagramWindow::*handler)()) {
    action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(name);
    action->setShortcut(keys);
    action->setToolTip(QString::fromLatin1(text) + " (" + keys.toString(QKeySequence::NativeText) + ")");
    connect(action, &QAction::triggered, this, handler);
    addAction(action);
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    top->addWidget(button);
  };
  command(ZoomOutAction, "ZoomOut", "Zoom Out", QKeySequence::ZoomOut, &TDiagramWindow::ZoomOut);
  command(ZoomInAction, "ZoomIn", "Zoom In", QKeySequence::ZoomIn, &TDiagramWindow::ZoomIn);
  command(ActualSizeAction, "ActualSize", "Actual Size", QKeySequence(Qt::CTRL | Qt::Key_0),
          &TDiagramWindow::ActualSize);
  command(FitAction, "Fit", "Fit", QKeySequence(Qt::CTRL | Qt::Key_9), &TDiagramWindow::Fit);
  layout->addLayout(top);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Base);
  drawing_ = new QSvgWidget(scroll_);
  drawing_->setObjectName("DiagramDrawing");
  drawing_->installEventFilter(this);
  // The viewport is watched as well, so that the wheel also zooms over the empty ground beside a
  // small drawing.
  scroll_->viewport()->installEventFilter(this);
  drawing_->setCursor(Qt::PointingHandCursor);
  // The scroll area does not resize its widget by default, so the size set by SetZoom holds and
  // scroll bars appear when it exceeds the viewport.
  scroll_->setWidget(drawing_);
  layout->addWidget(scroll_, 1);
  resize(760, 520);
  // This comes last because it uses caption_ and drawing_.
  ShowForm(nullptr);
}

// Esc and Ctrl+W close the window, as in any viewer.
void TDiagramWindow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) ||
      event->matches(QKeySequence::Close)) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TDiagramWindow::ShowForm(TFormRec* form) {
  // Clearing both first leaves the null case with no nodes or boxes, so FormAt and PartnerNames
  // then find nothing.
  diagram_ = TDiagram();
  drawn_ = TRenderedDiagram();
  formName_.clear();
  if (!form) {
    caption_->setText("Click a form in the main window to see it with its partners.");
    drawing_->load(QByteArray());
    drawing_->resize(0, 0);
    setWindowTitle("Diagram");
    return;
  }
  formName_ = form->Name;
  // The nodes refer to forms that FormAt, PartnerNames and NodeCentre follow later, so those forms
  // must exist until the next ShowForm.
  diagram_ = BuildFormDiagram(*form);
  drawn_ = RenderDiagram(diagram_, TDiagramFormat::Svg);
  drawing_->load(QByteArray::fromStdString(drawn_.Bytes));
  // A new form drops the zoom chosen for the previous one. Refit needs the size in drawn_, so it
  // follows the rendering.
  fitting_ = TFitting::Default;
  Refit();
  setWindowTitle("Diagram - " + FromBytes(form->Name));
  caption_->setText(diagram_.Edges.empty()
                        ? FromBytes(form->Name) + " has no relationships."
                        : "Key fields are underlined on a yellow ground; dashed lines lead to reports. Click a partner to show it "
                          "in the main window.");
}

double TDiagramWindow::FitScale() const {
  if (drawn_.Width <= 0 || drawn_.Height <= 0) return 1.0;
  const QSize room = scroll_->viewport()->size() - QSize(4, 4);
  // The tighter direction decides: a 400 by 300 drawing in a room of 760 by 400 gives 1.9 and
  // 1.33, so 1.33 is used. A viewport under 4 pixels makes the room negative, and the clamp then
  // yields kSmallest.
  return std::clamp(std::min(room.width() / drawn_.Width, room.height() / drawn_.Height), kSmallest, kLargest);
}

void TDiagramWindow::SetZoom(double zoom) {
  // A step in from 7.0 would give 8.75 and is held at 8.0. fitting_ is left to the callers, since
  // Refit also comes through here.
  zoom_ = std::clamp(zoom, kSmallest, kLargest);
  drawing_->resize(static_cast<int>(std::lround(drawn_.Width * zoom_)),
                   static_cast<int>(std::lround(drawn_.Height * zoom_)));
}

void TDiagramWindow::ZoomIn() {
  fitting_ = TFitting::None;
  SetZoom(zoom_ * kZoomStep);
}

void TDiagramWindow::ZoomOut() {
  fitting_ = TFitting::None;
  SetZoom(zoom_ / kZoomStep);
}

void TDiagramWindow::ActualSize() {
  fitting_ = TFitting::None;
  SetZoom(1.0);
}

void TDiagramWindow::Fit() {
  fitting_ = TFitting::Whole;
  SetZoom(FitScale());
}

void TDiagramWindow::Refit() {
  if (fitting_ == TFitting::Whole)
    SetZoom(FitScale());
  else if (fitting_ == TFitting::Default)
    SetZoom(std::clamp(FitScale(), 1.0, 2.0));
}

void TDiagramWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Refit();
}

void TDiagramWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A hidden window may not have its final layout yet, so the scale found by ShowForm is worked
  // out again here.
  Refit();
}

std::string TDiagramWindow::FormAt(const QPoint& point) const {
  if (drawn_.Width <= 0 || drawing_->width() <= 0 || drawing_->height() <= 0) return std::string();
  // With a rendered width of 400 shown 800 pixels wide, pixel 300 is at 150 in the drawing. The
  // test above keeps both divisors positive.
  const double x = point.x() * drawn_.Width / drawing_->width();
  const double y = point.y() * drawn_.Height / drawing_->height();
  for (const TNodeBox& box : drawn_.Boxes) {
    const TDiagramNode& node = diagram_.Nodes[box.Node];
    // Nodes of another kind give no name, so a click on them does nothing.
    if (node.NodeKind != TDiagramNode::Kind::Form || !node.Form) continue;
    if (x >= box.Left && x <= box.Left + box.Width && y >= box.Top && y <= box.Top + box.Height)
      return node.Form->Name;
  }
  return std::string();
}

std::vector<std::string> TDiagramWindow::PartnerNames() const {
  std::vector<std::string> names;
  for (const TDiagramNode& node : diagram_.Nodes)
    if (!node.Focus && node.Form) names.push_back(node.Form->Name);
  return names;
}

QPoint TDiagramWindow::NodeCentre(const std::string& formName) const {
  for (const TNodeBox& box : drawn_.Boxes) {
    const TDiagramNode& node = diagram_.Nodes[box.Node];
    if (!node.Form || node.Form->Name != formName || drawn_.Width <= 0) continue;
    // The reverse of the mapping in FormAt: a box at 100 with width 50, in a 400 wide drawing
    // shown at 800, has its centre at pixel 250.
    return QPoint(static_cast<int>((box.Left + box.Width / 2) * drawing_->width() / drawn_.Width),
                  static_cast<int>((box.Top + box.Height / 2) * drawing_->height() / drawn_.Height));
  }
  return QPoint(-1, -1);
}

bool TDiagramWindow::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl and the wheel zoom, as in a viewer.
  if ((watched == drawing_ || watched == scroll_->viewport()) && event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      if (wheel->angleDelta().y() > 0) ZoomIn();
      if (wheel->angleDelta().y() < 0) ZoomOut();
      // Consuming the event keeps the view from scrolling while it zooms. Without Ctrl the wheel
      // falls through and scrolls as usual.
      return true;
    }
  }
  if (watched == drawing_ && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const std::string name = FormAt(mouse->position().toPoint());
      // A click on the form already shown or on empty ground is consumed without a signal. name is
      // a local copy, so a slot may call ShowForm and replace the diagram.
      if (!name.empty() && name != formName_) emit FormClicked(name);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace veltrana::ui
