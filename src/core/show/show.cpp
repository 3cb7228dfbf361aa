#include "show/show.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "config/places.h"
#include "config/settings.h"
#include "overlay/caption.h"
#include "picture/picture.h"
#include "picture/picture_list.h"
#include "raster/fill.h"
#include "raster/pixels.h"
#include "show/kind.h"

namespace tolva {
namespace {

bool HasRoom(TPoint size) { return size.X > 0 && size.Y > 0; }

// The room of the overlay or of Scratch for a mosaic's levels, which are
// made row by row and shown a hundred ticks each: nothing there crosses rows
// per pixel, and the room comes in ordinary pages.
void ReserveForLevels(TBitmap& bitmap, TPoint size, std::size_t room) {
  const OrdinaryPixelPages ordinary;
  bitmap.Reserve(size.X, size.Y, room);
}

// The picture on its blurred fill when it is smaller than the screen; as it
// is when it needs none, or when memory runs out for the screen-sized one.
TBitmap Filled(TBitmap picture, int W, int H) {
  if (!NeedsFill(picture.Width(), picture.Height(), W, H)) return picture;
  try {
    return FillAround(picture, W, H);
  } catch (const std::bad_alloc&) {
    return picture;
  }
}

}  // namespace

Show::Show(int W, int H, std::string settingsPath)
    : Image1(BuiltinPicture()),
      SettingsPath(std::move(settingsPath)),
      NoRepeatFolder(StateFolder(std::getenv("XDG_STATE_HOME"), AccountHome())),
      W(W),
      H(H),
      reading_(std::make_shared<Reading>()) {
  Loader = [reading = reading_, W, H](const std::string& name) {
    PictureFacts facts;
    TBitmap picture = reading->Reader.Load(name, reading->Fit ? TPoint{W, H} : TPoint{},
                                           reading->Caption ? &facts : nullptr);
    if (reading->Fill) picture = Filled(std::move(picture), W, H);
    return LoadedPicture(std::move(picture), std::move(facts));
  };
  Now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  TextLocale = TimeLocale();
  Image.SetVisible(false);
  Image2.SetVisible(false);
  Image2.SetStretch(true);
  for (ShowOverlay* o : {&Caption, &Clock}) {
    o->Layer.SetBlend(true);
    o->Layer.SetVisible(false);
  }
}

void Show::Start() {
  ReadSettings();
  Begin();
}

void Show::Begin() {
  Phase = kPausePhase;
  Tick = 0;
  OverlayRng.Seed(Rng.State() ^ 0x9E3779B9u);
  if (clockOn_) {
    TickClock();
    StandOverlays();
  }
  try {
    NextPicture();
  } catch (const std::bad_alloc&) {
    Abandon();
  }
  Timer1.Enabled = true;
}

Show::Settings Show::LoadSettings(const std::string& path) {
  Settings out;
  const SettingsRead read = ReadSettingsFile(path);
  // A file that cannot be read means the defaults, as no file does.
  if (read.Result != SettingsRead::Outcome::Read) return out;
  const SettingsText st = ParseSettings(read.Text);
  auto index = [](std::optional<int> v) { return v && *v >= 0 && *v <= kSpeedWaitMax ? *v : 10; };
  out.Speed = index(st.Speed);
  out.Wait = index(st.Wait);
  // Only names the file really holds: a count beyond them, or below 0, is
  // taken as the number of names read. A folder line stands for the
  // pictures under it; from here on the show runs on the expanded list as
  // if the user had listed those files.
  out.Names = ExpandPictureList(st.Names);
  out.Options = st.Options;
  return out;
}

void Show::ApplySettings(Settings settings) {
  SpeedIndex = settings.Speed;
  WaitIndex = settings.Wait;
  PictureNames = std::move(settings.Names);
  PictureCount = static_cast<int>(PictureNames.size());
  reading_->Fit = settings.Options.Fit;
  reading_->Fill = settings.Options.Fill;
  reading_->Caption = settings.Options.Caption;
  clockOn_ = settings.Options.Clock;
  order_.reset();
  if (settings.Options.NoRepeat)
    order_ = std::make_shared<PictureOrder>(NoRepeatFolder, SettingsPath, PictureNames);
}

Show::Rooms Show::MakeRooms(int W, int H) {
  const std::size_t screenful =
      static_cast<std::size_t>(std::max(W, 0)) * static_cast<std::size_t>(std::max(H, 0));
  const TPoint level = kTransitions[kMosaic]->Room(W, H).Overlay;
  Rooms rooms;
  rooms.Stage.Reserve(W, H, screenful);
  ReserveForLevels(rooms.Overlay, level, screenful);
  ReserveForLevels(rooms.Scratch, level, screenful);
  return rooms;
}

void Show::TakeRooms(Rooms rooms) {
  Image.Bitmap().TakeRoom(std::move(rooms.Stage));
  Image2.Bitmap().TakeRoom(std::move(rooms.Overlay));
  Scratch.TakeRoom(std::move(rooms.Scratch));
}

void Show::ReadSettings() { ApplySettings(LoadSettings(SettingsPath)); }

void Show::NextPicture() {
  Image.SetVisible(false);
  Caption.Layer.SetVisible(false);
  if (PictureCount == 1) {
    PictureIndex = 0;
  } else if (order_ && PictureCount > 1) {
    // Without repeats: the list's order, one draw of the generator.
    if (DeferLoad) {
      PendingDraw = Rng.Next();
      return;
    }
    PictureIndex = static_cast<int>(order_->Next([this](int n) { return random(n); }));
  } else if (PictureCount > 1) {
    const int previous = PictureIndex;
    do {
      PictureIndex = random(PictureCount);
    } while (PictureIndex == previous);
  }
  LoadDrawn();
}

void Show::FinishDraw(std::size_t place) {
  PendingDraw.reset();
  PictureIndex = static_cast<int>(place);
  LoadDrawn();
}

void Show::LoadDrawn() {
  if (PictureCount <= 0) {
    FinishPicture(std::nullopt);
    return;
  }
  // The last picture is done with: its memory goes before the next one is
  // read, so that two large pictures are never held at once.
  Source = TBitmap();
  const std::string& name = PictureNames[static_cast<std::size_t>(PictureIndex)];
  if (DeferLoad) {
    PendingLoad = name;
    return;
  }
  FinishPicture(LoadEntry(Loader, name));
}

std::optional<LoadedPicture> Show::LoadEntry(const std::function<LoadedPicture(const std::string&)>& loader,
                                             const std::string& name) {
  try {
    LoadedPicture picture = loader(name);
    if (picture.Bitmap.Width() > 0 && picture.Bitmap.Height() > 0) return picture;
  } catch (const std::exception&) {
    // A picture that cannot be shown stays in the list; the built-in one
    // stands in for it, silently.
  }
  return std::nullopt;
}

void Show::FinishPicture(std::optional<LoadedPicture> picture) {
  PendingLoad.reset();
  const bool loaded = picture.has_value();
  // The built-in picture stands in on its fill too, except after memory ran
  // out, when the small picture alone comes.
  auto useBuiltin = [this](bool fill) {
    if (fill && reading_->Fill && NeedsFill(Image1.Width(), Image1.Height(), W, H)) {
      try {
        Source = FillAround(Image1, W, H);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    Source.SetWidth(Image1.Width());
    Source.SetHeight(Image1.Height());
    Source.Draw(0, 0, Image1);
  };
  auto place = [this] {
    const int w = Source.Width(), h = Source.Height();
    PicLeft() = w < W ? random(W - w) : 0;
    PicTop() = h < H ? random(H - h) : 0;
  };
  if (loaded) Source = std::move(picture->Bitmap);
  else useBuiltin(true);
  // All or nothing: a set-up that runs out of memory drops what it made,
  // and the small built-in picture comes in its place, newly drawn and
  // placed; if even that fails, nothing is shown until the next picture.
  bool builtin = !loaded;
  for (;;) {
    Kind = random(kKinds);
    place();
    try {
      SetUpAppear();
      break;
    } catch (const std::bad_alloc&) {
      Abandon();
      if (builtin) return;
      Source = TBitmap();
      useBuiltin(false);
      builtin = true;
    }
  }
  Image.SetVisible(true);
  SetCaption(builtin ? nullptr : &picture->Facts);
}

void Show::DrawText(ShowOverlay& o) {
  const int line = OverlayLineHeight(H);
  const int maxWidth = std::max(1, W - 2 * OverlayMargin(line));
  TBitmap& bitmap = o.Layer.Bitmap();
  TPoint size;
  if (DrawOverlay) {
    try {
      bitmap = DrawOverlay(o.Text, line, maxWidth);
      bitmap.MarkDirty(bitmap.ClipRect());
    } catch (const std::exception&) {
      // Out of memory for a line of text: the overlay shows nothing this
      // time, and the show goes on.
      bitmap.Free();
    }
    size = {bitmap.Width(), bitmap.Height()};
  } else {
    bitmap.Free();
    size = OverlayStandInSize(o.Text, line, maxWidth);
  }
  // Never beyond the screen, whatever the drawer made.
  o.Layer.SetWidth(std::min(size.X, W));
  o.Layer.SetHeight(std::min(size.Y, H));
}

void Show::SetCaption(const PictureFacts* facts) {
  Caption.Layer.SetVisible(false);
  Caption.Text = CaptionOn() && facts ? CaptionText(*facts, TextLocale) : std::string();
  if (Caption.Text.empty()) Caption.Layer.Bitmap().Free();
  else DrawText(Caption);
}

void Show::TickClock() {
  const std::int64_t minute = Now() / 60000;
  if (minute == clockMinute_) return;
  clockMinute_ = minute;
  Clock.Text = ClockText(minute * 60000, TextLocale);
  const int left = Clock.Layer.Left(), right = left + Clock.Layer.Width();
  DrawText(Clock);
  // A text that grew ("9:59" -> "10:00") keeps its side of the screen: a
  // clock in a right corner stays right-aligned, and inside the screen.
  if (Clock.Corner >= 0) {
    const bool rightSide = Clock.Corner == kBottomRight || Clock.Corner == kTopRight;
    const int x = rightSide ? right - Clock.Layer.Width() : left;
    Clock.Layer.SetLeft(std::clamp(x, 0, W - Clock.Layer.Width()));
    Clock.Layer.SetTop(std::clamp(Clock.Layer.Top(), 0, H - Clock.Layer.Height()));
  }
}

void Show::StandOverlays() {
  const int margin = OverlayMargin(OverlayLineHeight(H));
  auto draw = [this](int n) { return OverlayRng.random(n); };
  // A corner out of `choices` (bit k: corner k may be taken), drawn evenly.
  auto corner = [this](unsigned choices) {
    int count = 0;
    for (int c = 0; c < 4; ++c) count += (choices >> c) & 1;
    int pick = OverlayRng.random(count);
    for (int c = 0; c < 4; ++c)
      if (((choices >> c) & 1) && pick-- == 0) return c;
    return 0;
  };
  auto stand = [&](ShowOverlay& o, int c) {
    // Never where it stood before, as long as the screen leaves room for
    // another place (a wide caption in one corner can reach the place it
    // had in the other).
    const TPoint before{o.Layer.Left(), o.Layer.Top()};
    TPoint at = before;
    for (int tries = 0; tries < 8 && at.X == before.X && at.Y == before.Y; ++tries)
      at = PlaceInCorner(W, H, o.Layer.Width(), o.Layer.Height(), c, margin, draw);
    o.Corner = c;
    o.Layer.SetLeft(at.X);
    o.Layer.SetTop(at.Y);
  };
  const bool caption = CaptionOn() && !Caption.Text.empty();
  if (caption) {
    // Any corner but the last one.
    stand(Caption, corner(0xFu & ~(Caption.Corner >= 0 ? 1u << Caption.Corner : 0u)));
    Caption.Layer.SetVisible(true);
  }
  if (clockOn_) {
    // The other half of the screen than the caption's, and not the corner
    // it stood in.
    unsigned choices = 0xFu;
    if (caption) choices = IsTop(Caption.Corner) ? 0x3u : 0xCu;
    if (Clock.Corner >= 0 && (choices & ~(1u << Clock.Corner))) choices &= ~(1u << Clock.Corner);
    stand(Clock, corner(choices));
    Clock.Layer.SetVisible(true);
  }
}

void Show::SetUpAppear() {
  const Transition& kind = *kTransitions[static_cast<std::size_t>(Kind)];
  const KindRoom room = kind.Room(Source.Width(), Source.Height());
  TBitmap& stage = Image.Bitmap();
  TBitmap& overlay = Image2.Bitmap();
  // Room for the picture as the kind asks, made in this tick, which loads the
  // picture anyway: no later tick of its appear allocates pixels. What is no
  // longer needed goes before any room is made: a stage that will show the
  // picture as read gives up all it held (the kind's set-up makes what it
  // shows until then), an overlay that needs no room gives back what it
  // kept. So a large picture is held at most twice (as read, and on the stage
  // or as the level below the finest in the overlay), never three times.
  // Rooms within the screen's size are kept (KeptRoom).
  if (room.StageSharesPicture) stage.Free(KeptRoom());
  if (!HasRoom(room.Overlay)) overlay.Trim(KeptRoom());
  if (!room.StageSharesPicture) stage.Reserve(room.Stage.X, room.Stage.Y, RoomToMake(room.Stage));
  if (HasRoom(room.Overlay)) ReserveForLevels(overlay, room.Overlay, RoomToMake(room.Overlay));
  kind.AppearSetup(*this);
}

std::size_t Show::RoomToMake(TPoint size) const {
  const std::size_t words =
      static_cast<std::size_t>(std::max(size.X, 0)) * static_cast<std::size_t>(std::max(size.Y, 0));
  return words <= KeptRoom() ? KeptRoom() : words;
}

void Show::PrepareVanish() {
  Kind = random(kKinds);
  SetUpVanish();
}

void Show::SetUpVanish() {
  const Transition& kind = *kTransitions[static_cast<std::size_t>(Kind)];
  const KindRoom room = kind.Room(Source.Width(), Source.Height());
  TBitmap& stage = Image.Bitmap();
  TBitmap& overlay = Image2.Bitmap();
  // The overlay's room as for the appear (see SetUpAppear).
  if (!HasRoom(room.Overlay)) overlay.Trim(KeptRoom());
  else ReserveForLevels(overlay, room.Overlay, RoomToMake(room.Overlay));
  if (room.StageSharesPicture && stage.Width() == Source.Width() && stage.Height() == Source.Height()) {
    // The stage shows the picture as it was read, and needs no room of its own.
    stage.Share(Source);
    stage.Trim(KeptRoom());
  } else {
    // The vanish draws on the stage: after an appear that left it showing the
    // picture as read, it takes its own copy now rather than in a tick.
    stage.Draw(0, 0, Source);
  }
  kind.VanishSetup(*this);
}

void Show::AppearStep() {
  ++Tick;
  if (Kind >= 0 && Kind < kKinds) kTransitions[static_cast<std::size_t>(Kind)]->AppearStep(*this);
  else Abandon();
}

void Show::VanishStep() {
  ++Tick;
  if (Kind >= 0 && Kind < kKinds) kTransitions[static_cast<std::size_t>(Kind)]->VanishStep(*this);
  else Abandon();
}

void Show::Timer1Timer() {
  if (clockOn_) TickClock();
  switch (Phase) {
    case kAppearPhase:
    case kVanishPhase:
      try {
        if (Phase == kAppearPhase) AppearStep();
        else VanishStep();
      } catch (const std::bad_alloc&) {
        Abandon();
      }
      break;
    default:  // pause or hold
      if (Tick < WaitTable[static_cast<std::size_t>(WaitIndex)]) {
        ++Tick;
        Timer1.Interval = kCountInterval;
      } else {
        Tick = 0;
        // The caption goes as the vanish begins: every step of it shows
        // the transition's own pixels.
        if (Phase == kHoldPhase) Caption.Layer.SetVisible(false);
        Phase = Phase == kHoldPhase ? kVanishPhase : kAppearPhase;
        Timer1.Interval = SpeedTable[static_cast<std::size_t>(SpeedIndex)];
      }
      break;
  }
}

TRect Show::ComposeChanged(std::uint32_t* frame, std::size_t stride) {
  // Composed band by band, so that a slanted line costs about its own
  // pixels; painted in the few rectangles each layer's bands join into.
  composedRects_.clear();
  changedRects_.clear();
  TRect changed;
  for (TImage* layer : LayersOf(*this)) {
    const std::size_t first = composedRects_.size(), painted = changedRects_.size();
    changed = Unite(changed, layer->TakeDirty(&composedRects_, false));
    changedRects_.insert(changedRects_.end(), composedRects_.begin() + static_cast<std::ptrdiff_t>(first),
                         composedRects_.end());
    JoinForPainting(changedRects_, painted);
  }
  const auto layers = Layers();
  for (const TRect& r : composedRects_)
    ComposeLayers(frame, W, H, stride, r, layers.data(), static_cast<int>(layers.size()));
  return changed;
}

void Show::PrepareStage() {
  TBitmap& stage = Image.Bitmap();
  stage.Brush.Color = clBlack;
  // Black at the picture's size: a new size comes black (one pass over the
  // memory), the same size is filled.
  if (stage.Width() != Source.Width() || stage.Height() != Source.Height()) {
    stage.SetSize(Source.Width(), Source.Height());
  } else {
    stage.FillRect(stage.ClipRect());
  }
  Image.SetTop(PicTop());
  Image.SetHeight(Source.Height());
  Image.SetWidth(Source.Width());
  Image.SetLeft(PicLeft());
}

void Show::EndAppear() {
  Tick = 0;
  Phase = kHoldPhase;
  PrepareVanish();
  StandOverlays();
}

void Show::EndVanish(int tick) {
  Tick = tick;
  Phase = kPausePhase;
  NextPicture();
}

void Show::Abandon() {
  Release(Order);
  Release(Marks);
  Scratch.Free();
  Image.Bitmap().Free();
  Image2.Bitmap().Free();
  Image.SetVisible(false);
  Image2.SetVisible(false);
  Caption.Layer.SetVisible(false);
  Kind = -1;
  if (Phase == kPausePhase) return;  // a set-up of the next picture failed
  Phase = kPausePhase;
  Tick = 0;
  try {
    NextPicture();
  } catch (const std::bad_alloc&) {
    // Not even that: the pause runs, and the step after it tries again.
  }
}

}  // namespace tolva
