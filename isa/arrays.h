#pragma once
#include <cstdint>

// The one list format: an ArrayBlock of 4,097 cells taken from the bump region, element i
// in cell base + i and the length as an integer in cell base + 4,096.

constexpr int64_t ARRAY_CAP = 4096;       // element cells of a block
constexpr int64_t ARRAY_LEN_CELL = 4096;  // offset of the length cell
constexpr int64_t ARRAY_BLOCK_CELLS = 4097;
// A new block must also end this far below heap_ptr, so lists never reach heap records.
constexpr int64_t ARRAY_HEAP_MARGIN = 4096;

// Takes a new block at mem_count and sets its length to 0; the element cells keep what
// memory held. Returns the base, or -1 (mem_count unchanged) when the block would reach
// MEM_MAX or come within ARRAY_HEAP_MARGIN of the heap.
int64_t array_block_take();

// The count of bound faults behind the guard that ends a run at the hundredth, back to 0 for
// a fresh embedded run.
void array_guard_reset();
