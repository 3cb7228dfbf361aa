// What the blurred fill (fill=1) adds to a load, on the loader thread: the
// screen-sized composition around a fitted portrait photo, and around a
// small picture (the built-in one), where all of the screen is fill. The
// time is the loader thread's wait; all_threads_cpu_ms adds the second
// thread that enlarges half the rows where there are two processors.
//
//   build/bench/tolva-bench --benchmark_filter=Fill
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "picture/picture.h"
#include "raster/fill.h"
#include "raster/resample.h"

using namespace tolva;

namespace {

// CPU time (user and system) of the whole process, every thread's, in ms.
double ProcessCpuMs() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(r.ru_utime) + ms(r.ru_stime);
}

// range(0) x range(1): the screen; range(2): 1 for a portrait photo fitted
// to it (3:4), 0 for the built-in picture.
void BM_FillAround(benchmark::State& state) {
  const int W = static_cast<int>(state.range(0)), H = static_cast<int>(state.range(1));
  const TBitmap builtin = BuiltinPicture();
  const TBitmap picture = state.range(2) ? Resample(builtin, H * 3 / 4, H) : builtin;
  const double cpu0 = ProcessCpuMs();
  for (auto _ : state) {
    TBitmap filled = FillAround(picture, W, H);
    benchmark::DoNotOptimize(filled.Bits());
  }
  // The CPU column counts the calling thread only; the enlargement's second
  // thread shows here.
  state.counters["all_threads_cpu_ms"] =
      benchmark::Counter(ProcessCpuMs() - cpu0, benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()));
}
BENCHMARK(BM_FillAround)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
