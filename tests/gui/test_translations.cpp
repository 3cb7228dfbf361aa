// Qt's own dialogs speak the user's language: with a Japanese locale in the
// environment, the file dialog's labels come from Qt's Japanese translation.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLocale>

#include "rerun.h"
#include "ui/uifont.h"

namespace tolva {
namespace {

TEST(QtTranslations, AJapaneseLocaleGetsQtsJapaneseTexts) {
  // The locale is read from the environment once, when the application
  // starts; the other variables, set, would take precedence over LANG.
  if (!IsRerun()) {
    EXPECT_EQ(RerunThisTest({"LANG=ja_JP.UTF-8", "LANGUAGE=", "LC_ALL=", "LC_MESSAGES="}, false), 0);
    return;
  }
  EXPECT_EQ(QLocale().language(), QLocale::Japanese);
  ASSERT_TRUE(InstallQtTranslations()) << "no qtbase_ja (qt6-translations-l10n)";
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* name = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("ファイル名(&N):"));
}

}  // namespace
}  // namespace tolva
