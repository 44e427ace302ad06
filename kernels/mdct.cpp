// Direct MDCT sums: frames in blocks that share each table row, blocks spread over threads,
// and the fused multiply-adds four coefficients at a time where the processor has them.
#include "kernels/mdct.h"

#include <pthread.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstring>

namespace {

constexpr double MDCT_PI = 3.14159265358979323846;
// Frames that walk the table together: each row is read once per block, not per frame.
constexpr int64_t MDCT_FRAME_BLOCK = 8;
constexpr int MDCT_THREADS_MAX = 16;

// acc[k] = fma(a, row[k], acc[k]) for k < n: each element its own exactly rounded fma.
using FmaRow = void (*)(double a, const double* row, double* acc, int32_t n);

void fma_row_plain(double a, const double* row, double* acc, int32_t n) {
  for (int32_t k = 0; k < n; ++k) acc[k] = std::fma(a, row[k], acc[k]);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void fma_row_avx2(double a, const double* row, double* acc, int32_t n) {
  const __m256d va = _mm256_set1_pd(a);
  int32_t k = 0;
  for (; k + 4 <= n; k += 4)
    _mm256_storeu_pd(acc + k, _mm256_fmadd_pd(va, _mm256_loadu_pd(row + k), _mm256_loadu_pd(acc + k)));
  for (; k < n; ++k) acc[k] = std::fma(a, row[k], acc[k]);
}

FmaRow pick_fma_row() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? fma_row_avx2 : fma_row_plain;
}
#else
FmaRow pick_fma_row() { return fma_row_plain; }
#endif

struct ForwardJob {
  const double *x, *w, *C;
  double* X;
  int32_t N;
  int64_t F, first_block, block_step;
  FmaRow fma_row;
};

// Frames f0 .. f0 + count - 1, written straight into their rows of X.
void forward_block(const ForwardJob& j, int64_t f0, int64_t count) {
  const int64_t N = j.N;
  memset(j.X + f0 * N, 0, sizeof(double) * static_cast<size_t>(count * N));
  for (int64_t n = 0; n < 2 * N; ++n) {
    const double* row = j.C + n * N;
    for (int64_t b = 0; b < count; ++b) {
      const double a = j.x[(f0 + b) * N + n] * j.w[n];
      if (a != 0.0) j.fma_row(a, row, j.X + (f0 + b) * N, j.N);
    }
  }
}

void* forward_worker(void* arg) {
  const ForwardJob& j = *static_cast<const ForwardJob*>(arg);
  for (int64_t f0 = j.first_block * MDCT_FRAME_BLOCK; f0 < j.F; f0 += j.block_step * MDCT_FRAME_BLOCK)
    forward_block(j, f0, j.F - f0 < MDCT_FRAME_BLOCK ? j.F - f0 : MDCT_FRAME_BLOCK);
  return nullptr;
}

}  // namespace

int32_t mdct_half_block(int64_t len) {
  return len < 2 * MDCT_HALF_MAX ? static_cast<int32_t>(len < 2 ? 0 : len / 2) : MDCT_HALF_MAX;
}

void mdct_window(int32_t N, double* w) {
  for (int32_t n = 0; n < 2 * N; ++n) w[n] = std::sin(MDCT_PI / (2.0 * N) * (n + 0.5));
}

// One expression for both layouts, so the two tables hold the same doubles.
static double mdct_cosine(int32_t N, int32_t n, int32_t k) {
  return std::cos(MDCT_PI / N * (n + 0.5 + N / 2.0) * (k + 0.5));
}

void mdct_cosines(int32_t N, double* C) {
  for (int32_t n = 0; n < 2 * N; ++n)
    for (int32_t k = 0; k < N; ++k) C[static_cast<int64_t>(n) * N + k] = mdct_cosine(N, n, k);
}

void mdct_cosines_by_k(int32_t N, double* CT) {
  for (int32_t k = 0; k < N; ++k)
    for (int32_t n = 0; n < 2 * N; ++n) CT[static_cast<int64_t>(k) * 2 * N + n] = mdct_cosine(N, n, k);
}

void mdct_forward(const double* x, int32_t N, int64_t F, const double* w, const double* C, double* X,
                  int threads) {
  const int64_t blocks = (F + MDCT_FRAME_BLOCK - 1) / MDCT_FRAME_BLOCK;
  int64_t t = threads < 1 ? 1 : threads > MDCT_THREADS_MAX ? MDCT_THREADS_MAX : threads;
  if (t > blocks) t = blocks < 1 ? 1 : blocks;
  ForwardJob jobs[MDCT_THREADS_MAX];
  pthread_t tid[MDCT_THREADS_MAX];
  bool started[MDCT_THREADS_MAX] = {};
  const FmaRow fma_row = pick_fma_row();
  for (int64_t i = 0; i < t; ++i) jobs[i] = ForwardJob{x, w, C, X, N, F, i, t, fma_row};
  // Job 0 runs here; a job whose thread cannot be started runs here too (the frames of the
  // jobs are disjoint).
  for (int64_t i = 1; i < t; ++i)
    started[i] = pthread_create(&tid[i], nullptr, forward_worker, &jobs[i]) == 0;
  forward_worker(&jobs[0]);
  for (int64_t i = 1; i < t; ++i) {
    if (started[i])
      pthread_join(tid[i], nullptr);
    else
      forward_worker(&jobs[i]);
  }
}

void mdct_inverse_frame(const double* X, int32_t N, const double* CT, double* y) {
  const int64_t len = 2 * static_cast<int64_t>(N);
  for (int64_t n = 0; n < len; ++n) y[n] = 0.0;
  for (int64_t k = 0; k < N; ++k) {
    const double a = X[k];
    if (a == 0.0) continue;
    const double* col = CT + k * len;
    for (int64_t n = 0; n < len; ++n) y[n] = y[n] + a * col[n];
  }
  const double scale = 2.0 / N;
  for (int64_t n = 0; n < len; ++n) y[n] = scale * y[n];
}
