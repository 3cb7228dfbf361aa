// LayerShow: the show in a Wayland session, on the compositor's layer shell
// or in full-screen windows where it has none. Its screens are the platform
// edge's LayerScreens (a black surface on every output); here is which
// outputs run a show, each with its own pace (ShowDriver), and input ending
// them all by the rules of endrules.h, the same as the saver window's (the
// focus's grace while the compositor maps the surfaces).
//
// Which outputs run a show: the one the pointer is on once the surfaces are
// arranged, if the compositor tells; else the first output it advertised.
// When that output goes, the first one left takes the show over; when none
// is left, the next to come does. With allmonitors=1 in the settings (as
// the first show reads them), every output runs a show of its own, also one
// that comes later.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <map>
#include <memory>
#include <optional>

#include "platform/layer_screens.h"
#include "ui/endrules.h"
#include "ui/showdriver.h"

namespace tolva {

class LayerShow : public QObject {
 public:
  // `hosted`: the show as the desktop's wallpaper, under everything, with
  // pictures of its own on every output and no input of its own; only the
  // program's end (a signal, the compositor's end) stops it.
  LayerShow(std::unique_ptr<LayerScreens> screens, bool hosted);
  ~LayerShow() override;

 private:
  using OutputId = LayerScreens::OutputId;

  void Settled(std::optional<OutputId> pointer);
  void Ready(OutputId id);
  void Lost(OutputId id);
  // A show on output `id` from its pause, at the output's size; one already
  // there starts over.
  void ShowOn(OutputId id);
  // Whether any show has begun (input ends the show then).
  bool Running() const;
  // Ends the program with `status`.
  void End(int status);
  void Pointer(double x, double y);

  std::unique_ptr<LayerScreens> screens_;
  // The shows, by output.
  std::map<OutputId, std::unique_ptr<ShowDriver>> shows_;
  // Whether the surfaces are arranged: shows run from then on.
  bool settled_ = false;
  // Whether every output runs a show (allmonitors=1).
  bool everyOutput_ = false;
  FocusRule focus_;
  QElapsedTimer clock_;
  std::optional<std::pair<double, double>> start_;
};

}  // namespace tolva
