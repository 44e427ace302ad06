/*
 * Checks the majority vote over three copies of a cube, and the modular power and inverse
 * functions. The tests walk tables of inputs and expected results. The vote test builds its cubes
 * with trits and compares them byte for byte, so a wrong header fails it just as a wrong trit
 * does.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/cube.h"
#include "kernels/ntt.h"
#include "kernels/tmr.h"

namespace {

Cube trits(std::initializer_list<int> ts, int8_t type = VT_NUMBER) {
  // Starting from the integer 0 leaves the trits that are not listed at 0.
  Cube c = int_to_cube(0);
  int k = 0;
  for (int t : ts) c.t[k++] = static_cast<int8_t>(t);
  c.t[HDR_TYPE] = type;
  return c;
}

struct VoteCase {
  const char* name;
  std::initializer_list<int> a, b, c;
  std::initializer_list<int> value, agreement;  // trits 0.. of the results; the rest agree (+1)
};

TEST(TmrVote, TritByTritMajorityAndAgreement) {
  // Agreement is 1 where all three copies match, 0 where two do and -1 where none do: copies 0, 1,
  // 1 give value 1 with agreement 0.
  const VoteCase cases[] = {
      {"equal", {1, -1, 0}, {1, -1, 0}, {1, -1, 0}, {1, -1, 0}, {1, 1, 1}},
      {"one faulty copy", {1}, {0}, {1}, {1}, {0}},
      {"first copy faulty", {0, 1}, {1, 1}, {1, 1}, {1, 1}, {0, 1}},
      {"all differ keeps a", {-1}, {0}, {1}, {-1}, {-1}},
      {"two faulty in different trits", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},
      {"out-of-range byte votes by equality", {5}, {5}, {0}, {5}, {0}},
  };
  for (const VoteCase& vc : cases) {
    // Copies a and c carry VT_CHAR, yet both results must have the VT_NUMBER header of the
    // expected cubes.
    TmrVoteResult r = tmr_vote_cube(trits(vc.a, VT_CHAR), trits(vc.b), trits(vc.c, VT_CHAR));
    Cube want_v = trits(vc.value), want_a = trits(vc.agreement);
    for (int k = static_cast<int>(vc.agreement.size()); k < VALUE_TRITS; ++k) want_a.t[k] = 1;
    EXPECT_EQ(0, memcmp(&r.value, &want_v, sizeof(Cube))) << vc.name;
    EXPECT_EQ(0, memcmp(&r.agreement, &want_a, sizeof(Cube))) << vc.name;
  }
}

TEST(NttArithmetic, PowersAndInverses) {
  struct Case {
    int64_t a, e, m, want;
  };
  // Results lie in 0..m-1 even for a negative base: (-2)^3 = -8 gives 6 mod 7. A negative exponent
  // gives 1.
  const Case pow_cases[] = {{3, 4, 7, 4},
                            {-2, 3, 7, 6},
                            {9, 0, 7, 1},
                            {9, -5, 7, 1},
                            {5, 3, 1, 0},
                            {5, 2, 1, 0},
                            {2, 62, INT64_MAX, int64_t{1} << 62}};
  for (const Case& c : pow_cases)
    EXPECT_EQ(c.want, ntt_modpow(c.a, c.e, c.m)) << c.a << "^" << c.e << " mod " << c.m;
  // Here e is only a filler. Values without an inverse, such as 14 mod 7, give 0, while modulus 1
  // gives 1.
  const Case inv_cases[] = {{3, 0, 7, 5},
                            {-3, 0, 7, 2},
                            {0, 0, 7, 0},
                            {14, 0, 7, 0},
                            {12345, 0, 2, 1},
                            {-8, 0, 1, 1},
                            {2, 0, 141214768181, 70607384091}};
  for (const Case& c : inv_cases) EXPECT_EQ(c.want, ntt_modinv(c.a, c.m)) << c.a << " mod " << c.m;
}

}  // namespace
