// Loading one picture file as the show does (PictureReader: read the file
// into the buffer kept from the load before, decode it, turn it upright),
// and fitted to a 1920 x 1080 and a 3840 x 2160 screen as the show does with
// fit=1 (decoded at a reduced scale, the rows resampled on a second thread
// as the decoder delivers them), against libjpeg-turbo alone: djpeg decoding the file to /dev/null (a row
// at a time, so it never holds the picture), and tjDecompress2 decoding it into a buffer of the show's pixel
// layout, new or used before (the difference is the cost of first touching that much memory).
// bench/compare.sh runs them with --benchmark_repetitions and random interleaving, so that all of them see
// the machine alike, and compares the medians. The counter cpu_ms is the CPU time of an iteration, djpeg's
// included.
//
//   tolva-load-bench [--benchmark_... flags] PICTURE.jpg
//   tolva-load-bench --fit-once WxH PICTURE.jpg
//
// --fit-once loads the picture fitted into W x H once and prints its size:
// a process whose peak memory is that of one fitted load.
//
// load/tolva-fit-1920x1080-display-p3 loads the same picture with a Display
// P3 ICC profile put into it (APP2 after SOI; made here with LittleCMS), so
// that the fitted picture is converted to sRGB as well: against
// load/tolva-fit-1920x1080 it shows what the colour conversion adds.
//
// load/png16-fit-1920x1080 loads the same picture stored as a 16-bit PNG
// (each 8-bit value v as v * 257), fitted; -display-p3 the same PNG with
// the Display P3 profile in an iCCP chunk, whose colours are converted from
// the 16-bit channels, at full size, before the fit: against the untagged
// one it shows what that conversion costs. colour/display-p3-to-srgb-16bit
// is that conversion alone, of the whole 4000 x 3000 picture's rows.
//
// parts/ takes the fitted load apart, from the file's bytes in memory: the
// fitted decode as the loader does it; the decode at the reduced scale whole,
// then the resample (the two without their overlap); and each of these two
// alone.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "picture/colour.h"
#include "picture/picture.h"
#include "raster/resample.h"

namespace {

std::string g_path;
std::string g_tagged_path;  // the picture with a Display P3 profile

double Ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// CPU time (user and system) of this process, or of its children that ended,
// in ms.
double CpuMs(int who) {
  rusage r{};
  getrusage(who, &r);
  return Ms(r.ru_utime) + Ms(r.ru_stime);
}

void SetCpuCounter(benchmark::State& state, double ms) {
  state.counters["cpu_ms"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

void BM_LoadPicture(benchmark::State& state) {
  const double cpu0 = CpuMs(RUSAGE_SELF);
  tolva::PictureReader reader;
  for (auto _ : state) {
    tolva::TBitmap b = reader.Load(g_path);
    benchmark::DoNotOptimize(b.Bits());
  }
  SetCpuCounter(state, CpuMs(RUSAGE_SELF) - cpu0);
}

// The picture fitted into the screen, as the show with fit=1 loads it.
void BM_LoadFitted(benchmark::State& state, tolva::TPoint screen) {
  const double cpu0 = CpuMs(RUSAGE_SELF);
  tolva::PictureReader reader;
  for (auto _ : state) {
    tolva::TBitmap b = reader.Load(g_path, screen);
    benchmark::DoNotOptimize(b.Bits());
  }
  SetCpuCounter(state, CpuMs(RUSAGE_SELF) - cpu0);
}

// Times `each(data, size)` on the picture file's bytes read into memory
// once: one of the parts below an iteration.
template <class Each>
void TimeOnBytes(benchmark::State& state, Each each) {
  const std::string bytes = tolva::ReadPictureFile(g_path);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const double cpu0 = CpuMs(RUSAGE_SELF);
  for (auto _ : state) {
    tolva::TBitmap b = each(data, bytes.size());
    benchmark::DoNotOptimize(b.Bits());
  }
  SetCpuCounter(state, CpuMs(RUSAGE_SELF) - cpu0);
}

// The fitted load from the bytes, as the loader does it.
void BM_DecodeFitted(benchmark::State& state, tolva::TPoint screen) {
  TimeOnBytes(state, [screen](const std::uint8_t* data, std::size_t size) {
    return tolva::DecodeJpegFitted(data, size, screen, nullptr);
  });
}

// The same as the decode whole at the reduced scale, then the resample on
// two threads: the fitted load without the overlap of the two.
void BM_DecodeThenResample(benchmark::State& state, tolva::TPoint screen) {
  TimeOnBytes(state, [screen](const std::uint8_t* data, std::size_t size) {
    tolva::TPoint full;
    const tolva::TBitmap reduced = tolva::DecodeJpegReduced(data, size, screen, &full);
    const tolva::TPoint target = tolva::FitInside(full.X, full.Y, screen.X, screen.Y);
    return tolva::Resample(reduced, target.X, target.Y);
  });
}

// The two apart: the decode at the reduced scale, and the resample of what
// it gives.
void BM_DecodeReduced(benchmark::State& state, tolva::TPoint screen) {
  TimeOnBytes(state, [screen](const std::uint8_t* data, std::size_t size) {
    return tolva::DecodeJpegReduced(data, size, screen, nullptr);
  });
}

void BM_ResampleReduced(benchmark::State& state, tolva::TPoint screen) {
  const std::string bytes = tolva::ReadPictureFile(g_path);
  tolva::TPoint full;
  const tolva::TBitmap reduced = tolva::DecodeJpegReduced(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                          bytes.size(), screen, &full);
  const tolva::TPoint target = tolva::FitInside(full.X, full.Y, screen.X, screen.Y);
  const double cpu0 = CpuMs(RUSAGE_SELF);
  for (auto _ : state) {
    tolva::TBitmap b = tolva::Resample(reduced, target.X, target.Y);
    benchmark::DoNotOptimize(b.Bits());
  }
  SetCpuCounter(state, CpuMs(RUSAGE_SELF) - cpu0);
}

// The conversion alone, of a 1440 x 1080 picture (the 12 MP photo fitted to
// 1920 x 1080) from Display P3 to sRGB, the transform coming from the cache;
// and of a 16 x 16 one, which is what finding the transform costs.
void BM_ConvertP3(benchmark::State& state);

// A Display P3 profile: its primaries, D65, sRGB's tone curve.
std::vector<unsigned char> DisplayP3Profile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1};
  const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, p);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(h, nullptr, &n);
  std::vector<unsigned char> out(n);
  cmsSaveProfileToMem(h, out.data(), &n);
  cmsCloseProfile(h);
  return out;
}

