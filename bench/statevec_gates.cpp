// Gate sweeps on large state vectors against the machine's copy bandwidth.
//
// Every gate reads and writes the whole vector (2 x 2^n doubles), so its floor is the time
// of copying as many bytes. The program measures, in the same run, memcpy of the vector
// into a second one on one thread and on eight, and prints each gate's median time with
// its ratio to both copies.
//
// usage: statevec_gates [qubits ...]   (default 24 28)
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/bench_clock.h"
#include "kernels/statevec.h"

namespace {

constexpr int REPEATS = 7;  // median of this many timed runs per row

// The copy's arrays get the same page treatment as the vector's: mapped, huge-page hinted.
double* map_doubles(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<double*>(p);
}
void unmap_doubles(double* p, size_t bytes) {
  if (p) munmap(p, bytes);
}

struct CopyPart {
  double *dre, *dim;
  size_t start, count;
};

void* copy_part(void* p) {
  const CopyPart& c = *static_cast<CopyPart*>(p);
  memcpy(c.dre + c.start, sv_re + c.start, c.count * sizeof(double));
  memcpy(c.dim + c.start, sv_im + c.start, c.count * sizeof(double));
  return nullptr;
}

// Copies both arrays of the vector into dre and dim, each thread one slice of both.
void copy_vector(double* dre, double* dim, int threads) {
  const size_t n = static_cast<size_t>(sv_dim), chunk = n / threads;
  std::vector<CopyPart> job(threads);
  std::vector<pthread_t> tid(threads);
  for (int t = 0; t < threads; ++t) job[t] = {dre, dim, t * chunk, t == threads - 1 ? n - t * chunk : chunk};
  if (threads == 1) return (void)copy_part(&job[0]);
  for (int t = 0; t < threads; ++t) pthread_create(&tid[t], nullptr, copy_part, &job[t]);
  for (int t = 0; t < threads; ++t) pthread_join(tid[t], nullptr);
}

struct GateRow {
  const char* name;
  int32_t kind;
  int q, q2;  // a negative qubit counts from the top: -1 is the highest
};
constexpr int NONE = 100;  // q2 of a single-qubit gate

int qubit(int q, int n) { return q < 0 ? n + q : q; }

void bench(int n) {
  if (!sv_reset(n)) {
    printf("%d qubits: not enough memory for the vector\n", n);
    return;
  }
  const size_t bytes = static_cast<size_t>(sv_dim) * sizeof(double);
  double* cre = map_doubles(bytes);
  double* cim = map_doubles(bytes);
  if (!cre || !cim) {
    printf("%d qubits: not enough memory for the copy\n", n);
    unmap_doubles(cre, bytes);
    unmap_doubles(cim, bytes);
    return;
  }
  SvGateJob jobs[SV_JOBS];
  sv_run_gjobs(jobs, SV_H, 1, 0, nullptr);  // touches every page of the vector
  copy_vector(cre, cim, 8);                 // and of the copy

  const double copy1 = median_seconds(REPEATS, [&] { copy_vector(cre, cim, 1); });
  const double copy8 = median_seconds(REPEATS, [&] { copy_vector(cre, cim, 8); });
  const double gib = 2.0 * static_cast<double>(bytes) / (1 << 30);
  printf("\n%d qubits: vector %.2f GiB; memcpy of that size: %.1f ms on 1 thread, %.1f ms on 8 threads\n", n,
         gib, copy1 * 1e3, copy8 * 1e3);
  printf("%-26s %10s %12s %12s\n", "gate", "ms", "/ memcpy x1", "/ memcpy x8");

  const GateRow rows[] = {
      {"H on qubit 0", SV_H, 0, NONE},           {"H on qubit 1", SV_H, 1, NONE},
      {"H on middle qubit", SV_H, n / 2, NONE},  {"H on qubit 13", SV_H, 13, NONE},
      {"H on top qubit", SV_H, -1, NONE},        {"T on qubit 0", SV_T, 0, NONE},
      {"matrix on qubit 3", SV_MATRIX, 3, NONE}, {"CNOT 0 -> 1", SV_CNOT, 0, 1},
      {"CNOT top -> 0", SV_CNOT, -1, 0},         {"CNOT 0 -> top", SV_CNOT, 0, -1},
      {"CNOT 5 -> middle", SV_CNOT, 5, n / 2},   {"CZ 0, top", SV_CZ, 0, -1},
  };
  for (const GateRow& r : rows) {
    uint64_t ma = uint64_t{1} << qubit(r.q, n);
    uint64_t mb = r.q2 == NONE ? 0 : uint64_t{1} << qubit(r.q2, n);
    double t = median_seconds(REPEATS, [&] { sv_run_gjobs(jobs, r.kind, ma, mb, SV_G[SV_H]); });
    printf("%-26s %10.1f %12.2f %12.2f\n", r.name, t * 1e3, t / copy1, t / copy8);
  }
  unmap_doubles(cre, bytes);
  unmap_doubles(cim, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {24, 28};
  for (int n : sizes)
    if (n >= 1 && n <= SV_MAX_QUBITS) bench(n);
  return 0;
}
