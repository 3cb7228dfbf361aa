#include "ui/tolvad.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "config/places.h"
#include "config/settings.h"
#include "picture/picture.h"
#include "picture/picture_list.h"
#include "raster/stretch.h"
#include "ui/about.h"
#include "ui/offthread.h"
#include "ui/uifont.h"
#include "ui_tolvad.h"

namespace tolva {

const QString kJpegFilterText = QStringLiteral("JPEG           (*.jpg,*.jpeg)");
const QString kBitmapFilterText = QStringLiteral("Bitmap          (*.bmp)");

namespace {

const QString kCaption = QStringLiteral("ケロナスクリーンセイバー");
// The entries of Add's file types that keep descriptions of their own.
constexpr int kJpegFilter = 1;
constexpr int kBitmapFilter = 2;
// What the dialog remembers: the folder Add and Folder last added from, and
// the file type Add last chose.
const QString kFolderKey = QStringLiteral("add/folder");
const QString kFilterKey = QStringLiteral("add/filter");
const QString kWriteError = QStringLiteral("入力エラー");
// Where a row keeps its name as stored (bytes); the cell shows it as text.
constexpr int kNameRole = Qt::UserRole;
// Whether a row's name is a folder: unset until the check is back.
constexpr int kFolderRole = Qt::UserRole + 1;
// How many of one batch's folder checks run at once: a name that never
// answers holds up one of them, not the rest of the list.
constexpr int kFolderLanes = 4;
// How long the picture shown before stays while the current row's is read.
constexpr int kPreviewPatienceMs = 500;

// The preview's picture for a list name: a folder's first, as the show
// would list it.
TBitmap ReadPreviewPicture(const std::string& name) {
  const std::vector<std::string> first = ExpandPictureList({name}, 1);
  if (first.empty() || first[0].empty()) throw PictureError("no picture to show");
  return LoadPicture(first[0]);
}

// A refused name as the message box shows it: in corner brackets, so that
// blanks at either end show, with control characters written out.
QString VisibleName(const QString& name) {
  QString out = QStringLiteral("「");
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    if (u == '\n') out += QStringLiteral("\\n");
    else if (u == '\r') out += QStringLiteral("\\r");
    else if (u == '\t') out += QStringLiteral("\\t");
    else if (u < 0x20 || u == 0x7F)
      out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
    else out += c;
  }
  return out + QStringLiteral("」");
}

// What the dialog asks when the settings file at `path` is there but could
// not be read: why, in Japanese and then in the system's own words, and
// whether to start a new list that will replace it.
QString UnreadableQuestion(const std::string& path, const SettingsRead& read) {
  QString why;
  if (read.TooLarge)
    why = QStringLiteral("ファイルが大きすぎます（上限 %1 MiB）").arg(kMaxSettingsBytes >> 20);
  else if (read.Error == 0) why = QStringLiteral("通常のファイルではありません");
  else if (read.Error == EACCES || read.Error == EPERM) why = QStringLiteral("読み取りが許可されていません");
  else if (read.Error == EISDIR) why = QStringLiteral("ファイルの代わりにフォルダーがあります");
  else if (read.Error == EIO) why = QStringLiteral("読み取り中に入出力エラーが起きました");
  else why = QStringLiteral("読み取れません");
  if (read.Error != 0) why += QStringLiteral("（%1）").arg(QString::fromLocal8Bit(ReadProblem(read)));
  return QStringLiteral(
             "設定ファイルを読み込めませんでした。\n%1\n理由: %2\n\n"
             "新しい一覧を始めますか？ 保存すると、このファイルは新しい一覧で置き換えられ、"
             "元の内容は失われます。\n「いいえ」を選ぶと、このファイルには保存しません。")
      .arg(VisibleName(QFile::decodeName(QByteArray::fromStdString(path))), why);
}

// Draws each name shortened to its cell's width by the grid's elide mode
// (in the middle: the folders give way, the file's name at the end stays in
// sight). The style would break a path too long for its cell into lines at
// its slashes first and show the first line only, cut at its end.
class ElidingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QWidget* view = option->widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    // The style's own margin on either side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int width = option->rect.width() - 2 * margin;
    if (width > 0)
      option->text = QFontMetrics(option->font).elidedText(option->text, option->textElideMode, width);
  }
};

}  // namespace

// The rows of one batch of folder checks, each with the name checked, and
// the next to start. A row's index follows it when rows above it go.
struct TForm2::FolderChecks {
  struct Row {
    QPersistentModelIndex index;
    std::string name;
  };
  std::vector<Row> rows;
  std::size_t next = 0;
};

