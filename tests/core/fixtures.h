// Shared test fixtures: scratch directories, files and tools' output read
// whole, bitmaps drawn from ASCII pictures, a show that runs on a given
// picture and screen, and a way to step it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raster/layer.h"
#include "show/show.h"

namespace tolva::test {

// A test with a scratch directory of its own, removed at the test's end.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolva-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// A scratch directory for the scope that makes it, removed at its end, also
// when a test took its permissions away.
struct ScratchDir {
  std::filesystem::path dir;
  ScratchDir() {
    char t[] = "/tmp/tolva-test-XXXXXX";
    dir = ::mkdtemp(t);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(dir, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Writes `text` to the file `name` in it and returns the file's path.
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return Path(name);
  }
};

// A file's bytes; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// What `command` writes to its standard output; empty when it fails.
inline std::string RunTool(const std::string& command) {
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return ::pclose(p) == 0 ? out : "";
}

// A distinct, non-black colour for each letter and digit; '.' is black.
inline TColor ColorOf(char c) {
  if (c == '.') return clBlack;
  const auto v = static_cast<std::uint32_t>(static_cast<unsigned char>(c));
  return ((v * 0x9E3779B1u) & 0xFFFFFFu) | 0x010101u;
}

// Rows of characters, one pixel each, mapped through ColorOf.
inline TBitmap BitmapFrom(const std::vector<std::string>& rows) {
  TBitmap b(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixels(x, y, ColorOf(rows[y][x]));
  b.TakeDirty();
  return b;
}

// A w x h picture whose every pixel has its own colour (never black).
inline TBitmap Gradient(int w, int h) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixels(x, y, ((static_cast<TColor>(x * 7 + y * 131 + 1) * 2654435761u) & 0xFFFFFFu) | 0x10u);
  b.TakeDirty();
  return b;
}

// The stage's pixels as they would be shown, compared with a picture.
inline bool SamePixelsAs(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixels(x, y) != b.Pixels(x, y)) return false;
  return true;
}

inline int CountNonBlack(const TBitmap& a) {
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) n += a.Pixels(x, y) != clBlack;
  return n;
}

// A show on a W x H screen whose list holds one entry that loads `picture`,
// seeded with `seed`, not started.
inline Show MakeShowState(int W, int H, const TBitmap& picture, std::uint32_t seed = 1) {
  Show s(W, H, "/nonexistent/tolva.ints");
  s.Rng.Seed(seed);
  s.Loader = [picture](const std::string&) { return picture; };
  s.PictureNames = {"picture"};
  s.PictureCount = 1;
  s.SpeedIndex = 10;
  s.WaitIndex = 10;
  return s;
}

// Sets a picture up with the appear of `kind`, as NextPicture does but with
// the kind and the place forced: `picture` in Source at (picLeft, picTop), the
// show's appear set-up (the room the kind asks for, then the kind's own), the
// stage shown, Phase 0 and Tick 0.
inline void SetUpAppear(Show& s, int kind, const TBitmap& picture, int picLeft = 0, int picTop = 0) {
  s.Image.SetVisible(false);
  s.Source = picture;
  s.Kind = kind;
  s.PicLeft() = picLeft;
  s.PicTop() = picTop;
  s.SetUpAppear();
  s.Image.SetVisible(true);
  s.Phase = kAppearPhase;
  s.Tick = 0;
}

// Sets the vanish of `kind` up, as PrepareVanish does but with the kind
// forced: the whole picture drawn onto the stage, the kind's vanish set-up,
// Phase 1 and Tick 0.
inline void SetUpVanish(Show& s, int kind) {
  s.Kind = kind;
  s.SetUpVanish();
  s.Phase = kVanishPhase;
  s.Tick = 0;
}

// One step of the transition under way.
inline void StepOnce(Show& s) {
  if (s.Phase == kAppearPhase) s.AppearStep();
  else s.VanishStep();
}

// Steps until Tick is `tick`, the step of that tick included.
inline void StepTo(Show& s, int tick) {
  while (s.Tick < tick) StepOnce(s);
}

// What a transition did until it ended. (Inside a TEST body the name Run
// would be gtest's own member: use TransitionRun or auto.)
struct TransitionRun {
  int ticks = 0;      // the tick that ended it
  TBitmap lastStage;  // the stage's bitmap before the ending tick
  TImage lastLayer;   // the stage's bounds before the ending tick (bitmap left empty)
};

// Steps the current appear or vanish until its phase changes, keeping the
// stage as it was before the ending tick. Gives up after `limit` ticks.
inline TransitionRun StepToEnd(Show& s, int limit = 10'000'000) {
  TransitionRun r;
  const int phase = s.Phase;
  while (s.Phase == phase && r.ticks < limit) {
    r.lastStage = s.Image.Bitmap();
    r.lastLayer.SetBounds(s.Image.Left(), s.Image.Top(), s.Image.Width(), s.Image.Height());
    r.lastLayer.SetStretch(s.Image.Stretch());
    r.lastLayer.SetVisible(s.Image.Visible());
    if (phase == kAppearPhase) s.AppearStep();
    else s.VanishStep();
    ++r.ticks;
  }
  return r;
}

}  // namespace tolva::test