// Writes the picture with the profile in one APP2 segment after SOI to a
// temporary file; its path, or "" when that fails.
std::string WriteTagged(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  const std::vector<unsigned char> icc = DisplayP3Profile();
  if (bytes.size() < 2 || icc.size() > 60000) return "";
  const std::size_t length = 2 + 12 + 2 + icc.size();
  std::string tagged = bytes.substr(0, 2);
  tagged += {'\xFF', '\xE2', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
  tagged.append("ICC_PROFILE\0\x01\x01", 14);
  tagged.append(reinterpret_cast<const char*>(icc.data()), icc.size());
  tagged += bytes.substr(2);
  char name[] = "/tmp/tolva-load-bench-p3-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  const bool ok = write(fd, tagged.data(), tagged.size()) == static_cast<ssize_t>(tagged.size());
  close(fd);
  return ok ? name : "";
}

void BM_ConvertP3(benchmark::State& state) {
  tolva::TBitmap picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      picture.Row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>(x * 2654435761u + y * 40503u) >> 8;
  const tolva::ColourDescription p3 = tolva::ColourDescription::FromIcc(DisplayP3Profile());
  const double cpu0 = CpuMs(RUSAGE_SELF);
  for (auto _ : state) {
    tolva::ConvertColour(picture, p3);
    benchmark::DoNotOptimize(picture.Bits());
  }
  SetCpuCounter(state, CpuMs(RUSAGE_SELF) - cpu0);
}

// The picture as a 16-bit RGB PNG (zlib's fastest level), with `icc` in an
// iCCP chunk unless it is empty, in a temporary file; its path, or "".
std::string WritePng16(const tolva::TBitmap& picture, const std::vector<unsigned char>& icc) {
  char name[] = "/tmp/tolva-load-bench-png16-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    unlink(name);
    return "";
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()),
               static_cast<png_uint_32>(picture.Height()), 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!icc.empty())
    png_set_iCCP(png, info, "Display P3", 0, icc.data(), static_cast<png_uint_32>(icc.size()));
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<std::size_t>(picture.Width()) * 6);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const auto v = static_cast<unsigned char>(picture.Row(y)[x] >> (16 - 8 * c));
        row[static_cast<std::size_t>(6 * x + 2 * c)] = row[static_cast<std::size_t>(6 * x + 2 * c + 1)] = v;
      }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0 ? name : "";
}

void BM_LoadFittedFile(benchmark::State& state, const std::string& path) {
  const double cpu0 = CpuMs(RUSAGE_SELF);
  tolva::PictureReader reader;
  for (auto _ : state) {
    tolva::TBitmap b = reader.Load(path, {1920, 1080});
    benchmark::DoNotOptimize(b.Bits());
  }
  SetCpuCounter(state, CpuMs(RUSAGE_SELF) - cpu0);
}

// The conversion from 16-bit channels of a 4000 x 3000 picture's rows, one
// row of 16-bit values converted over and over into one row of pixels.
void BM_ConvertP3Deep(benchmark::State& state) {
  constexpr int kWidth = 4000, kHeight = 3000;
  std::vector<std::uint16_t> in(static_cast<std::size_t>(kWidth) * 3);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
  std::vector<std::uint32_t> out(kWidth);
  const tolva::DeepRowFinish convert =
      tolva::DeepColourRows(tolva::ColourDescription::FromIcc(DisplayP3Profile()));
  if (!convert) {
    state.SkipWithError("no conversion");
    return;
  }
  const double cpu0 = CpuMs(RUSAGE_SELF);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) convert(in.data(), out.data(), kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  SetCpuCounter(state, CpuMs(RUSAGE_SELF) - cpu0);
}