std::string TForm2::DefaultSettingsPath() { return ProgramSettings().Path; }

TForm2::TForm2(std::string settingsPath, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      SettingsPath(std::move(settingsPath)),
      previewReader_(ReadPreviewPicture),
      folderCheck_(IsPictureFolder),
      statePath_(DialogStatePath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))),
      ui_(std::make_unique<Ui::TForm2>()) {
  ui_->setupUi(this);
  ui_->TB1->setRange(0, kSpeedWaitMax);
  ui_->TB2->setRange(0, kSpeedWaitMax);
  UseInterfaceFont(this);
  setWindowIcon(ProgramIcon());
  // A fixed window: the menu bar over a client area of exactly 490 x 350.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  move(318, 204);

  // Enter and the keypad's Enter press the focused button, as Space does. A
  // push button outside a QDialog takes no Enter unless it is auto-default;
  // then it is the default button, drawn as such, while it has the focus.
  for (QPushButton* button : {ui_->Button3, ui_->Button1, ui_->Button2, ui_->Button5, ui_->Button6})
    button->setAutoDefault(true);
  connect(ui_->Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
  connect(ui_->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
  connect(ui_->Button5, &QPushButton::clicked, this, &TForm2::Button5Click);
  connect(ui_->Button6, &QPushButton::clicked, this, &TForm2::Button6Click);
  connect(ui_->ADD1, &QAction::triggered, this, &TForm2::ADD1Click);
  connect(ui_->FOLDER1, &QAction::triggered, this, &TForm2::FOLDER1Click);
  connect(ui_->DEL1, &QAction::triggered, this, &TForm2::DEL1Click);
  connect(ui_->SAVE1, &QAction::triggered, this, &TForm2::SAVE1Click);
  connect(ui_->END1, &QAction::triggered, this, &TForm2::END1Click);
  connect(ui_->ABOUT2, &QAction::triggered, this, &TForm2::ABOUT2Click);

  // The one column is as wide as the grid shows (less the vertical scroll
  // bar when there is one), so that a long path is shortened in its middle
  // (the layout's ElideMiddle) and its file name stays in sight.
  ui_->SG->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  ui_->SG->setItemDelegate(new ElidingDelegate(ui_->SG));

  // The preview follows the current row, however it moves (mouse, arrow
  // keys), and a click on the current row shows its picture afresh.
  connect(ui_->SG, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) {
    pressMoved_ = true;
    SGClick();
  });
  connect(ui_->SG, &QTableWidget::cellPressed, this, [this](int, int) {
    if (!pressMoved_) SGClick();
  });
  ui_->SG->viewport()->installEventFilter(this);
  previewLate_.setSingleShot(true);
  previewLate_.setInterval(kPreviewPatienceMs);
  connect(&previewLate_, &QTimer::timeout, this, &TForm2::HidePreview);
  // The current row is the one Delete removes and the preview shows: it
  // stays highlighted, whatever clears the selection (a click in the empty
  // area below the rows, a control click on it).
  connect(ui_->SG->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    QItemSelectionModel* selection = ui_->SG->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && !selection->isSelected(current))
      selection->select(current, QItemSelectionModel::ClearAndSelect);
  });

  SetRow(0);  // the grid's one empty row is current until the file says more
  ReadSettings();
  ShowPreview();
}

TForm2::~TForm2() = default;

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->SG->viewport() && event->type() == QEvent::MouseButtonPress) pressMoved_ = false;
  return QMainWindow::eventFilter(watched, event);
}

