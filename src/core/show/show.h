// The show's state and its cycle, without a window: everything the saver
// window's timer and input handlers drive, runnable headless on a virtual
// clock (tolva-render) and in tests.
//
// The cycle: pause (Phase -1) -> appear (0) -> hold (-2) -> vanish (1) ->
// pause with the next picture. Pause and hold count 250 ms ticks up to the
// wait table's value; appear and vanish run one step of their transition per
// step interval from the speed table.
#pragma once

#include <QLocale>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "overlay/overlay.h"
#include "picture/picture.h"
#include "raster/layer.h"
#include "show/order.h"
#include "show/random.h"

namespace tolva {

// An interval timer as a value: the window mirrors it onto a real timer and
// the headless renderer onto a virtual clock.
struct TTimer {
  bool Enabled = false;
  int Interval = 1;  // milliseconds
};

inline constexpr int kPausePhase = -1;
inline constexpr int kAppearPhase = 0;
inline constexpr int kHoldPhase = -2;
inline constexpr int kVanishPhase = 1;
inline constexpr int kCountInterval = 250;  // ms per tick of a pause or hold

class Show {
 public:
  // W x H: the window's size, which is the screen's.
  Show(int W, int H, std::string settingsPath);

  // The show's start: Phase -1, Tick 0, the settings read, the first picture
  // set up and the timer enabled (its interval still 1 ms).
  void Start();
  // Start with the settings already applied (ApplySettings): the window
  // reads them off its own thread.
  void Begin();

  // What ReadSettings takes from the settings file: the speed and wait
  // indexes and the list with its folder lines expanded. Touches nothing of
  // a show, so it may run on any thread (a folder on a network share can
  // take long to list).
  struct Settings {
    int Speed = 10;
    int Wait = 10;
    std::vector<std::string> Names;
    // The option lines after the names (fit, norepeat, allmonitors, fill).
    SettingsOptions Options;
  };
  static Settings LoadSettings(const std::string& path);
  // The rooms of a show whose pictures come fitted to its W x H screen
  // (fit=1), made and written on any thread before it begins: the stage's a
  // screenful, the overlay's and Scratch's what a mosaic of a screen-sized
  // picture needs, each able to grow to a screenful. Taken by TakeRooms, so
  // that the first pictures' set-ups take no fresh memory (see KeptRoom).
  struct Rooms {
    TBitmap Stage, Overlay, Scratch;
  };
  static Rooms MakeRooms(int W, int H);
  // Takes the rooms made for it; a layer that already holds pixels keeps its
  // own.
  void TakeRooms(Rooms rooms);
  void ApplySettings(Settings settings);
  void ReadSettings();  // both at once

  // Draws the next entry and sets its picture up. With DeferLoad set it
  // stops once the entry is drawn and leaves its name in PendingLoad; the
  // caller loads it (Loader may run on any thread) and hands the result to
  // FinishPicture. Nothing else of the show runs in between, so the
  // sequence of draws is the same either way.
  // With DeferLoad and an order without repeats, it stops before the draw:
  // the order's file may sit on a share that stopped answering. It leaves
  // the generator's value for the draw in PendingDraw; the caller draws
  // through DrawnBy (on any thread, or in memory when the file does not
  // answer) and hands the place drawn to FinishDraw, which goes on as
  // NextPicture does.
  void NextPicture();
  bool DeferLoad = false;
  std::optional<std::string> PendingLoad;
  std::optional<std::uint32_t> PendingDraw;
  void FinishDraw(std::size_t place);
  // random(n) for a draw whose generator value is `value`: what random(n)
  // gives when the generator's next value is `value`.
  static std::function<int(int)> DrawnBy(std::uint32_t value) {
    return [value](int n) { return n > 0 ? static_cast<int>(value % static_cast<std::uint32_t>(n)) : 0; };
  }
  // The rest of NextPicture: the loaded picture (none when it could not be
  // loaded: the built-in one stands in), the kind and the place drawn, the
  // appear set up and the stage shown. A set-up that runs out of memory is
  // dropped whole and the built-in picture comes instead.
  void FinishPicture(std::optional<LoadedPicture> picture);
  // The appear's set-up of Source with the kind and place drawn: room in
  // both layers as the kind asks (its entry's Room), then the kind's own
  // set-up. May run out of memory.
  void SetUpAppear();
  // The vanish's set-up with the kind drawn: the overlay's room as the kind
  // asks, the whole picture on the stage (shown as read where the kind
  // shares it), then the kind's own set-up.
  void SetUpVanish();
  // Loader's result for one entry, or none when it fails in any way.
  static std::optional<LoadedPicture> LoadEntry(
      const std::function<LoadedPicture(const std::string&)>& loader, const std::string& name);
  void PrepareVanish();
  void AppearStep();
  void VanishStep();
  void Timer1Timer();

