#include "show/show.h"

#include <exception>

#include "settings.h"
#include "stage/picture.h"
#include "stage/picture_list.h"
#include "transitions/transition.h"

namespace tolva {

Show::Show(int W, int H, std::string settingsPath)
    : Image1(BuiltinPicture()), SettingsPath(std::move(settingsPath)), W(W), H(H),
      Loader(LoadPicture) {
  Image.SetVisible(false);
  Image2.SetVisible(false);
  Image2.SetStretch(true);
}

void Show::Start() {
  Phase = kPausePhase;
  Tick = 0;
  ReadSettings();
  NextPicture();
  Timer1.Enabled = true;
}

void Show::ReadSettings() {
  const SettingsRead read = ReadSettingsFile(SettingsPath);
  PictureCount = 0;
  SpeedIndex = 10;
  WaitIndex = 10;
  PictureNames.clear();
  // A file that cannot be read means the defaults, as no file does.
  if (read.Result != SettingsRead::Outcome::Read) return;
  const SettingsText st = ParseSettings(read.Text);
  auto index = [](std::optional<int> v) { return v && *v >= 0 && *v <= 20 ? *v : 10; };
  SpeedIndex = index(st.Speed);
  WaitIndex = index(st.Wait);
  // Only names the file really holds: a count beyond them, or below 0, is
  // taken as the number of names read. A folder line stands for the
  // pictures under it; from here on the show runs on the expanded list as
  // if the user had listed those files.
  PictureNames = ExpandPictureList(st.Names);
  PictureCount = static_cast<int>(PictureNames.size());
}

void Show::NextPicture() {
  Image.SetVisible(false);
  bool loaded = false;
  if (PictureCount == 1) {
    PictureIndex = 0;
  } else if (PictureCount > 1) {
    const int previous = PictureIndex;
    do {
      PictureIndex = random(PictureCount);
    } while (PictureIndex == previous);
  }
  if (PictureCount > 0) {
    try {
      Source = Loader(PictureNames[static_cast<std::size_t>(PictureIndex)]);
      loaded = Source.Width() > 0 && Source.Height() > 0;
    } catch (const std::exception&) {
      // A picture that cannot be shown stays in the list; the built-in one
      // stands in for it, silently.
      loaded = false;
    }
  }
  if (!loaded) {
    Source.SetWidth(Image1.Width());
    Source.SetHeight(Image1.Height());
    Source.Draw(0, 0, Image1);
  }
  Kind = random(kKinds);
  const int w = Source.Width(), h = Source.Height();
  // Room for the picture in both layers, made in this tick, which loads the
  // picture anyway: no later tick of its transitions allocates pixels (the
  // mosaic's levels grow up to the picture's size in either layer).
  Image.Bitmap().Reserve(w, h);
  Image2.Bitmap().Reserve(w, h);
  PicLeft() = w < W ? random(W - w) : 0;
  PicTop() = h < H ? random(H - h) : 0;
  kTransitions[static_cast<std::size_t>(Kind)]->AppearSetup(*this);
  Image.SetVisible(true);
}

void Show::PrepareVanish() {
  Kind = random(kKinds);
  Image.Canvas().Draw(0, 0, Source);
  kTransitions[static_cast<std::size_t>(Kind)]->VanishSetup(*this);
}

void Show::AppearStep() {
  ++Tick;
  if (Kind >= 0 && Kind < kKinds) kTransitions[static_cast<std::size_t>(Kind)]->AppearStep(*this);
}

void Show::VanishStep() {
  ++Tick;
  if (Kind >= 0 && Kind < kKinds) kTransitions[static_cast<std::size_t>(Kind)]->VanishStep(*this);
}

void Show::Timer1Timer() {
  switch (Phase) {
    case kAppearPhase:
      AppearStep();
      break;
    case kVanishPhase:
      VanishStep();
      break;
    default:  // pause or hold
      if (Tick < WaitTable[static_cast<std::size_t>(WaitIndex)]) {
        ++Tick;
        Timer1.Interval = kCountInterval;
      } else {
        Tick = 0;
        Phase = Phase == kHoldPhase ? kVanishPhase : kAppearPhase;
        Timer1.Interval = SpeedTable[static_cast<std::size_t>(SpeedIndex)];
      }
      break;
  }
}

TRect Show::ComposeChanged(std::uint32_t* frame, std::size_t stride) {
  const TRect changed = TakeDirty();
  if (changed.Empty()) return changed;
  const auto layers = Layers();
  ComposeLayers(frame, W, H, stride, changed, layers.data(), static_cast<int>(layers.size()));
  return changed;
}

void Show::PrepareStage() {
  TBitmap& stage = Image.Bitmap();
  stage.Brush.Color = clBlack;
  stage.SetHeight(Source.Height());
  stage.SetWidth(Source.Width());
  stage.FillRect(stage.ClipRect());
  Image.SetTop(PicTop());
  Image.SetHeight(Source.Height());
  Image.SetWidth(Source.Width());
  Image.SetLeft(PicLeft());
}

void Show::EndAppear() {
  Tick = 0;
  Phase = kHoldPhase;
  PrepareVanish();
}

void Show::EndVanish(int tick) {
  Tick = tick;
  Phase = kPausePhase;
  NextPicture();
}

}  // namespace tolva
