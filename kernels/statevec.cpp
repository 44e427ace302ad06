// State-vector kernels and their worker pool. Every sweep works in place in one pass and
// allocates nothing; threads live only inside one call and are joined before it returns.
#include "kernels/statevec.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kernels/mem_room.h"

double* sv_re = nullptr;
double* sv_im = nullptr;
int64_t sv_dim = 0;
int32_t sv_n = 0;

namespace {

constexpr double SV_C = 0.7071067811865476;  // the double nearest 1/sqrt(2)

// Calls fn(k0, k1) for every run [k0, k1) of [start, end) whose indices k all have
// (k & care) == want. care is not zero; its lowest bit bounds a run, so inside one run only
// the bits below it change. Indices that cannot match are skipped a block at a time.
template <class Fn>
inline void for_each_run(int64_t start, int64_t end, uint64_t care, uint64_t want, Fn fn) {
  const uint64_t unit = care & (~care + 1);
  uint64_t k = static_cast<uint64_t>(start);
  const uint64_t e = static_cast<uint64_t>(end);
  while (k < e) {
    uint64_t miss = (k & care) ^ want;
    if (miss) {
      uint64_t h = uint64_t{1} << (63 - __builtin_clzll(miss));
      // Past every index that still has the wrong value in bit h, keeping the higher bits.
      k = (k & h) ? (k | (h - 1)) + 1 : (k | h) & ~(h - 1);
      continue;
    }
    uint64_t run_end = (k | (unit - 1)) + 1;
    if (run_end > e) run_end = e;
    fn(static_cast<int64_t>(k), static_cast<int64_t>(run_end));
    k = run_end;
  }
}

// Two adjacent doubles: the two lanes compute exactly what two scalar steps would.
using v2d = double __attribute__((vector_size(16)));
inline v2d load2(const double* p) {
  v2d v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, v2d v) { memcpy(p, &v, sizeof v); }

// Gates that change only the partner of each pair (Z, S, T and their inverses) neither read
// nor write the lower amplitudes, so those pages stay clean.
enum class Touch { Both, Partner };

// One contiguous run of pairs, two at a time: lower amplitudes at r0/i0, partners at r1/i1.
template <Touch T, class Op>
inline void pair_lanes(double* __restrict r0, double* __restrict i0, double* __restrict r1,
                       double* __restrict i1, int64_t len, Op op) {
  int64_t i = 0;
  for (; i + 2 <= len; i += 2) {
    v2d a{}, b{}, x = load2(r1 + i), y = load2(i1 + i);
    if constexpr (T == Touch::Both) {
      a = load2(r0 + i);
      b = load2(i0 + i);
    }
    op(a, b, x, y);
    if constexpr (T == Touch::Both) {
      store2(r0 + i, a);
      store2(i0 + i, b);
    }
    store2(r1 + i, x);
    store2(i1 + i, y);
  }
  for (; i < len; ++i) op(r0[i], i0[i], r1[i], i1[i]);
}

// Amplitudes this many doubles apart (2^28 bytes) share their L1 way-predictor tag on some
// processors as well as their L1 set: streaming a pair at such a distance from both places
// at once misses L1 on every access. The partners then go through a small buffer.
constexpr uint64_t SV_TAG_ALIAS = uint64_t{1} << 25;
constexpr int64_t SV_BUFFER = 256;  // doubles per buffered stretch: 2 KiB per array

// Calls fn(r0, i0, r1, i1, len) on a run of len lower amplitudes at r0/i0 whose partners
// lie distance further on at r1/i1; at an aliasing distance in stretches of SV_BUFFER
// (even, so index parity is kept) with the partners copied out and back.
template <class Fn>
inline void partner_run(double* r0, double* i0, double* r1, double* i1, int64_t len, uint64_t distance,
                        Fn fn) {
  int64_t i = 0;
  if (distance % SV_TAG_ALIAS == 0) {
    alignas(64) double br[SV_BUFFER], bi[SV_BUFFER];
    for (; i + SV_BUFFER <= len; i += SV_BUFFER) {
      memcpy(br, r1 + i, sizeof br);
      memcpy(bi, i1 + i, sizeof bi);
      fn(r0 + i, i0 + i, br, bi, SV_BUFFER);
      memcpy(r1 + i, br, sizeof br);
      memcpy(i1 + i, bi, sizeof bi);
    }
  }
  fn(r0 + i, i0 + i, r1 + i, i1 + i, len - i);
}

template <Touch T, class Op>
inline void pair_run(double* r0, double* i0, double* r1, double* i1, int64_t len, uint64_t distance, Op op) {
  auto lanes = [&](double* a, double* b, double* x, double* y, int64_t n) {
    pair_lanes<T>(a, b, x, y, n, op);
  };
  if constexpr (T == Touch::Both)
    partner_run(r0, i0, r1, i1, len, distance, lanes);
  else  // only the partners are streamed: nothing to alias with
    lanes(r0, i0, r1, i1, len);
}

// Pairs of neighbours (qubit 0): amplitudes k..k+3 hold two pairs, split into lanes.
template <class Op>
inline void adjacent_pairs(double* re, double* im, int64_t k, int64_t end, Op op) {
  for (; k + 2 < end; k += 4) {
    v2d p = load2(re + k), q = load2(re + k + 2), u = load2(im + k), w = load2(im + k + 2);
    v2d a = __builtin_shufflevector(p, q, 0, 2), x = __builtin_shufflevector(p, q, 1, 3);
    v2d b = __builtin_shufflevector(u, w, 0, 2), y = __builtin_shufflevector(u, w, 1, 3);
    op(a, b, x, y);
    store2(re + k, __builtin_shufflevector(a, x, 0, 2));
    store2(re + k + 2, __builtin_shufflevector(a, x, 1, 3));
    store2(im + k, __builtin_shufflevector(b, y, 0, 2));
    store2(im + k + 2, __builtin_shufflevector(b, y, 1, 3));
  }
  if (k < end) op(re[k], im[k], re[k + 1], im[k + 1]);
}

// Applies op to every pair (k, k + mask) whose lower index k lies in [start, end).
template <Touch T = Touch::Both, class Op>
void sweep_pairs(int64_t start, int64_t end, uint64_t mask, Op op) {
  double* re = sv_re;
  double* im = sv_im;
  if (mask == 1) return adjacent_pairs(re, im, (start + 1) & ~int64_t{1}, end, op);
  const int64_t off = static_cast<int64_t>(mask);
  for_each_run(start, end, mask, 0, [&](int64_t k0, int64_t k1) {
    pair_run<T>(re + k0, im + k0, re + k0 + off, im + k0 + off, k1 - k0, mask, op);
  });
}

// X: the two amplitudes of a pair change places (also CNOT inside runs of set controls).
constexpr auto exchange = [](auto& r0, auto& i0, auto& r1, auto& i1) {
  auto a = r0, b = i0;
  r0 = r1;
  i0 = i1;
  r1 = a;
  i1 = b;
};

// The single-qubit gates, for one pair or two in lanes. Each new component comes from the
// old values of its pair, in the order of operations given; nothing is fused or reassociated.
void gate_pairs(const SvGateJob& j) {
  const int64_t s = j.start, e = j.end;
  const uint64_t m = j.mask_a;
  switch (j.kind) {
    case SV_H:
      return sweep_pairs(s, e, m, [](auto& r0, auto& i0, auto& r1, auto& i1) {
        auto a = r0, b = i0, x = r1, y = i1;
        r0 = (a + x) * SV_C;
        i0 = (b + y) * SV_C;
        r1 = (a - x) * SV_C;
        i1 = (b - y) * SV_C;
      });
    case SV_X:
      return sweep_pairs(s, e, m, exchange);
    case SV_Y:
      return sweep_pairs(s, e, m, [](auto& r0, auto& i0, auto& r1, auto& i1) {
        auto a = r0, b = i0;
        r0 = i1;
        i0 = -r1;
        r1 = -b;
        i1 = a;
      });
    case SV_Z:
      return sweep_pairs<Touch::Partner>(s, e, m, [](auto&, auto&, auto& r1, auto& i1) {
        r1 = -r1;
        i1 = -i1;
      });
    case SV_S:
      return sweep_pairs<Touch::Partner>(s, e, m, [](auto&, auto&, auto& r1, auto& i1) {
        auto x = r1;
        r1 = -i1;
        i1 = x;
      });
    case SV_SDG:
      return sweep_pairs<Touch::Partner>(s, e, m, [](auto&, auto&, auto& r1, auto& i1) {
        auto x = r1;
        r1 = i1;
        i1 = -x;
      });
    case SV_T:
      return sweep_pairs<Touch::Partner>(s, e, m, [](auto&, auto&, auto& r1, auto& i1) {
        auto x = r1, y = i1;
        r1 = (x - y) * SV_C;
        i1 = (x + y) * SV_C;
      });
    case SV_TDG:
      return sweep_pairs<Touch::Partner>(s, e, m, [](auto&, auto&, auto& r1, auto& i1) {
        auto x = r1, y = i1;
        r1 = (x + y) * SV_C;
        i1 = (y - x) * SV_C;
      });
    case SV_MATRIX: {
      const double m0 = j.m[0], m1 = j.m[1], m2 = j.m[2], m3 = j.m[3];
      const double m4 = j.m[4], m5 = j.m[5], m6 = j.m[6], m7 = j.m[7];
      return sweep_pairs(s, e, m, [=](auto& r0, auto& i0, auto& r1, auto& i1) {
        auto a = r0, b = i0, x = r1, y = i1;
        r0 = ((a * m0 - b * m1) + x * m2) - y * m3;
        i0 = ((b * m0 + a * m1) + y * m2) + x * m3;
        r1 = ((a * m4 - b * m5) + x * m6) - y * m7;
        i1 = ((b * m4 + a * m5) + y * m6) + x * m7;
      });
    }
    default:  // not a gate: nothing changes
      return;
  }
}

// Exchanges amplitude k with k + offset.
inline void swap_amp(double* re, double* im, int64_t k, int64_t offset) {
  std::swap(re[k], re[k + offset]);
  std::swap(im[k], im[k + offset]);
}

// CNOT: exchanges every amplitude k of [start, end) with control bit c set and target bit
// t clear with k + t. The runs are taken on the higher of the two bits, so they are long
// even when the lower bit is qubit 0.
void cnot_range(int64_t start, int64_t end, uint64_t c, uint64_t t) {
  double* re = sv_re;
  double* im = sv_im;
  if (c > t) {  // inside a run of set control bits this is X on the target
    for_each_run(start, end, c, c, [&](int64_t k0, int64_t k1) { sweep_pairs(k0, k1, t, exchange); });
    return;
  }
  const int64_t off = static_cast<int64_t>(t);
  for_each_run(start, end, t, 0, [&](int64_t k0, int64_t k1) {
    if (c == 1) {  // the odd indices of the run, from an even start
      if (k0 & 1) swap_amp(re, im, k0++, off);
      partner_run(re + k0, im + k0, re + k0 + off, im + k0 + off, k1 - k0, t,
                  [](double* r0, double* i0, double* r1, double* i1, int64_t n) {
                    for (int64_t k = 1; k < n; k += 2) {
                      std::swap(r0[k], r1[k]);
                      std::swap(i0[k], i1[k]);
                    }
                  });
      return;
    }
    for_each_run(k0, k1, c, c, [&](int64_t i0, int64_t i1) {
      pair_run<Touch::Both>(re + i0, im + i0, re + i0 + off, im + i0 + off, i1 - i0, t, exchange);
    });
  });
}

// CZ: negates every amplitude of [start, end) whose bits lo and hi (lo < hi, or lo 0 for
// the bit hi alone) are both set.
void cz_range(int64_t start, int64_t end, uint64_t lo, uint64_t hi) {
  double* re = sv_re;
  double* im = sv_im;
  auto negate = [&](int64_t k0, int64_t k1, int64_t step) {
    for (int64_t k = k0; k < k1; k += step) {
      re[k] = -re[k];
      im[k] = -im[k];
    }
  };
  for_each_run(start, end, hi, hi, [&](int64_t k0, int64_t k1) {
    if (lo == 0) return negate(k0, k1, 1);  // one qubit given twice
    if (lo == 1) return negate(k0 | 1, k1, 2);
    for_each_run(k0, k1, lo, lo, [&](int64_t i0, int64_t i1) { negate(i0, i1, 1); });
  });
}

// Starts one thread per job; a job whose thread cannot be created runs at once on the
// calling thread, concurrently with those already started (the ranges are disjoint).
template <class Job>
void run_on_threads(SvWorker worker, Job* jobs) {
  pthread_t tid[SV_JOBS];
  bool started[SV_JOBS];
  for (int j = 0; j < SV_JOBS; ++j) {
    started[j] = pthread_create(&tid[j], nullptr, worker, &jobs[j]) == 0;
    if (!started[j]) worker(&jobs[j]);
  }
  for (int j = 0; j < SV_JOBS; ++j)
    if (started[j]) pthread_join(tid[j], nullptr);
}

// The index of the p-th amplitude whose bit mask is clear: p with a zero put in at mask.
inline uint64_t spread(uint64_t p, uint64_t mask) { return ((p & ~(mask - 1)) << 1) | (p & (mask - 1)); }

// Boundary of gate range j: range j holds the j-th eighth of the lower indices (the
// indices whose gate bits are all clear), so each thread gets the same share of the work.
// For masks below one eighth of the vector these are the pool's equal ranges.
int64_t gate_bound(int j, uint64_t mask_a, uint64_t mask_b) {
  if (j == SV_JOBS) return sv_dim;
  uint64_t lo = mask_a, hi = mask_b;
  if (hi && hi < lo) {
    lo = mask_b;
    hi = mask_a;
  }
  int gate_bits = hi ? 2 : 1;
  uint64_t p = static_cast<uint64_t>(j) * (static_cast<uint64_t>(sv_dim) >> (gate_bits + 3));
  uint64_t k = spread(p, lo);
  return static_cast<int64_t>(hi ? spread(k, hi) : k);
}

// Arrays from this size are mapped directly, aligned to huge pages and marked for them: a
// sweep over gigabytes in small pages spends much of its time on TLB misses and faults.
constexpr size_t SV_HUGE_PAGE = size_t{2} << 20;
// The imaginary parts start this far into their mapping, so amplitude k of the two arrays
// (and of their partners at any power-of-two distance from 4 KiB up) never falls into one
// L1 set; with both arrays huge-page aligned they would, and the four streams of a gate
// then evict each other for some pair distances.
constexpr size_t SV_IM_LEAD = 2048;

int64_t allocated_dim = 0;  // amplitudes of the arrays behind sv_re and sv_im

size_t mapped_span(size_t bytes, size_t lead) {
  return (bytes + lead + SV_HUGE_PAGE - 1) & ~(SV_HUGE_PAGE - 1);
}

// A zero-filled array of n doubles starting lead bytes into its mapping, or null.
double* amp_alloc(int64_t n, size_t lead) {
  const size_t bytes = static_cast<size_t>(n) * sizeof(double);
  if (bytes < SV_HUGE_PAGE) return static_cast<double*>(calloc(static_cast<size_t>(n), sizeof(double)));
  const size_t span = mapped_span(bytes, lead), len = span + SV_HUGE_PAGE;
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = (base + SV_HUGE_PAGE - 1) & ~(SV_HUGE_PAGE - 1);
  if (start > base) munmap(p, start - base);
  if (base + len > start + span) munmap(reinterpret_cast<void*>(start + span), base + len - start - span);
  madvise(reinterpret_cast<void*>(start), span, MADV_HUGEPAGE);  // a hint: refusal is harmless
  return reinterpret_cast<double*>(start + lead);
}

void amp_free(double* p, int64_t n, size_t lead) {
  const size_t bytes = static_cast<size_t>(n) * sizeof(double);
  if (!p) return;
  if (bytes < SV_HUGE_PAGE)
    free(p);
  else
    munmap(reinterpret_cast<char*>(p) - lead, mapped_span(bytes, lead));
}

void release_vector() {
  amp_free(sv_re, allocated_dim, 0);
  amp_free(sv_im, allocated_dim, SV_IM_LEAD);
  sv_re = sv_im = nullptr;
  sv_dim = 0;
  allocated_dim = 0;
}

}  // namespace