  // Helpers of the transitions.
  int random(int n) { return Rng.random(n); }
  // Stage preparation: the stage bitmap sized to Source and black, the stage
  // at (PicLeft, PicTop) with Source's size.
  void PrepareStage();
  // A finished appear: Tick 0, hold, and the vanish set up.
  void EndAppear();
  // A finished vanish: Tick as the kind leaves it, pause, and the next picture.
  void EndVanish(int tick);
  // Memory ran out in a step or a set-up: what the transition held is
  // dropped, nothing is shown, and the show goes on from a pause with the
  // next picture. With no transition set up (Kind -1), a step comes here.
  void Abandon();

  // Slots of Params by their meaning.
  // Where the picture lies in the window: set for every picture, used by
  // every kind.
  int& PicLeft() { return Params[31]; }
  int& PicTop() { return Params[32]; }
  int PicLeft() const { return Params[31]; }
  int PicTop() const { return Params[32]; }
  // The other slots of Params, and PointX and PointY, mean what each kind
  // makes of them: their accessors live with the kinds (transitions/).
  // The words of a room kept from picture to picture: a screenful. The
  // stage's, the overlay's and Scratch's rooms are made a screenful large
  // for a picture that fits the screen, and kept when a kind needs no room
  // (the mosaic's stage shows the picture as read): fresh memory costs its
  // page faults in the tick that takes it, about 12 ms for a picture that
  // fills a 3840 x 2160 screen, and a show of photos fitted to the screen
  // then takes it only once. A larger picture's rooms go as before, so that
  // it is held at most twice.
  std::size_t KeptRoom() const { return static_cast<std::size_t>(W) * static_cast<std::size_t>(H); }
  // The capacity to make a room of `size` with: a screenful within it.
  std::size_t RoomToMake(TPoint size) const;
  // Releases an Order or Marks array.
  static void Release(std::vector<std::int32_t>& a) { std::vector<std::int32_t>().swap(a); }

  // The window rectangle changed since the last call (stage, overlay, the
  // caption and the clock); with `out`, the same area as smaller rectangles
  // appended there.
  TRect TakeDirty(std::vector<TRect>* out = nullptr) {
    TRect changed;
    for (TImage* layer : LayersOf(*this)) changed = Unite(changed, layer->TakeDirty(out));
    return changed;
  }
  // The layers in painting order, bottom first: the pictures' two, then the
  // overlays laid over them.
  std::array<const TImage*, 4> Layers() const { return LayersOf(*this); }
  // Composes what changed since the last call into the W x H screen `frame`
  // (0xFFRRGGBB words, `stride` words per row), rectangle by rectangle
  // (ChangedRects), and returns their bounding box.
  TRect ComposeChanged(std::uint32_t* frame, std::size_t stride);
  const std::vector<TRect>& ChangedRects() const { return changedRects_; }

  // Layers and timer.
  TImage Image;    // the stage
  TImage Image2;   // the stretched overlay
  TBitmap Image1;  // the built-in picture, never shown itself
  TTimer Timer1;

  TBitmap Scratch;
  TBitmap Source;
  int Phase = 0;
  int Tick = 0;
  int Kind = 0;  // a TransitionKind (show/kind.h), -1 for none
  int Variant = 0;
  int PictureCount = 0;
  int WaitIndex = 0;
  int SpeedIndex = 0;
  int PictureIndex = 0;
  int PointX = 0, PointY = 0, Total = 0;
  std::vector<std::int32_t> Order, Marks;
  std::array<std::int32_t, 33> Params{};
  static constexpr std::array<int, kSpeedWaitMax + 1> SpeedTable{80, 70, 65, 60, 55, 50, 45, 40, 35, 30, 25,
                                                                 20, 17, 15, 12, 10, 8,  5,  4,  3,  2};
  static constexpr std::array<int, kSpeedWaitMax + 1> WaitTable{150, 125, 100, 90, 80, 70, 60, 50, 45, 40, 35,
                                                                30,  25,  20,  15, 10, 8,  5,  3,  2,  1};
  std::vector<std::string> PictureNames;
  std::string SettingsPath;
  // Where the order without repeats (norepeat=1) is kept: tolva's state
  // folder. Read by ApplySettings.
  std::string NoRepeatFolder;

