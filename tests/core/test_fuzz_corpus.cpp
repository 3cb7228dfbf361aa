// Replays the fuzzers' corpora (fuzz/corpus/, one folder per target) through
// each target's own harness, linked in under its own name (see
// tests/CMakeLists.txt), so that every input a fuzzer ever kept runs again
// in every test run, under the sanitizers too, with the checks the fuzzer
// made: a harness traps on a broken result.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picture/formats.h"

namespace fs = std::filesystem;

#define TOLVA_HARNESS(target) \
  extern "C" int FuzzOneInput_##target(const std::uint8_t* data, std::size_t size);
TOLVA_HARNESS(jpeg)
TOLVA_HARNESS(bmp)
TOLVA_HARNESS(png)
TOLVA_HARNESS(webp)
TOLVA_HARNESS(heif)
TOLVA_HARNESS(jxl)
TOLVA_HARNESS(gif)
TOLVA_HARNESS(settings)
TOLVA_HARNESS(runmode)
TOLVA_HARNESS(folder)
TOLVA_HARNESS(colour)
#undef TOLVA_HARNESS

namespace {

std::vector<std::string> CorpusOf(const std::string& target) {
  std::vector<std::string> files;
  const fs::path dir = fs::path(TOLVA_SOURCE_DIR) / "fuzz" / "corpus" / target;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path().string());
  return files;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

using Harness = int (*)(const std::uint8_t* data, std::size_t size);

// The input being replayed: a harness's trap ends the test program, and the
// input that made it is named on the standard error first.
const std::string* replaying = nullptr;

void NameTheInput(int sig) {
  static const char kWhat[] = "the harness trapped on ";
  if (replaying) {
    (void)!::write(2, kWhat, sizeof kWhat - 1);
    (void)!::write(2, replaying->data(), replaying->size());
    (void)!::write(2, "\n", 1);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void Replay(const std::string& target, Harness harness) {
  const std::vector<std::string> files = CorpusOf(target);
  EXPECT_FALSE(files.empty()) << "no corpus for " << target;
  struct sigaction name {
  }, before{};
  name.sa_handler = NameTheInput;
  ::sigaction(SIGILL, &name, &before);
  for (const std::string& file : files) {
    const std::string bytes = Slurp(file);
    replaying = &file;
    EXPECT_EQ(harness(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << file;
  }
  replaying = nullptr;
  ::sigaction(SIGILL, &before, nullptr);
}

}  // namespace

TEST(FuzzCorpus, EveryDecoderGivesAPictureOrAnErrorForEveryKeptInput) {
  Replay("jpeg", FuzzOneInput_jpeg);
  Replay("bmp", FuzzOneInput_bmp);
  Replay("png", FuzzOneInput_png);
  Replay("webp", FuzzOneInput_webp);
  Replay("heif", FuzzOneInput_heif);
  Replay("jxl", FuzzOneInput_jxl);
  Replay("gif", FuzzOneInput_gif);
}

TEST(FuzzCorpus, EveryKeptProfileLeavesThePictureConvertedOrAsItWas) {
  Replay("colour", FuzzOneInput_colour);
}

TEST(FuzzCorpus, TheParsersTakeEveryKeptInput) {
  Replay("settings", FuzzOneInput_settings);
  Replay("runmode", FuzzOneInput_runmode);
}

TEST(FuzzCorpus, EveryKeptFolderTreeExpandsAsTheFolderFuzzerChecks) {
  // The harness builds each tree in a scratch folder and checks the
  // expansion over it.
  Replay("folder", FuzzOneInput_folder);
}

TEST(FuzzCorpus, APngChunkDeclaringMoreThanTheFileHoldsIsRefusedBeforeLibpngAllocatesIt) {
  // 103 bytes whose sPLT chunk declares 783 MB: libpng would allocate that
  // much before reading it.
  const std::string bytes =
      Slurp(std::string(TOLVA_SOURCE_DIR) + "/fuzz/corpus/png/regress-chunk-declaring-783MB.png");
  ASSERT_EQ(bytes.size(), 103u);
  try {
    tolva::kPngDecoder.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    FAIL() << "decoded";
  } catch (const tolva::PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("runs past the end"), std::string::npos) << e.what();
  }
}
