// Stabilizer tableau gates and measurement against their memory-speed floors.
//
// A gate on the qubit-major tableau streams the words of one or two qubit columns and the
// sign words (2n + 1 bits each); its floor is a plain XOR sweep over as many words. The
// row-major tableau keeps its fixed layout, where a gate touches one word in each of 2n
// rows. A random measurement multiplies one row into every row that has an X bit on the
// qubit; its floor is the plain XOR of that row into the same rows. Each row prints the
// median time per operation in nanoseconds and the ratio to its floor.
//
// usage: stabilizer_ops [qubits ...]   (default 1000 10000 16384)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "kernels/stabilizer.h"

namespace {

constexpr int REPEATS = 5;  // median of this many timed runs per row

// Keeps a result alive so the compiler cannot drop the loop that made it.
volatile uint64_t sink;

struct Qubits {
  std::vector<int64_t> a, b;
};
Qubits random_pairs(int64_t n, int count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Qubits q;
  for (int i = 0; i < count; ++i) {
    int64_t a = static_cast<int64_t>(rng() % n), b = static_cast<int64_t>(rng() % (n - 1));
    q.a.push_back(a);
    q.b.push_back(b >= a ? b + 1 : b);
  }
  return q;
}

// Floor of a gate in the row-major layout: the word holding each qubit in every row of X
// and Z read and written once, for the same qubits as the gates.
double strided_ns(const Qubits& q, bool two) {
  const int64_t rows = 2 * qn5_n, wpr = qn5_wpr;
  const int count = static_cast<int>(q.a.size());
  return median_seconds(REPEATS,
                        [&] {
                          for (int i = 0; i < count; ++i) {
                            const int64_t ca = q.a[i] / 64, cb = q.b[i] / 64;
                            for (int64_t k = 0; k < rows; ++k) {
                              uint64_t* x = qn5_x + k * wpr;
                              uint64_t* z = qn5_z + k * wpr;
                              x[ca] ^= z[ca] >> 1;
                              if (two) z[cb] ^= x[cb] >> 1;
                            }
                          }
                        }) *
         1e9 / count;
}

// Floor of a gate: every word of `streams` columns of `words` words read and written once.
double sweep_ns(int64_t words, int streams, int reps) {
  std::vector<uint64_t> a(static_cast<size_t>(words * streams), 1);
  double s = median_seconds(REPEATS, [&] {
    for (int r = 0; r < reps; ++r) {
      uint64_t* __restrict pa = a.data();
      for (int64_t w = 0; w < words * streams; ++w) pa[w] = (pa[w] ^ (pa[w] >> 1)) + static_cast<uint64_t>(r);
    }
  });
  sink = a[static_cast<size_t>(words)];
  return s * 1e9 / reps;
}

template <class Gate>
double gate_ns(Gate gate, int32_t kind, const Qubits& q) {
  const int count = static_cast<int>(q.a.size());
  return median_seconds(REPEATS,
                        [&] {
                          for (int i = 0; i < count; ++i) gate(kind, q.a[i], q.b[i]);
                        }) *
         1e9 / count;
}

// An entangled state: H on every qubit, then a layer of random CNOTs, built on the
// qubit-major tableau and copied over.
void entangle(int64_t n) {
  qn6_reset(n);
  for (int64_t q = 0; q < n; ++q) qn6_gate(QN_H, q, 0);
  const Qubits pairs = random_pairs(n, static_cast<int>(2 * n), 99);
  for (size_t i = 0; i < pairs.a.size(); ++i) qn6_gate(QN_CNOT, pairs.a[i], pairs.b[i]);
  qn6_sync();
}

bool x_bit(int64_t row, int64_t q) { return (qn5_x[row * qn5_wpr + q / 64] >> (q % 64)) & 1; }

// One random measurement of q against its floor in this layout: one read pass down the
// column of q, then the XOR of the pivot row into the rows found; q is made random again
// afterwards (untimed). Adds to the two totals.
void measure_once(int64_t q, double& measure_s, double& sweep_s) {
  const int64_t n = qn5_n, wpr = qn5_wpr;
  int64_t p = -1;
  std::vector<int64_t> rows;
  for (int64_t k = n; k < 2 * n && p < 0; ++k)
    if (x_bit(k, q)) p = k;
  if (p < 0) return;
  for (int64_t k = 0; k < 2 * n; ++k)
    if (k != p && x_bit(k, q)) rows.push_back(k);
  const uint64_t* px = qn5_x + p * wpr;
  const uint64_t* pz = qn5_z + p * wpr;
  double t0 = bench_now();
  uint64_t seen = 0;
  for (int64_t k = 0; k < 2 * n; ++k) seen += qn5_x[k * wpr + q / 64] >> (q % 64) & 1;
  sink = seen;
  const double scan_s = bench_now() - t0;
  t0 = bench_now();
  for (int pass = 0; pass < 2; ++pass)  // twice: the tableau is as it was
    for (int64_t k : rows) {
      uint64_t* __restrict kx = qn5_x + k * wpr;
      uint64_t* __restrict kz = qn5_z + k * wpr;
      for (int64_t w = 0; w < wpr; ++w) {
        kx[w] ^= px[w];
        kz[w] ^= pz[w];
      }
    }
  sweep_s += scan_s + (bench_now() - t0) / 2;
  t0 = bench_now();
  sink = static_cast<uint64_t>(qn5_measure(q, false));
  measure_s += bench_now() - t0;
  qn5_gate(QN_H, q, 0);
}

void bench_qubits(int64_t n) {
  const int count = n <= 1000 ? 2000 : 200;
  const Qubits q = random_pairs(n, count, static_cast<uint64_t>(n));
  qn5_reset(n);
  qn6_reset(n);
  const double floor1 = sweep_ns(qn6_wr, 3, 2000), floor2 = sweep_ns(qn6_wr, 5, 2000);
  const double h6 = gate_ns(qn6_gate, QN_H, q), cx6 = gate_ns(qn6_gate, QN_CNOT, q);
  const double h5 = gate_ns(qn5_gate, QN_H, q), cx5 = gate_ns(qn5_gate, QN_CNOT, q);
  struct Row {
    const char* name;
    double ns, floor, limit;
  } rows[] = {
      {"H qubit-major", h6, floor1, floor1},
      {"CNOT qubit-major", cx6, floor2, floor2},
      {"H row-major", h5, strided_ns(q, false), floor1},
      {"CNOT row-major", cx5, strided_ns(q, true), floor2},
  };
  for (const Row& r : rows)
    printf("%6ld  %-20s %11.0f %11.0f %7.2f %11.2f\n", static_cast<long>(n), r.name, r.ns, r.floor,
           r.ns / r.floor, r.ns / r.limit);

  entangle(n);
  std::mt19937_64 rng(7);
  double measure_s = 0, sweep_s = 0;
  const int measures = n <= 1000 ? 200 : 20;
  for (int i = 0; i < measures; ++i) measure_once(static_cast<int64_t>(rng() % n), measure_s, sweep_s);
  printf("%6ld  %-20s %11.0f %11.0f %7.2f %11s\n", static_cast<long>(n), "random measurement",
         measure_s * 1e9 / measures, sweep_s * 1e9 / measures, measure_s / sweep_s, "-");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::clamp<int64_t>(atoll(argv[i]), 2, QN_MAX_QUBITS));
  if (sizes.empty()) sizes = {1000, 10000, 16384};
  printf(
      "stabilizer tableau, ns per operation. floor: the same memory touched by a plain loop in the\n"
      "layout (qubit-major: the column words; row-major: one word per row; measurement: one pass\n"
      "down the column plus the XOR of the pivot row into the rows found); limit: the bit-packed\n"
      "column sweep\n");
  printf("%6s  %-20s %11s %11s %7s %11s\n", "qubits", "operation", "ns", "floor ns", "/floor", "/limit");
  for (int64_t n : sizes) bench_qubits(n);
  return 0;
}
