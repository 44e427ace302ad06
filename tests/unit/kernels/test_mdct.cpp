/*
 * Compares the transform kernels with plain loops that spell out the order of the floating-point
 * operations. Rounding depends on that order and on fused or separate multiply-add, so results are
 * compared as bytes and not within a tolerance. Window and cosine tables come from the kernel's
 * own builders, which leaves the summation as the thing under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/mdct.h"

namespace {

TEST(MdctKernel, HalfBlocks) {
  const int64_t cases[][2] = {{0, 0},       {1, 0},       {2, 1},        {1001, 500},
                              {2047, 1023}, {2048, 1024}, {960000, 1024}};
  // The result is half the length rounded down, capped at 1024: 2047 gives 1023, and 960000 gives
  // 1024.
  for (const auto& c : cases) EXPECT_EQ(c[1], mdct_half_block(c[0])) << c[0];
}

// Frame blocks spread over threads, odd N (no whole group of four lanes), zeros in the
// input: every thread count gives the literal chains bit for bit.
TEST(MdctKernel, ForwardEqualsTheLiteralOrderAtAnyThreadCount) {
  for (int32_t N : {7, 64}) {
    const int64_t F = 41;
    // Frame f reads 2N samples from f*N, so F frames need (F + 1)*N of them.
    std::vector<double> x((F + 1) * N), w(2 * N), C(2 * N * N);
    std::mt19937_64 rng(N);
    for (double& v : x)
      v = rng() % 5 == 0 ? 0.0 : std::ldexp(static_cast<double>(rng() % 65536) - 32768, -15);
    mdct_window(N, w.data());
    mdct_cosines(N, C.data());
    std::vector<double> want(F * N);
    for (int64_t f = 0; f < F; ++f)
      for (int64_t k = 0; k < N; ++k) {
        double acc = 0;
        for (int64_t n = 0; n < 2 * N; ++n) acc = std::fma(x[f * N + n] * w[n], C[n * N + k], acc);
        want[f * N + k] = acc;
      }
    for (int threads : {1, 3, 8, 64}) {
      std::vector<double> got(F * N, -1.0);
      mdct_forward(x.data(), N, F, w.data(), C.data(), got.data(), threads);
      EXPECT_EQ(0, memcmp(want.data(), got.data(), sizeof(double) * want.size())) << N << " " << threads;
    }
  }
}

TEST(MdctKernel, InverseFrameEqualsTheLiteralOrder) {
  const int32_t N = 48;
  std::vector<double> C(2 * N * N), CT(2 * N * N), X(N), y(2 * N);
  mdct_cosines(N, C.data());
  mdct_cosines_by_k(N, CT.data());
  std::mt19937_64 rng(3);
  for (double& v : X) v = rng() % 3 ? 0.0 : static_cast<double>(rng() % 2001) / 7.0 - 140.0;
  mdct_inverse_frame(X.data(), N, CT.data(), y.data());
  for (int64_t n = 0; n < 2 * N; ++n) {
    double sum = 0;
    // Here product and sum round separately, unlike the fused forward chain, and the 2/N factor is
    // applied once afterwards.
    for (int64_t k = 0; k < N; ++k) sum = sum + X[k] * C[n * N + k];
    double want = (2.0 / N) * sum;
    EXPECT_EQ(0, memcmp(&want, &y[n], sizeof want)) << n;
  }
}

}  // namespace