const double SV_G[8][8] = {
    {SV_C, 0, SV_C, 0, SV_C, 0, -SV_C, 0},  // H
    {0, 0, 1, 0, 1, 0, 0, 0},               // X
    {0, 0, 0, -1, 0, 1, 0, 0},              // Y
    {1, 0, 0, 0, 0, 0, -1, 0},              // Z
    {1, 0, 0, 0, 0, 0, 0, 1},               // S
    {1, 0, 0, 0, 0, 0, 0, -1},              // S dagger
    {1, 0, 0, 0, 0, 0, SV_C, SV_C},         // T
    {1, 0, 0, 0, 0, 0, SV_C, -SV_C},        // T dagger
};

void sv_run_rjobs(SvWorker worker, SvJob* jobs, uint64_t a, uint32_t b, double param) {
  if (sv_dim >= SV_THREAD_MIN_DIM) {
    const int64_t chunk = static_cast<int64_t>(static_cast<uint64_t>(sv_dim) >> 3);
    for (int j = 0; j < SV_JOBS; ++j) {
      int64_t start = j * chunk;
      jobs[j] = SvJob{start, j == SV_JOBS - 1 ? sv_dim : start + chunk, a, b, param, 0.0};
    }
    run_on_threads(worker, jobs);
    return;
  }
  jobs[0] = SvJob{0, sv_dim, a, b, param, 0.0};
  worker(&jobs[0]);
  for (int j = 1; j < SV_JOBS; ++j) jobs[j].result = 0.0;
}