  TRandom Rng;
  const int W, H;

  // Whether pictures larger than the screen come scaled down to fit it (the
  // option fit=1): the show's own loader then asks for them fitted into
  // W x H, and every step after the load sees an ordinary picture of that
  // size. Set by ApplySettings.
  bool FitPictures() const { return reading_->Fit; }
  // Whether a picture smaller than the screen (after fitting) comes on its
  // blurred fill, as a W x H picture (the option fill=1): the loader composes
  // it, and the transitions reveal and take away the whole screen. The
  // built-in picture, standing in for one that failed, comes so too. Set by
  // ApplySettings.
  bool FillPictures() const { return reading_->Fill; }
  // The order without repeats, when the list asks for it (the option
  // norepeat=1): NextPicture then draws from it. Set by ApplySettings.
  const PictureOrder* NoRepeatOrder() const { return order_.get(); }
  // The same, for a draw off the show's thread, which may outlive the show.
  std::shared_ptr<PictureOrder> SharedOrder() const { return order_; }

  // How a list entry becomes a picture; tests replace it. The show's own
  // picture reader (its read buffer kept from picture to picture, and
  // whether to fit), shared by the copies that load off the show's thread;
  // it reads the photo's facts too while the caption is on.
  std::function<LoadedPicture(const std::string&)> Loader;

  // The overlays (overlay/overlay.h). The caption (caption=1): the date a
  // photo was taken and the place, made when its picture is set up, shown
  // from the hold's start to the vanish's start, in a corner other than the
  // one it last stood in. The clock (clock=1): shown from the show's start,
  // its text new when the minute changes, moved at each hold's start to a
  // corner of the other half of the screen than the caption's, and never
  // where it stood before. The built-in picture has no caption.
  ShowOverlay Caption, Clock;
  bool CaptionOn() const { return reading_->Caption; }
  bool ClockOn() const { return clockOn_; }
  // Draws an overlay's text (the windows set it); without it the overlays
  // stand where their text would, at OverlayStandInSize, and draw nothing.
  OverlayDrawer DrawOverlay;
  // The time, in milliseconds since the epoch: the system's clock, or a
  // virtual one (tolva-render).
  std::function<std::int64_t()> Now;
  // The locale of the caption's date and the clock (TimeLocale()).
  QLocale TextLocale;
  // The overlays' own generator: where they stand never changes the show's
  // draws. Seeded from the show's generator at Begin.
  TRandom OverlayRng;

 private:
  struct Reading {
    PictureReader Reader;
    // Written before loads begin, read by loads on any thread.
    std::atomic<bool> Fit{false};
    std::atomic<bool> Fill{false};
    std::atomic<bool> Caption{false};
  };
  // The rest of NextPicture once the place is drawn: the picture's load.
  void LoadDrawn();
  // The overlays' steps: the caption's text drawn (hidden), both placed and
  // shown as the hold begins, the clock's text anew when the minute changed.
  void SetCaption(const PictureFacts* facts);
  void StandOverlays();
  void TickClock();
  // The layers of a show, const or not, in painting order (Layers).
  template <class S>
  static auto LayersOf(S& s) -> std::array<decltype(&s.Image), 4> {
    return {&s.Image, &s.Image2, &s.Caption.Layer, &s.Clock.Layer};
  }
  // Draws `o`'s text into its layer (or takes the stand-in's size).
  void DrawText(ShowOverlay& o);
  bool clockOn_ = false;
  std::int64_t clockMinute_ = -1;
  std::shared_ptr<Reading> reading_;
  std::shared_ptr<PictureOrder> order_;
  std::vector<TRect> changedRects_, composedRects_;
};

}  // namespace tolva
