// The settings dialog on the offscreen platform: the list operations, the
// preview and the folder marks read off the GUI thread, reading and writing
// tolva.ints, and what a failed save leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "picture/picture.h"
#include "picture/picture_list.h"
#include "rerun.h"
#include "ui/about.h"
#include "ui/offthread.h"
#include "ui/tolvad.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tolva {
namespace {

template <class T>
T* Find(QObject* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

std::string Bytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Names whose reads wait until the test lets them go, as on a share that
// stopped answering. Shared with the reading threads, which may outlive the
// dialog that started them.
class Gate {
 public:
  void Hold(const std::string& name) {
    const std::lock_guard lock(mutex_);
    held_.insert(name);
  }
  void Release(const std::string& name) {
    {
      const std::lock_guard lock(mutex_);
      held_.erase(name);
    }
    opened_.notify_all();
  }
  void ReleaseAll() {
    {
      const std::lock_guard lock(mutex_);
      held_.clear();
    }
    opened_.notify_all();
  }
  // Waits while `name` is held.
  void Pass(const std::string& name) {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return held_.count(name) == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::set<std::string> held_;
};

class DialogTest : public ::testing::Test {
 protected:
  // What the dialog remembers between runs goes to the test's own folder.
  DialogTest() { qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/state"))); }
  // A test may have taken the write permission off the folder. Reads it
  // held go on, so that no thread is left waiting.
  ~DialogTest() override {
    ::chmod(Bytes(dir_.path()).c_str(), 0700);
    gate_->ReleaseAll();
    (void)QTest::qWaitFor([] { return JobsRunning() == 0; }, 5000);
  }

  // The test's folder: the parent's when this is a rerun in a child process.
  std::string Dir() const {
    const char* parents = IsRerun() ? std::getenv("TOLVA_TEST_DIR") : nullptr;
    return parents ? parents : Bytes(dir_.path());
  }
  std::string Path(const std::string& name) const { return Dir() + "/" + name; }
  std::string SettingsFile() const { return Path("tolva.ints"); }

  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  // A w x h picture file of one colour, in the format given (BMP or JPEG),
  // whatever its name says.
  std::string Picture(const std::string& name, QRgb colour, const char* format = "BMP", int w = 3,
                      int h = 2) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = Path(name);
    EXPECT_TRUE(image.save(QFile::decodeName(path.c_str()), format)) << name;
    return path;
  }

  std::unique_ptr<TForm2> Open() {
    auto form = std::make_unique<TForm2>(SettingsFile());
    form->SetNotifier([this](const QString& text) { messages_ << text; });
    form->SetAsker([this](const QString& question) {
      asked_ << question;
      return answer_;
    });
    form->SetFileChooser([this] {
      QStringList out;
      for (const std::string& n : chosen_) out << QFile::decodeName(n.c_str());
      return out;
    });
    return form;
  }

  // The preview and the folder check as the dialog makes them, but waiting
  // at the names gate_ holds.
  TForm2::PreviewReader GatedReader() {
    return [gate = gate_](const std::string& name) {
      gate->Pass(name);
      return LoadPicture(name);
    };
  }
  TForm2::FolderCheck GatedCheck() {
    return [gate = gate_](const std::string& name) {
      gate->Pass(name);
      return IsPictureFolder(name);
    };
  }
  // Waits until what the dialog reads off the GUI thread (the current row's
  // picture, the rows' folder checks) is in.
  static void Settle(TForm2& f) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.Reading(); }, 5000)) << "the dialog is still reading";
  }
  // Waits until every read started is handed back, those dropped as well.
  static void AllBack() {
    EXPECT_TRUE(QTest::qWaitFor([] { return JobsRunning() == 0; }, 5000)) << "a read did not come back";
  }

  static QTableWidget* Grid(TForm2& f) { return Find<QTableWidget>(&f, "SG"); }
  static QLabel* Preview(TForm2& f) { return Find<QLabel>(&f, "Image1"); }
  static bool PreviewShown(TForm2& f) { return !Preview(f)->isHidden(); }
  // The preview's pixel at the middle of the square.
  static QRgb PreviewMiddle(TForm2& f) {
    const QImage image = Preview(f)->pixmap().toImage();
    return image.pixel(image.width() / 2, image.height() / 2) | 0xFF000000u;
  }

  // Root writes into any folder and over any file. When this process is
  // root, runs this test again in a child process as the user nobody, on
  // this test's folder, and returns true: the child's failures are this
  // test's. Otherwise false, and the caller goes on as a user whom
  // permissions bind.
  bool RanAsUserInAChild() {
    if (::geteuid() != 0) return false;
    struct stat st {};
    ::stat(Dir().c_str(), &st);
    ::chmod(Dir().c_str(), (st.st_mode & 07777) | 0005);  // nobody may enter it
    EXPECT_EQ(RerunThisTest({"TOLVA_TEST_DIR=" + Dir()}, true), 0) << "the test run as nobody";
    return true;
  }

  QTemporaryDir dir_;
  std::vector<std::string> chosen_;  // what the file dialog returns
  QStringList messages_;             // what the message boxes said
  QStringList asked_;                // the questions asked
  bool answer_ = false;              // the answer to them
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

bool Near(QRgb a, QRgb b, int slack = 6) {
  return std::abs(qRed(a) - qRed(b)) <= slack && std::abs(qGreen(a) - qGreen(b)) <= slack &&
         std::abs(qBlue(a) - qBlue(b)) <= slack;
}

// ---------------------------------------------------------------------------
// The window itself.

