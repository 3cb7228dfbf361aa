// Start-up: picks the run mode from the command line, creates the windows of
// the mode and runs the event loop until the main window closes.
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "about.h"
#include "platform.h"
#include "runmode.h"
#include "tolva.h"
#include "tolvad.h"
#include "uifont.h"

// The start-up globals the saver window reads: whether it lives as a preview
// inside a host window, and which window that is.
bool PreviewMode = false;
unsigned long PreviewParent = 0;
QRect PreviewRect;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const tolva::RunMode mode = tolva::ChooseRunMode(args);
  // Nothing to show: end at once, without touching the display.
  if (mode == tolva::RunMode::None) return 0;

  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("tolva"));
  try {
    std::unique_ptr<QWidget> main;
    switch (mode) {
      case tolva::RunMode::Preview: {
        const std::string arg = args.size() > 1 ? args[1] : std::string();
        const auto id = tolva::ParseWindowId(arg);
        if (!id) throw std::runtime_error("'" + arg + "' is not a valid window id");
        const auto size = tolva::HostWindowSize(*id);
        if (!size) throw std::runtime_error("there is no window " + arg);
        PreviewParent = *id;
        PreviewRect = QRect(QPoint(0, 0), *size);
        PreviewMode = true;
        main = std::make_unique<tolva::TForm1>(PreviewParent, PreviewRect.size());
        break;
      }
      case tolva::RunMode::Settings: {
        // The settings dialog is the main window; the about box is made after
        // it, stays hidden until the dialog's menu shows it, and goes with it.
        tolva::InstallQtTranslations();
        auto dialog = std::make_unique<tolva::TForm2>();
        dialog->SetAboutBox(new tolva::Taboutf(dialog.get()));
        main = std::move(dialog);
        break;
      }
      default:
        main = std::make_unique<tolva::TForm1>();
        break;
    }
    main->setAttribute(Qt::WA_DeleteOnClose, false);
    main->show();
    app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("tolva"), QString::fromStdString(e.what()));
  }
  return 0;
}
