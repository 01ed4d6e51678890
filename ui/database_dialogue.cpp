/*
 * Lets the user choose a dictionary file by volume, folder or typed path. The volume box sets the
 * directory list; the list's Change signal updates the path box and, once the dialogue is visible,
 * rescans the folder into the database list. ScanDatabases fills that list together with FileNames
 * and ScanErrors, which are indexed by row and must stay in step with it. OK copies the selected
 * name to SelectedFileName, and its folder stands in DatabaseDirectory. Showing the dialogue scans
 * afresh, so a start directory chosen beforehand needs no scan of its own.
 */
#include "ui/database_dialogue.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "dictionary/databases.h"
#include "ui/settings.h"
#include "ui/text.h"
#include "ui/user_dialogs.h"

namespace veltrana::ui {

namespace {

// True when path is root itself or lies below it. The character after the prefix must be a slash,
// so /mnt/database is not under /mnt/data. "/" needs its own case because it already ends in the
// slash. The comparison is of text alone, so both paths must have been through CleanPath.
bool IsUnder(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path.front() == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

bool IsDirectory(const std::string& path) { return QFileInfo(PathText(path)).isDir(); }

// path made absolute and clean, without a trailing separator.
std::string CleanPath(const std::string& path) {
  // A relative path is resolved against the current directory, and an empty one becomes that
  // directory, which is why SetDirectory tests for empty before calling this. Symbolic links are
  // kept as written.
  return PathBytes(QDir::cleanPath(QDir(PathText(path)).absolutePath()));
}

// The depth of a directory in the tree, drawn as an indentation of a few
// pixels per level so that deep paths still fit the narrow list.
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndentPerLevel = 6;

// Rows of one fixed height, indented by depth.
class TIndentDelegate : public QStyledItemDelegate {
 public:
  explicit TIndentDelegate(TDirectoryListBox* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + Indent(index));
    QStyledItemDelegate::paint(painter, indented, index);
  }

  // The width grows by the same indentation that paint applies, so a deep row asks for the room it
  // needs: depth 3 adds 18 pixels.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width() + Indent(index), list_->RowHeight()};
  }

 private:
  static int Indent(const QModelIndex& index) { return index.data(kDepthRole).toInt() * kIndentPerLevel; }

  TDirectoryListBox* list_;
};

// The directory list's rows are 16 pixels high, as its icons, unless the
// font needs more.
constexpr int kDirectoryRowHeight = 16;
constexpr int kDirectoryIconSize = 14;

}  // namespace

// ---- TDriveComboBox ----

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  for (const std::string& root : Volumes()) addItem(PathText(root), PathText(root));
  // Connected after the filling, because adding the first item already changes the current index.
  // silent_ lets SetDriveFor move the selection without a Change.
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (!silent_) emit Change();
  });
}

// The mount points that are ready and are directories, each once, with "/" added when the system
// does not report it. Duplicates are compared after cleaning, so two volumes mounted at the same
// place give one entry.
std::vector<std::string> TDriveComboBox::Volumes() {
  std::vector<std::string> roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const std::string root = CleanPath(PathBytes(volume.rootPath()));
    if (IsDirectory(root) && std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  if (std::find(roots.begin(), roots.end(), "/") == roots.end()) roots.push_back("/");
  std::sort(roots.begin(), roots.end(), [](const std::string& a, const std::string& b) {
    // "/" sorts before everything else. Comparing "/" with itself must give false, as std::sort
    // needs a strict order.
    if (a == "/" || b == "/") return a == "/" && b != "/";
    return a < b;
  });
  return roots;
}

std::string TDriveComboBox::Drive() const {
  return currentIndex() < 0 ? std::string("/") : PathBytes(currentData().toString());
}

// Several mount points can contain one path, since "/" contains them all, so the longest root
// wins: for /home/data with volumes "/" and "/home", the lengths 1 and 5 select "/home". When no
// root fits, the selection stays as it is.
void TDriveComboBox::SetDriveFor(const std::string& path) {
  const std::string clean = CleanPath(path);
  int best = -1;
  std::size_t bestLength = 0;
  for (int i = 0; i < count(); ++i) {
    const std::string root = PathBytes(itemData(i).toString());
    if (IsUnder(clean, root) && (best < 0 || root.size() > bestLength)) {
      best = i;
      bestLength = root.size();
    }
  }
  if (best < 0) return;
  // A Change here would run SetDrive, which moves the directory list to the volume's remembered
  // directory in place of the path the caller is about to set.
  silent_ = true;
  setCurrentIndex(best);
  silent_ = false;
}

// ---- TDirectoryListBox ----

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new TIndentDelegate(this));
  setIconSize(QSize(kDirectoryIconSize, kDirectoryIconSize));
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  directory_ = CleanPath(PathBytes(QDir::homePath()));
  Fill();
  connect(this, &QListWidget::itemActivated, this, &TDirectoryListBox::OpenEntry);
}