TEST_F(DialogTest, FixedWindowWithClientOf490x350AndTheJapaneseFont) {
  auto f = Open();
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  EXPECT_EQ(f->windowTitle(), QStringLiteral("ケロナスクリーンセイバー"));
  EXPECT_EQ(f->centralWidget()->size(), QSize(490, 350));
  EXPECT_EQ(f->minimumSize(), f->maximumSize());
  EXPECT_FALSE(f->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(f->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  // "ＭＳ Ｐゴシック" does not exist here; it must come out as IPA P Gothic,
  // at 12 pixels, in the labels and the menus alike.
  for (const char* name : {"Label1", "Label2", "Label3", "Label4"}) {
    const QFontInfo info(Find<QLabel>(f.get(), name)->font());
    EXPECT_EQ(info.family(), QStringLiteral("IPAPGothic")) << name;
    EXPECT_EQ(info.pixelSize(), 12) << name;
    // Each label has the room its text needs.
    QLabel* label = Find<QLabel>(f.get(), name);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
  }
  for (QWidget* menu : {static_cast<QWidget*>(Find<QMenuBar>(f.get(), "MainMenu1")),
                        static_cast<QWidget*>(Find<QMenu>(f.get(), "MAIN1"))})
    EXPECT_EQ(QFontInfo(menu->font()).family(), QStringLiteral("IPAPGothic"))
        << menu->objectName().toStdString();
}

TEST_F(DialogTest, TabCyclesThroughTheFiveButtons) {
  auto f = Open();
  f->show();
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  Find<QPushButton>(f.get(), "Button3")->setFocus();
  QStringList order;
  for (int i = 0; i < 6; ++i) {
    order << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, (QStringList{"Button3", "Button1", "Button2", "Button5", "Button6", "Button3"}));
}

TEST_F(DialogTest, EnterAndTheKeypadsEnterPressTheFocusedButton) {
  for (const char* name : {"Button3", "Button1", "Button2", "Button5", "Button6"}) {
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
      SCOPED_TRACE(std::string(name) + (key == Qt::Key_Enter ? " keypad Enter" : " Enter"));
      auto f = Open();
      f->show();
      f->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
      auto* button = Find<QPushButton>(f.get(), name);
      button->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), button);
      QSignalSpy clicked(button, &QPushButton::clicked);
      QTest::keyClick(button, key, modifiers);
      EXPECT_EQ(clicked.count(), 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Reading tolva.ints when the dialog opens.

TEST_F(DialogTest, NoSettingsFileGivesAnEmptyListAndTheLayoutsSliders) {
  auto f = Open();
  EXPECT_EQ(Grid(*f)->rowCount(), 1);
  EXPECT_EQ(Grid(*f)->currentRow(), 0);
  EXPECT_EQ(Find<QSlider>(f.get(), "TB1")->value(), 16);
  EXPECT_EQ(Find<QSlider>(f.get(), "TB2")->value(), 10);
  EXPECT_FALSE(PreviewShown(*f));
  // A new list fits large photos to the screen and captions them; the other
  // options are off.
  EXPECT_TRUE(Find<QAction>(f.get(), "FIT1")->isChecked());
  EXPECT_TRUE(Find<QAction>(f.get(), "CAPTION1")->isChecked());
  for (const char* off : {"NOREPEAT1", "ALLMONITORS1", "CLOCK1", "FILL1"})
    EXPECT_FALSE(Find<QAction>(f.get(), off)->isChecked()) << off;
  // OK writes the empty list with its options and closes.
  f->show();
  Find<QPushButton>(f.get(), "Button3")->click();
  EXPECT_EQ(Read(SettingsFile()), "0\n16\n10\nfit=1\ncaption=1");
  EXPECT_FALSE(f->isVisible());
}

// The OPTION menu shows what the file says (no line: off), a save writes
// the options that are checked after the names and then every line the
// dialog does not know, in its order; a file without options, or one the
// dialog wrote, is saved back byte for byte.
TEST_F(DialogTest, OptionsAreReadCheckedAndSavedWithTheLinesTheDialogDoesNotKnow) {
  const struct {
    const char* what;
    std::string text;
    bool fit, norepeat, allmonitors;
    const char* toggle;  // an action to trigger before the save, or null
    std::string saved;   // empty: the text itself
  } cases[] = {
      {"seed format", "2\n3\n17\n/p/a.jpg\n/p/b.jpg", false, false, false, nullptr, ""},
      {"empty list", "0\n16\n10", false, false, false, nullptr, ""},
      {"every option", "1\n16\n10\n/p/a\nfit=1\nnorepeat=1\nallmonitors=1", true, true, true, nullptr, ""},
      {"unknown lines", "1\n16\n10\n/p/a\nfit=1\nzoom=2\nfit=2\nFIT=1", true, false, false, nullptr, ""},
      {"fit checked", "1\n16\n10\n/p/a", false, false, false, "FIT1", "1\n16\n10\n/p/a\nfit=1"},
      {"fit unchecked", "1\n16\n10\n/p/a\nfit=1\nzoom=2", true, false, false, "FIT1",
       "1\n16\n10\n/p/a\nzoom=2"},
      {"norepeat checked", "1\n16\n10\n/p/a\nzoom=2", false, false, false, "NOREPEAT1",
       "1\n16\n10\n/p/a\nnorepeat=1\nzoom=2"},
      {"allmonitors checked", "0\n16\n10\nfit=1", true, false, false, "ALLMONITORS1",
       "0\n16\n10\nfit=1\nallmonitors=1"},
      {"fit=0 is written as no line", "1\n16\n10\n/p/a\nfit=0\nhello", false, false, false, nullptr,
       "1\n16\n10\n/p/a\nhello"},
      {"the fill's line kept", "1\n16\n10\n/p/a\nfit=1\nfill=1\nzoom=2", true, false, false, "NOREPEAT1",
       "1\n16\n10\n/p/a\nfit=1\nnorepeat=1\nfill=1\nzoom=2"},
      {"caption checked", "1\n16\n10\n/p/a\nzoom=2", false, false, false, "CAPTION1",
       "1\n16\n10\n/p/a\ncaption=1\nzoom=2"},
      {"clock checked", "1\n16\n10\n/p/a\ncaption=1", false, false, false, "CLOCK1",
       "1\n16\n10\n/p/a\ncaption=1\nclock=1"},
      {"fill checked", "1\n16\n10\n/p/a\nfit=1\nclock=1", true, false, false, "FILL1",
       "1\n16\n10\n/p/a\nfit=1\nfill=1\nclock=1"},
      {"caption unchecked", "1\n16\n10\n/p/a\ncaption=1\nclock=1\nfill=1", false, false, false, "CAPTION1",
       "1\n16\n10\n/p/a\nfill=1\nclock=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(SettingsFile(), c.text);
    auto f = Open();
    EXPECT_EQ(Find<QAction>(f.get(), "FIT1")->isChecked(), c.fit);
    EXPECT_EQ(Find<QAction>(f.get(), "NOREPEAT1")->isChecked(), c.norepeat);
    EXPECT_EQ(Find<QAction>(f.get(), "ALLMONITORS1")->isChecked(), c.allmonitors);
    if (c.toggle) Find<QAction>(f.get(), c.toggle)->trigger();
    Find<QPushButton>(f.get(), "Button1")->click();  // Apply
    const std::string saved = c.saved.empty() ? c.text : c.saved;
    EXPECT_EQ(Read(SettingsFile()), saved);
    // What was saved opens as it was left.
    auto again = Open();
    EXPECT_EQ(again->Options(), ParseSettings(saved).Options);
  }
}

// The OPTION menu's lines, in order, each a check mark in Japanese.
TEST_F(DialogTest, OptionMenuListsEveryOptionInJapanese) {
  auto f = Open();
  const std::vector<std::pair<QString, QString>> expected = {
      {"FIT1", QStringLiteral("大きな写真を画面に合わせる")},
      {"NOREPEAT1", QStringLiteral("すべて表示するまで繰り返さない")},
      {"ALLMONITORS1", QStringLiteral("すべてのモニターに表示")},
      {"CAPTION1", QStringLiteral("撮影日と場所を表示")},
      {"CLOCK1", QStringLiteral("時計を表示")},
      {"FILL1", QStringLiteral("写真の周りをぼかした写真で埋める")},
  };
  const QList<QAction*> actions = Find<QMenu>(f.get(), "OPTION1")->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const QAction* a = actions[static_cast<qsizetype>(i)];
    EXPECT_EQ(a->objectName(), expected[i].first);
    EXPECT_EQ(a->text(), expected[i].second);
    EXPECT_TRUE(a->isCheckable()) << a->objectName().toStdString();
  }
}

TEST_F(DialogTest, UnknownLinesSurviveEditsOfTheList) {
  Write(SettingsFile(), "2\n16\n10\n/p/a\n/p/b\nzoom=2\nallmonitors=1\n# a note");
  auto f = Open();
  chosen_ = {"/p/new.jpg"};
  Find<QPushButton>(f.get(), "Button5")->click();  // Add
  Grid(*f)->setCurrentCell(0, 0);
  Find<QPushButton>(f.get(), "Button6")->click();  // Delete /p/a
  Find<QAction>(f.get(), "SAVE1")->trigger();
  EXPECT_EQ(Read(SettingsFile()), "2\n16\n10\n/p/b\n/p/new.jpg\nallmonitors=1\nzoom=2\n# a note");
}

TEST_F(DialogTest, ReadsWhatTheFileHoldsAndNothingItDoesNot) {
  struct Case {
    const char* what;
    std::string text;
    int speed, wait;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"plain", "2\n16\n10\n/p/a.jpg\n/p/b.bmp", 16, 10, {"/p/a.jpg", "/p/b.bmp"}},
      {"CR LF, blanks around a name, inner blanks kept",
       "2\r\n3\r\n4\r\n  /p/my pics/a.jpg \t\r\n/p/b.bmp",
       3,
       4,
       {"/p/my pics/a.jpg", "/p/b.bmp"}},
      {"sliders clamp into 0..20", "0\n25\n-1", 20, 0, {}},
      {"digits then letters", "1\n7fast\n+2\n/p/a", 7, 2, {"/p/a"}},
      {"more names than the count", "1\n5\n6\n/p/a\n/p/b", 5, 6, {"/p/a"}},
      {"fewer names than the count", "4\n5\n6\n/p/a\n/p/b", 5, 6, {"/p/a", "/p/b"}},
      {"an empty name line stays a row", "3\n5\n6\n/p/a\n\n/p/c", 5, 6, {"/p/a", "", "/p/c"}},
      {"negative count", "-3\n5\n6\n/p/a", 5, 6, {}},
      {"ends after the count", "2", 16, 10, {}},
      {"empty file", "", 16, 10, {}},
      {"binary garbage", std::string("\xff\xfe\0\x01junk\n\x80\x81", 11), 0, 10, {}},
      {"a name that is not text", "1\n5\n6\n/p/\xff\xfe.jpg", 5, 6, {"/p/\xff\xfe.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(SettingsFile(), c.text);
    auto f = Open();
    EXPECT_EQ(Find<QSlider>(f.get(), "TB1")->value(), c.speed);
    EXPECT_EQ(Find<QSlider>(f.get(), "TB2")->value(), c.wait);
    EXPECT_EQ(f->Names(), c.names);
    EXPECT_EQ(Grid(*f)->rowCount(), static_cast<int>(c.names.size()) + 1);
    EXPECT_EQ(Grid(*f)->currentRow(), 0);
  }
}

// ---------------------------------------------------------------------------
// Adding files.

TEST_F(DialogTest, AddingThreeToAListOfTwo) {
  Write(SettingsFile(), "2\n16\n10\n/p/a.jpg\n/p/b.jpg");
  auto f = Open();
  chosen_ = {Picture("one.bmp", qRgb(255, 0, 0)), Picture("two.bmp", qRgb(0, 255, 0)),
             Picture("three.bmp", qRgb(0, 0, 255))};
  Find<QPushButton>(f.get(), "Button5")->click();
  Settle(*f);
  EXPECT_EQ(f->Names(),
            (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", chosen_[0], chosen_[1], chosen_[2]}));
  EXPECT_EQ(Grid(*f)->rowCount(), 6);
  EXPECT_EQ(Grid(*f)->currentRow(), 4);
  ASSERT_TRUE(PreviewShown(*f));
  EXPECT_EQ(PreviewMiddle(*f), qRgb(0, 0, 255));
  EXPECT_TRUE(messages_.isEmpty());

  // MAIN > ADD does the same; the same file may stand twice.
  chosen_ = {chosen_[0]};
  Find<QAction>(f.get(), "ADD1")->trigger();
  Settle(*f);
  EXPECT_EQ(Grid(*f)->rowCount(), 7);
  EXPECT_EQ(f->Names().back(), chosen_[0]);
  EXPECT_EQ(Grid(*f)->currentRow(), 5);
  EXPECT_EQ(PreviewMiddle(*f), qRgb(255, 0, 0));
}

// MAIN > FOLDER adds a folder as one row marked with a "/"; the line saved
// is the plain path, and the preview is the folder's first picture in the
// show's order.
TEST_F(DialogTest, FolderIsOneRowPreviewedByItsFirstPicture) {
  QDir(dir_.path()).mkpath("album/b");
  Picture("album/b/z.bmp", qRgb(0, 0, 255));
  Picture("album/a.BMP", qRgb(0, 255, 0));
  Picture("album/.hidden.bmp", qRgb(255, 0, 0));
  auto f = Open();
  QString folder = QFile::decodeName(Path("album").c_str());
  f->SetFolderChooser([&] { return folder; });
  Find<QAction>(f.get(), "FOLDER1")->trigger();
  Settle(*f);
  EXPECT_EQ(f->Names(), std::vector<std::string>{Path("album")});
  EXPECT_EQ(Grid(*f)->item(0, 0)->text(), folder + "/");
  EXPECT_EQ(Grid(*f)->currentRow(), 0);
  ASSERT_TRUE(PreviewShown(*f));
  EXPECT_EQ(PreviewMiddle(*f), qRgb(0, 255, 0));
  ASSERT_TRUE(f->WriteSettings());
  EXPECT_EQ(ParseSettings(Read(SettingsFile())).Names, std::vector<std::string>{Path("album")});

  // An empty folder: a row, no preview. Cancelling adds nothing.
  QDir(dir_.path()).mkpath("empty");
  folder = QFile::decodeName(Path("empty").c_str());
  Find<QAction>(f.get(), "FOLDER1")->trigger();
  Settle(*f);
  EXPECT_EQ(Grid(*f)->item(1, 0)->text(), folder + "/");
  EXPECT_EQ(Grid(*f)->rowCount(), 3);
  EXPECT_FALSE(PreviewShown(*f));
  folder.clear();
  Find<QAction>(f.get(), "FOLDER1")->trigger();
  EXPECT_EQ(Grid(*f)->rowCount(), 3);
}

TEST_F(DialogTest, CancelledFileDialogChangesNothing) {
  Write(SettingsFile(), "1\n16\n10\n" + Picture("a.bmp", qRgb(9, 9, 9)));
  auto f = Open();
  Settle(*f);
  ASSERT_TRUE(PreviewShown(*f));
  chosen_ = {};
  Find<QPushButton>(f.get(), "Button5")->click();
  EXPECT_EQ(Grid(*f)->rowCount(), 2);
  EXPECT_EQ(Grid(*f)->currentRow(), 0);
  EXPECT_TRUE(PreviewShown(*f));
}

TEST_F(DialogTest, NamesTheFileCannotCarryAreRefusedAndNamedTheRestAdded) {
  auto f = Open();
  const std::string good1 = Picture("good1.bmp", qRgb(1, 2, 3));
  const std::string good2 = Picture("good2.bmp", qRgb(200, 100, 50));
  chosen_ = {good1,
             "/p/line\nbreak.jpg",
             " /p/leading.jpg",
             "/p/trailing.jpg ",
             "/p/tab at end.jpg\t",
             "/p/inner blank and\ttab.jpg",
             good2};
  Find<QPushButton>(f.get(), "Button5")->click();
  Settle(*f);
  EXPECT_EQ(f->Names(), (std::vector<std::string>{good1, "/p/inner blank and\ttab.jpg", good2}));
  EXPECT_EQ(Grid(*f)->currentRow(), 2);
  EXPECT_EQ(PreviewMiddle(*f), qRgb(200, 100, 50));
  // One message names every refused file, so that it can be told apart.
  ASSERT_EQ(messages_.size(), 1);
  for (const char* shown :
       {"「/p/line\\nbreak.jpg」", "「 /p/leading.jpg」", "「/p/trailing.jpg 」", "「/p/tab at end.jpg\\t」"})
    EXPECT_TRUE(messages_[0].contains(QString::fromUtf8(shown))) << shown;
  EXPECT_FALSE(messages_[0].contains(QStringLiteral("good")));

  // What was added reads back the same.
  f->WriteSettings();
  EXPECT_EQ(TForm2(SettingsFile()).Names(), f->Names());
}

TEST_F(DialogTest, OnlyRefusedNamesLeaveListAndSelectionAlone) {
  Write(SettingsFile(), "2\n16\n10\n/p/a\n/p/b");
  auto f = Open();
  chosen_ = {"/p/bad\n"};
  Find<QPushButton>(f.get(), "Button5")->click();
  EXPECT_EQ(f->Names(), (std::vector<std::string>{"/p/a", "/p/b"}));
  EXPECT_EQ(Grid(*f)->currentRow(), 0);
  EXPECT_EQ(messages_.size(), 1);
}

// ---------------------------------------------------------------------------
// Deleting the current row.

TEST_F(DialogTest, DeleteActsOnTheCurrentRow) {
  const std::string a = Picture("a.bmp", qRgb(255, 0, 0));
  const std::string b = Picture("b.bmp", qRgb(0, 0, 255));
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int row;
    std::vector<std::string> after;
    int rowAfter;
    bool previewAfter;
  };
  const std::vector<Case> cases = {
      {"row 0 of two: the second moves up and is shown", {a, b}, 0, {b}, 0, true},
      {"the last name: the empty row becomes current", {a, b}, 1, {a}, 1, false},
      {"the empty last row: nothing", {a, b}, 2, {a, b}, 2, false},
      {"an empty list: nothing", {}, 0, {}, 0, false},
  };
  for (const bool viaMenu : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (viaMenu ? " (MAIN > DEL)" : " (button)"));
      Write(SettingsFile(), FormatSettings(16, 10, c.list));
      auto f = Open();
      Grid(*f)->setCurrentCell(c.row, 0);
      if (viaMenu) Find<QAction>(f.get(), "DEL1")->trigger();
      else Find<QPushButton>(f.get(), "Button6")->click();
      Settle(*f);
      EXPECT_EQ(f->Names(), c.after);
      EXPECT_EQ(Grid(*f)->rowCount(), static_cast<int>(c.after.size()) + 1);
      EXPECT_EQ(Grid(*f)->currentRow(), c.rowAfter);
      EXPECT_EQ(PreviewShown(*f), c.previewAfter);
      if (c.previewAfter) {
        EXPECT_EQ(PreviewMiddle(*f), qRgb(0, 0, 255));
      }
    }
  }
}

TEST_F(DialogTest, TheCurrentRowStaysHighlightedSoDeleteHitsWhatIsSeen) {
  const std::string a = Picture("a.bmp", qRgb(255, 0, 0));
  const std::string b = Picture("b.bmp", qRgb(0, 0, 255));
  struct Case {
    const char* what;
    Qt::KeyboardModifiers modifiers;
    bool onTheRow;  // or in the empty area below the rows
  };
  const Case cases[] = {
      {"a click below the rows", {}, false},
      {"a control click below the rows", Qt::ControlModifier, false},
      {"a control click on the current row", Qt::ControlModifier, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(SettingsFile(), FormatSettings(16, 10, {a, b}));
    auto f = Open();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    QTableWidget* grid = Grid(*f);
    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(grid->currentRow(), 1);
    const QPoint below(second.center().x(), grid->viewport()->height() - 4);
    ASSERT_FALSE(grid->indexAt(below).isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, c.modifiers, c.onTheRow ? second.center() : below);
    EXPECT_EQ(grid->currentRow(), 1);
    std::vector<int> highlighted;
    for (const QModelIndex& i : grid->selectionModel()->selectedRows()) highlighted.push_back(i.row());
    EXPECT_EQ(highlighted, std::vector<int>{1});
    Settle(*f);
    EXPECT_EQ(PreviewMiddle(*f), qRgb(0, 0, 255));
    Find<QPushButton>(f.get(), "Button6")->click();
    EXPECT_EQ(f->Names(), std::vector<std::string>{a});
  }
}

TEST_F(DialogTest, LongPathsShowTheirFileNamesAndTheirWholePathAsTooltip) {
  // Enough rows for the vertical scroll bar, which narrows the grid.
  const std::string folder = "/home/someone/Pictures/holidays/2023/summer-trip-to-the-mountains/";
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back(folder + "IMG_" + std::to_string(1000 + i) + ".JPG");
  Write(SettingsFile(), FormatSettings(16, 10, names));
  auto f = Open();
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  QTableWidget* grid = Grid(*f);
  ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
  // The rows fit the grid's visible width: nothing to scroll sideways to.
  EXPECT_LT(grid->visualRect(grid->model()->index(1, 0)).right(), grid->viewport()->width());
  EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
  // Two rows that differ only in the file's name look different: the name
  // is shown, the folders are shortened in the middle.
  EXPECT_EQ(grid->textElideMode(), Qt::ElideMiddle);
  const QImage rows = grid->viewport()->grab().toImage();
  const qreal dpr = rows.devicePixelRatio();
  const auto row = [&](int r) {
    const QRect rect = grid->visualRect(grid->model()->index(r, 0));
    return rows.copy(QRect(rect.topLeft() * dpr, rect.size() * dpr));
  };
  EXPECT_TRUE(row(1) != row(2)) << "the rows show the same text";
  // The tooltip over a row is its whole path.
  for (const int r : {1, 2}) {
    const QPoint at = grid->visualRect(grid->model()->index(r, 0)).center();
    QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(names[static_cast<std::size_t>(r)]));
  }
  QToolTip::hideText();
}

TEST_F(DialogTest, DeleteWithoutACurrentRowDoesNothing) {
  Write(SettingsFile(), "1\n16\n10\n/p/a");
  auto f = Open();
  Grid(*f)->setCurrentCell(-1, -1);
  Find<QPushButton>(f.get(), "Button6")->click();
  EXPECT_EQ(f->Names(), std::vector<std::string>{"/p/a"});
}

// ---------------------------------------------------------------------------
// The preview.

TEST_F(DialogTest, PreviewShowsWhatCanBeShownByContentAndHidesTheRest) {
  QDir(dir_.path()).mkdir(QStringLiteral("folder"));
  Write(Path("garbage.jpg"), "this is no picture");
  Write(Path("truncated.bmp"), Read(Picture("full.bmp", qRgb(1, 1, 1))).substr(0, 20));
  struct Case {
    const char* what;
    std::string name;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"a BMP", Picture("plain.bmp", qRgb(10, 200, 30)), true},
      {"a JPEG with its extension in capitals", Picture("IMG_0001.JPG", qRgb(10, 200, 30), "JPEG"), true},
      {"a JPEG named .JPEG", Picture("PHOTO.JPEG", qRgb(10, 200, 30), "JPEG"), true},
      {"a BMP named .jpg", Picture("really-a-bitmap.jpg", qRgb(10, 200, 30)), true},
      {"a JPEG named .bmp", Picture("really-a-jpeg.bmp", qRgb(10, 200, 30), "JPEG"), true},
      {"a missing file", Path("gone.jpg"), false},
      {"not a picture", Path("garbage.jpg"), false},
      {"a truncated BMP", Path("truncated.bmp"), false},
      {"a folder", Path("folder"), false},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);
  Write(SettingsFile(), FormatSettings(16, 10, names));
  auto f = Open();
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  QTableWidget* grid = Grid(*f);
  // Row 0 is current once the dialog is open; the arrow keys move on.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    ASSERT_EQ(grid->currentRow(), static_cast<int>(i));
    Settle(*f);
    EXPECT_EQ(PreviewShown(*f), cases[i].shown);
    if (cases[i].shown) {
      EXPECT_TRUE(Near(PreviewMiddle(*f), qRgb(10, 200, 30)));
    }
    QTest::keyClick(grid, Qt::Key_Down);
  }
  // The empty last row.
  EXPECT_EQ(grid->currentRow(), static_cast<int>(cases.size()));
  EXPECT_FALSE(PreviewShown(*f));
  // Back up by the mouse.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(0, 0)).center());
  EXPECT_EQ(grid->currentRow(), 0);
  Settle(*f);
  EXPECT_TRUE(PreviewShown(*f));
}

TEST_F(DialogTest, ClickingTheCurrentRowLoadsItsPictureAfresh) {
  Write(SettingsFile(), "1\n16\n10\n" + Path("later.bmp"));
  auto f = Open();
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  Settle(*f);
  EXPECT_FALSE(PreviewShown(*f));
  Picture("later.bmp", qRgb(0, 128, 255));
  QTableWidget* grid = Grid(*f);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(0, 0)).center());
  Settle(*f);
  EXPECT_TRUE(PreviewShown(*f));
}

