// The least a Qt 6 program does to black the screen: one widget with a black
// background, shown full screen. The yardstick for tolva's start-up in
// bench/compare.sh. The geometry is the screen's from the start, so that the
// window covers it without a window manager too (as on Xvfb).
#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  QPalette p = w.palette();
  p.setColor(QPalette::Window, Qt::black);
  w.setPalette(p);
  w.setAutoFillBackground(true);
  w.setGeometry(w.screen()->geometry());
  w.showFullScreen();
  return app.exec();
}
