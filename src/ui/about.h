// Taboutf, the about box: the product's name, its version and two notice
// lines. The settings dialog shows it modally from its ABOUT menu; OK closes
// it with Accepted, the title bar's close box with Rejected.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class Taboutf;
}

namespace tolva {

class Taboutf : public QDialog {
  Q_OBJECT
 public:
  explicit Taboutf(QWidget* parent = nullptr);
  ~Taboutf() override;

 private:
  std::unique_ptr<Ui::Taboutf> ui_;
};

}  // namespace tolva