TEST_F(DialogTest, PreviewStretchesThePictureOverTheWholeSquare) {
  // 2 x 1: a red and a blue half, squeezed 100 times into the square's height.
  QImage image(2, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(1, 0, qRgb(0, 0, 255));
  ASSERT_TRUE(image.save(QString::fromStdString(Path("halves.bmp")), "BMP"));
  Write(SettingsFile(), "1\n16\n10\n" + Path("halves.bmp"));
  auto f = Open();
  Settle(*f);
  const QImage shown = Preview(*f)->pixmap().toImage();
  ASSERT_EQ(shown.size(), QSize(209, 209));
  EXPECT_EQ(Preview(*f)->size(), QSize(209, 209));
  for (const int y : {0, 104, 208}) {
    EXPECT_EQ(shown.pixel(0, y) | 0xFF000000u, qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(103, y) | 0xFF000000u, qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(105, y) | 0xFF000000u, qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(208, y) | 0xFF000000u, qRgb(0, 0, 255));
  }
}

// ---------------------------------------------------------------------------
// The file system is read off the GUI thread: a name whose read hangs, as on
// a share that stopped answering, leaves the dialog answering.

TEST_F(DialogTest, ThePreviewComesWhenReadAndTheDialogAnswersMeanwhile) {
  const std::string red = Picture("red.bmp", qRgb(255, 0, 0));
  const std::string blue = Picture("blue.bmp", qRgb(0, 0, 255));
  Write(SettingsFile(), FormatSettings(16, 10, {red, blue}));
  auto f = Open();
  f->SetPreviewReader(GatedReader());
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  QTableWidget* grid = Grid(*f);
  Settle(*f);
  ASSERT_EQ(PreviewMiddle(*f), qRgb(255, 0, 0));

  // The next row's picture does not come: the red one stays for a moment,
  // then the preview is hidden rather than show another row's picture.
  gate_->Hold(blue);
  QTest::keyClick(grid, Qt::Key_Down);
  ASSERT_EQ(grid->currentRow(), 1);
  EXPECT_TRUE(PreviewShown(*f));
  EXPECT_EQ(PreviewMiddle(*f), qRgb(255, 0, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !PreviewShown(*f); }, 5000));
  EXPECT_TRUE(f->Reading());

  // Meanwhile the dialog takes input: back up, the red picture again.
  QTest::keyClick(grid, Qt::Key_Up);
  ASSERT_EQ(grid->currentRow(), 0);
  Settle(*f);
  EXPECT_EQ(PreviewMiddle(*f), qRgb(255, 0, 0));
  // The blue picture, read at last, is no longer the current row's.
  gate_->Release(blue);
  AllBack();
  EXPECT_EQ(PreviewMiddle(*f), qRgb(255, 0, 0));
  // Shown again, it comes.
  QTest::keyClick(grid, Qt::Key_Down);
  Settle(*f);
  EXPECT_EQ(PreviewMiddle(*f), qRgb(0, 0, 255));
}

