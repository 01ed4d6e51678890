/*
 * Draws the program's picture, builds the About box around it, and finds and shows the user guide.
 * ProgramPicture scales with its size argument; the About box uses it at 48 pixels. The box shows
 * no file locations until ShowFiles fills that label. For the guide, UserGuideFileName picks a
 * path and ShowGuide checks again that a file is there, so a path that names nothing gives false
 * and not an empty window.
 */
#include "ui/about_and_help.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/program.h"
#include "ui/text.h"

#ifndef VELTRANA_VERSION
#define VELTRANA_VERSION "unknown"
#endif
#ifndef VELTRANA_DATA_FROM_BIN
#define VELTRANA_DATA_FROM_BIN "../share/veltrana/"
#endif

namespace veltrana::ui {

// All coordinates are fractions of size, so the shapes keep their proportions at any size. The
// order of painting matters: the arrow starts at 0.52 of the width, inside the drum's right edge
// at 0.58, and lies over the drum because it is drawn last.
QPixmap ProgramPicture(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  // A drum of three discs: the database.
  const QRectF body(s * 0.08, s * 0.14, s * 0.5, s * 0.72);
  const qreal cap = s * 0.16;
  QPainterPath drum;
  drum.moveTo(body.left(), body.top() + cap / 2);
  drum.lineTo(body.left(), body.bottom() - cap / 2);
  // Path angles are degrees, counter-clockwise from three o'clock: 180 sweeping 180 runs from the
  // left side through the bottom to the right.
  drum.arcTo(QRectF(body.left(), body.bottom() - cap, body.width(), cap), 180, 180);
  drum.lineTo(body.right(), body.top() + cap / 2);
  drum.arcTo(QRectF(body.left(), body.top(), body.width(), cap), 0, 180);
  p.setPen(QPen(QColor(0x1f, 0x3f, 0x6f), s / 32));
  p.setBrush(QColor(0x4a, 0x7f, 0xc1));
  p.drawPath(drum);
  p.setBrush(QColor(0x8f, 0xb8, 0xe8));
  p.drawEllipse(QRectF(body.left(), body.top(), body.width(), cap));
  p.setBrush(Qt::NoBrush);
  for (int i = 1; i <= 2; ++i) {
    // The two seams cut the drum's side into thirds: at size 48 they lie (34.56 - 7.68) / 3 = 8.96
    // pixels apart. drawArc counts in sixteenths of a degree, hence the factor 16.
    const qreal y = body.top() + (body.height() - cap) * i / 3;
    p.drawArc(QRectF(body.left(), y, body.width(), cap), 180 * 16, 180 * 16);
  }
  // The arrow: out of the database into another system.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd9, 0x6b, 0x16));
  QPainterPath arrow;
  arrow.moveTo(s * 0.52, s * 0.44);
  arrow.lineTo(s * 0.74, s * 0.44);
  arrow.lineTo(s * 0.74, s * 0.32);
  arrow.lineTo(s * 0.96, s * 0.52);
  arrow.lineTo(s * 0.74, s * 0.72);
  arrow.lineTo(s * 0.74, s * 0.60);
  arrow.lineTo(s * 0.52, s * 0.60);
  arrow.closeSubpath();
  p.drawPath(arrow);
  return pixmap;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About Veltrana");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Sunken);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName("ProgramIcon");
  ProgramIcon->setPixmap(ProgramPicture(48));

  ProductName = new QLabel("Veltrana " VELTRANA_VERSION, Panel1);
  ProductName->setObjectName("ProductName");
  QFont large = ProductName->font();
  // pointSize is -1 for a font sized in pixels and cannot be doubled, so 20 points are used then.
  large.setPointSize(large.pointSize() > 0 ? large.pointSize() * 2 : 20);
  large.setBold(true);
  ProductName->setFont(large);

  auto* panelLayout = new QHBoxLayout(Panel1);
  panelLayout->setContentsMargins(16, 16, 24, 16);
  panelLayout->setSpacing(16);
  panelLayout->addWidget(ProgramIcon);
  panelLayout->addWidget(ProductName);

  FilesLabel = new QLabel(this);
  FilesLabel->setObjectName("FilesLabel");
  FilesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FilesLabel->setTextFormat(Qt::PlainText);
  FilesLabel->hide();

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(Panel1);
  layout->addWidget(FilesLabel);
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
  // The window follows its size hint, so the box grows by itself when ShowFiles reveals the hidden
  // label.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::ShowFiles(const std::string& settingsFile, const std::string& translationFile) {
  FilesLabel->setText("Settings: " + PathText(settingsFile) + "\nTranslation table: " + PathText(translationFile));
  FilesLabel->show();
}

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("HelpWindow");
  setWindowTitle("Veltrana Help");
  Browser = new QTextBrowser(this);
  Browser->setObjectName("Browser");
  Browser->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Browser);
  resize(640, 560);
}

std::string UserGuideFileName(const std::string& programDir) {
  const std::string beside = programDir + kUserGuideFile;
  if (QFileInfo(PathText(beside)).isFile()) return beside;
  // With the default directory, /usr/bin/ leads to /usr/bin/../share/veltrana/, which cleanPath
  // shortens to /usr/share/veltrana/.
  const std::string installed = programDir + VELTRANA_DATA_FROM_BIN + kUserGuideFile;
  if (QFileInfo(PathText(installed)).isFile()) return PathBytes(QDir::cleanPath(PathText(installed)));
  return beside;
}

bool THelpWindow::ShowGuide(const std::string& fileName) {
  const QFileInfo info(PathText(fileName));
  if (!info.isFile()) return false;
  Browser->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  show();
  // show alone does not bring forward a window that is already open behind others.
  raise();
  activateWindow();
  return true;
}

}  // namespace veltrana::ui