std::string TForm2::NameAt(int row) const {
  const QTableWidgetItem* item = row >= 0 ? ui_->SG->item(row, 0) : nullptr;
  if (!item) return {};
  const QByteArray bytes = item->data(kNameRole).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TForm2::SetNameAt(int row, const std::string& name) {
  const QByteArray bytes(name.data(), static_cast<qsizetype>(name.size()));
  const QString text = QFile::decodeName(bytes);
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  item->setData(kNameRole, bytes);
  if (name.empty()) item->setData(kFolderRole, false);  // nothing to look at
  item->setToolTip(text);
  ui_->SG->setItem(row, 0, item);
}

void TForm2::CheckFolders(int first, int end) {
  auto checks = std::make_shared<FolderChecks>();
  for (int row = first; row < end; ++row) {
    const QTableWidgetItem* item = ui_->SG->item(row, 0);
    if (!item || item->data(kFolderRole).isValid()) continue;
    checks->rows.push_back({QPersistentModelIndex(ui_->SG->model()->index(row, 0)), NameAt(row)});
  }
  for (int lane = 0; lane < kFolderLanes; ++lane) CheckNextFolder(checks);
}

void TForm2::CheckNextFolder(const std::shared_ptr<FolderChecks>& checks) {
  // The row's item, if the row is still there and holds the name checked.
  const auto itemOf = [this](const FolderChecks::Row& row) -> QTableWidgetItem* {
    QTableWidgetItem* item = row.index.isValid() ? ui_->SG->item(row.index.row(), 0) : nullptr;
    return item && NameAt(row.index.row()) == row.name ? item : nullptr;
  };
  while (checks->next < checks->rows.size()) {
    const std::size_t at = checks->next++;
    if (!itemOf(checks->rows[at])) continue;  // deleted or read anew since
    RunOffThread<bool>(
        this, [check = folderCheck_, name = checks->rows[at].name] { return check(name); },
        [this, checks, at, itemOf](bool folder) {
          if (QTableWidgetItem* item = itemOf(checks->rows[at])) {
            item->setData(kFolderRole, folder);
            if (folder && !item->text().endsWith(QLatin1Char('/')))
              item->setText(item->text() + QLatin1Char('/'));
          }
          CheckNextFolder(checks);
        });
    return;
  }
}

std::vector<std::string> TForm2::Names() const {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(std::max(0, ui_->SG->rowCount() - 1)));
  for (int row = 0; row < ui_->SG->rowCount() - 1; ++row) names.push_back(NameAt(row));
  return names;
}

SettingsOptions TForm2::Options() const {
  SettingsOptions options;
  options.Fit = ui_->FIT1->isChecked();
  options.NoRepeat = ui_->NOREPEAT1->isChecked();
  options.AllMonitors = ui_->ALLMONITORS1->isChecked();
  options.Caption = ui_->CAPTION1->isChecked();
  options.Clock = ui_->CLOCK1->isChecked();
  options.Fill = ui_->FILL1->isChecked();
  options.Kept = keptLines_;
  return options;
}

void TForm2::SetRow(int row) {
  const QSignalBlocker quiet(ui_->SG);
  ui_->SG->setCurrentCell(row, 0);
}

void TForm2::ReadSettings() {
  const SettingsRead read = ReadSettingsFile(SettingsPath);
  unreadable_.clear();
  newList_ = false;
  if (read.Result == SettingsRead::Outcome::Unreadable) unreadable_ = UnreadableQuestion(SettingsPath, read);
  // No file, or none that could be read: empty list, sliders as laid out,
  // and the options a new list starts with: large photos fitted, with
  // their date and place.
  const SettingsText settings =
      read.Result == SettingsRead::Outcome::Read ? ParseSettings(read.Text) : SettingsText{};
  SettingsOptions options = settings.Options;
  if (read.Result != SettingsRead::Outcome::Read) options.Fit = options.Caption = true;
  ui_->FIT1->setChecked(options.Fit);
  ui_->NOREPEAT1->setChecked(options.NoRepeat);
  ui_->ALLMONITORS1->setChecked(options.AllMonitors);
  ui_->CAPTION1->setChecked(options.Caption);
  ui_->CLOCK1->setChecked(options.Clock);
  ui_->FILL1->setChecked(options.Fill);
  keptLines_ = options.Kept;
  if (read.Result != SettingsRead::Outcome::Read) return;
  // The sliders clamp into 0..kSpeedWaitMax; a line the file lacks leaves the slider
  // where it was.
  if (settings.Speed) ui_->TB1->setValue(*settings.Speed);
  if (settings.Wait) ui_->TB2->setValue(*settings.Wait);
  // Only the names the file really holds: a count larger than the file, or
  // one of 0 or below, never makes rows of names that were not read.
  const int n = static_cast<int>(settings.Names.size());
  const QSignalBlocker quiet(ui_->SG);
  ui_->SG->clearContents();  // a list read before goes, the last row empty again
  ui_->SG->setRowCount(n + 1);
  for (int i = 0; i < n; ++i) SetNameAt(i, settings.Names[i]);
  SetRow(0);
  CheckFolders(0, n);
}

bool TForm2::MayReplaceSettingsFile() {
  if (!unreadable_.isEmpty() && !newList_) newList_ = Ask(unreadable_);
  return unreadable_.isEmpty() || newList_;
}

