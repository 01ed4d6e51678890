/*
 * Runs the browsing from volume to directory to file list. A pick in the drive box emits Change,
 * which moves the directory list to that volume's remembered directory; the list emits its own
 * Change when its directory moves, and a visible dialogue then rescans. Directories are held as
 * cleaned absolute byte strings and become Qt text at the widgets. Row i of the database list and
 * FileNames[i] are filled together, and the OK handler relies on that match. SelectedFileName
 * carries the result, and showing the dialogue again clears it.
 */
#include "ui/dbsel.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>

#include "dictionary/databases.h"
#include "ui/settings.h"
#include "ui/text.h"
#include "ui/user_dialogs.h"

namespace veltrana::ui {

namespace {

// Both arguments are expected in the form CleanPath gives. The character after the prefix must be
// a separator, so "/mnt/data2" is not under "/mnt/data": its character at index 9 is "2". The root
// needs its own case because it already ends in the separator.
bool IsUnder(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path.front() == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

bool IsDirectory(const std::string& path) { return QFileInfo(PathText(path)).isDir(); }

// path made absolute and clean, without a trailing separator.
std::string CleanPath(const std::string& path) {
  // QDir resolves a relative path against the working directory and takes an empty path as that
  // directory itself, so SetDirectory tests for empty input before calling this. Symbolic links
  // are left as written.
  return PathBytes(QDir::cleanPath(QDir(PathText(path)).absolutePath()));
}

// The depth of a directory in the tree, drawn as an indentation of a few
// pixels per level so that deep paths still fit the narrow list.
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndentPerLevel = 6;

// Shifts rows by the depth that Fill stores in each item, so the item text can stay the plain
// directory name.
class TIndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    // Only the left edge moves: at depth 3 the row starts 18 pixels further in and still ends
    // where it did.
    indented.rect.setLeft(option.rect.left() + Indent(index));
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The width grows by the same shift; otherwise the list would reckon deep rows too narrow when
    // it sizes its horizontal scrolling.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(Indent(index), 0);
  }

 private:
  // An item without depth data gives an invalid QVariant, whose toInt is 0, so it is drawn
  // unindented.
  static int Indent(const QModelIndex& index) { return index.data(kDepthRole).toInt() * kIndentPerLevel; }
};

}  // namespace

// ---- TDriveComboBox ----

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  // The rows go in before the connection is made, so the index moving from -1 to 0 is not reported
  // as a change. The volumes are read once, here.
  for (const std::string& root : Volumes()) addItem(PathText(root), PathText(root));
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (!silent_) emit Change();
  });
}

std::vector<std::string> TDriveComboBox::Volumes() {
  std::vector<std::string> roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const std::string root = CleanPath(PathBytes(volume.rootPath()));
    // The root is cleaned before this test so that equal mount points compare equal; one shared by
    // several file systems is listed once.
    if (IsDirectory(root) && std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  if (std::find(roots.begin(), roots.end(), "/") == roots.end()) roots.push_back("/");
  std::sort(roots.begin(), roots.end(), [](const std::string& a, const std::string& b) {
    // This also answers false for "/" against itself, as std::sort requires of a strict ordering.
    if (a == "/" || b == "/") return a == "/" && b != "/";
    return a < b;
  });
  return roots;
}

std::string TDriveComboBox::Drive() const {
  return currentIndex() < 0 ? std::string("/") : PathBytes(currentData().toString());
}

void TDriveComboBox::SetDriveFor(const std::string& path) {
  const std::string clean = CleanPath(path);
  int best = -1;
  std::size_t bestLength = 0;
  for (int i = 0; i < count(); ++i) {
    const std::string root = PathBytes(itemData(i).toString());
    // With mount points "/", "/mnt" and "/mnt/data", the path "/mnt/data/a" is under all three,
    // and the last wins with length 9.
    if (IsUnder(clean, root) && (best < 0 || root.size() > bestLength)) {
      best = i;
      bestLength = root.size();
    }
  }
  if (best < 0) return;
  // setCurrentIndex emits currentIndexChanged before it returns, so raising the flag around the
  // call is enough to hold back Change.
  silent_ = true;
  setCurrentIndex(best);
  silent_ = false;
}

// ---- TDirectoryListBox ----

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new TIndentDelegate(this));
  directory_ = CleanPath(PathBytes(QDir::homePath()));
  Fill();
  // The path is copied out of the item before SetDirectory runs, because Fill clears the list and
  // deletes that item.
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SetDirectory(PathBytes(item->data(Qt::UserRole).toString())); });
}

