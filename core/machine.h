#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "core/cube.h"

// The machine state: one interpreter thread owns all of it, nothing is locked.

constexpr int STACK_SIZE = 16384;
constexpr int RSTACK_SIZE = 16384;
constexpr int CALLSTACK_SIZE = 16384;
constexpr int TRYSTACK_SIZE = 4096;
constexpr int FSTACK_SIZE = 16384;
constexpr int FILE_SLOTS = 32;

// Memory map.
constexpr int32_t MEM_CELL_LIMIT = 144000000;  // first address out of range
constexpr int32_t SLOT_CELLS = 0;
constexpr int32_t GLOBAL_VAR_BASE = 1000;
constexpr int32_t BUMP_BASE = 10000;
constexpr int32_t ARRAY_TEMP_BASE = 11999700;
constexpr int32_t PIN_TABLE_BASE = 48000;
constexpr int32_t INDEX_SCRATCH_CELL = 49991;
constexpr int32_t INPUT_MIRROR_CELLS = 49992;
constexpr int32_t FB_CELL_BASE = 50000;
constexpr int32_t STR_LIT_SCRATCH = 50000;
constexpr int32_t GC_SCAN_FLOOR = 60000;
constexpr int32_t HEAP_TOP_INIT = 143900000;
// Memory grows to the touched cell plus this many when a command shrank it.
constexpr int32_t MEM_GROW_SLACK = 10000;

struct CallFrame {
  int32_t return_pc;
  int32_t target;
  int32_t frame_ptr;
};

struct TryEntry {
  int32_t handler_pc;
  int32_t sp;
  int32_t rsp;
  int32_t callstack_depth;
  int32_t fsp;
  int32_t frame_ptr;
};

extern "C" {
extern Cube stack[STACK_SIZE];
extern int32_t sp;
extern int32_t rstack[RSTACK_SIZE];
extern int32_t rsp;
extern CallFrame callstack[CALLSTACK_SIZE];
extern int32_t callstack_depth;
extern TryEntry trystack[TRYSTACK_SIZE];
extern int32_t tsp;
extern int32_t fstack[FSTACK_SIZE];
extern int32_t fstack_mc[FSTACK_SIZE];
extern int32_t fsp;
extern FILE* file_handles[FILE_SLOTS];

extern Cube* memory;
extern int32_t MEM_MAX;
extern int32_t mem_count;
extern int32_t frame_ptr;
extern int32_t heap_ptr;
extern int32_t stack_overflow_count;
extern int32_t stack_underflow_count;
extern int32_t mem_oob_count;
// The fault counters stop at INT32_MAX: a program that keeps faulting for billions of steps
// must not wrap them back to 0 (which would also report its first fault again).
inline void count_fault(int32_t& n) {
  if (n < INT32_MAX) ++n;
}
extern int32_t pc;
extern uint8_t running;
extern uint32_t total_ops_executed;
extern uint8_t g_zorvik_embed_active;
extern jmp_buf g_zorvik_embed_jmp;

[[noreturn]] void zorvik_safe_exit(int status);
}

// The integer 0 with the data header: what a pop of an empty stack gives.
inline Cube empty_cube() {
  Cube c{};
  c.t[HDR_TYPE] = VT_NUMBER;
  c.t[HDR_KIND] = KIND_DATA;
  return c;
}

void push_overflow();

inline void push(const Cube& c) {
  if (sp < STACK_SIZE) {
    stack[sp++] = c;
  } else {
    push_overflow();
  }
}
inline void push_int(int64_t v) { push(int_to_cube(v)); }

inline Cube pop() {
  if (sp > 0) return stack[--sp];
  count_fault(stack_underflow_count);
  return empty_cube();
}
inline int64_t pop_int() {
  if (sp < 1) {
    count_fault(stack_underflow_count);
    return 0;
  }
  return cube_to_int(stack[--sp]);
}
// The low 32 bits of a value as a signed int: how addresses and counts reach 32-bit state.
inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Pushes v on the return stack. A full stack refuses it with a report, printed once until a
// push here finds room again: a runaway recursion would otherwise print it at every call.
// CALL's own pushes (push_call_records) do not clear it, since the fast tiers make them
// without this function and must print exactly what the loop prints.
void rpush(int32_t v);
extern bool rstack_full_reported;

