// What a draw without repeats (norepeat=1) costs on a long list: the round's
// draw alone, the keys made from the list's paths when the settings are
// applied, and a whole draw through the state file (its lock, read, draw and
// atomic write), each with the round half shown.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "show/order.h"
#include "show/random.h"

using namespace tolva;

namespace {

// `n` paths as a folder of photos lists them.
std::vector<std::string> Paths(std::int64_t n) {
  std::vector<std::string> paths;
  for (std::int64_t i = 0; i < n; ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "/home/someone/Pictures/2024/%03lld/IMG_%06lld.JPG",
                  static_cast<long long>(i / 1000), static_cast<long long>(i));
    paths.emplace_back(buf);
  }
  return paths;
}

// A round of `keys` with its first half shown.
Round HalfShown(const std::vector<PictureKey>& keys) {
  Round round;
  round.Shown.assign(keys.begin(), keys.begin() + static_cast<long>(keys.size() / 2));
  round.Last = round.Shown.back();
  return round;
}

void BM_NoRepeatDraw(benchmark::State& state) {
  std::vector<PictureKey> keys;
  for (const std::string& p : Paths(state.range(0))) keys.push_back(KeyOf(p));
  const Round half = HalfShown(keys);
  TRandom rng;
  rng.Seed(1);
  for (auto _ : state) {
    state.PauseTiming();
    Round round = half;
    state.ResumeTiming();
    benchmark::DoNotOptimize(DrawUnshown(keys, round, [&rng](int n) { return rng.random(n); }));
  }
}
BENCHMARK(BM_NoRepeatDraw)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_NoRepeatListKeys(benchmark::State& state) {
  const std::vector<std::string> paths = Paths(state.range(0));
  for (auto _ : state) {
    PictureOrder order("/nonexistent", "/lists/tolva.ints", paths);
    benchmark::DoNotOptimize(order);
  }
}
BENCHMARK(BM_NoRepeatListKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_NoRepeatDrawThroughTheFile(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "tolva-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::vector<std::string> paths = Paths(state.range(0));
  PictureOrder order(folder, "/lists/tolva.ints", paths);
  std::vector<PictureKey> keys;
  for (const std::string& p : paths) keys.push_back(KeyOf(p));
  const std::string half = RoundText(HalfShown(keys));
  TRandom rng;
  rng.Seed(1);
  for (auto _ : state) {
    state.PauseTiming();
    SaveSettingsFile(order.Path(), half);
    state.ResumeTiming();
    benchmark::DoNotOptimize(order.Next([&rng](int n) { return rng.random(n); }));
  }
  state.counters["file bytes"] = static_cast<double>(half.size());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_NoRepeatDrawThroughTheFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