TEST_F(DialogTest, OnlyTheLatestPreviewRequestShowsWhicheverIsReadFirst) {
  const std::string green = Picture("green.bmp", qRgb(0, 255, 0));
  const std::string red = Picture("red.bmp", qRgb(255, 0, 0));
  const std::string blue = Picture("blue.bmp", qRgb(0, 0, 255));
  for (const bool olderFirst : {false, true}) {
    SCOPED_TRACE(olderFirst ? "the older read ends first" : "the older read ends last");
    Write(SettingsFile(), FormatSettings(16, 10, {green, red, blue}));
    auto f = Open();
    f->SetPreviewReader(GatedReader());
    Settle(*f);
    gate_->Hold(red);
    gate_->Hold(blue);
    Grid(*f)->setCurrentCell(1, 0);  // red
    Grid(*f)->setCurrentCell(2, 0);  // blue, the latest
    gate_->Release(olderFirst ? red : blue);
    EXPECT_TRUE(QTest::qWaitFor([] { return JobsRunning() == 1; }, 5000));
    if (olderFirst) {
      // The red picture is dropped; the blue one is still read.
      EXPECT_TRUE(f->Reading());
      EXPECT_FALSE(PreviewShown(*f) && PreviewMiddle(*f) == qRgb(255, 0, 0));
    } else {
      EXPECT_FALSE(f->Reading());
      EXPECT_EQ(PreviewMiddle(*f), qRgb(0, 0, 255));
    }
    gate_->ReleaseAll();
    AllBack();
    ASSERT_TRUE(PreviewShown(*f));
    EXPECT_EQ(PreviewMiddle(*f), qRgb(0, 0, 255));
  }
}

