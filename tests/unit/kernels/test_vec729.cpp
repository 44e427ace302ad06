/*
 * Checks cubes used as vectors of four base-729 lanes, each lane six trits holding -364..364. The
 * first tests cover the conversion between integers and lanes, comparing the fast encoder with a
 * step-by-step reference; the next cover arithmetic on whole cubes, and the last the addition of
 * memory ranges. Plain packing wraps a lane that is out of range, while the saturating operations
 * clamp it, so the expected values depend on which path a test takes. The memory tests run on the
 * SmallMemory fixture and recognise an untouched cell by the value -7.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kernels/vec729.h"
#include "tests/unit/kernels/cube729_fixture.h"

namespace {

TEST(Vec729Digit, EncodeAgreesWithTheDigitSteps) {
  std::vector<int32_t> vs = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0,
                             364,       -364,          365,       -365,          729};
  for (int32_t v = -5000; v <= 5000; ++v) vs.push_back(v);
  // The fixed seed makes a failing value come up again on the next run.
  std::mt19937 rng(729);
  for (int i = 0; i < 200000; ++i) vs.push_back(static_cast<int32_t>(rng()));
  for (int32_t v : vs) {
    // The six trits go to bytes 1..6; bytes 0 and 7 are guards, filled with 9 because no trit has
    // that value.
    int8_t fast[8], ref[8];
    memset(fast, 9, sizeof fast);
    memset(ref, 9, sizeof ref);
    digit729_encode(v, fast + 1);
    vec729_ref::digit729_encode(v, ref + 1);
    ASSERT_EQ(memcmp(fast, ref, sizeof fast), 0) << v;
    EXPECT_EQ(fast[0], 9);  // nothing outside the six bytes is written
    EXPECT_EQ(fast[7], 9);
  }
}

TEST(Vec729Digit, SaturatedPackAgreesWithClampThenPack) {
  std::vector<int64_t> vs = {INT64_MIN, INT64_MAX, INT32_MIN, INT32_MAX, -365, 365};
  for (int64_t v = -1500; v <= 1500; ++v) vs.push_back(v);
  for (int64_t v : vs) {
    // Each lane gets a different value, so swapped lanes show up. Dividing by -2 is defined even
    // for INT64_MIN, where dividing by -1 would overflow.
    int64_t s[4] = {v, v / -2, 0, v / 3};
    int32_t d[4];
    for (int k = 0; k < 4; ++k) d[k] = static_cast<int32_t>(digit729_saturate(s[k]));
    Cube fast = cube729_pack_saturated(s), ref = cube729_pack(d);
    ASSERT_TRUE(same_cube(fast, ref)) << v;
  }
  EXPECT_EQ(digit729_saturate(INT64_MIN), -364);
  EXPECT_EQ(digit729_saturate(365), 364);
}

TEST(Vec729Digit, PackWrapsAndUnpackReadsBack) {
  // A stored lane is (in + 364) mod 729 - 364 for inputs from -364 up: 365 becomes -364 and 1000
  // becomes 271. For INT32_MAX the sum needs 64 bits, and the result is -179.
  struct Case {
    int32_t in, stored;
  } cases[] = {{365, -364}, {729, 0},
               {1000, 271}, {-1000, -271},
               {364, 364},  {-364, -364},
               {0, 0},      {INT32_MAX, static_cast<int32_t>((INT32_MAX + 364LL) % 729 - 364)}};
  for (auto& c : cases) {
    for (int lane = 0; lane < 4; ++lane) {
      // The other lanes hold distinct nonzero values, so a carry out of the wrapped lane would be
      // noticed.
      Lanes in{{11, -12, 13, -14}};
      in.d[lane] = c.in;
      Lanes want = in;
      want.d[lane] = c.stored;
      EXPECT_TRUE(same_lanes(lanes_cube(in), want)) << c.in << " in lane " << lane;
    }
  }
  // Every proper digit round-trips, and the lanes are the base-729 digits of the integer.
  for (int32_t v = -364; v <= 364; ++v) {
    Lanes l{{v, -v, v / 2, 364 - (v < 0 ? -v : v)}};
    Cube c = lanes_cube(l);
    ASSERT_TRUE(same_lanes(c, l)) << v;
    ASSERT_TRUE(int_header(c));
    // The weights are the powers 729^0 to 729^3. The sum can pass 141 * 10^9, so it is formed in
    // 64 bits.
    int64_t value = l.d[0] + 729LL * l.d[1] + 531441LL * l.d[2] + 387420489LL * l.d[3];
    ASSERT_EQ(cube_to_int(c), value) << v;
  }
}

TEST(Vec729Digit, ReadsAnyCubeAndEncodeLeavesTheRestAlone) {
  // A character cell is read like any other; header bytes take no part.
  Cube c = int_to_cube(5 + 729 * 7);
  c.t[25] = 0;
  c.t[24] = 1;
  EXPECT_TRUE(same_lanes(c, Lanes{{5, 7, 0, 0}}));
  // Lane k starts at trit 6 * k, so offset 12 rewrites lane 2 alone.
  digit729_encode(-2, c.t + 12);
  EXPECT_TRUE(same_lanes(c, Lanes{{5, 7, -2, 0}}));
  EXPECT_EQ(c.t[24], 1);
  EXPECT_EQ(c.t[25], 0);
}

TEST(Vec729Digit, GetDigitRange) {
  Cube c = lanes_cube(Lanes{{1, -2, 3, -4}});
  // Indices outside 0..3 read as 0 rather than reaching past the cube.
  struct Case {
    int32_t k, want;
  } cases[] = {{0, 1}, {1, -2}, {2, 3}, {3, -4}, {4, 0}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
  for (auto& k : cases) EXPECT_EQ(cube729_get_digit(c, k.k), k.want) << k.k;
}

TEST(Vec729Lanes, SubAndScaleSaturate) {
  // Results clamp to -364..364: 364 - -364 = 728 becomes 364, and 200 * -2 = -400 becomes -364,
  // while 182 * -2 = -364 just fits. With k = INT32_MIN, lane -1 gives 2^31, which no longer fits
  // 32 bits but must still clamp to 364.
  struct Case {
    const char* what;
    Cube got;
    Lanes want;
  } cases[] = {
      {"364 - -364",
       vec729_sub_cube(lanes_cube({{364, -364, 0, 5}}), lanes_cube({{-364, 364, 0, -5}})),
       {{364, -364, 0, 10}}},
      {"just inside",
       vec729_sub_cube(lanes_cube({{200, -200, 1, 0}}), lanes_cube({{-164, 164, 1, 0}})),
       {{364, -364, 0, 0}}},
      {"scale 0", vec729_scale_cube(lanes_cube({{364, -364, 7, 1}}), 0), {{0, 0, 0, 0}}},
      {"scale -1", vec729_scale_cube(lanes_cube({{364, -364, 7, 0}}), -1), {{-364, 364, -7, 0}}},
      {"scale 1000", vec729_scale_cube(lanes_cube({{2, -2, 0, 1}}), 1000), {{364, -364, 0, 364}}},
      {"scale -2 of 200", vec729_scale_cube(lanes_cube({{200, 182, -182, 0}}), -2), {{-364, -364, 364, 0}}},
      {"scale lowest k", vec729_scale_cube(lanes_cube({{1, -1, 0, 0}}), INT32_MIN), {{-364, 364, 0, 0}}},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(same_lanes(c.got, c.want)) << c.what << ": " << show(c.got);
    EXPECT_TRUE(int_header(c.got)) << c.what;
  }
}

TEST(Vec729Lanes, DotIsNotSaturated) {
  Cube top = lanes_cube({{364, 364, 364, 364}});
  // 4 * 364 * 364 = 529984, far outside a lane, so the dot product is returned as a plain integer.
  EXPECT_EQ(vec729_dot_cube(top, top), 529984);
  EXPECT_EQ(vec729_dot_cube(top, lanes_cube({{-364, -364, -364, -364}})), -529984);
  EXPECT_EQ(vec729_dot_cube(lanes_cube({{1, 2, 3, 4}}), lanes_cube({{5, 6, 7, 8}})), 70);
}

TEST(Vec729Lanes, LerpTruncatesAndSaturates) {
  // A lane is (a * (729 - t) + b * t) / 729, so t = 729 stands for weight 1 and larger values
  // extrapolate: t = 1458 takes 100 and 200 to 300. Division truncates toward zero, so -364 / 729
  // gives 0 where flooring would give -1.
  struct Case {
    int32_t a, b, t, want;
  } cases[] = {
      {100, 200, 0, 100},
      {100, 200, 729, 200},
      {100, 200, 364, 149},  // 109,300 / 729
      {0, -1, 364, 0},
      {100, 200, 1458, 300},
      {300, 364, 1458, 364},
      {-300, -364, 1458, -364},
      {-100, 100, 364, 0},          // -100 * 365 + 100 * 364 = -100 -> 0
      {364, -364, INT32_MIN, 364},  // 729 - t wraps in 32 bits: 364 (w - t) = 364 * 729
  };
  for (auto& c : cases) {
    // Only the outer lanes are loaded; the zero lanes between them must stay 0.
    Cube r = vec729_lerp_cube(lanes_cube({{c.a, 0, 0, c.a}}), lanes_cube({{c.b, 0, 0, c.b}}), c.t);
    EXPECT_TRUE(same_lanes(r, Lanes{{c.want, 0, 0, c.want}}))
        << c.a << " " << c.b << " " << c.t << ": " << show(r);
  }
}

TEST(Vec729Lanes, Projection) {
  // Each lane is b * (a . b) / (b . b), multiplied before dividing: 2 * 6 / 8 gives 1, whereas 6 /
  // 8 taken first would give 0. A zero b yields the zero vector instead of a division by zero.
  struct Case {
    Lanes a, b, want;
  } cases[] = {
      {{{3, 0, 0, 0}}, {{2, 2, 0, 0}}, {{1, 1, 0, 0}}},
      {{{5, 6, 7, 8}}, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}},
      {{{-3, 0, 0, 0}}, {{2, 2, 0, 0}}, {{-1, -1, 0, 0}}},  // truncated toward zero
      {{{364, 364, 364, 364}}, {{1, 0, 0, 0}}, {{364, 0, 0, 0}}},
      {{{364, 364, 364, 364}}, {{1, 1, 0, 0}}, {{364, 364, 0, 0}}},  // 728 saturates
  };
  for (auto& c : cases) {
    Cube r = vec729_proj_cube(lanes_cube(c.a), lanes_cube(c.b));
    EXPECT_TRUE(same_lanes(r, c.want)) << show(r);
    EXPECT_TRUE(int_header(r));
  }
}

TEST(Vec729Phase, MaskPerTrit) {
  // For phase 1 or -1 a mask trit is the source trit times the phase: +1 where they match, -1
  // where they are opposite, 0 where the source is 0. Phase 0 marks zero trits with +1, so source
  // 0 gives all ones, CUBE_INT_MAX. Other phases give 0.
  struct Case {
    int64_t src;
    int32_t phase;
    int64_t want;
  } cases[] = {
      {0, 0, CUBE_INT_MAX}, {0, 2, 0},         {5, 1, 5},         {5, -1, -5}, {-5, 1, -5},
      {CUBE_INT_MAX, 0, 0}, {5, INT32_MIN, 0}, {5, INT32_MAX, 0},
  };
  for (auto& c : cases) {
    Cube m = phase_extract(int_to_cube(c.src), c.phase);
    EXPECT_EQ(cube_to_int(m), c.want) << c.src << " phase " << c.phase;
    EXPECT_TRUE(int_header(m));
  }
  // Phase 0 marks exactly the zero trits: 5 is (-1, -1, +1, 0, ...).
  Cube m = phase_extract(int_to_cube(5), 0);
  EXPECT_EQ(m.t[0], 0);
  EXPECT_EQ(m.t[2], 0);
  EXPECT_EQ(m.t[3], 1);
  EXPECT_EQ(m.t[23], 1);
}

using Vec729MemAdd = SmallMemory;

TEST_F(Vec729MemAdd, SumsAndSaturates) {
  memory[20000] = lanes_cube({{300, -300, 1, 364}});
  memory[20001] = lanes_cube({{-1, 2, 3, 4}});
  memory[20010] = lanes_cube({{300, -300, 1, 1}});
  memory[20011] = lanes_cube({{1, 1, 1, 1}});
  memory[20020].t[25] = 0;  // the destination's old header does not survive
  vec729_mem_add(20020, 20000, 20010, 2);
  EXPECT_TRUE(same_lanes(memory[20020], {{364, -364, 2, 364}})) << show(memory[20020]);
  EXPECT_TRUE(same_lanes(memory[20021], {{0, 3, 4, 5}}));
  EXPECT_TRUE(int_header(memory[20020]));
  // The cell after the two written ones still holds the fill value, so the count is exact.
  EXPECT_EQ(cube_to_int(memory[20022]), -7);
}

TEST_F(Vec729MemAdd, CountBelowOneWritesNothing) {
  for (int32_t n : {0, -1, INT32_MIN}) {
    vec729_mem_add(20020, 20000, 20010, n);
    EXPECT_EQ(cube_to_int(memory[20020]), -7) << n;
  }
}

TEST_F(Vec729MemAdd, OverlapReadsEarlierResults) {
  const int32_t a = 20100, b = 20200, n = 400;
  memory[a] = lanes_cube({{-40, 5, 6, 7}});
  for (int32_t i = 0; i < n; ++i) memory[b + i] = int_to_cube(1);
  // The destination is one cell ahead of the first source, so step i must read the sum stored by
  // step i - 1. Lane 0 climbs from -40 by one per cell, reaching 360 at i = 399. Loading several
  // cells before storing would pick up stale values.
  vec729_mem_add(a + 1, a, b, n);
  for (int32_t i = 0; i < n; ++i) {
    int32_t want = -40 + i + 1 > 364 ? 364 : -40 + i + 1;
    ASSERT_TRUE(same_lanes(memory[a + i + 1], Lanes{{want, 5, 6, 7}}))
        << i << ": " << show(memory[a + i + 1]);
  }
}

TEST_F(Vec729MemAdd, InPlace) {
  memory[20100] = lanes_cube({{1, 2, 3, 4}});
  vec729_mem_add(20100, 20100, 20100, 1);
  EXPECT_TRUE(same_lanes(memory[20100], {{2, 4, 6, 8}}));
}

TEST_F(Vec729MemAdd, StopsAtTheEndOfMemory) {
  for (int32_t i = 0; i < 5; ++i) memory[20000 + i] = int_to_cube(i + 1);
  // Only two of the five sums fit below the limit, 1 + 1 and 2 + 2. The rest are dropped, and
  // MEM_MAX must not grow to hold them.
  vec729_mem_add(SMALL_MAX - 2, 20000, 20000, 5);
  EXPECT_EQ(cube_to_int(memory[SMALL_MAX - 2]), 2);
  EXPECT_EQ(cube_to_int(memory[SMALL_MAX - 1]), 4);
  for (int32_t x = SMALL_MAX; x < SMALL_MAX + 3; ++x) EXPECT_EQ(cube_to_int(memory[x]), -7) << x;
  EXPECT_EQ(MEM_MAX, SMALL_MAX);
}

TEST_F(Vec729MemAdd, NegativeDestinationWritesNothing) {
  // The rejected call must not count as an out-of-range access either.
  int32_t before = mem_oob_count;
  vec729_mem_add(-2, 20000, 20000, 5);
  for (int32_t x = 20000; x < 20005; ++x) EXPECT_EQ(cube_to_int(memory[x]), -7) << x;
  EXPECT_EQ(mem_oob_count, before);
}

}  // namespace