int TDirectoryListBox::RowHeight() const { return std::max(kDirectoryRowHeight, fontMetrics().height()); }

// Opens the directory of a row and scrolls so that its new row appears where the old one was. The
// old position and the path are taken from item first, because SetDirectory refills the list and
// deletes item. If the row stood at 48 and its successor lands at 80, the scroll bar moves on by
// 32, as far as its range allows.
void TDirectoryListBox::OpenEntry(QListWidgetItem* item) {
  const int place = visualItemRect(item).top();
  SetDirectory(PathBytes(item->data(Qt::UserRole).toString()));
  // The refilled list must be laid out now, or the rectangle of the current row measured below
  // would not be valid yet.
  doItemsLayout();
  if (QListWidgetItem* current = currentItem())
    verticalScrollBar()->setValue(verticalScrollBar()->value() + visualItemRect(current).top() - place);
}

// The one place where directory_ changes after construction; SetDrive, SetDriveAndDirectory and
// OpenEntry all end here. An empty path, or one with no existing ancestor, leads to the home
// directory. The list is refilled even when the directory is unchanged, which picks up new
// subdirectories, but Change is emitted only for a different directory.
void TDirectoryListBox::SetDirectory(const std::string& path) {
  std::string target = path.empty() ? std::string() : CleanPath(path);
  // Up to the nearest directory that exists.
  while (!target.empty() && !IsDirectory(target)) {
    if (target == "/") {
      target.clear();
      break;
    }
    target = DirectoryPart(target);
    // The trailing separator is dropped to restore the form CleanPath gives, so /a/b is followed
    // by /a. "/" is kept whole, so that the test above can end the climb.
    if (target.size() > 1) target.pop_back();
  }
  if (target.empty() || target.front() != '/') target = CleanPath(PathBytes(QDir::homePath()));
  // Climbing or the home fallback can leave the chosen volume; "/" contains every absolute path,
  // so Fill can still draw the chain.
  if (!IsUnder(target, drive_)) drive_ = "/";
  const bool changed = target != directory_;
  directory_ = target;
  // Remembered per volume, so drive_ must be settled before this line.
  driveDirectories_[drive_] = directory_;
  Fill();
  if (changed) emit Change();
}

// Returns to the directory last shown on this volume, or to its root on the first visit. If the
// remembered directory has gone since, SetDirectory climbs to the nearest one left.
void TDirectoryListBox::SetDrive(const std::string& root) {
  drive_ = CleanPath(root);
  const auto it = driveDirectories_.find(drive_);
  SetDirectory(it != driveDirectories_.end() ? it->second : drive_);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  QListWidget::keyPressEvent(event);
  // Enter opens the directory and stops there: it is not the dialogue's OK.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
}

// Unlike SetDrive, this ignores the remembered directory. The volume is set first because
// SetDirectory files the new directory under it.
void TDirectoryListBox::SetDriveAndDirectory(const std::string& root, const std::string& path) {
  drive_ = CleanPath(root);
  SetDirectory(path);
}

