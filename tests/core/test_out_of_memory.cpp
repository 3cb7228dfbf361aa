// Running out of memory: each case runs in a child process whose address
// space is capped a little above what it uses, so that the large allocations
// in it really fail. (The sanitizers reserve terabytes of address space, so
// there the cases are skipped.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "fixtures.h"
#include "picture/picture.h"

using namespace tolva;
using tolva::test::Gradient;
using tolva::test::MakeShowState;
using tolva::test::SamePixelsAs;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::size_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::size_t kb = 0;
      status >> kb;
      return kb * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// What RunWithAddressSpace gives when the process is already capped below
// the room asked for (a hard limit set by whoever started the tests): the
// case cannot show anything there.
constexpr int kCappedBelowTheRoom = -1;

// Runs `body` in a child limited to its present address space plus
// `headroom` bytes; the child's exit code, 0 meaning the body passed, or
// 100 plus the signal that ended it.
int RunWithAddressSpace(std::size_t headroom, const std::function<int()>& body) {
  rlimit now{};
  if (::getrlimit(RLIMIT_AS, &now) == 0 && now.rlim_max != RLIM_INFINITY &&
      now.rlim_max < AddressSpaceInUse() + headroom)
    return kCappedBelowTheRoom;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Read once: reading it can itself map memory, and a soft limit read
    // after the hard one would then lie above it, which setrlimit refuses.
    const rlim_t room = AddressSpaceInUse() + headroom;
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(90);
    int code = 91;
    try {
      code = body();
    } catch (...) {
      code = 92;  // an exception escaped where it must not
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

TEST(OutOfMemory, AResizeThatCannotGetItsMemoryLeavesTheBitmapAsItWas) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need unlimited address space";
  const int code = RunWithAddressSpace(std::size_t{64} << 20, [] {
    TBitmap b = Gradient(64, 48);
    const TBitmap before = b;
    for (const auto& [w, h] : {std::pair{20000, 20000}, {64, 2000000}, {2000000, 48}}) {
      try {
        b.SetSize(w, h);
        return 1;  // 0.5 GB or more cannot have fitted
      } catch (const std::bad_alloc&) {
      }
      if (b.Width() != 64 || b.Height() != 48) return 2;
      if (!SamePixelsAs(b, before)) return 3;
    }
    // Its storage still matches its size: the far corner can be written.
    b.SetPixels(63, 47, 0xFFFFFF);
    b.Canvas().FillRect(b.ClipRect());
    return b.Pixels(63, 47) == b.Brush.Color ? 0 : 4;
  });
  if (code == kCappedBelowTheRoom)
    GTEST_SKIP() << "the address space is already capped below this case's room";
  EXPECT_EQ(code, 0);
}

TEST(OutOfMemory, APictureWhoseStageCannotBeMadeGivesWayToTheBuiltInOne) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need unlimited address space";
  // The picture itself fits (144 MB), its stage of the same size does not,
  // nor a mosaic's room for its level below the finest (4096 x 4096, 64 MB):
  // every appear's set-up fails half-way, and the show must go on with the
  // built-in picture, whole, through every kind and many cycles.
  const int code = RunWithAddressSpace(std::size_t{190} << 20, [] {
    Show s = MakeShowState(1920, 1080, TBitmap(1, 1), 7);
    int loads = 0;
    s.Loader = [&loads](const std::string&) {
      ++loads;
      return TBitmap::ForOverwrite(6000, 6000);
    };
    s.Begin();
    if (s.Source.Width() != s.Image1.Width() || s.Source.Height() != s.Image1.Height()) return 1;
    if (!s.Image.Visible() || s.Kind < 0) return 2;
    if (!SamePixelsAs(s.Source, s.Image1)) return 3;
    s.SpeedIndex = 20;
    s.WaitIndex = 20;
    for (int tick = 0; tick < 200000 && loads < 12; ++tick) {
      s.Timer1Timer();
      if (s.Image.Visible() && s.Source.Width() != s.Image1.Width()) return 4;
    }
    return loads >= 12 ? 0 : 5;
  });
  if (code == kCappedBelowTheRoom)
    GTEST_SKIP() << "the address space is already capped below this case's room";
  EXPECT_EQ(code, 0);
}

TEST(OutOfMemory, DamagedRleFailsBeforeMemoryIsTakenForThePictureItDeclares) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need unlimited address space";
  // 113 bytes that declare a 4223 x 31296 RLE4 picture (528 MB) and end
  // inside a delta: found by fuzzing, it took seconds to allocate and fill
  // before the damage showed.
  std::ifstream f(std::string(TOLVA_SOURCE_DIR) + "/fuzz/corpus/bmp/regress-rle-damaged-declaring-528MB.bmp",
                  std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(bytes.size(), 113u);
  const int code = RunWithAddressSpace(std::size_t{64} << 20, [&bytes] {
    try {
      DecodePicture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      return 1;
    } catch (const PictureError& e) {
      return std::string(e.what()).find("ends inside a delta") != std::string::npos ? 0 : 2;
    }
  });
  if (code == kCappedBelowTheRoom)
    GTEST_SKIP() << "the address space is already capped below this case's room";
  EXPECT_EQ(code, 0);
}