TEST_F(DialogTest, FolderMarksComeAsCheckedAndFollowTheirRows) {
  QDir(dir_.path()).mkpath("slow");
  QDir(dir_.path()).mkpath("quick");
  const std::string slow = Path("slow"), quick = Path("quick");
  const std::string file = Picture("file.bmp", qRgb(1, 2, 3));
  const QString slowText = QFile::decodeName(slow.c_str()), quickText = QFile::decodeName(quick.c_str());
  const QString fileText = QFile::decodeName(file.c_str());
  auto f = Open();  // no settings file yet: nothing to check
  f->SetFolderCheck(GatedCheck());
  QTableWidget* grid = Grid(*f);
  const auto texts = [&] {
    QStringList out;
    for (int row = 0; row < grid->rowCount() - 1; ++row) out << grid->item(row, 0)->text();
    return out;
  };

  // One folder's check hangs; the other rows' marks come all the same.
  gate_->Hold(slow);
  Write(SettingsFile(), FormatSettings(16, 10, {file, slow, quick}));
  f->ReadSettings();
  EXPECT_EQ(texts(), (QStringList{fileText, slowText, quickText}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return texts()[2] == quickText + "/"; }, 5000));
  EXPECT_EQ(texts(), (QStringList{fileText, slowText, quickText + "/"}));
  EXPECT_TRUE(f->Reading());
  // A row above goes while the check hangs: the mark comes to the row the
  // folder moved to.
  grid->setCurrentCell(0, 0);
  Find<QPushButton>(f.get(), "Button6")->click();
  gate_->Release(slow);
  Settle(*f);
  EXPECT_EQ(texts(), (QStringList{slowText + "/", quickText + "/"}));
  EXPECT_EQ(f->Names(), (std::vector<std::string>{slow, quick}));

  // A mark for a row that is gone by the time it comes is dropped, not put
  // on the row now in its place.
  struct Case {
    const char* what;
    std::function<void()> drop;
  };
  const Case cases[] = {
      {"the row deleted", [&] { Find<QPushButton>(f.get(), "Button6")->click(); }},
      {"the list read anew",
       [&] {
         Write(SettingsFile(), FormatSettings(16, 10, {file}));
         f->ReadSettings();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gate_->Hold(slow);
    Write(SettingsFile(), FormatSettings(16, 10, {slow, file}));
    f->ReadSettings();
    grid->setCurrentCell(0, 0);
    c.drop();
    gate_->Release(slow);
    AllBack();
    EXPECT_EQ(texts(), QStringList{fileText});
    EXPECT_FALSE(f->Reading());
  }
}

// ---------------------------------------------------------------------------
// Saving.

TEST_F(DialogTest, SavedSettingsReadBackTheSame) {
  const std::string odd = "/p/\xff\xfe not text.jpg";
  Write(SettingsFile(), FormatSettings(3, 17, {"/p/a.jpg", "", odd}));
  auto f = Open();
  chosen_ = {"/p/日本語/写真.JPG"};
  Find<QPushButton>(f.get(), "Button5")->click();
  Find<QSlider>(f.get(), "TB1")->setValue(0);
  Find<QSlider>(f.get(), "TB2")->setValue(20);
  Find<QPushButton>(f.get(), "Button1")->click();  // Apply
  const std::string expected = FormatSettings(0, 20, {"/p/a.jpg", "", odd, "/p/日本語/写真.JPG"});
  EXPECT_EQ(Read(SettingsFile()), expected);

  auto again = Open();
  EXPECT_EQ(again->Names(), f->Names());
  EXPECT_EQ(Find<QSlider>(again.get(), "TB1")->value(), 0);
  EXPECT_EQ(Find<QSlider>(again.get(), "TB2")->value(), 20);
  EXPECT_EQ(again->windowTitle(), QStringLiteral("ケロナスクリーンセイバー"));
}

TEST_F(DialogTest, WhichCommandsSaveAndWhichClose) {
  struct Case {
    const char* what;
    const char* button;  // or nullptr
    const char* action;  // or nullptr
    bool saves, closes;
  };
  const std::vector<Case> cases = {
      {"OK", "Button3", nullptr, true, true},         {"Apply", "Button1", nullptr, true, false},
      {"MAIN > SAVE", nullptr, "SAVE1", true, false}, {"Close", "Button2", nullptr, false, true},
      {"MAIN > END", nullptr, "END1", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(SettingsFile(), "0\n16\n10");
    auto f = Open();
    f->show();
    Find<QSlider>(f.get(), "TB1")->setValue(4);
    if (c.button) Find<QPushButton>(f.get(), c.button)->click();
    else Find<QAction>(f.get(), c.action)->trigger();
    EXPECT_EQ(Read(SettingsFile()), c.saves ? "0\n4\n10" : "0\n16\n10");
    EXPECT_EQ(f->isVisible(), !c.closes);
  }
}

TEST_F(DialogTest, FailedWriteMidFileSetsTheCaptionUntilASaveWorks) {
  const std::string old = FormatSettings(16, 10, {"/p/old.jpg"});
  Write(SettingsFile(), old);
  auto f = Open();
  f->show();
  chosen_ = {"/p/" + std::string(200, 'n') + ".jpg"};
  Find<QPushButton>(f.get(), "Button5")->click();

  // A file may grow no larger than 16 bytes: the write stops part-way, as
  // on a full disk.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Find<QPushButton>(f.get(), "Button1")->click();  // Apply
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(f->windowTitle(), QStringLiteral("入力エラー"));
  EXPECT_EQ(Read(SettingsFile()), old);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"tolva.ints"})
      << "no temporary file is left behind";
  EXPECT_EQ(f->Names().size(), 2u) << "the list stays as it was";

  // OK with a failed save keeps the dialog open, so nothing is lost unseen.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  signal(SIGXFSZ, SIG_IGN);
  Find<QPushButton>(f.get(), "Button3")->click();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(Read(SettingsFile()), old);

  // A later save that works puts the caption back.
  Find<QPushButton>(f.get(), "Button1")->click();
  EXPECT_EQ(Read(SettingsFile()), FormatSettings(16, 10, f->Names()));
  EXPECT_EQ(f->windowTitle(), QStringLiteral("ケロナスクリーンセイバー"));
}

