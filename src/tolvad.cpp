/*
 * Sets up a titled, childless window the user cannot resize.
 */
#include "tolvad.h"

namespace tolva {

TForm2::TForm2() {
  setWindowTitle(QString::fromUtf8("ケロナスクリーンセイバー"));
  setFixedSize(490, 350);
}

}  // namespace tolva