void TForm2::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Once the window is up, the user learns that the list shown is not the
  // one in the file, and may start a new one.
  if (!unreadable_.isEmpty() && !askedOnShow_) {
    askedOnShow_ = true;
    QMetaObject::invokeMethod(this, "MayReplaceSettingsFile", Qt::QueuedConnection);
  }
}

bool TForm2::WriteSettings() {
  if (MayReplaceSettingsFile() &&
      SaveSettingsFile(SettingsPath,
                       FormatSettings(ui_->TB1->value(), ui_->TB2->value(), Names(), Options()))) {
    setWindowTitle(kCaption);  // an error an earlier save showed is over
    return true;
  }
  setWindowTitle(kWriteError);
  return false;
}

void TForm2::ShowPreview() {
  const unsigned long request = ++previewRequest_;
  const std::string name = NameAt(ui_->SG->currentRow());
  if (name.empty()) {  // the empty last row, or an empty line: nothing to read
    previewReading_ = false;
    previewLate_.stop();
    HidePreview();
    return;
  }
  previewReading_ = true;
  previewLate_.start();
  // The picture is read and stretched to the preview's size on its own
  // thread.
  const qreal dpr = ui_->Image1->devicePixelRatioF();
  const QSize size(qRound(ui_->Image1->width() * dpr), qRound(ui_->Image1->height() * dpr));
  RunOffThread<QImage>(
      this,
      [read = previewReader_, name, size] {
        try {
          return StretchPicture(read(name), size.width(), size.height());
        } catch (const std::exception&) {
          return QImage();  // a picture that cannot be shown hides the preview; the name stays
        }
      },
      [this, request, dpr](QImage image) {
        if (request != previewRequest_) return;  // another row's, or an older look at this one
        previewReading_ = false;
        previewLate_.stop();
        if (image.isNull()) {
          HidePreview();
          return;
        }
        image.setDevicePixelRatio(dpr);
        ui_->Image1->setPixmap(QPixmap::fromImage(image));
        ui_->Image1->setVisible(true);
      });
}

void TForm2::HidePreview() {
  ui_->Image1->setVisible(false);
  ui_->Image1->clear();
}

bool TForm2::Reading() const {
  if (previewReading_) return true;
  for (int row = 0; row < ui_->SG->rowCount(); ++row) {
    const QTableWidgetItem* item = ui_->SG->item(row, 0);
    if (item && !item->data(kFolderRole).isValid()) return true;
  }
  return false;
}

void TForm2::Button3Click() {
  // A failed save keeps the dialog open, so that the list is not lost and
  // the caption's "入力エラー" can be seen.
  if (WriteSettings()) close();
}

void TForm2::Button1Click() { WriteSettings(); }

void TForm2::Button2Click() { close(); }

QFileDialog* TForm2::OpenDialog1() {
  if (!openDialog_) {
    openDialog_ = new QFileDialog(this);
    openDialog_->setOption(QFileDialog::DontUseNativeDialog);
    openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    openDialog_->setFileMode(QFileDialog::ExistingFiles);
    // Every picture tolva reads first, then one type at a time. Pictures are
    // recognised by their content, so the patterns match any case of the
    // extension (the dialog compares names without case): IMG_0001.JPG and
    // OLD.BMP are offered too.
    const QStringList filters = PictureFilters();
    openDialog_->setNameFilters(filters);
    // The dialog squeezes runs of blanks out of the descriptions it is
    // given; put the descriptions back as they are meant to read. The
    // patterns each entry filters with are unaffected.
    if (auto* types = openDialog_->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        types && types->count() == filters.size()) {
      types->setItemText(kJpegFilter, kJpegFilterText);
      types->setItemText(kBitmapFilter, kBitmapFilterText);
    }
    // The type the user chose last time, in this run or an earlier one.
    const int remembered = DialogMemory().value(kFilterKey, 0).toInt();
    if (remembered > 0 && remembered < filters.size()) openDialog_->selectNameFilter(filters[remembered]);
  }
  return openDialog_;
}

QStringList TForm2::PictureFilters() {
  return {
      QStringLiteral("すべての画像 (*.jpg *.jpeg *.jpe *.bmp *.png *.webp *.heic *.heif *.avif *.jxl *.gif)"),
      QStringLiteral("JPEG (*.jpg *.jpeg)"),
      QStringLiteral("Bitmap (*.bmp)"),
      QStringLiteral("PNG (*.png)"),
      QStringLiteral("WebP (*.webp)"),
      QStringLiteral("HEIF/AVIF (*.heic *.heif *.avif)"),
      QStringLiteral("JPEG XL (*.jxl)"),
      QStringLiteral("GIF (*.gif)")};
}