TEST_F(DialogTest, UnwritablePlaceSetsTheCaption) {
  // A file stands where the folder should be made.
  Write(Path("a file"), "x");
  TForm2 f(Path("a file/tolva.ints"));
  f.show();
  Find<QPushButton>(&f, "Button3")->click();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("入力エラー"));
  EXPECT_TRUE(f.isVisible());
}

TEST_F(DialogTest, SavesWhereOnlyTheFileIsWritable) {
  // The folder takes no new file; the file itself may be written.
  if (!IsRerun()) {
    Write(SettingsFile(), "1\n16\n10\n/p/a.jpg");
    ASSERT_EQ(chmod(SettingsFile().c_str(), 0666), 0);
    ASSERT_EQ(chmod(Dir().c_str(), 0555), 0);
  }
  if (RanAsUserInAChild()) return;
  auto f = Open();
  Find<QSlider>(f.get(), "TB1")->setValue(3);
  Find<QPushButton>(f.get(), "Button1")->click();
  EXPECT_EQ(f->windowTitle(), QStringLiteral("ケロナスクリーンセイバー"));
  EXPECT_EQ(Read(SettingsFile()), "1\n3\n10\n/p/a.jpg");
}

// ---------------------------------------------------------------------------
// A settings file that is there but cannot be read.