// What a program that only wants the pixels does: read the file, decode it
// with the library's default (accurate) DCT into a buffer of four bytes a
// pixel: a new one each time (range 0 = 0), as a program that keeps the
// picture must, or the same one (range 0 = 1).
void BM_TurboJpeg(benchmark::State& state) {
  const bool reuse = state.range(0) != 0;
  std::vector<unsigned char> kept;
  const double cpu0 = CpuMs(RUSAGE_SELF);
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
    const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(ht) * 4;
    std::unique_ptr<unsigned char[]> fresh;
    unsigned char* pixels = nullptr;
    if (reuse) {
      kept.resize(size);
      pixels = kept.data();
    } else {
      fresh.reset(new unsigned char[size]);
      pixels = fresh.get();
    }
    if (tjDecompress2(h, data, bytes.size(), pixels, w, w * 4, ht, TJPF_BGRX, 0) != 0)
      state.SkipWithError(tjGetErrorStr2(h));
    tjDestroy(h);
    benchmark::DoNotOptimize(pixels);
  }
  SetCpuCounter(state, CpuMs(RUSAGE_SELF) - cpu0);
}

// The whole djpeg process, from its start to its end, as its own time.
void BM_Djpeg(benchmark::State& state) {
  std::string program = "djpeg", outfile = "-outfile", null = "/dev/null";
  char* argv[] = {program.data(), outfile.data(), null.data(), g_path.data(), nullptr};
  const double cpu0 = CpuMs(RUSAGE_CHILDREN);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("djpeg failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  SetCpuCounter(state, CpuMs(RUSAGE_CHILDREN) - cpu0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fit-once") {
    int w = 0, h = 0;
    if (std::sscanf(argv[2], "%dx%d", &w, &h) != 2) return 2;
    try {
      const tolva::TBitmap b = tolva::LoadPicture(argv[3], {w, h});
      std::printf("%dx%d\n", b.Width(), b.Height());
      return 0;
    } catch (const tolva::PictureError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [--benchmark_... flags] PICTURE.jpg\n", argv[0]);
    return 2;
  }
  g_path = argv[1];
  benchmark::RegisterBenchmark("load/tolva", BM_LoadPicture)->Unit(benchmark::kMillisecond);
  using Sized = void (*)(benchmark::State&, tolva::TPoint);
  const std::pair<const char*, Sized> sized[] = {{"load/tolva-fit-", BM_LoadFitted},
                                                 {"parts/decode-fitted-", BM_DecodeFitted},
                                                 {"parts/decode-then-resample-", BM_DecodeThenResample},
                                                 {"parts/decode-reduced-", BM_DecodeReduced},
                                                 {"parts/resample-", BM_ResampleReduced}};
  for (const tolva::TPoint screen : {tolva::TPoint{1920, 1080}, tolva::TPoint{3840, 2160}}) {
    for (const auto& [name, run] : sized) {
      const std::string full = name + std::to_string(screen.X) + "x" + std::to_string(screen.Y);
      benchmark::RegisterBenchmark(full.c_str(), [screen, run = run](benchmark::State& s) {
        run(s, screen);
      })->Unit(benchmark::kMillisecond);
    }
  }
  g_tagged_path = WriteTagged(g_path);
  if (!g_tagged_path.empty())
    // The same with the Display P3 profile in the file: fitted, then converted.
    benchmark::RegisterBenchmark("load/tolva-fit-1920x1080-display-p3", [](benchmark::State& s) {
      BM_LoadFittedFile(s, g_tagged_path);
    })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("colour/display-p3-to-srgb", BM_ConvertP3)
      ->Args({1440, 1080})
      ->Args({16, 16})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("colour/display-p3-to-srgb-16bit", BM_ConvertP3Deep)
      ->Unit(benchmark::kMillisecond);
  std::vector<std::string> png16;
  try {
    const tolva::TBitmap picture = tolva::LoadPicture(g_path);
    for (const bool tagged : {false, true}) {
      png16.push_back(WritePng16(picture, tagged ? DisplayP3Profile() : std::vector<unsigned char>{}));
      if (png16.back().empty()) continue;
      const std::string name = std::string("load/png16-fit-1920x1080") + (tagged ? "-display-p3" : "");
      benchmark::RegisterBenchmark(name.c_str(), [path = png16.back()](benchmark::State& s) {
        BM_LoadFittedFile(s, path);
      })->Unit(benchmark::kMillisecond);
    }
  } catch (const tolva::PictureError& e) {
    std::fprintf(stderr, "no 16-bit PNG rows: %s\n", e.what());
  }
  benchmark::RegisterBenchmark("load/tjDecompress2", BM_TurboJpeg)
      ->ArgName("reused")
      ->Arg(0)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("load/djpeg", BM_Djpeg)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_tagged_path.empty()) unlink(g_tagged_path.c_str());
  for (const std::string& p : png16)
    if (!p.empty()) unlink(p.c_str());
  return 0;
}
