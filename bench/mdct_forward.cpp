// The forward MDCT of 20 s of 48 kHz audio (938 frames of 2,048 samples, about 2 x 10^9
// fused multiply-adds): the kernel on one thread and on the threads the opcode uses, and
// the literal one-chain-per-coefficient order on a sample of frames, which must agree with
// the kernel bit for bit.
//
// usage: mdct_forward
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/bench_clock.h"
#include "kernels/mdct.h"

namespace {

constexpr int64_t SAMPLES = 20 * 48000;
constexpr int OPCODE_THREADS = 8;    // what AUD_MDCT_FWD asks for
constexpr int REPEATS = 3;           // median of this many timed runs per row
constexpr int64_t CHECK_EVERY = 37;  // the literal order runs on every 37th frame

}  // namespace

int main() {
  const int32_t N = mdct_half_block(SAMPLES);
  const int64_t F = SAMPLES / N + 1;
  std::vector<double> x(2 * N + SAMPLES), w(2 * N), C(2 * int64_t{N} * N), X(F * N), Y(F * N);
  uint32_t seed = 1;
  for (int64_t i = 0; i < SAMPLES; ++i) {
    seed = seed * 1103515245u + 12345u;
    x[N + i] = static_cast<int16_t>(12000 * std::sin(0.03 * i) + (seed >> 20) - 2048) / 32768.0;
  }
  mdct_window(N, w.data());
  mdct_cosines(N, C.data());
  printf("mdct forward, %lld samples: %lld frames x %d coefficients x %d terms\n",
         static_cast<long long>(SAMPLES), static_cast<long long>(F), N, 2 * N);
  double t1 = median_seconds(REPEATS, [&] { mdct_forward(x.data(), N, F, w.data(), C.data(), X.data(), 1); });
  double tn = median_seconds(
      REPEATS, [&] { mdct_forward(x.data(), N, F, w.data(), C.data(), Y.data(), OPCODE_THREADS); });
  int64_t checked = 0, differ = 0;
  double t0 = bench_now();
  for (int64_t f = 0; f < F; f += CHECK_EVERY, ++checked)
    for (int32_t k = 0; k < N; ++k) {
      double acc = 0;
      for (int64_t n = 0; n < 2 * N; ++n) acc = std::fma(x[f * N + n] * w[n], C[n * N + k], acc);
      differ += memcmp(&acc, &X[f * N + k], sizeof acc) != 0 || memcmp(&acc, &Y[f * N + k], sizeof acc) != 0;
    }
  double literal = (bench_now() - t0) / checked * F;
  printf("%-28s %9.3f s\n", "kernel, 1 thread", t1);
  printf("%-28s %9.3f s\n", "kernel, opcode's threads", tn);
  printf("%-28s %9.3f s  (from %lld frames)\n", "literal order, estimated", literal,
         static_cast<long long>(checked));
  printf("coefficients differing from the literal order: %lld\n", static_cast<long long>(differ));
  return differ ? 1 : 0;
}