// Rebuilds the rows: the volume's root, one row for each directory down to the current one, then
// its subdirectories one level deeper. For /usr/share on "/" the rows are "/" at depth 0, usr at
// 1, share at 2 and the children of share at 3. Each item keeps its full path in Qt::UserRole,
// which OpenEntry reads, as the visible text is only a name.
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
  QListWidgetItem* current = item(0);
  if (directory_ != root) {
    // Skips the root and the slash after it. "/" is itself that slash, so 1 character goes; for
    // /mnt/data it is 9 + 1 = 10.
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
  // Hidden directories are not listed, as the filter does not ask for them; they can still be
  // reached by a typed path. A directory that cannot be listed shows just the chain above it.
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    const std::string child = directory_ == "/" ? "/" + PathBytes(name) : directory_ + "/" + PathBytes(name);
    add(closed, depth + 1, name, child);
  }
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
  setFixedSize(390, 251);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  QFont font = this->font();
  font.setPointSize(8);
  font.setBold(true);
  setFont(font);
  // The buddy receives the focus when the label's Alt letter is pressed, so the control has to be
  // created before its label.
  auto label = [this](const char* name, const char* text, QWidget* buddy, const QRect& where) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setObjectName(name);
    l->setBuddy(buddy);
    l->setGeometry(where);
    return l;
  };

  PathEdit = new QLineEdit(this);
  PathEdit->setObjectName("PathEdit");
  PathEdit->setGeometry(16, 22, 361, 22);
  PathEdit->setPlaceholderText("Type or paste a folder or a dictionary file, then Enter");
  PathEdit->installEventFilter(this);
  PathLabel = label("PathLabel", "&Look in (folder or dictionary file):", PathEdit, QRect(16, 4, 361, 16));

  DriveComboBox = new TDriveComboBox(this);
  DriveComboBox->setObjectName("DriveComboBox");
  DriveComboBox->setGeometry(16, 68, 185, 19);
  DriveLabel = label("DriveLabel", "Dri&ve:", DriveComboBox, QRect(16, 50, 185, 16));

  DatabaseListBox = new QListWidget(this);
  DatabaseListBox->setObjectName("DatabaseListBox");
  DatabaseListBox->setGeometry(16, 108, 185, 73);
  DatabaseListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  DatabaseLabel = label("DatabaseLabel", "&Databases:", DatabaseListBox, QRect(16, 90, 185, 16));

  DirectoryListBox = new TDirectoryListBox(this);
  DirectoryListBox->setObjectName("DirectoryListBox");
  DirectoryListBox->setGeometry(232, 68, 145, 113);
  DirectoryLabel = label("DirectoryLabel", "&Folders:", DirectoryListBox, QRect(232, 50, 145, 16));

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(16, 202, 73, 27);
  BitBtn1->setDefault(true);

  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setGeometry(120, 202, 81, 27);

  ErrorLabel = new QLabel(this);
  ErrorLabel->setObjectName("ErrorLabel");
  ErrorLabel->setGeometry(214, 186, 170, 62);
  ErrorLabel->setWordWrap(true);
  ErrorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ErrorLabel->setTextFormat(Qt::PlainText);
  QFont plain = font;
  plain.setBold(false);
  ErrorLabel->setFont(plain);
  QPalette red = ErrorLabel->palette();
  red.setColor(QPalette::WindowText, QColor(0xa0, 0x10, 0x10));
  ErrorLabel->setPalette(red);

  setTabOrder(PathEdit, DriveComboBox);
  setTabOrder(DriveComboBox, DatabaseListBox);
  setTabOrder(DatabaseListBox, DirectoryListBox);
  setTabOrder(DirectoryListBox, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);

  // Wraps a handler so that it runs through RunCommand with this dialogue as the parent. The
  // returned function holds its own copy of handler, because it is called long after guarded is
  // gone.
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
  connect(DatabaseListBox, &QListWidget::itemSelectionChanged, this, [this] { ShowSelectedError(); });

  FormCreate();
}

TDatabaseSelectionDialogue::~TDatabaseSelectionDialogue() = default;

void TDatabaseSelectionDialogue::FormCreate() { FileNames.clear(); }

// Every show centres the window and scans again, so files added or removed while the dialogue was
// closed are noticed.
void TDatabaseSelectionDialogue::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  RunCommand(dialogs_, this, [this] { FormActivate(); });
}

