/*
 * Sets up the look the windows share: font, icon and Qt's own translated texts. The font mapping,
 * resource registration and translator installation are guarded by function-local statics, so
 * repeated calls do not redo them.
 */
#include "ui/uifont.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QTranslator>

// The resources live in a static library: nothing would pull them into the
// program unless they are registered by hand.
static void RegisterResources() { Q_INIT_RESOURCE(tolva); }

namespace tolva {

namespace {
const QString kFamily = QStringLiteral("ＭＳ Ｐゴシック");
const QString kSubstitute = QStringLiteral("IPAPGothic");
}  // namespace

QFont InterfaceFont() {
  static const bool mapped = [] {
    QFont::insertSubstitution(kFamily, kSubstitute);
    QFont::insertSubstitution(QStringLiteral("MS PGothic"), kSubstitute);
    return true;
  }();
  (void)mapped;
  // Asks for the original family, not the substitute, so a system that has that font uses it.
  QFont font(kFamily);
  font.setPixelSize(12);
  return font;
}

void UseInterfaceFont(QWidget* window) {
  // Must precede the label loop, which measures with the font inherited from the window.
  window->setFont(InterfaceFont());
  for (QMenu* menu : window->findChildren<QMenu*>()) menu->setFont(InterfaceFont());
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;  // a picture, not a text
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    // Only ever widens: a 60-pixel label whose text needs 66 becomes 66, one needing 50 stays 60.
    if (needed > label->width()) label->resize(needed, label->height());
  }
}

QIcon ProgramIcon() {
  static const bool registered = (RegisterResources(), true);
  (void)registered;
  return QIcon(QStringLiteral(":/icon.png"));
}

bool InstallQtTranslations() {
  static bool tried = false, installed = false;
  if (tried || !QCoreApplication::instance()) return installed;
  // Set only once an application exists, so a call made too early does not use up the single try.
  tried = true;
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installed = QCoreApplication::installTranslator(qt);
  if (!installed) delete qt;
  return installed;
}

}  // namespace tolva
