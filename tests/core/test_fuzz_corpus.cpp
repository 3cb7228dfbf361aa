// Replays the fuzzers' corpora (fuzz/corpus/, one folder per target) through
// the code each target fuzzes, so that every input a fuzzer ever kept runs
// again in every test run, under the sanitizers too: a picture or a
// PictureError, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/runmode.h"
#include "config/settings.h"
#include "picture/formats.h"

namespace fs = std::filesystem;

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

}  // namespace

TEST(FuzzCorpus, EveryDecoderGivesAPictureOrAnErrorForEveryKeptInput) {
  const struct {
    const char* target;
    const tolva::PictureDecoder& decoder;
  } decoders[] = {{"jpeg", tolva::kJpegDecoder}, {"bmp", tolva::kBmpDecoder},
                  {"png", tolva::kPngDecoder},   {"webp", tolva::kWebpDecoder},
                  {"heif", tolva::kHeifDecoder}};
  for (const auto& d : decoders) {
    const std::vector<std::string> files = CorpusOf(d.target);
    EXPECT_FALSE(files.empty()) << "no corpus for " << d.target;
    for (const std::string& file : files) {
      const std::string bytes = Slurp(file);
      const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
      try {
        const tolva::TBitmap b = d.decoder.Decode(p, bytes.size());
        EXPECT_GT(b.Width(), 0) << file;
      } catch (const tolva::PictureError&) {
      }
      if (d.decoder.Orientation) {
        const int o = d.decoder.Orientation(p, bytes.size());
        EXPECT_TRUE(o >= 1 && o <= 8) << file;
      }
    }
  }
}

TEST(FuzzCorpus, TheParsersTakeEveryKeptInput) {
  for (const std::string& file : CorpusOf("settings")) {
    const tolva::SettingsText s = tolva::ParseSettings(Slurp(file));
    if (s.Count && *s.Count >= 0) {
      EXPECT_LE(s.Names.size(), static_cast<std::size_t>(*s.Count));
    }
  }
  for (const std::string& file : CorpusOf("runmode")) {
    const std::string bytes = Slurp(file);
    std::vector<std::string> args(1);
    for (const char c : bytes) {
      if (c == '\0') {
        args.emplace_back();
      } else {
        args.back() += c;
      }
    }
    const std::string env = args.back();
    args.pop_back();
    const tolva::RunRequest r = tolva::ChooseRun(args, env.c_str());
    EXPECT_EQ(r.Mode == tolva::RunMode::Invalid, !r.Error.empty()) << file;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, EveryKeptFolderTreeExpandsAsTheFolderFuzzerChecks) {
  // The fuzzer's own harness: it builds the tree in a scratch folder and
  // traps on a broken expansion.
  const std::vector<std::string> files = CorpusOf("folder");
  EXPECT_FALSE(files.empty());
  for (const std::string& file : files) {
    const std::string bytes = Slurp(file);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

TEST(FuzzCorpus, APngChunkDeclaringMoreThanTheFileHoldsIsRefusedBeforeLibpngAllocatesIt) {
  // 103 bytes whose sPLT chunk declares 783 MB: libpng would allocate that
  // much before reading it.
  const std::string bytes = Slurp(std::string(TOLVA_SOURCE_DIR) +
                                  "/fuzz/corpus/png/regress-chunk-declaring-783MB.png");
  ASSERT_EQ(bytes.size(), 103u);
  try {
    tolva::kPngDecoder.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    FAIL() << "decoded";
  } catch (const tolva::PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("runs past the end"), std::string::npos) << e.what();
  }
}
