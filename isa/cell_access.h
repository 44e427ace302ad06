#pragma once
// Memory access of the number families that work on runs of cells (statistics,
// combinatorics, vectors): the machine's cell access by an operand address, as LOAD and
// STORE take it, and the bounds test of the opcodes that touch cells directly.
#include <cstdint>

#include "core/machine.h"

namespace cell_access {

inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// The cell at an operand address: memory grows to it, an address outside memory reaches
// the out-of-range cell.
inline Cube read(int64_t a) { return *mem_read(low32(a)); }
inline void write(int64_t a, const Cube& c) { *mem_at(low32(a)) = c; }

// The count cells from base all lie inside memory (a count below 1 touches none).
inline bool span_in_memory(int64_t base, int64_t count) {
  if (count < 1) return true;
  return cell_in_range(base) && count <= MEM_MAX - base;
}

}  // namespace cell_access
