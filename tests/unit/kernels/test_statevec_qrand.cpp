/*
 * Checks the random generator behind sv_rand64 and sv_rand01, whose state is the global sv_rng_s.
 * A zero state counts as not yet seeded, so the tests call reseed before drawing, and the first
 * use afterwards takes its seed from ZORVIK_QSEED. The variable and the state are both
 * process-wide, so the order of reseeds and draws decides the expected values.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kernels/qrand.h"

namespace {

// Starts the generator over with ZORVIK_QSEED set to v (null: unset).
void reseed(const char* v) {
  if (v)
    setenv("ZORVIK_QSEED", v, 1);
  else
    unsetenv("ZORVIK_QSEED");
  sv_rng_s = 0;
}

TEST(QuantumRandom, SeedFromTheEnvironment) {
  struct Case {
    const char* env;
    uint64_t seed;
  } cases[] = {
      {"1", 1},
      {"0", 1},
      {"x", 1},  // no leading digits converts to 0
      {"42", 42},
      {"  42", 42},
      {"+42", 42},
      {"42abc", 42},
      {"-1", UINT64_MAX},
      {"99999999999999999999999", UINT64_MAX},  // overflow gives the largest value
      {"18446744073709551615", UINT64_MAX},
  };
  for (const Case& c : cases) {
    reseed(c.env);
    EXPECT_EQ(sv_rng_seed(), c.seed) << '"' << c.env << '"';
  }
}

TEST(QuantumRandom, KnownSequenceFromSeedOne) {
  reseed("1");
  // A step is x ^= x << 13, x ^= x >> 7, x ^= x << 17, so seed 1 runs through 8193 and 8257 to
  // 1082269761.
  const uint64_t want[] = {1082269761ULL, 1152992998833853505ULL, 11177516664432764457ULL,
                           17678023832001937445ULL};
  for (uint64_t w : want) EXPECT_EQ(sv_rand64(), w);

  reseed("0");
  EXPECT_EQ(sv_rand01(), 5.866995778092132e-11);
  EXPECT_EQ(sv_rand01(), 0.06250387570981197);

  reseed("-1");
  EXPECT_EQ(sv_rand64(), 1065361344ULL);
}

TEST(QuantumRandom, BothDrawsShareOneSequence) {
  reseed("77");
  uint64_t a = sv_rand64(), b = sv_rand64(), c = sv_rand64();
  reseed("77");
  // The top 53 bits fit a double exactly, so the comparison needs no tolerance and the result
  // stays below 1.
  EXPECT_EQ(sv_rand01(), static_cast<double>(a >> 11) * 0x1p-53);
  EXPECT_EQ(sv_rand64(), b);
  EXPECT_EQ(sv_rand01(), static_cast<double>(c >> 11) * 0x1p-53);
}

TEST(QuantumRandom, EnvironmentIsReadOnlyAtTheFirstDraw) {
  reseed("5");
  uint64_t first = sv_rand64();
  // The state is nonzero by now, so the new value must not disturb the running sequence.
  setenv("ZORVIK_QSEED", "6", 1);
  uint64_t second = sv_rand64();
  reseed("5");
  EXPECT_EQ(sv_rand64(), first);
  EXPECT_EQ(sv_rand64(), second);
  unsetenv("ZORVIK_QSEED");
}

TEST(QuantumRandom, EmptyVariableSeedsFromTheClock) {
  reseed("");
  uint64_t seed = sv_rng_seed();
  EXPECT_NE(seed, 1u);
  EXPECT_NE(sv_rand64(), 0u);
  double r = sv_rand01();
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 1.0);
  unsetenv("ZORVIK_QSEED");
}

}  // namespace
