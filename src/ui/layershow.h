// LayerShow: the show in a Wayland session whose compositor has the layer
// shell. Its screens are the platform edge's LayerScreens (pictures on one
// output, black on the others); here are the show's pace (ShowDriver) and
// the rules by which input ends it, the same as the saver window's on X11:
// a key, a button, the pointer moving more than kPointerSlack from where the
// show first saw it, or the keyboard's focus going elsewhere once the show
// had it (not while the compositor maps the surfaces).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <optional>

#include "platform/layer_screens.h"
#include "ui/showdriver.h"

namespace tolva {

class LayerShow : public QObject {
 public:
  explicit LayerShow(std::unique_ptr<LayerScreens> screens);
  ~LayerShow() override;

 private:
  // Ends the program with `status`.
  void End(int status);
  void Pointer(double x, double y);

  std::unique_ptr<LayerScreens> screens_;
  ShowDriver driver_;
  FocusRule focus_;
  QElapsedTimer clock_;
  std::optional<std::pair<double, double>> start_;
};

}  // namespace tolva