void TDirectoryListBox::SetDirectory(const std::string& path) {
  // When SetDrive calls, path refers to drive_ or to an entry of driveDirectories_. Both may be
  // written below, so path is read into target first and not used afterwards.
  std::string target = path.empty() ? std::string() : CleanPath(path);
  // Up to the nearest directory that exists.
  while (!target.empty() && !IsDirectory(target)) {
    if (target == "/") {
      target.clear();
      break;
    }
    target = DirectoryPart(target);
    // This counts on DirectoryPart keeping the trailing separator: "/a/b" becomes "/a/" and then
    // "/a". The size test keeps "/" whole, so the loop can end there.
    if (target.size() > 1) target.pop_back();
  }
  if (target.empty() || target.front() != '/') target = CleanPath(PathBytes(QDir::homePath()));
  // The walk upwards or the home directory may lead out of the volume. The tree then starts from
  // "/", so that the root entry is still above the directory shown.
  if (!IsUnder(target, drive_)) drive_ = "/";
  const bool changed = target != directory_;
  directory_ = target;
  // Stored under the drive as adjusted above, and before Change goes out, so that a later SetDrive
  // to this volume returns here.
  driveDirectories_[drive_] = directory_;
  // The list is rebuilt even when the directory stays the same, which picks up new subdirectories;
  // no Change follows in that case.
  Fill();
  if (changed) emit Change();
}

void TDirectoryListBox::SetDrive(const std::string& root) {
  drive_ = CleanPath(root);
  const auto it = driveDirectories_.find(drive_);
  SetDirectory(it != driveDirectories_.end() ? it->second : drive_);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  // The base class goes first because it turns the key into an activation. It may leave the event
  // ignored, and an ignored Enter would travel on to the dialogue and press its default button.
  QListWidget::keyPressEvent(event);
  // Enter opens the directory and stops there: it is not the dialogue's OK.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
}

void TDirectoryListBox::SetDriveAndDirectory(const std::string& root, const std::string& path) {
  drive_ = CleanPath(root);
  SetDirectory(path);
}

void TDirectoryListBox::Fill() {
  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirIcon);
  auto add = [this](const QIcon& icon, int depth, const QString& name, const std::string& path) {
    auto* item = new QListWidgetItem(icon, name, this);
    item->setData(Qt::UserRole, PathText(path));
    item->setData(kDepthRole, depth);
    return item;
  };
  // The open directories from the volume's mount point down.
  const std::string root = IsUnder(directory_, drive_) ? drive_ : std::string("/");
  add(open, 0, PathText(root), root);
  int depth = 0;
  std::string path = root;
  // The list was just cleared, so row 0 is the root entry; it stays current when the directory is
  // the root itself.
  QListWidgetItem* current = item(0);
  if (directory_ != root) {
    // For root "/mnt/data" and directory "/mnt/data/a/b", rest is "a/b". The loop adds "a" at
    // depth 1 and "b" at depth 2, and the subdirectories then follow at depth 3. Root "/" skips
    // one character, as its separator is the root itself.
    const std::string rest = directory_.substr(root == "/" ? 1 : root.size() + 1);
    std::size_t pos = 0;
    while (pos <= rest.size()) {
      const std::size_t slash = rest.find('/', pos);
      const std::string name = rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
      path = path == "/" ? "/" + name : path + "/" + name;
      current = add(open, ++depth, PathText(name), path);
      if (slash == std::string::npos) break;
      pos = slash + 1;
    }
  }
  // The subdirectories of the current one.
  const QDir dir(PathText(directory_));
  // Without QDir::Hidden in the filter, hidden directories are left out. A directory that cannot
  // be read gives an empty list, and just the open entries remain.
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    const std::string child = directory_ == "/" ? "/" + PathBytes(name) : directory_ + "/" + PathBytes(name);
    add(closed, depth + 1, name, child);
  }
  // Making an item current does not activate it, so this does not lead back into SetDirectory.
  setCurrentItem(current);
  scrollToItem(current);
}

// ---- TDatabaseSelectionDialogue ----

