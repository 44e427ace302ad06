// Array opcodes over ArrayBlocks, the cell sorts and ZIPWITH. Nothing marks cells as an
// array: any base whose length cell lies in memory is one.
#include "isa/arrays.h"

#include <algorithm>
#include <cstdio>

#include "core/machine.h"
#include "core/profile.h"
#include "core/reports.h"
#include "core/strpool.h"
#include "isa/calls.h"
#include "isa/cell_access.h"
#include "isa/family.h"

namespace {

// The hundredth bound fault ends the process: a loop that keeps indexing past an array's
// end would otherwise flood standard error forever.
constexpr int OOB_EXIT_FAULT = 100;
constexpr int APPEND_WARN_MAX = 20;      // cap warnings printed in the life of the process
constexpr int64_t ARRAY_LEN_MAX = 4095;  // APPEND stops here; SORT and REVERSE act up to it

int oob_count = 0;
int app_cap_warn = 0;
ReportKind array_oom{"[ARRAY] OOM!"};
ReportKind bound_fault_box{"배열 범위 초과 (array out of bounds)"};

bool block_in_memory(int64_t base) { return base >= 0 && base + ARRAY_LEN_CELL < MEM_MAX; }
int64_t length_of(int64_t base) { return cube_to_int(mem_get(base + ARRAY_LEN_CELL)); }
void set_length(int64_t base, int64_t n) { mem_put(base + ARRAY_LEN_CELL, int_to_cube(n)); }

// Cell order of the sorts: trits 23 down to 0 as signed values, the first difference
// decides; for well-formed cubes that is the integer order. Headers take no part.
bool trits_before(const Cube& a, const Cube& b) {
  for (int k = VALUE_TRITS - 1; k >= 0; --k)
    if (a.t[k] != b.t[k]) return a.t[k] < b.t[k];
  return false;
}

// Stable, so it leaves cells exactly where the straight insertion sort would.
void sort_cells(int64_t base, int64_t n) {
  mem_note_write_range(base, base + n - 1);
  std::stable_sort(memory + base, memory + base + n, trits_before);
}

void op_array() {
  int64_t base = array_block_take();
  if (base >= 0) return push_int(base);
  if (report_may_print(array_oom))
    fprintf(stderr, "[ARRAY] OOM! base=%d mc=%d MAX=%d heap=%d\n", mem_count,
            static_cast<int>(mem_count + ARRAY_BLOCK_CELLS), MEM_MAX, heap_ptr);
  push_int(0);
}

void op_len() {
  int64_t x = pop_int();
  if (str_is_handle(x)) return push_int(str_len(x));
  push_int(block_in_memory(x) ? length_of(x) : 0);
}

void bound_fault(int64_t i, int64_t len) {
  if (report_may_print(bound_fault_box))
    fprintf(stderr,
            "══ 런타임 에러 (runtime error) ══\n  배열 범위 초과 (array out of bounds): 인덱스/index %ld "
            "(길이/length "
            "%d)\n  PC: %d\n══════════════\n",
            static_cast<long>(i), static_cast<int>(len), pc);
  push_int(0);
  if (++oob_count != OOB_EXIT_FAULT) return;
  fprintf(stderr, "[VM] 배열 범위 초과 100회 누적 — VM 즉시 중단 (무한루프 방지)\n");
  zorvik_safe_exit(1);
}

void op_index() {
  int64_t i = pop_int();
  int64_t base = pop_int();
  if (!block_in_memory(base)) return push_int(0);
  int64_t len = length_of(base);
  if (i < 0 || i >= len) return bound_fault(i, len);
  push(mem_get(base + i));
}

void append_to(int64_t base, const Cube& v) {
  int64_t len = length_of(base);
  if (len < 0) return;
  if (len >= ARRAY_LEN_MAX) {
    if (app_cap_warn < APPEND_WARN_MAX) {
      ++app_cap_warn;
      fprintf(stderr, "[ARRAY] 배열 캡 도달(%d) — 추가 무시 (base=%ld)\n", static_cast<int>(ARRAY_LEN_MAX),
              static_cast<long>(base));
    }
    return;
  }
  mem_put(base + len, v);
  set_length(base, len + 1);
}

void op_append() {
  Cube v = pop();
  Cube base_cube = pop();
  int64_t base = cube_to_int(base_cube);
  if (block_in_memory(base)) append_to(base, v);
  push(base_cube);
}

// SORT and REVERSE: the block's length when it is 1..ARRAY_LEN_MAX, else 0.
int64_t rearrangeable_length(int64_t base) {
  if (!block_in_memory(base)) return 0;
  int64_t len = length_of(base);
  return len >= 1 && len <= ARRAY_LEN_MAX ? len : 0;
}

void op_sort() {
  Cube base_cube = pop();
  int64_t base = cube_to_int(base_cube);
  if (int64_t len = rearrangeable_length(base)) sort_cells(base, len);
  push(base_cube);
}

void op_reverse() {
  Cube base_cube = pop();
  int64_t base = cube_to_int(base_cube);
  if (int64_t len = rearrangeable_length(base)) {
    mem_note_write_range(base, base + len - 1);
    std::reverse(memory + base, memory + base + len);
  }
  push(base_cube);
}

// SORT2 ends at the first cell past memory; a range that starts below cell 0 is left
// alone rather than sorted through the out-of-range cell.
void op_sort2() {
  int64_t n = pop_int();
  int64_t base = pop_int();
  if (n < 2 || base < 0) return;
  const cell_access::Span s = cell_access::inside(base, n);
  if (s.cells() > 1) sort_cells(base, s.hi);
}

void op_zip() {
  int64_t dst = pop_int();
  int64_t n = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  // Pairs below cell 0 are skipped; once a pair passes MEM_MAX every later one does too,
  // since only the reads of written pairs can grow memory.
  for (int64_t i = dst < 0 ? (1 - dst) / 2 : 0; i < n; ++i) {
    int64_t at = dst + 2 * i;
    if (at + 1 >= MEM_MAX) break;
    Cube x = mem_get(a + i);
    Cube y = mem_get(b + i);
    mem_note_write_range(at, at + 1);
    cell_store_walked(at, x);
    cell_store_walked(at + 1, y);
  }
}

void op_array_set() {
  Cube v = pop();
  int64_t i = pop_int();
  Cube base_cube = pop();
  int64_t base = cube_to_int(base_cube);
  if (block_in_memory(base) && i >= 0 && i < ARRAY_CAP) {
    mem_put(base + i, v);
    if (i >= length_of(base)) set_length(base, i + 1);
  }
  push(base_cube);
}

// Each result is whatever the function left on top; an empty stack leaves dst[i] as it was.
void zip_with(int64_t a, int64_t b, int64_t n, int64_t fn, int64_t dst) {
  for (int64_t i = 0; i < n; ++i) {
    push(cell_read(a + i));
    push(cell_read(b + i));
    if (fn >= 0 && jit_enabled) ++jit_call_count[fn % JIT_COUNTERS];
    nested_call(low32(fn));
    if (sp > 0) cell_write(dst + i, stack[--sp]);
    if (nesting_refused) return;
  }
}

// Nested too deep, nothing runs and dst comes back unwritten; a refusal below ends the loop.
void op_zipwith() {
  Cube dst_cube = pop();
  int64_t fn = pop_int();
  int64_t n = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  // Every element calls fn, also those whose cells lie past memory (they read as 0), so the
  // walk is not clamped; a count beyond the cells memory holds is refused as a call nested
  // too deep is: nothing runs.
  if (n >= 1 && n <= MEM_MAX && nested_enter()) {
    zip_with(a, b, n, fn, cube_to_int(dst_cube));
    nested_leave();
  }
  push(dst_cube);
}

const OpReg ops[] = {
    {Op::ARRAY, op_array},     {Op::LEN, op_len},
    {Op::INDEX, op_index},     {Op::APPEND, op_append},
    {Op::SORT, op_sort},       {Op::REVERSE, op_reverse},
    {Op::ZIP, op_zip},         {Op::ARRAY_SET, op_array_set},
    {Op::ZIPWITH, op_zipwith}, {Op::SORT2, op_sort2},
};

}  // namespace

void array_guard_reset() { oob_count = 0; }

int64_t array_block_take() {
  if (!memory) mem_init();
  int64_t base = mem_count;
  int64_t end = base + ARRAY_BLOCK_CELLS;
  if (end >= MEM_MAX || end >= static_cast<int64_t>(heap_ptr) - ARRAY_HEAP_MARGIN) return -1;
  mem_count = static_cast<int32_t>(end);
  set_length(base, 0);
  return base;
}

const OpFamily family_arrays = make_family("arrays", ops);