// Reserves n zeroed cells that never move, lead bytes after a huge-page boundary; exits with
// status 1 when that fails.
Cube* reserve_cells(int32_t n, size_t lead = 0);
// Allocates memory on first use (and the string pool with it).
void mem_init();

// Some cells are mirrored outside memory (the key and link cells of indexed maps, see
// core/maps.h); they lie in mem_watch_lo .. mem_watch_lo + mem_watch_len - 1. Every writer of
// memory reports the cells it writes, so that a mirror never goes stale: mem_at and
// cell_write do it for their callers, code that writes through memory itself calls
// mem_note_write. A report outside the watched span costs one compare.
extern int64_t mem_watch_lo;
extern uint64_t mem_watch_len;
// Cells lo..hi were written inside the watched span; drops the mirrors that depend on them.
void mem_watch_hit(int64_t lo, int64_t hi);
inline void mem_note_write(int64_t a) {
  if (static_cast<uint64_t>(a - mem_watch_lo) < mem_watch_len) [[unlikely]]
    mem_watch_hit(a, a);
}
// Cells lo..hi (inclusive) were written.
inline void mem_note_write_range(int64_t lo, int64_t hi) {
  if (mem_watch_len != 0 && hi >= lo && hi >= mem_watch_lo &&
      lo < mem_watch_lo + static_cast<int64_t>(mem_watch_len)) [[unlikely]]
    mem_watch_hit(lo, hi);
}

// Pages of memory are faulted in by the kernel one trap at a time, which costs a program
// that fills an array more than the fill itself. Memory is therefore tracked in chunks of
// 64 KiB: the first write into a chunk next to one already written faults the whole chunk
// in with one call. Scattered writes keep their single pages.
constexpr int MEM_CHUNK_SHIFT = 16;
// Spans of 32 chunks can be huge pages of 2 MiB. A fill that reaches a span's end through
// its last MEM_FILL_RUN chunks (512 KiB) in a row takes the next span as a huge page.
constexpr int MEM_HUGE_SHIFT = 21;
constexpr size_t MEM_SPAN_CHUNKS = size_t{1} << (MEM_HUGE_SHIFT - MEM_CHUNK_SHIFT);
constexpr size_t MEM_FILL_RUN = 8;
// Memory starts this many bytes into its first span, so that the heap's first cell ends in
// chunk MEM_FILL_RUN - 1 of a span: a heap filling down from there fills just one run of
// small pages before the spans below it come as huge pages.
constexpr size_t HEAP_TOP_END = (static_cast<size_t>(HEAP_TOP_INIT) + 1) * sizeof(Cube);  // past its byte
constexpr size_t MEM_LEAD =
    ((MEM_FILL_RUN - 1 + MEM_SPAN_CHUNKS - ((HEAP_TOP_END - 1) >> MEM_CHUNK_SHIFT) % MEM_SPAN_CHUNKS) %
     MEM_SPAN_CHUNKS)
    << MEM_CHUNK_SHIFT;
constexpr size_t MEM_CHUNKS =
    ((static_cast<size_t>(MEM_CELL_LIMIT) * sizeof(Cube) + MEM_LEAD) >> MEM_CHUNK_SHIFT) + 1;
extern uint8_t mem_chunk_written[MEM_CHUNKS];  // 1 once a write was announced in the chunk
// 1 where a store needs nothing but itself: the chunk was written, and no watched cell starts
// in it. Machine code's stores test this one byte for both.
extern uint8_t mem_chunk_plain[MEM_CHUNKS];
void mem_chunk_first_write(size_t chunk);
// Watches cells lo .. lo + len - 1 (none when len is 0), mem_chunk_plain with them.
void mem_watch_set(int64_t lo, uint64_t len);
// bytes of zeroed pages of their own for a table that is about to be written all over:
// faulted in at once, as huge pages where the system allows. nullptr when refused; given
// back by release_pages.
void* zeroed_pages(size_t bytes);
// Such pages grown to bytes with their contents, moved without a copy where they cannot grow
// in place, the new ones faulted in at once. Below a huge page only (a grown table would lose
// the huge-page boundary); nullptr when refused, p then unchanged.
void* grown_pages(void* p, size_t old_bytes, size_t bytes);
void release_pages(void* p, size_t bytes);
// Writes into cells first..last (inside memory) are coming, from a heap that grows down.
void mem_will_write_range(int64_t first, int64_t last);
// The chunk of cell a's first byte, counted from the start of memory's first span.
constexpr size_t mem_chunk_of(int64_t a) {
  return (static_cast<size_t>(a) * sizeof(Cube) + MEM_LEAD) >> MEM_CHUNK_SHIFT;
}
// Where memory's spans and chunks start: MEM_LEAD bytes before cell 0.
inline char* mem_origin() { return reinterpret_cast<char*>(memory) - MEM_LEAD; }
// A write into cell a (inside memory) is coming.
inline void mem_will_write(int64_t a) {
  if (a < 0 || a >= MEM_CELL_LIMIT) __builtin_unreachable();  // MEM_MAX never passes the limit
  const size_t chunk = mem_chunk_of(a);
  if (!mem_chunk_written[chunk]) [[unlikely]]
    mem_chunk_first_write(chunk);
}

