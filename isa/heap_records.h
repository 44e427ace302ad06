#pragma once
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"

// Records that the data families (tables, iterators, SQL runs, raw heap blocks) lay into the
// downward heap.

// The one rule for a record the heap has no room for: every record comes from heap_reserve,
// and when it refuses (the record would reach below mem_count, or its size is negative)
// nothing is written, heap_ptr and mem_count stay as they were, and the opcode pushes
// NO_RECORD where it pushes an address or handle and 0 where it pushes a count.
constexpr int64_t NO_RECORD = -1;

// An address and a count, or NO_RECORD and 0 when the record was refused.
inline void push_run(int64_t h, int64_t count) {
  push_int(h < 0 ? NO_RECORD : h);
  push_int(h < 0 ? 0 : count);
}

// Drops n operands that a refused opcode does not use: what the stack holds of them, the
// rest counted as the empty pops they would have been.
inline void drop_operands(int64_t n) {
  if (n <= 0) return;
  int64_t held = n < sp ? n : sp;
  sp -= static_cast<int32_t>(held);
  int64_t missing = n - held + stack_underflow_count;
  stack_underflow_count = missing > INT32_MAX ? INT32_MAX : static_cast<int32_t>(missing);
}