TDatabaseSelectionDialogue::TDatabaseSelectionDialogue(TUserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
  setObjectName("DatabaseSelectionDialogue");
  setWindowTitle("Database Selection");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(390, 191);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  QFont font = this->font();
  font.setPointSize(8);
  font.setBold(true);
  setFont(font);

  DriveComboBox = new TDriveComboBox(this);
  DriveComboBox->setObjectName("DriveComboBox");
  DriveComboBox->setGeometry(16, 16, 185, 19);

  DatabaseListBox = new QListWidget(this);
  DatabaseListBox->setObjectName("DatabaseListBox");
  DatabaseListBox->setGeometry(16, 48, 185, 73);
  DatabaseListBox->setSelectionMode(QAbstractItemView::SingleSelection);

  DirectoryListBox = new TDirectoryListBox(this);
  DirectoryListBox->setObjectName("DirectoryListBox");
  DirectoryListBox->setGeometry(232, 16, 145, 105);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(16, 142, 73, 27);
  BitBtn1->setDefault(true);

  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setGeometry(120, 142, 81, 27);

  // Turns a member function into a slot that runs through RunCommand. The handler pointer is
  // captured by value, so the slot stays valid after the constructor returns.
  auto guarded = [this](void (TDatabaseSelectionDialogue::*handler)()) {
    return [this, handler] { RunCommand(dialogs_, this, [this, handler] { (this->*handler)(); }); };
  };
  connect(DriveComboBox, &TDriveComboBox::Change, this, guarded(&TDatabaseSelectionDialogue::DriveComboBoxChange));
  connect(DirectoryListBox, &TDirectoryListBox::Change, this,
          guarded(&TDatabaseSelectionDialogue::DirectoryListBoxChange));
  connect(DatabaseListBox, &QListWidget::itemDoubleClicked, this,
          guarded(&TDatabaseSelectionDialogue::DatabaseListBoxDblClick));
  connect(BitBtn1, &QPushButton::clicked, this, guarded(&TDatabaseSelectionDialogue::BitBtn1Click));
  connect(BitBtn2, &QPushButton::clicked, this, guarded(&TDatabaseSelectionDialogue::BitBtn2Click));

  FormCreate();
}

TDatabaseSelectionDialogue::~TDatabaseSelectionDialogue() = default;

void TDatabaseSelectionDialogue::FormCreate() { FileNames.clear(); }

void TDatabaseSelectionDialogue::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  // Every show starts afresh: the former choice is dropped and the current directory scanned,
  // which covers moves made while the dialogue was hidden.
  RunCommand(dialogs_, this, [this] { FormActivate(); });
}

void TDatabaseSelectionDialogue::FormActivate() {
  SelectedFileName.clear();
  FileNames.clear();
  DatabaseListBox->clear();
  ScanDatabases();
}

void TDatabaseSelectionDialogue::SelectStartDirectory(const std::string& path) {
  if (path.empty()) return;
  // SetDriveFor is silent, so DriveComboBoxChange does not first open the directory remembered for
  // that volume; the next line moves the list straight to path.
  DriveComboBox->SetDriveFor(path);
  DirectoryListBox->SetDriveAndDirectory(DriveComboBox->Drive(), path);
}

void TDatabaseSelectionDialogue::ScanDatabases() {
  FileNames.clear();
  DatabaseListBox->clear();
  SelectedFileName.clear();
  DatabaseDirectory = WithTrailingSeparator(DirectoryListBox->Directory());
  for (const std::string& name : FindDictionaryFiles(DatabaseDirectory)) {
    TDEInfoRec database;
    database.SetPath(DatabaseDirectory);
    database.SetFileName(name);
    database.ReloadHeader();
    // The row and the name must be added in the same pass and order, as BitBtn1Click uses the row
    // number as the index into FileNames.
    DatabaseListBox->addItem(FromBytes(DatabaseItemText(database)));
    FileNames.push_back(name);
  }
}

void TDatabaseSelectionDialogue::DriveComboBoxChange() { DirectoryListBox->SetDrive(DriveComboBox->Drive()); }

void TDatabaseSelectionDialogue::DirectoryListBoxChange() {
  // A change before the dialogue is shown needs no scan: showing it scans.
  if (isVisible()) ScanDatabases();
}

void TDatabaseSelectionDialogue::BitBtn1Click() {
  const QListWidgetItem* item = DatabaseListBox->currentItem();
  const int row = DatabaseListBox->currentRow();
  // With no row selected the name stays empty from the last scan, and the dialogue still ends as
  // accepted. The chosen name is the one the scan found; its directory is in DatabaseDirectory.
  if (item && item->isSelected() && row >= 0 && static_cast<std::size_t>(row) < FileNames.size())
    SelectedFileName = FileNames[static_cast<std::size_t>(row)];
  accept();
}

void TDatabaseSelectionDialogue::DatabaseListBoxDblClick() { BitBtn1Click(); }

void TDatabaseSelectionDialogue::BitBtn2Click() {
  SelectedFileName.clear();
  reject();
}

}  // namespace veltrana::ui