void TDatabaseSelectionDialogue::FormActivate() {
  SelectedFileName.clear();
  FileNames.clear();
  ScanErrors.clear();
  DatabaseListBox->clear();
  ScanDatabases();
  // The keyboard starts at the list: Enter opens the selected database.
  if (DatabaseListBox->count() > 0)
    DatabaseListBox->setFocus();
  else
    DirectoryListBox->setFocus();
}

// The volume box goes first and silently, so that Drive names the volume containing path. The
// directory list then gets both at once and emits at most one Change, hence at most one scan. An
// empty path leaves everything as it was.
void TDatabaseSelectionDialogue::SelectStartDirectory(const std::string& path) {
  if (path.empty()) return;
  DriveComboBox->SetDriveFor(path);
  DirectoryListBox->SetDriveAndDirectory(DriveComboBox->Drive(), path);
}

std::string TDatabaseSelectionDialogue::UnreadableItemText(const std::string& fileName) {
  // No version label: the version is not known. Short enough for the list.
  return fileName + " (unreadable)";
}

// Reads the header of each dictionary file in the current directory and lists it. Row i,
// FileNames[i] and ScanErrors[i] belong together, so the three are cleared together and each file
// adds to all of them. An empty string in ScanErrors means that the file could be read.
void TDatabaseSelectionDialogue::ScanDatabases() {
  FileNames.clear();
  ScanErrors.clear();
  DatabaseListBox->clear();
  SelectedFileName.clear();
  DatabaseDirectory = WithTrailingSeparator(DirectoryListBox->Directory());
  // OK, the selection and the error line follow the list once it is
  // complete, also when listing the directory fails half-way.
  struct TFinish {
    TDatabaseSelectionDialogue* d;
    ~TFinish() {
      // Runs on every way out of the scan. Selecting the first row makes OK and Enter work at
      // once; the last call also clears the old error when the list is empty.
      d->BitBtn1->setEnabled(d->DatabaseListBox->count() > 0);
      if (d->DatabaseListBox->count() > 0) d->DatabaseListBox->setCurrentRow(0);
      d->ShowSelectedError();
    }
  } finish{this};
  for (const std::string& name : FindDictionaryFiles(DatabaseDirectory)) {
    // One damaged dictionary does not hide the others: it is listed with
    // its error.
    std::string error;
    std::string text;
    try {
      // A fresh record for each file, so nothing of a failed read carries over to the next. The
      // path and name must be set before the header is read.
      TDEInfoRec database;
      database.SetPath(DatabaseDirectory);
      database.SetFileName(name);
      database.ReloadHeader();
      RequireDataEaseDictionary(database);
      text = DatabaseItemText(database);
    } catch (const std::exception& e) {
      error = e.what();
      // The text must not stay empty, since an empty error would mark the file as readable and let
      // OK accept it.
      if (error.empty()) error = "Cannot read " + DatabaseDirectory + name;
      text = UnreadableItemText(name);
    }
    auto* item = new QListWidgetItem(FromBytes(text), DatabaseListBox);
    if (!error.empty()) {
      item->setToolTip(MessageText(error));
      item->setForeground(QColor(0xa0, 0x10, 0x10));
    }
    FileNames.push_back(name);
    ScanErrors.push_back(error);
  }
}

// Shows the error of the selected row, or clears the line when there is none. The size check
// matters during a scan, when a row can exist before its ScanErrors entry does. The directory is
// cut out wherever it occurs; the test for an empty DatabaseDirectory keeps that loop from
// matching nothing forever.
void TDatabaseSelectionDialogue::ShowSelectedError() {
  const QListWidgetItem* item = DatabaseListBox->currentItem();
  const int row = DatabaseListBox->currentRow();
  std::string error;
  if (item && item->isSelected() && row >= 0 && static_cast<std::size_t>(row) < ScanErrors.size())
    error = ScanErrors[static_cast<std::size_t>(row)];
  // The directory is the one shown; the file's own name is enough here.
  for (std::size_t at = error.find(DatabaseDirectory); !DatabaseDirectory.empty() && at != std::string::npos;
       at = error.find(DatabaseDirectory, at))
    error.erase(at, DatabaseDirectory.size());
  // With /data/ as the directory, "Cannot read /data/x" is shown as "Cannot read x"; the tooltip
  // keeps the item's full message.
  ErrorLabel->setText(MessageText(error));
  ErrorLabel->setToolTip(item && !error.empty() ? item->toolTip() : QString());
}

