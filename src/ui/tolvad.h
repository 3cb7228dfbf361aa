// TForm2, the settings dialog: the list of picture files the show draws
// from, a stretched preview of the selected one, and the speed and
// display-wait sliders. It reads tolva.ints when it is created and writes it
// on OK, Apply and MAIN > SAVE; the show reads what it last wrote.
//
// The list lives in the grid SG, one name per row, with one empty row at the
// end: the slot the next added file goes into. A row naming a folder shows
// a "/" after the name (the stored line stays the plain path); its preview
// is the folder's first picture. Names are kept as the bytes
// the file system uses, so a name read from the file is written back as it
// was even when it is not valid text.
//
// The names are looked at off the GUI thread (a name on a share that stopped
// answering must not freeze the dialog): a row's "/" comes when its check is
// back, and the preview when its picture is read. Until the current row's
// picture comes, the one shown before stays for a moment, then the preview
// is hidden. Only the latest request shows: a picture read for a row that is
// no longer current, or a mark for a row deleted or read anew, is dropped,
// and a mark follows its row when rows above it go.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "raster/bitmap.h"

class QFileDialog;

namespace Ui {
class TForm2;
}

namespace tolva {

class Taboutf;

// The descriptions of the file dialog's two filter entries, exactly as shown.
extern const QString kJpegFilterText;
extern const QString kBitmapFilterText;

class TForm2 : public QMainWindow {
  Q_OBJECT
 public:
  // Returns the chosen files in the dialog's order; empty when cancelled.
  using FileChooser = std::function<QStringList()>;
  // Returns the chosen folder; empty when cancelled.
  using FolderChooser = std::function<QString()>;
  // Tells the user something went wrong with the given text.
  using Notifier = std::function<void(const QString& text)>;
  // Asks the user the given yes-or-no question; true for yes.
  using Asker = std::function<bool(const QString& question)>;
  // The picture a list name shows in the preview: the file's, or a folder's
  // first in the show's order; throws when there is none. Runs on a thread
  // of its own, so it must own what it touches.
  using PreviewReader = std::function<TBitmap(const std::string& name)>;
  // Whether a list name is a folder. Runs on threads of their own, several
  // at once.
  using FolderCheck = std::function<bool(const std::string& name)>;

  // The settings file the show reads too (beside the program or the user's).
  static std::string DefaultSettingsPath();

  explicit TForm2(std::string settingsPath = DefaultSettingsPath(), QWidget* parent = nullptr);
  ~TForm2() override;

  // The about box that ABOUT > ABOUT shows; the dialog does not own it.
  void SetAboutBox(Taboutf* box) { aboutf_ = box; }
  // Replace the file dialog and the message boxes (tests).
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  void SetFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
  void SetNotifier(Notifier notifier) { notifier_ = std::move(notifier); }
  void SetAsker(Asker asker) { asker_ = std::move(asker); }
  // Replace how the preview and the marks read the file system (tests). They
  // apply to the requests made after, as ShowPreview and ReadSettings make.
  void SetPreviewReader(PreviewReader reader) { previewReader_ = std::move(reader); }
  void SetFolderCheck(FolderCheck check) { folderCheck_ = std::move(check); }

  const std::string SettingsPath;

  // The names of the list, rows 0 to RowCount - 2, as stored.
  std::vector<std::string> Names() const;
  // The options as the OPTION menu's checks show them, with the lines after
  // the names that the dialog does not know, kept from the file as read.
  SettingsOptions Options() const;
  // The file dialog of Add, made on first use and kept. Its first type is
  // every picture tolva reads, then one type per format; it starts on the
  // type the user chose last, and opens (RunOpenDialog1) in StartFolder.
  QFileDialog* OpenDialog1();
  // Add's file types, in the order offered.
  static QStringList PictureFilters();
  // Where Add's and Folder's choosers open: where the user last added
  // something, while it exists; else the user's pictures folder; else home.
  QString StartFolder() const;

