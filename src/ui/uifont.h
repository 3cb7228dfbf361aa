// What the settings dialog and the about box share: their interface font and
// the program's icon.
#pragma once

#include <QFont>
#include <QIcon>

namespace tolva {

// The windows' font is "ＭＳ Ｐゴシック" at 12 pixels. Debian has no font
// of that name; the first call maps it (and its ASCII spelling) to IPA P
// Gothic from fonts-ipafont-gothic, which has the same proportional
// Japanese glyphs.
QFont InterfaceFont();

// Gives `window` the interface font, and its menus too (a menu pops up as
// a window of its own and does not take its parent's font by itself). Then
// widens each text label that its text does not fit in, keeping its place:
// the layouts give the sizes the texts have in the Japanese interface font
// they were drawn for, and another font's glyphs may run a little wider.
void UseInterfaceFont(QWidget* window);

// The program's own 32 x 32 icon, compiled into the program.
QIcon ProgramIcon();

// Qt's own dialogs (the file dialog, message boxes) in the user's language
// where Qt ships a translation for it (Debian's qt6-translations-l10n).
// The language is the one the environment names (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), as Qt's system locale reads it. Installed once per
// program; true when a translation is installed.
bool InstallQtTranslations();

}  // namespace tolva