bool TDatabaseSelectionDialogue::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the path box goes there; it does not press OK.
  if (watched == PathEdit && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      RunCommand(dialogs_, this, [this] { PathEditEnter(); });
      // Consumes the key, so neither the line edit nor the default button receives it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Goes to the typed folder, or to the folder of a typed file, which is then opened. If nothing
// exists under that name, only the error line changes. The checks use the error_code forms, so a
// path that cannot be examined counts as missing and does not throw.
void TDatabaseSelectionDialogue::PathEditEnter() {
  std::string path = ToBytes(PathEdit->text().trimmed());
  if (path.empty()) return;
  std::error_code error;
  const std::filesystem::path typed(path);
  const bool directory = std::filesystem::is_directory(typed, error);
  const bool file = !directory && std::filesystem::exists(typed, error);
  if (!directory && !file) {
    ErrorLabel->setText(MessageText("There is no folder or file " + path + "."));
    return;
  }
  const std::string dir = directory ? path : typed.parent_path().string();
  // A bare file name has no parent path, and SelectStartDirectory ignores an empty one, so "."
  // stands for the current directory.
  SelectStartDirectory(dir.empty() ? std::string(".") : dir);
  // While the dialogue is visible, a changed directory has already been scanned through Change,
  // and DatabaseDirectory then matches. The scan here covers a hidden dialogue and a list that has
  // not followed.
  if (!isVisible() || DatabaseDirectory != WithTrailingSeparator(DirectoryListBox->Directory())) ScanDatabases();
  PathEdit->setText(FromBytes(DirectoryListBox->Directory()));
  if (directory) return;
  // A dictionary file named: it is opened as OK opens it.
  const std::string name = typed.filename().string();
  // The name must match exactly, letter case included. The row is selected first because
  // BitBtn1Click works on the current row, and a damaged file gets its error there too.
  for (std::size_t i = 0; i < FileNames.size(); ++i) {
    if (FileNames[i] != name) continue;
    DatabaseListBox->setCurrentRow(static_cast<int>(i));
    BitBtn1Click();
    return;
  }
  ErrorLabel->setText(MessageText(name + " is not a DataEase dictionary file (RDRR?AAA.DBM)."));
}

// Moving the list emits its own Change, which updates the path box and scans.
void TDatabaseSelectionDialogue::DriveComboBoxChange() { DirectoryListBox->SetDrive(DriveComboBox->Drive()); }

void TDatabaseSelectionDialogue::DirectoryListBoxChange() {
  PathEdit->setText(FromBytes(DirectoryListBox->Directory()));
  // A change before the dialogue is shown needs no scan: showing it scans.
  if (isVisible()) ScanDatabases();
}

// Accepts with the selected name. With no row selected it still accepts, and SelectedFileName
// stays empty as the scan left it, so a caller has to test for that.
void TDatabaseSelectionDialogue::BitBtn1Click() {
  const QListWidgetItem* item = DatabaseListBox->currentItem();
  const int row = DatabaseListBox->currentRow();
  if (item && item->isSelected() && row >= 0 && static_cast<std::size_t>(row) < FileNames.size()) {
    // A dictionary that cannot be read cannot be opened: its error, and
    // the dialogue stays open for another choice.
    const std::string& error = ScanErrors[static_cast<std::size_t>(row)];
    if (!error.empty()) {
      dialogs_.ShowError(this, error);
      return;
    }
    SelectedFileName = FileNames[static_cast<std::size_t>(row)];
  }
  accept();
}

void TDatabaseSelectionDialogue::DatabaseListBoxDblClick() { BitBtn1Click(); }

void TDatabaseSelectionDialogue::BitBtn2Click() {
  SelectedFileName.clear();
  reject();
}

}  // namespace veltrana::ui
