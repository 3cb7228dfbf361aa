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
//
// BM_PhotoShowTicks runs whole shows of five 12-megapixel photos fitted to the
// screen (fit=1; with options:1 also caption=1 and fill=1), as the saver
// window drives them: every step with the compose after it, and every
// picture's set-up with its compose when its load comes (the load itself runs
// on the loader thread and is left out). Counters, in milliseconds:
//   worst      the slowest tick of all, set-ups and phase changes included
//   worst_step the slowest tick that stays within its phase
//   p999_step  the 99.9th percentile of those
//   over8      how many ticks took more than 8 ms
//   per_picture all the ticks' time over the pictures shown: the show's own
//              work per picture, its load left out
//   kind, vanish, phase_end  where the worst tick was: its kind, whether in a
//              vanish, and whether it ended a phase (2: a picture's set-up)
#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Five 4000 x 3000 photos, stored as a camera stores them (4:2:0, quality
// 90), in a folder of their own; made once per run.
const std::vector<std::string>& Photos() {
  static const std::vector<std::string> names = [] {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("tolva-bench-photos-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(dir);
    constexpr int w = 4000, h = 3000;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    std::vector<std::string> out;
    tjhandle tj = tjInitCompress();
    for (int i = 0; i < 5; ++i) {
      // Smooth colour with some texture, like a photo: not a flat field the
      // coder makes nothing of, nor noise it cannot compress.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
          const unsigned t = (static_cast<unsigned>(x * 31 + y * 17 + i * 977) * 2654435761u) >> 28;
          p[0] = static_cast<unsigned char>((x * 255 / w + t + i * 40) & 255);
          p[1] = static_cast<unsigned char>((y * 255 / h + t) & 255);
          p[2] = static_cast<unsigned char>(((x + y) * 255 / (w + h) + 2 * t) & 255);
        }
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
      out.push_back(dir + "/photo-" + std::to_string(i) + ".jpg");
      std::ofstream(out.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
      tjFree(jpeg);
    }
    tjDestroy(tj);
    return out;
  }();
  return names;
}

struct TimedTick {
  double ms;
  int kind;
  int phase;     // the phase it began in
  int phaseEnd;  // 0 a step, 1 it ended its phase, 2 a picture's set-up
};

void BM_PhotoShowTicks(benchmark::State& state) {
  const int W = static_cast<int>(state.range(0)), H = W * 9 / 16;
  const bool look = state.range(1) != 0;
  const std::string settings = std::filesystem::path(Photos().front()).parent_path().string() +
                               (look ? "/tolva-look.ints" : "/tolva-fit.ints");
  {
    std::ofstream f(settings);
    f << Photos().size() << "\n16\n10";
    for (const std::string& name : Photos()) f << "\n" << name;
    f << "\nfit=1";
    if (look) f << "\ncaption=1\nfill=1";
  }
  // The same show kRuns times: each tick's time is its least over the runs.
  std::vector<TimedTick> ticks;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      std::vector<TimedTick> these;
      Show s(W, H, settings);
      s.Rng.Seed(20240601);
      s.DeferLoad = true;
      std::vector<std::uint32_t> frame(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
      const auto compose = [&] { benchmark::DoNotOptimize(s.ComposeChanged(frame.data(), W)); };
      // As the saver window begins a show of fitted pictures: the rooms made
      // with the settings, off the show's thread.
      s.ReadSettings();
      s.TakeRooms(Show::MakeRooms(W, H));
      s.Begin();
      compose();
      int pictures = 0;
      while (pictures < 24) {
        if (s.PendingLoad) {
          std::optional<LoadedPicture> picture = Show::LoadEntry(s.Loader, *s.PendingLoad);
          const auto t0 = std::chrono::steady_clock::now();
          s.FinishPicture(std::move(picture));
          compose();
          these.push_back({MsSince(t0), s.Kind, kPausePhase, 2});
          ++pictures;
          continue;
        }
        const int phase = s.Phase, kind = s.Kind;
        const auto t0 = std::chrono::steady_clock::now();
        s.Timer1Timer();
        compose();
        const double ms = MsSince(t0);
        if (phase == kAppearPhase || phase == kVanishPhase || s.Phase != phase)
          these.push_back({ms, kind, phase, s.Phase != phase ? 1 : 0});
      }
      if (run == 0) ticks = std::move(these);
      for (std::size_t i = 0; i < ticks.size() && i < these.size(); ++i)
        ticks[i].ms = std::min(ticks[i].ms, these[i].ms);
    }
  }
  std::vector<double> steps;
  const TimedTick* worst = &ticks.front();
  double over8 = 0, sum = 0;
  int pictures = 0;
  for (const TimedTick& t : ticks) {
    sum += t.ms;
    pictures += t.phaseEnd == 2 ? 1 : 0;
    if (t.ms > worst->ms) worst = &t;
    if (t.ms > 8) {
      ++over8;
      if (std::getenv("TOLVA_BENCH_SLOW"))
        std::fprintf(stderr, "%.2f ms kind %d phase %d end %d\n", t.ms, t.kind, t.phase, t.phaseEnd);
    }
    if (t.phaseEnd == 0) steps.push_back(t.ms);
  }
  std::sort(steps.begin(), steps.end());
  state.counters["worst"] = worst->ms;
  state.counters["kind"] = worst->kind;
  state.counters["vanish"] = worst->phase == kVanishPhase ? 1 : 0;
  state.counters["phase_end"] = worst->phaseEnd;
  state.counters["worst_step"] = steps.empty() ? 0 : steps.back();
  state.counters["p999_step"] = steps.empty() ? 0 : steps[steps.size() * 999 / 1000];
  state.counters["over8"] = over8;
  state.counters["ticks"] = static_cast<double>(ticks.size());
  state.counters["per_picture"] = pictures ? sum / pictures : 0;
  std::filesystem::remove(settings);
}
BENCHMARK(BM_PhotoShowTicks)
    ->ArgsProduct({{1920, 3840}, {0, 1}})
    ->ArgNames({"width", "options"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