void* sv_zeroworker(void* job) {
  const SvJob& j = *static_cast<SvJob*>(job);
  if (j.end > j.start) {
    size_t bytes = static_cast<size_t>(j.end - j.start) * sizeof(double);
    memset(sv_re + j.start, 0, bytes);
    memset(sv_im + j.start, 0, bytes);
  }
  return nullptr;
}

void* sv_sumworker(void* job) {
  SvJob& j = *static_cast<SvJob*>(job);
  double sum = 0.0;
  const double* re = sv_re;
  const double* im = sv_im;
  if (j.a)
    for_each_run(j.start, j.end, j.a, j.a, [&](int64_t k0, int64_t k1) {
      for (int64_t k = k0; k < k1; ++k) sum += re[k] * re[k] + im[k] * im[k];
    });
  j.result = sum;
  return nullptr;
}

void* sv_normworker(void* job) {
  const SvJob& j = *static_cast<SvJob*>(job);
  double* re = sv_re;
  double* im = sv_im;
  const double scale = j.param;
  int64_t k = j.start;
  while (k < j.end) {
    // A block of indices that agree in bit a: up to the next multiple of a.
    int64_t block_end = j.a ? static_cast<int64_t>((static_cast<uint64_t>(k) | (j.a - 1)) + 1) : j.end;
    if (block_end > j.end) block_end = j.end;
    bool keep = static_cast<uint32_t>((static_cast<uint64_t>(k) & j.a) != 0) == j.b;
    for (int64_t i = k; i < block_end; ++i) {
      re[i] = keep ? re[i] * scale : 0.0;
      im[i] = keep ? im[i] * scale : 0.0;
    }
    k = block_end;
  }
  return nullptr;
}

