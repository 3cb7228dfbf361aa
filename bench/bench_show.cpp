// What a step of the show costs: each kind's appear and vanish on the built-in
// picture, the compositor, the decoders, and expanding a folder line at the
// show's start.
//
//   cmake -S . -B build-bench -DTOLVA_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target tolva-bench && build-bench/bench/tolva-bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "picture/picture.h"
#include "picture/picture_list.h"
#include "show/kind.h"
#include "show/show.h"

using namespace tolva;

namespace {

// One whole appear (range 0) or vanish (range 1) of kind `range(0)`, as the
// time per tick.
void BM_TransitionTick(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool vanish = state.range(1) != 0;
  Show s(1920, 1080, "/nonexistent/tolva.ints");
  s.Rng.Seed(42);
  long long ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Source = s.Image1;
    s.PicLeft() = 300;
    s.PicTop() = 200;
    s.Kind = kind;
    kTransitions[static_cast<std::size_t>(kind)]->AppearSetup(s);
    s.Image.SetVisible(true);
    s.Phase = kAppearPhase;
    s.Tick = 0;
    if (vanish) {
      while (s.Phase == kAppearPhase) s.AppearStep();
      s.Kind = kind;
      s.Image.Canvas().Draw(0, 0, s.Source);
      kTransitions[static_cast<std::size_t>(kind)]->VanishSetup(s);
      s.Phase = kVanishPhase;
      s.Tick = 0;
    }
    s.TakeDirty();
    const int phase = s.Phase;
    state.ResumeTiming();
    while (s.Phase == phase) {
      if (vanish) s.VanishStep();
      else s.AppearStep();
      benchmark::DoNotOptimize(s.TakeDirty());
      ++ticks;
    }
  }
  state.counters["tick"] = benchmark::Counter(static_cast<double>(ticks),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TransitionTick)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}})
    ->ArgNames({"kind", "vanish"})
    ->Unit(benchmark::kMillisecond);

// Composing a whole 1920 x 1080 frame with the stage stretched over it.
void BM_ComposeStretchedFullScreen(benchmark::State& state) {
  Show s(1920, 1080, "/nonexistent/tolva.ints");
  s.Image.Bitmap() = s.Image1;
  s.Image.SetStretch(true);
  s.Image.SetVisible(true);
  s.Image.SetBounds(0, 0, 1920, 1080);
  std::vector<std::uint32_t> frame(1920u * 1080u);
  const auto layers = s.Layers();
  for (auto _ : state) {
    ComposeLayers(frame.data(), 1920, 1080, 1920, TRect{0, 0, 1920, 1080}, layers.data(), 2);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_ComposeStretchedFullScreen)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state, const char* file) {
  std::ifstream f(std::string(TOLVA_TESTDATA) + "/" + file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (auto _ : state) {
    TBitmap b = DecodePicture(data, bytes.size());
    benchmark::DoNotOptimize(b.Bits());
  }
}
BENCHMARK_CAPTURE(BM_Decode, jpeg_1800x1200, "jpeg/good/exif-orientation-examples/Landscape_1.jpg")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, jpeg_1800x1200_turned, "jpeg/good/exif-orientation-examples/Landscape_6.jpg")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, bmp_24bit, "bmp/bmpsuite/g/rgb24.bmp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, png_16bit_alpha, "png/pngsuite/basn6a16.png")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, webp_lossy, "webp/test.webp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, heic_photo, "heif/example.heic")->Unit(benchmark::kMillisecond);

// A folder line of kMaxFolderPictures files, flat (range 0 = 0) or spread
// over 1000 subfolders (range 0 = 1), expanded as the show does at its start.
void BM_ExpandFolder(benchmark::State& state) {
  char tmpl[] = "/tmp/tolva-bench-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  const bool nested = state.range(0) != 0;
  char name[64];
  for (std::size_t i = 0; i < kMaxFolderPictures; ++i) {
    if (nested && i % 100 == 0) {
      std::snprintf(name, sizeof name, "/d%04zu", i / 100);
      std::filesystem::create_directory(root + name);
    }
    if (nested) {
      std::snprintf(name, sizeof name, "/d%04zu/IMG_%06zu.JPG", i / 100, i);
    } else {
      std::snprintf(name, sizeof name, "/IMG_%06zu.JPG", i);
    }
    ::close(::open((root + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  }
  for (auto _ : state) {
    const auto list = ExpandPictureList({root});
    if (list.size() != kMaxFolderPictures) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(list.data());
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ExpandFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Turning a decoded 1800 x 1200 photo upright, for each EXIF orientation.
void BM_Orient(benchmark::State& state) {
  const TBitmap stored(1800, 1200);
  for (auto _ : state) {
    TBitmap b = Orient(stored, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(b.Bits());
  }
}
BENCHMARK(BM_Orient)->DenseRange(2, 8)->Unit(benchmark::kMillisecond);

}  // namespace