  // Event handlers, named after their control and event.
  void Button3Click();  // OK: save, then close
  void Button1Click();  // Apply: save
  void Button2Click();  // Close without saving
  void Button5Click();  // Add files
  void Button6Click();  // Delete the current row
  void ADD1Click() { Button5Click(); }
  void FOLDER1Click();  // Add a folder: it stands for the pictures under it
  void DEL1Click() { Button6Click(); }
  void SAVE1Click() { WriteSettings(); }
  void END1Click() { close(); }
  void ABOUT2Click();
  void SGClick() { ShowPreview(); }

  // Fills the list, the sliders and the OPTION menu from the settings file
  // (a new list, with no file to read, starts with fit and caption
  // checked; a file keeps what it says, no line meaning off). A file that is
  // there but cannot be read leaves them empty and as laid out, and is not
  // saved over until the user chooses to start a new list in its place: the
  // dialog asks when it is first shown and again at each save until then.
  void ReadSettings();
  // Saves the list, the sliders and the options (a line for each option that
  // is on, then the kept lines; an option that is off gets no line), and
  // puts the normal caption back after
  // an earlier failure; false (and the caption "入力エラー")
  // when the file could not be written, which leaves the old one as it was,
  // or when it could not be read and the user keeps it.
  bool WriteSettings();
  // Shows the current row's picture in Image1 once it is read, or hides
  // Image1 for an empty row or a file that cannot be shown.
  void ShowPreview();
  // Whether the current row's picture or a row's folder check is still
  // being read.
  bool Reading() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct FolderChecks;

  std::string NameAt(int row) const;
  // Puts `name` in `row` unmarked; CheckFolders marks it later.
  void SetNameAt(int row, const std::string& name);
  // Starts the folder checks of rows first to end - 1, a few at a time.
  void CheckFolders(int first, int end);
  // Starts the next check of `checks` whose row still holds its name.
  void CheckNextFolder(const std::shared_ptr<FolderChecks>& checks);
  void HidePreview();
  // Makes `row` current without the grid's own preview call; the caller
  // shows the preview once.
  void SetRow(int row);
  QStringList RunOpenDialog1();
  // What the dialog remembers between runs (the folder last added from, the
  // file type last chosen), in the user's state folder.
  QSettings DialogMemory() const;
  void RememberFolder(const QString& folder);
  // Adds the chosen names at the end of the list (Add and Folder).
  void AddNames(const QStringList& chosen);
  void Notify(const QString& text);
  bool Ask(const QString& question);
  // Whether the settings file may be saved: it was read, or was missing, or
  // the user chose (now or before) to replace the one that could not be read.
  Q_INVOKABLE bool MayReplaceSettingsFile();

  Taboutf* aboutf_ = nullptr;
  QFileDialog* openDialog_ = nullptr;
  FileChooser chooser_;
  FolderChooser folderChooser_;
  Notifier notifier_;
  Asker asker_;
  PreviewReader previewReader_;
  FolderCheck folderCheck_;
  std::string statePath_;
  // The latest preview request; a picture read for an earlier one is
  // dropped. Whether it is still being read, and how long the picture shown
  // before stays meanwhile.
  unsigned long previewRequest_ = 0;
  bool previewReading_ = false;
  QTimer previewLate_;
  // When the settings file was there but could not be read: the question
  // that says why and offers a new list. Empty when it was read or missing.
  QString unreadable_;
  // Whether the user chose to start a new list in place of that file.
  bool newList_ = false;
  // The lines after the names that the dialog does not know, as read.
  std::vector<std::string> keptLines_;
  bool askedOnShow_ = false;
  // Whether the current mouse press already moved the current cell (and so
  // showed its preview).
  bool pressMoved_ = false;
  // The controls as the layout res/tolvad.ui makes them, under their names
  // (SG, TB1, TB2, Image1, Button1 ...).
  std::unique_ptr<Ui::TForm2> ui_;
};

}  // namespace tolva