void* sv_worker(void* job) {
  const SvGateJob& j = *static_cast<SvGateJob*>(job);
  if (j.mask_a) gate_pairs(j);
  return nullptr;
}

void* sv_worker2(void* job) {
  const SvGateJob& j = *static_cast<SvGateJob*>(job);
  const uint64_t a = j.mask_a, b = j.mask_b;
  if (!a || !b) return nullptr;  // callers pass one qubit bit in each mask
  if (j.kind == SV_CNOT) {
    if (a != b) cnot_range(j.start, j.end, a, b);  // else no index has bit a set and bit b clear
  } else if (a == b) {
    cz_range(j.start, j.end, 0, a);
  } else {
    cz_range(j.start, j.end, a < b ? a : b, a < b ? b : a);
  }
  return nullptr;
}

void sv_run_gjobs(SvGateJob* jobs, int32_t kind, uint64_t mask_a, uint64_t mask_b, const double* m) {
  if (sv_dim < 1) return;
  const bool two = kind == SV_CNOT || kind == SV_CZ;
  const SvWorker worker = two ? sv_worker2 : sv_worker;
  if (!two) mask_b = 0;
  const int count = sv_dim >= SV_THREAD_MIN_DIM ? SV_JOBS : 1;
  for (int j = 0; j < count; ++j) {
    SvGateJob& g = jobs[j];
    g.start = count == 1 ? 0 : gate_bound(j, mask_a, mask_b);
    g.end = count == 1 ? sv_dim : gate_bound(j + 1, mask_a, mask_b);
    g.mask_a = mask_a;
    g.mask_b = mask_b;
    g.kind = kind;
    if (m) memcpy(g.m, m, sizeof g.m);
  }
  if (count == 1)
    worker(&jobs[0]);
  else
    run_on_threads(worker, jobs);
}

