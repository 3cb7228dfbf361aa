// TForm2, the settings dialog.
#pragma once

#include <QWidget>

namespace tolva {

class TForm2 : public QWidget {
  Q_OBJECT
 public:
  TForm2();
};

}  // namespace tolva
