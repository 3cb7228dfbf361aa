// The single ticks of each transition as the show runs them: a picture as
// large as the screen, a fresh show per transition, and every tick timed on
// its own, the step together with composing what it changed into the window's
// frame (what the saver window does on each timer event before Qt paints).
//
// Each benchmark runs one appear or vanish kRuns times with the same seed; the
// runs do the same work tick for tick, so a tick's time is its least over the
// runs, which leaves out the moments another process held the processor.
// Counters, in milliseconds:
//   worst  the slowest tick that draws (at: which tick it is)
//   mean   the mean over those ticks
//   setup  the kind's set-up and the compose after it (in the show part of
//          the tick that ended the transition before)
//   end    the tick that ends the transition: the next set-up (a vanish's end
//          also takes the next picture, here a copy already in memory)
//
//   build/bench/tolva-bench --benchmark_filter=BM_Tick
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "show/kind.h"
#include "show/show.h"

using namespace tolva;

namespace {

constexpr int kRuns = 3;

// A w x h picture with a colour of its own at every pixel.
TBitmap ScreenPicture(int w, int h) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = b.Row(y);
    for (int x = 0; x < w; ++x)
      row[x] = 0xFF000000u | ((static_cast<std::uint32_t>(x * 7 + y * 131 + 1) * 2654435761u) & 0xFFFFFFu);
  }
  return b;
}

double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct RunTimes {
  double setup = 0;
  std::vector<double> ticks;  // the last one ends the transition
};

// One appear or vanish of `kind` on a fresh show.
RunTimes RunTransition(const TBitmap& picture, int kind, bool vanish) {
  const int W = picture.Width(), H = picture.Height();
  Show s(W, H, "/nonexistent/tolva.ints");
  s.Rng.Seed(20240601);
  s.Loader = [&picture](const std::string&) { return picture; };
  s.PictureNames = {"picture"};
  s.PictureCount = 1;
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  const auto compose = [&] { benchmark::DoNotOptimize(s.ComposeChanged(frame.data(), W)); };
  const Transition& t = *kTransitions[static_cast<std::size_t>(kind)];
  s.Source = picture;
  s.Kind = kind;
  s.PicLeft() = 0;
  s.PicTop() = 0;
  // The room the show makes for a picture where it loads it.
  s.Image.Bitmap().Reserve(W, H);
  s.Image2.Bitmap().Reserve(W, H);
  RunTimes r;
  if (vanish) {
    // The state every appear leaves: the whole picture on the stage.
    s.Image.Bitmap() = picture;
    s.Image.SetBounds(0, 0, W, H);
    s.Image.SetVisible(true);
    compose();
    const auto t0 = std::chrono::steady_clock::now();
    s.Image.Canvas().Draw(0, 0, s.Source);
    t.VanishSetup(s);
    compose();
    r.setup = MsSince(t0);
    s.Phase = kVanishPhase;
  } else {
    compose();
    const auto t0 = std::chrono::steady_clock::now();
    t.AppearSetup(s);
    s.Image.SetVisible(true);
    compose();
    r.setup = MsSince(t0);
    s.Phase = kAppearPhase;
  }
  s.Tick = 0;
  const int phase = s.Phase;
  while (s.Phase == phase) {
    const auto t0 = std::chrono::steady_clock::now();
    s.Timer1Timer();
    compose();
    r.ticks.push_back(MsSince(t0));
  }
  return r;
}

void BM_Tick(benchmark::State& state) {
  const int W = static_cast<int>(state.range(0)), H = W * 9 / 16;
  const int kind = static_cast<int>(state.range(1));
  const bool vanish = state.range(2) != 0;
  const TBitmap picture = ScreenPicture(W, H);
  for (auto _ : state) {
    RunTimes best = RunTransition(picture, kind, vanish);
    for (int run = 1; run < kRuns; ++run) {
      const RunTimes r = RunTransition(picture, kind, vanish);
      best.setup = std::min(best.setup, r.setup);
      for (std::size_t i = 0; i < best.ticks.size() && i < r.ticks.size(); ++i)
        best.ticks[i] = std::min(best.ticks[i], r.ticks[i]);
    }
    const std::size_t drawing = best.ticks.size() - 1;
    const auto worst = std::max_element(best.ticks.begin(), best.ticks.begin() + drawing);
    double sum = 0;
    for (std::size_t i = 0; i < drawing; ++i) sum += best.ticks[i];
    const double mean = drawing ? sum / static_cast<double>(drawing) : 0;
    state.SetIterationTime(mean / 1000);
    state.counters["worst"] = drawing ? *worst : 0;
    state.counters["at"] = drawing ? static_cast<double>(worst - best.ticks.begin() + 1) : 0;
    state.counters["mean"] = mean;
    state.counters["setup"] = best.setup;
    state.counters["end"] = best.ticks.back();
    state.counters["ticks"] = static_cast<double>(best.ticks.size());
  }
}
BENCHMARK(BM_Tick)
    ->ArgsProduct({{1920, 3840}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}})
    ->ArgNames({"width", "kind", "vanish"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