void sv_mat_mul(double* out, const double* a, const double* b) {
  double x[8], y[8], r[8];
  memcpy(x, a, sizeof x);
  memcpy(y, b, sizeof y);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 2; ++col) {
      const double* p = x + 4 * row;       // a[row][0], a[row][1]
      const double* q0 = y + 2 * col;      // b[0][col]
      const double* q1 = y + 4 + 2 * col;  // b[1][col]
      double* o = r + 4 * row + 2 * col;
      o[0] = ((p[0] * q0[0] - p[1] * q0[1]) + p[2] * q1[0]) - p[3] * q1[1];
      o[1] = ((p[0] * q0[1] + p[1] * q0[0]) + p[2] * q1[1]) + p[3] * q1[0];
    }
  memcpy(out, r, sizeof r);
}

void sv_apply_mat(int64_t q, const double* m) {
  if (q < 0 || sv_dim < 1 || q >= sv_n) return;
  SvGateJob jobs[SV_JOBS];
  sv_run_gjobs(jobs, SV_MATRIX, uint64_t{1} << q, 0, m);
}

bool sv_reset(int32_t n) {
  const int64_t dim = int64_t{1} << n;
  if (dim == sv_dim) {
    sv_n = n;
    SvJob jobs[SV_JOBS];
    sv_run_rjobs(sv_zeroworker, jobs, 0, 0, 0.0);
    sv_re[0] = 1.0;
    return true;
  }
  release_vector();
  sv_n = n;
  const int64_t bytes = 2 * dim * static_cast<int64_t>(sizeof(double));
  const int64_t avail = available_bytes();
  if (avail >= 0 && bytes > avail) return false;
  // Fresh mappings are zero pages: the clearing costs nothing until a page is touched.
  allocated_dim = dim;
  sv_re = amp_alloc(dim, 0);
  sv_im = amp_alloc(dim, SV_IM_LEAD);
  if (!sv_re || !sv_im) {
    release_vector();
    return false;
  }
  sv_dim = dim;
  sv_re[0] = 1.0;
  return true;
}
