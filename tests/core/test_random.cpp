// The show's generator: its own arithmetic against the standard library's
// minstd_rand and plain division, value for value; and the seed a saver
// process starts it with.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "show/random.h"

using namespace tolva;

namespace {

constexpr std::uint32_t kSeeds[] = {0,          1,          2,          42,         48271,      2147483646,
                                    2147483647, 2147483648, 4294967294, 4294967295, 0x9E3779B9, 123456789};

TEST(Random, ValuesAreThoseOfMinstdRand) {
  {
    TRandom unseeded;
    std::minstd_rand ref;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(unseeded.Next(), ref()) << "unseeded, value " << i;
  }
  for (const std::uint32_t seed : kSeeds) {
    TRandom r;
    r.Seed(seed);
    std::minstd_rand ref(seed);
    for (int i = 0; i < 200000; ++i) ASSERT_EQ(r.Next(), ref()) << "seed " << seed << ", value " << i;
  }
}

TEST(Random, PairsAreTheNextValuesTwoAtATime) {
  for (const std::uint32_t seed : kSeeds) {
    TRandom r;
    r.Seed(seed);
    r.Next();  // pairs from any state on, not only a fresh one
    std::minstd_rand ref(seed);
    ref.discard(1);
    MinstdPairs pairs(r.State());
    for (int i = 0; i < 100000; ++i) {
      const MinstdPairs::Pair p = pairs.Next();
      ASSERT_EQ(p.first, ref()) << "seed " << seed << ", pair " << i;
      ASSERT_EQ(p.second, ref()) << "seed " << seed << ", pair " << i;
    }
    // The state after the last pair goes on where the pairs stopped.
    r.SetState(pairs.State());
    EXPECT_EQ(r.Next(), ref());
  }
}

TEST(Random, MulMod31IsTheRemainderOfTheProduct) {
  const std::uint32_t edges[] = {0,     1,          2,          48271,      65535,
                                 65536, 0x40000000, 2147483645, 2147483646, 2147483647};
  const auto check = [](std::uint32_t a, std::uint32_t b) {
    ASSERT_EQ(MulMod31(a, b), std::uint64_t{a} * b % kMinstdModulus) << a << " x " << b;
  };
  for (const std::uint32_t a : edges)
    for (const std::uint32_t b : edges) check(a, b);
  std::mt19937_64 pick(7);
  for (int i = 0; i < 1000000; ++i)
    check(static_cast<std::uint32_t>(pick() >> 33), static_cast<std::uint32_t>(pick() >> 33));
}

TEST(Random, FastModuloIsTheRemainder) {
  const auto check = [](const FastModulo& mod, std::uint32_t n, std::uint32_t v) {
    ASSERT_EQ(mod(v), v % n) << v << " mod " << n;
  };
  // Every range a draw of the show can have up to 2^16, at the values next
  // to multiples of it and at the ends of the generator's values.
  for (std::uint32_t n = 1; n <= 65536; ++n) {
    const FastModulo mod(n);
    for (const std::uint32_t v : {0u, 1u, n - 1, n, n + 1, 2 * n - 1, 2 * n, 1000 * n - 1, 1000 * n,
                                  kMinstdModulus - 1, kMinstdModulus, 0xFFFFFFFFu})
      check(mod, n, v);
  }
  // Larger ranges, and many values each.
  std::mt19937 pick(11);
  std::vector<std::uint32_t> ranges{65537, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF};
  for (int i = 0; i < 200; ++i) ranges.push_back(pick() | 1u);
  for (int i = 1; i < 32; ++i) ranges.push_back(1u << i);
  for (const std::uint32_t n : ranges) {
    const FastModulo mod(n);
    for (int i = 0; i < 20000; ++i) check(mod, n, pick());
  }
  // All values below 2^22 for a few small ranges.
  for (const std::uint32_t n : {3u, 7u, 10u, 1920u, 1080u}) {
    const FastModulo mod(n);
    for (std::uint32_t v = 0; v < (1u << 22); ++v) check(mod, n, v);
  }
}

TEST(Random, SkipMakesTheDrawsItStandsFor) {
  const std::uint64_t counts[] = {0, 1, 2, 3, 17, 1000, 2 * 1920 * 1080, 2ull * 3840 * 2160};
  for (const std::uint64_t count : counts) {
    SCOPED_TRACE(count);
    TRandom jumped, stepped;
    jumped.Seed(99);
    stepped.Seed(99);
    jumped.Skip(count, 1);
    for (std::uint64_t i = 0; i < count; ++i) stepped.random(1);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(jumped.Next(), stepped.Next());
  }
  // Scripted values and the trace see every draw.
  TRandom r;
  r.Seed(5);
  std::minstd_rand ref(5);
  std::vector<int> trace;
  r.Script({7, 8});
  r.Trace(&trace);
  r.Skip(4, 3);
  EXPECT_EQ(trace, (std::vector<int>{3, 3, 3, 3}));
  r.Trace(nullptr);
  ref.discard(2);  // four draws, the first two scripted
  EXPECT_EQ(r.Next(), ref());
  // No draw for an empty range, as random(0) makes none.
  r.Skip(5, 0);
  EXPECT_EQ(r.Next(), ref());
}

TEST(MixSeed, SaversStartedInTheSameSecondDiffer) {
  // Two monitors' savers, started by a daemon in the same second and the
  // same clock tick, differ by their process ids alone; so do two started a
  // nanosecond apart in one process.
  const std::uint64_t second = 1797000000, nanos = 123456789;
  EXPECT_NE(MixSeed(second, 4100, nanos), MixSeed(second, 4101, nanos));
  EXPECT_NE(MixSeed(second, 4100, nanos), MixSeed(second, 4100, nanos + 1));
  EXPECT_NE(MixSeed(second, 4100, nanos), MixSeed(second + 1, 4100, nanos));
  // And their first pictures and kinds come out different.
  TRandom a, b;
  a.Seed(MixSeed(second, 4100, nanos));
  b.Seed(MixSeed(second, 4101, nanos));
  std::vector<int> da, db;
  for (int i = 0; i < 8; ++i) {
    da.push_back(a.random(9));
    db.push_back(b.random(9));
  }
  EXPECT_NE(da, db);
}

}  // namespace
