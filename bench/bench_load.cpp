// Loading one picture file as the show does (LoadPicture: read the file,
// decode it, turn it upright) against libjpeg-turbo alone decoding the same
// file into a buffer of the same pixel layout, in one process, so that both
// see the same machine at the same time. bench/compare.sh runs it with
// --benchmark_repetitions and random interleaving and compares the medians.
//
//   tolva-load-bench [--benchmark_... flags] PICTURE.jpg
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "stage/picture.h"

namespace {

std::string g_path;

void BM_LoadPicture(benchmark::State& state) {
  for (auto _ : state) {
    tolva::TBitmap b = tolva::LoadPicture(g_path);
    benchmark::DoNotOptimize(b.Bits());
  }
}

// What a program that only wants the pixels does: read the file, decode it
// with the library's default (accurate) DCT into an uninitialised buffer of
// four bytes a pixel.
void BM_TurboJpeg(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream f(g_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    tjhandle h = tjInitDecompress();
    int w = 0, ht = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(h, data, bytes.size(), &w, &ht, &sub, &cs) != 0) {
      state.SkipWithError(tjGetErrorStr2(h));
      tjDestroy(h);
      break;
    }
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[static_cast<std::size_t>(w) * ht * 4]);
    if (tjDecompress2(h, data, bytes.size(), pixels.get(), w, w * 4, ht, TJPF_BGRX, 0) != 0)
      state.SkipWithError(tjGetErrorStr2(h));
    tjDestroy(h);
    benchmark::DoNotOptimize(pixels.get());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [--benchmark_... flags] PICTURE.jpg\n", argv[0]);
    return 2;
  }
  g_path = argv[1];
  benchmark::RegisterBenchmark("load/tolva", BM_LoadPicture)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("load/turbojpeg", BM_TurboJpeg)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