QSettings TForm2::DialogMemory() const {
  return QSettings(QFile::decodeName(statePath_.c_str()), QSettings::IniFormat);
}

QString TForm2::StartFolder() const {
  const QString home = QDir::homePath();
  const std::string userDirs =
      UserDirsPath(std::getenv("XDG_CONFIG_HOME"), QFile::encodeName(home).constData());
  QFile file(QFile::decodeName(userDirs.c_str()));
  const QByteArray text = file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
  const QString remembered = DialogMemory().value(kFolderKey).toString();
  const std::string start = ChooserStartFolder(
      QFile::encodeName(remembered).toStdString(), text.toStdString(), QFile::encodeName(home).toStdString(),
      [](const std::string& path) { return QFileInfo(QFile::decodeName(path.c_str())).isDir(); });
  return QFile::decodeName(start.c_str());
}

void TForm2::RememberFolder(const QString& folder) {
  if (!folder.isEmpty()) DialogMemory().setValue(kFolderKey, folder);
}

QStringList TForm2::RunOpenDialog1() {
  QFileDialog* dialog = OpenDialog1();
  dialog->setDirectory(StartFolder());
  if (dialog->exec() != QDialog::Accepted) return {};
  QStringList chosen = dialog->selectedFiles();
  DialogMemory().setValue(kFilterKey, PictureFilters().indexOf(dialog->selectedNameFilter()));
  if (!chosen.isEmpty()) RememberFolder(QFileInfo(chosen.front()).absolutePath());
  return chosen;
}

void TForm2::Notify(const QString& text) {
  if (notifier_) notifier_(text);
  else QMessageBox::warning(this, kCaption, text);
}

bool TForm2::Ask(const QString& question) {
  if (asker_) return asker_(question);
  QMessageBox box(QMessageBox::Warning, kCaption, question, QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);  // keeping the file is the safe answer
  box.button(QMessageBox::Yes)->setText(QStringLiteral("はい"));
  box.button(QMessageBox::No)->setText(QStringLiteral("いいえ"));
  return box.exec() == QMessageBox::Yes;
}

void TForm2::Button5Click() { AddNames(chooser_ ? chooser_() : RunOpenDialog1()); }

void TForm2::FOLDER1Click() {
  const QString folder =
      folderChooser_ ? folderChooser_() : QFileDialog::getExistingDirectory(this, kCaption, StartFolder());
  if (folder.isEmpty()) return;
  // Next time the chooser opens beside the folder added, among its siblings.
  RememberFolder(QFileInfo(folder).absolutePath());
  AddNames({folder});
}

void TForm2::AddNames(const QStringList& chosen) {
  if (chosen.isEmpty()) return;  // cancelled: nothing changes
  QStringList refused;
  const int firstAdded = ui_->SG->rowCount() - 1;
  bool added = false;
  for (const QString& file : chosen) {
    const QByteArray bytes = QFile::encodeName(file);
    const std::string name(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (name.empty()) continue;
    // The file keeps one name per line and reading trims blanks and control
    // characters off both ends: such a name would come back as another one.
    if (!NameStorable(name)) {
      refused << file;
      continue;
    }
    const int last = ui_->SG->rowCount() - 1;
    SetNameAt(last, name);
    ui_->SG->setRowCount(last + 2);
    added = true;
  }
  if (added) {
    CheckFolders(firstAdded, ui_->SG->rowCount() - 1);
    SetRow(ui_->SG->rowCount() - 2);
    ShowPreview();
  }
  if (!refused.isEmpty()) {
    QString text = QStringLiteral(
        "次のファイルは、名前に改行があるか、名前の前後に空白や制御文字があるため、"
        "一覧に追加できません。\n");
    for (const QString& file : refused) text += QLatin1Char('\n') + VisibleName(file);
    Notify(text);
  }
}

void TForm2::Button6Click() {
  const int row = ui_->SG->currentRow();
  const int last = ui_->SG->rowCount() - 1;
  if (row < 0 || row >= last) return;  // no current row, or the empty last row
  {
    // The names below move up one row; the current row keeps its index and
    // so holds the name that followed the deleted one.
    const QSignalBlocker quiet(ui_->SG);
    ui_->SG->removeRow(row);
  }
  SetRow(row);
  ShowPreview();
}

void TForm2::ABOUT2Click() {
  if (aboutf_) aboutf_->exec();
}

}  // namespace tolva
