#include "ui/about.h"

#include "ui/uifont.h"
#include "ui_about.h"

namespace tolva {

Taboutf::Taboutf(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::Taboutf>()) {
  ui_->setupUi(this);
  UseInterfaceFont(this);
  setWindowIcon(ProgramIcon());
  setFixedSize(281, 119);
  // Where it stands on the screen, over the dialog's top-left corner.
  move(319, 215);
}

Taboutf::~Taboutf() = default;

}  // namespace tolva
