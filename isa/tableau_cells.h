#pragma once
// The tableau opcodes that keep their bits in VM memory or read gate lists from it reach their
// cells inside memory only (cell_read, cell_write): reads outside give 0 and never grow it,
// writes there are dropped, so no operand can reach past either end.
#include <algorithm>
#include <cstdint>

#include "core/machine.h"

constexpr int64_t TAB_GATE_CELLS = 3;  // a gate list holds (kind, a, b) per gate

// How many of n records of size cells from first lie wholly inside memory: a list stops at
// the end of memory instead of reading on through cells that do not exist.
inline int64_t tab_records_in_memory(int64_t first, int64_t n, int64_t size) {
  if (first < 0 || first >= MEM_MAX || n < 1) return 0;
  const int64_t fit = (MEM_MAX - first) / size;
  return n < fit ? n : fit;
}

// The first row k in [from, to) whose row-table cell names a row whose cell q passes test;
// -1 when none. Shared by the bit and the qutrit column scans.
inline int64_t tab_column_scan(int64_t xt, int64_t q, int64_t from, int64_t to, bool (*test)(int64_t)) {
  if (xt < 1 || from >= to || q < 0) return -1;
  const int64_t first = std::max(from, -xt), end = std::min(to, static_cast<int64_t>(MEM_MAX) - xt);
  for (int64_t k = first; k < end; ++k) {
    const int64_t X = cube_to_int(cell_read(xt + k));
    if (X >= 1 && test(cube_to_int(cell_read(X + q)))) return k;
  }
  return -1;
}