TEST_F(DialogTest, AFileThatCannotBeReadIsKeptUntilTheUserStartsANewList) {
  namespace fs = std::filesystem;
  const fs::path file = SettingsFile();
  // What lies at the settings file's place, so that a change shows.
  const auto snapshot = [&] {
    if (!fs::is_directory(file)) return Read(file);
    std::string all = "folder:";
    for (const auto& entry : fs::directory_iterator(file))
      all += entry.path().filename().string() + "=" + Read(entry.path()) + ";";
    return all;
  };
  const auto makeLarge = [&] {
    Write(file, "1\n16\n10\n/p/mine.jpg");
    fs::resize_file(file, kMaxSettingsBytes + 1);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a folder in its place",
       [&] {
         fs::create_directory(file);
         Write(file / "inside", "x");
       },
       "ファイルの代わりにフォルダーがあります（Is a directory）"},
      {"larger than the reading limit", makeLarge, "ファイルが大きすぎます（上限 64 MiB）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    c.make();
    const std::string before = snapshot();
    asked_.clear();
    answer_ = false;
    auto f = Open();
    EXPECT_TRUE(f->Names().empty());
    // Shown, the dialog says why and asks; the user keeps the file.
    f->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked_.isEmpty(); }, 5000));
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_TRUE(asked_[0].contains(QFile::decodeName(file.c_str()))) << asked_[0].toStdString();
    EXPECT_TRUE(asked_[0].contains(QString::fromUtf8(c.reason))) << asked_[0].toStdString();
    // Each save asks again, and fails while the file is kept.
    chosen_ = {"/p/new.jpg"};
    Find<QPushButton>(f.get(), "Button5")->click();
    Find<QPushButton>(f.get(), "Button1")->click();  // Apply
    EXPECT_EQ(f->windowTitle(), QStringLiteral("入力エラー"));
    Find<QPushButton>(f.get(), "Button3")->click();  // OK
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(asked_.size(), 3);
    EXPECT_TRUE(snapshot() == before) << "what lies there changed";
  }

  // Choosing the new list at a save: the file is replaced, and the choice
  // holds for the saves after it.
  fs::remove_all(file);
  makeLarge();
  asked_.clear();
  answer_ = false;
  auto f = Open();
  f->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !asked_.isEmpty(); }, 5000));
  answer_ = true;
  // A new list in its place, with the options a new list starts with.
  Find<QPushButton>(f.get(), "Button1")->click();
  EXPECT_EQ(Read(file), "0\n16\n10\nfit=1\ncaption=1");
  Find<QSlider>(f.get(), "TB1")->setValue(5);
  Find<QPushButton>(f.get(), "Button1")->click();
  EXPECT_EQ(Read(file), "0\n5\n10\nfit=1\ncaption=1");
  EXPECT_EQ(asked_.size(), 2);
}

TEST_F(DialogTest, AFileItsUserMayNotReadIsNotSavedOver) {
  // Write-only for everyone, in a folder where a rename could replace it.
  const std::string old = "1\n16\n10\n/p/mine.jpg";
  if (!IsRerun()) {
    Write(SettingsFile(), old);
    ASSERT_EQ(chmod(SettingsFile().c_str(), 0222), 0);
    ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
  }
  if (!RanAsUserInAChild()) {
    auto f = Open();
    f->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked_.isEmpty(); }, 5000));
    EXPECT_TRUE(asked_[0].contains(QStringLiteral("読み取りが許可されていません")))
        << asked_[0].toStdString();
    Find<QPushButton>(f.get(), "Button1")->click();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("入力エラー"));
  }
  if (!IsRerun()) {
    ASSERT_EQ(chmod(SettingsFile().c_str(), 0644), 0);
    EXPECT_EQ(Read(SettingsFile()), old);
  }
}

