#pragma once
// The clock and the median that the benchmark programs time their rows with.
#include <algorithm>
#include <ctime>
#include <vector>

inline double bench_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The median of `repeats` timed runs of f, each after an untimed setup().
template <class Setup, class F>
double median_seconds(int repeats, Setup setup, F f) {
  std::vector<double> t;
  for (int i = 0; i < repeats; ++i) {
    setup();
    double t0 = bench_now();
    f();
    t.push_back(bench_now() - t0);
  }
  std::sort(t.begin(), t.end());
  return t[repeats / 2];
}

template <class F>
double median_seconds(int repeats, F f) {
  return median_seconds(
      repeats, [] {}, f);
}