// Reaching memory. Two modes, one spelling each (docs/design.md "Memory"):
// - by an operand address, as LOAD and STORE take it: the low 32 bits of the address, memory
//   grows to the cell, an address outside memory meets the shared out-of-range cell (reported).
//   mem_get and mem_put for whole cubes, mem_at (writes, reported) and mem_read for the cell
//   itself;
// - inside memory only, the address taken as a number: cell_read gives the integer 0 outside
//   0 .. MEM_MAX - 1 and cell_write drops the write there; memory never grows.
// cell_store_walked is the walk's store over cells inside memory.
Cube* mem_at_slow(int32_t a);
// The cell at a for reading or writing; a write through it is reported here.
inline Cube* mem_at(int32_t a) {
  mem_note_write(a);
  if (memory && static_cast<uint32_t>(a) < static_cast<uint32_t>(MEM_MAX)) {
    mem_will_write(a);
    return &memory[a];
  }
  return mem_at_slow(a);
}
// mem_at for the cells a program names by a constant address (its globals), which it
// writes over and over: no fill to announce.
inline Cube* mem_at_fixed(int32_t a) {
  mem_note_write(a);
  if (memory && static_cast<uint32_t>(a) < static_cast<uint32_t>(MEM_MAX)) return &memory[a];
  return mem_at_slow(a);
}
// mem_at for a read only: the same growth and out-of-range cell, nothing reported.
inline const Cube* mem_read(int32_t a) {
  if (memory && static_cast<uint32_t>(a) < static_cast<uint32_t>(MEM_MAX)) return &memory[a];
  return mem_at_slow(a);
}
inline Cube mem_get(int64_t a) { return *mem_read(low32(a)); }
inline void mem_put(int64_t a, const Cube& c) { *mem_at(low32(a)) = c; }
inline bool cell_in_range(int64_t a) {
  if (!memory) mem_init();
  return a >= 0 && a < MEM_MAX;
}
inline Cube cell_read(int64_t a) { return cell_in_range(a) ? memory[a] : empty_cube(); }
inline void cell_write(int64_t a, const Cube& c) {
  if (!cell_in_range(a)) return;
  mem_note_write(a);
  memory[a] = c;
}
// Stores c into cell a (inside memory; the caller reports the write) unless c is an integer 0
// and the cell holds nothing, all bytes zero, as a cell never written does: it already reads
// as that zero, so a walk that writes zeros over untouched memory brings none of its pages in.
inline void cell_store_walked(int64_t a, const Cube& c) {
  static constexpr Cube nothing{};
  const bool zero_value = __builtin_memcmp(c.t, nothing.t, VALUE_TRITS) == 0;
  if (zero_value && __builtin_memcmp(memory[a].t, nothing.t, sizeof(Cube)) == 0 &&
      c.t[HDR_LAYER] == LAYER_PLAIN &&
      ((c.t[HDR_TYPE] == 0 && c.t[HDR_KIND] == 0) ||
       (c.t[HDR_TYPE] == VT_NUMBER && c.t[HDR_KIND] == KIND_DATA)))
    return;
  memory[a] = c;
}
void mem_ensure(int64_t n);
// Replaces memory by n zeroed cells (the audio file commands size memory to a file).
bool mem_replace(int32_t n);

// Reserves n cells of the downward heap. Returns the record's address (the old heap_ptr),
// or -1 when n is negative or the heap would reach below mem_count; heap_ptr then stays.
int64_t heap_reserve(int64_t n);

void print_stacktrace(const char* reason);
struct ReportKind;
// The error report with the kind's name as its reason, for faults a loop can repeat: printed
// while the kind may still print (core/reports.h).
void print_stacktrace_capped(ReportKind& kind);