TEST_F(DialogTest, ReadOnlySettingsFileStaysUntouched) {
  const std::string old = "1\n2\n3\n/p/a";
  Write(SettingsFile(), old);
  ASSERT_EQ(chmod(SettingsFile().c_str(), 0444), 0);
  auto f = Open();
  Find<QSlider>(f.get(), "TB1")->setValue(9);
  Find<QPushButton>(f.get(), "Button1")->click();
  EXPECT_EQ(f->windowTitle(), QStringLiteral("入力エラー"));
  EXPECT_EQ(Read(SettingsFile()), old);
}

// ---------------------------------------------------------------------------
// The file dialog and the about box.

TEST_F(DialogTest, FileDialogOffersPicturesWhateverTheCaseOfTheirExtension) {
  for (const char* name :
       {"IMG_0001.JPG", "PHOTO.JPEG", "a.jpg", "b.Jpeg", "OLD.BMP", "c.bmp", "notes.txt", "d.png", "E.PNG",
        "f.WebP", "G.HEIC", "h.heif", "i.AVIF", "j.JPE", "k.gif", "L.JXL"})
    Write(Path(name), "x");
  auto f = Open();
  QFileDialog* dialog = f->OpenDialog1();
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  auto* types = Find<QComboBox>(dialog, "fileTypeCombo");
  ASSERT_EQ(types->count(), 8);
  // Every picture first, then JPEG and Bitmap with the descriptions they
  // always had, then the other formats.
  EXPECT_EQ(types->currentIndex(), 0);
  EXPECT_EQ(types->itemText(1), QStringLiteral("JPEG           (*.jpg,*.jpeg)"));
  EXPECT_EQ(types->itemText(2), QStringLiteral("Bitmap          (*.bmp)"));

  auto* model = dialog->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  dialog->setDirectory(dir_.path());
  // The names the dialog lists (those its filter lets through) in the folder.
  auto offered = [&] {
    QStringList names;
    const QModelIndex root = model->index(dir_.path());
    for (int i = 0; i < model->rowCount(root); ++i) {
      const QModelIndex index = model->index(i, 0, root);
      if (model->flags(index) & Qt::ItemIsEnabled) names << index.data().toString();
    }
    names.sort();
    return names;
  };
  const QStringList jpegs{"IMG_0001.JPG", "PHOTO.JPEG", "a.jpg", "b.Jpeg"};
  const QStringList bitmaps{"OLD.BMP", "c.bmp"};
  const QStringList heifs{"G.HEIC", "h.heif", "i.AVIF"};
  QStringList all =
      jpegs + bitmaps + heifs + QStringList{"E.PNG", "d.png", "f.WebP", "j.JPE", "k.gif", "L.JXL"};
  all.sort();
  const std::vector<std::pair<int, QStringList>> cases = {
      {1, jpegs}, {2, bitmaps},   {3, {"E.PNG", "d.png"}}, {4, {"f.WebP"}},
      {5, heifs}, {6, {"L.JXL"}}, {7, {"k.gif"}},          {0, all}};
  for (const auto& [index, expected] : cases) {
    SCOPED_TRACE(types->itemText(index).toStdString());
    types->setCurrentIndex(index);
    emit types->activated(index);
    EXPECT_TRUE(QTest::qWaitFor([&] { return offered() == expected; }, 5000))
        << offered().join(' ').toStdString();
  }
}

TEST_F(DialogTest, AddRemembersItsFolderAndFileTypeForTheNextRun) {
  ASSERT_TRUE(QDir().mkpath(dir_.path() + QStringLiteral("/photos")));
  const std::string png = Picture("photos/beach.png", qRgb(0, 128, 255), "PNG");
  {
    TForm2 f(SettingsFile());
    f.SetNotifier([this](const QString& text) { messages_ << text; });
    // The real chooser, answered as a user would: PNG chosen, one file picked.
    QTimer::singleShot(0, &f, [&] {
      QFileDialog* dialog = f.OpenDialog1();
      EXPECT_TRUE(dialog->isVisible());
      dialog->selectNameFilter(TForm2::PictureFilters()[3]);
      dialog->setDirectory(dir_.path() + QStringLiteral("/photos"));
      dialog->selectFile(QStringLiteral("beach.png"));
      static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    });
    f.Button5Click();
    EXPECT_EQ(f.Names(), std::vector<std::string>{png});
  }
  // The next run opens where the file came from, on the type chosen.
  TForm2 again(SettingsFile());
  EXPECT_EQ(again.StartFolder(), dir_.path() + QStringLiteral("/photos"));
  EXPECT_EQ(again.OpenDialog1()->selectedNameFilter(), TForm2::PictureFilters()[3]);

  // Adding a folder: the choosers then open among its siblings.
  again.SetFolderChooser([this] { return dir_.path() + QStringLiteral("/photos"); });
  again.FOLDER1Click();
  EXPECT_EQ(TForm2(SettingsFile()).StartFolder(), dir_.path());

  // A remembered folder since removed: the choosers open elsewhere (the
  // pictures folder or home, by rules tested on their own).
  ASSERT_TRUE(QDir(dir_.path()).removeRecursively());
  EXPECT_NE(TForm2(SettingsFile()).StartFolder(), dir_.path());
}

TEST_F(DialogTest, AboutBoxIsShownModallyAndClosedEitherWay) {
  auto f = Open();
  f->show();
  Taboutf about(f.get());
  f->SetAboutBox(&about);
  EXPECT_TRUE(about.isHidden());
  for (const bool byOk : {true, false, true}) {
    SCOPED_TRACE(byOk ? "OK" : "close box");
    bool modal = false;
    QTimer::singleShot(0, &about, [&] {
      modal = about.isVisible() && about.isModal();
      if (byOk) Find<QPushButton>(&about, "Button1")->click();
      else about.close();
    });
    Find<QAction>(f.get(), "ABOUT2")->trigger();
    EXPECT_TRUE(modal);
    EXPECT_TRUE(about.isHidden());
    EXPECT_EQ(about.result(), byOk ? QDialog::Accepted : QDialog::Rejected);
  }
  EXPECT_EQ(about.windowTitle(), QStringLiteral("バージョン情報"));
  EXPECT_EQ(QFontInfo(Find<QLabel>(&about, "Label4")->font()).family(), QStringLiteral("IPAPGothic"));
  for (QLabel* label : about.findChildren<QLabel*>())
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->objectName().toStdString();
}

}  // namespace
}  // namespace tolva
