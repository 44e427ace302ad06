#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/machine.h"
#include "core/strpool.h"
#include "tests/unit/machine_fixture.h"
#include "tests/unit/resident.h"

namespace {

std::string report(const char* reason) {
  testing::internal::CaptureStderr();
  print_stacktrace(reason);
  return testing::internal::GetCapturedStderr();
}

TEST(Machine, PopEmptyCountsUnderflow) {
  reset_machine();
  EXPECT_EQ(pop_int(), 0);
  EXPECT_EQ(pop_int(), 0);
  EXPECT_EQ(stack_underflow_count, 2);
  Cube c = pop();
  EXPECT_EQ(cube_to_int(c), 0);
  EXPECT_EQ(c.t[24], 0);
  EXPECT_EQ(c.t[25], 1);
  EXPECT_EQ(c.t[26], 1);
  EXPECT_EQ(stack_underflow_count, 3);
}

// Found by fuzzing: billions of faults wrapped the counters (undefined in C++) and a wrapped
// overflow count reported the first overflow again.
TEST(Machine, FaultCountersStopAtTheirLimit) {
  reset_machine();
  stack_underflow_count = stack_overflow_count = mem_oob_count = INT32_MAX;
  pop();
  pop_int();
  for (int i = 0; i <= STACK_SIZE; ++i) push_int(i);
  testing::internal::CaptureStderr();
  mem_at(MEM_CELL_LIMIT);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(stack_underflow_count, INT32_MAX);
  EXPECT_EQ(stack_overflow_count, INT32_MAX);
  EXPECT_EQ(mem_oob_count, INT32_MAX);
  EXPECT_EQ(said, "");
  sp = 0;
  reset_machine();
}

TEST(Machine, OverflowReportedOnce) {
  reset_machine();
  for (int i = 0; i < STACK_SIZE; ++i) push_int(i);
  testing::internal::CaptureStderr();
  push_int(1);
  std::string first = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  push_int(2);
  std::string second = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sp, STACK_SIZE);
  EXPECT_EQ(stack_overflow_count, 2);
  EXPECT_NE(first.find("원인: 스택 넘침"), std::string::npos);
  EXPECT_EQ(second, "");
  sp = 0;
}

// A runaway recursion refuses a push at every call: the report comes once, and again only
// after a push has found room.
TEST(Machine, ReturnStackOverflowReportedOnceUntilThereIsRoom) {
  reset_machine();
  rstack_full_reported = false;
  const std::string report = "[3진VM/Orbamach] 리턴스택 넘침 (return stack overflow) (16384)\n";
  rsp = RSTACK_SIZE;
  testing::internal::CaptureStderr();
  rpush(5);
  rpush(6);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), report);
  rsp = RSTACK_SIZE - 1;
  rpush(7);
  EXPECT_EQ(rstack[RSTACK_SIZE - 1], 7);
  testing::internal::CaptureStderr();
  rpush(8);
  rpush(9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), report);
  rsp = 0;
}

// A fill up memory brings each chunk in at its first write, cells written before included,
// and the next huge span once it has filled one; a lone write brings in only its own page.
TEST(Machine, FillsFaultTheirChunksInAndKeepWhatTheyHeld) {
  reset_machine();
  ASSERT_TRUE(mem_replace(MEM_CELL_LIMIT));
  if (const std::string why = pages_unwatchable(memory); !why.empty()) GTEST_SKIP() << why;
  const int64_t cells_per_chunk = (int64_t{1} << MEM_CHUNK_SHIFT) / static_cast<int64_t>(sizeof(Cube));
  const int64_t base = 40 * cells_per_chunk;             // away from other tests' cells
  memory[base + 2 * cells_per_chunk] = int_to_cube(77);  // written before the fill reaches it
  for (int64_t a = base; a < base + cells_per_chunk + 2; ++a)
    *mem_at(static_cast<int32_t>(a)) = int_to_cube(a);
  // Chunks and spans count from mem_origin(): the cells wholly at or after, and wholly
  // before, a byte offset from there.
  auto cell_from = [](size_t at) {
    return static_cast<int64_t>((at - MEM_LEAD + sizeof(Cube) - 1) / sizeof(Cube));
  };
  auto cell_before = [](size_t at) { return static_cast<int64_t>((at - MEM_LEAD) / sizeof(Cube)) - 1; };
  const size_t third = mem_chunk_of(base + 2 * cells_per_chunk) << MEM_CHUNK_SHIFT;
  *mem_at(static_cast<int32_t>(cell_from(third))) = int_to_cube(5);
  const size_t chunk_pages = (size_t{1} << MEM_CHUNK_SHIFT) / static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(resident_pages(mem_origin() + third, size_t{1} << MEM_CHUNK_SHIFT), chunk_pages);
  EXPECT_EQ(cube_to_int(memory[base + 2 * cells_per_chunk]), 77);
  EXPECT_EQ(cube_to_int(memory[base + 5]), base + 5);

  const int64_t lone = 3000 * cells_per_chunk;
  *mem_at(static_cast<int32_t>(lone)) = int_to_cube(1);
  EXPECT_EQ(resident_pages(&memory[lone - cells_per_chunk], 3 * (size_t{1} << MEM_CHUNK_SHIFT)), 1u);

  // A fill through whole 2 MiB spans brings each next one in before it gets there.
  constexpr size_t SPAN = size_t{1} << 21;
  const size_t span = 100 * SPAN;
  const int64_t first = cell_from(span);
  const int64_t last = cell_before(span + 2 * SPAN) - 1;  // inside the second
  for (int64_t a = first; a <= last; ++a) *mem_at(static_cast<int32_t>(a)) = int_to_cube(1);
  const size_t span_pages = SPAN / static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(resident_pages(mem_origin() + span + 2 * SPAN, SPAN), span_pages);
  EXPECT_EQ(resident_pages(mem_origin() + span + 3 * SPAN, SPAN), 0u);

  // A fill that reaches a span's end after 512 KiB in a row brings the next span in whole, a
  // shorter one does not; upwards, and downwards as the heap fills.
  const size_t chunk = size_t{1} << MEM_CHUNK_SHIFT;
  struct Fill {
    size_t span;
    size_t run_chunks;
    bool down;
    bool brings;
  } fills[] = {{200, 8, false, true}, {204, 2, false, false}, {208, 8, true, true}, {212, 2, true, false}};
  for (const Fill& f : fills) {
    SCOPED_TRACE(testing::Message() << f.run_chunks << " chunks " << (f.down ? "down" : "up"));
    const size_t edge = f.down ? f.span * SPAN : (f.span + 1) * SPAN;
    if (f.down) {
      for (int64_t a = cell_before(edge + f.run_chunks * chunk); a >= cell_from(edge); --a)
        *mem_at(static_cast<int32_t>(a)) = int_to_cube(2);
    } else {
      for (int64_t a = cell_from(edge - f.run_chunks * chunk); a <= cell_before(edge) - 1; ++a)
        *mem_at(static_cast<int32_t>(a)) = int_to_cube(2);
    }
    const char* next = mem_origin() + (f.down ? edge - SPAN : edge);
    EXPECT_EQ(resident_pages(next, SPAN), f.brings ? span_pages : 0u);
  }
  // The heap's first 512 KiB bring the span below them in whole: its first cell ends one run
  // above a span's start.
  const int64_t run_cells = static_cast<int64_t>(8 * chunk / sizeof(Cube));
  for (int64_t a = HEAP_TOP_INIT; a > HEAP_TOP_INIT - run_cells; --a)
    *mem_at(static_cast<int32_t>(a)) = int_to_cube(3);
  const size_t heap_span = mem_chunk_of(HEAP_TOP_INIT) / (SPAN / chunk) * SPAN;
  EXPECT_EQ(resident_pages(mem_origin() + heap_span - SPAN, SPAN), span_pages);
  ASSERT_TRUE(mem_replace(MEM_CELL_LIMIT));
}

// Pages of a table grown from a size that ends inside a page all come in with the growth.
TEST(Machine, GrownPagesComeInWhole) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t old_bytes = page + 192, bytes = 8 * page + 192;
  void* p = zeroed_pages(old_bytes);
  ASSERT_NE(p, nullptr);
  if (const std::string why = pages_unwatchable(p); !why.empty()) GTEST_SKIP() << why;
  void* q = grown_pages(p, old_bytes, bytes);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(resident_pages(q, bytes), 9u);
  release_pages(q, bytes);
}

// A chunk is plain (a store there needs nothing more) exactly when it was written and no
// watched cell starts in it, through watches set before and after its first write, a huge
// span's fault and a watch moved away.
TEST(Machine, PlainChunksAreWrittenAndUnwatched) {
  reset_machine();
  ASSERT_TRUE(mem_replace(MEM_CELL_LIMIT));
  const size_t c0 = 4000;  // away from other tests' cells
  // Cell k of those that start in chunk c.
  auto cell_in = [](size_t c, int64_t k) {
    return static_cast<int64_t>(((c << MEM_CHUNK_SHIFT) - MEM_LEAD + sizeof(Cube) - 1) / sizeof(Cube)) + k;
  };
  auto plain_as_defined = [&](const char* step) {
    for (size_t c = c0 - 40; c < c0 + 40; ++c) {
      bool watched = false;
      for (int64_t a = mem_watch_lo; a < mem_watch_lo + static_cast<int64_t>(mem_watch_len); ++a)
        watched = watched || mem_chunk_of(a) == c;
      ASSERT_EQ(mem_chunk_plain[c], mem_chunk_written[c] && !watched) << step << " chunk " << c - c0;
    }
  };
  mem_watch_set(cell_in(c0 + 5, 0), 3);
  // Unwatched chunks, and the watched chunk's first write beside its watched cells.
  for (size_t c : {c0, c0 + 5, c0 + 6}) *mem_at(static_cast<int32_t>(cell_in(c, 10))) = int_to_cube(1);
  ASSERT_EQ(mem_chunk_written[c0 + 5], 1);
  plain_as_defined("first writes");
  mem_watch_set(cell_in(c0 + 2, 0), static_cast<uint64_t>(cell_in(c0 + 4, 0) - cell_in(c0 + 2, 0)));
  plain_as_defined("watch moved");
  mem_will_write_range(cell_in(c0 - 35, 0), cell_in(c0, 0) - 1);  // a heap-like fill down, spans and all
  plain_as_defined("fill");
  mem_watch_set(0, 0);
  plain_as_defined("no watch");
}

TEST(Machine, OutOfRangeCellIsShared) {
  reset_machine();
  mem_oob_count = 0;
  testing::internal::CaptureStderr();
  Cube* a = mem_at(-1);
  Cube* b = mem_at(MEM_CELL_LIMIT);
  Cube* c = mem_at(INT32_MAX);
  Cube* d = mem_at(-7);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(a, b);
  EXPECT_EQ(b, c);
  EXPECT_EQ(c, d);
  *a = int_to_cube(99);
  EXPECT_EQ(cube_to_int(*c), 99);
  EXPECT_EQ(mem_oob_count, 4);
  size_t lines = 0;
  for (char ch : err) lines += ch == '\n';
  EXPECT_EQ(lines, 3u);
  EXPECT_NE(err.find("메모리 범위 벗어남 (out of memory range): -1 (최대/max 144000000)"), std::string::npos);
  EXPECT_EQ(mem_at(MEM_CELL_LIMIT - 1), &memory[MEM_CELL_LIMIT - 1]);
}

TEST(Machine, GrowthAfterShrink) {
  reset_machine();
  ASSERT_TRUE(mem_replace(1000));
  EXPECT_EQ(MEM_MAX, 1000);
  Cube* c = mem_at(5000);
  EXPECT_EQ(MEM_MAX, 15000);
  EXPECT_EQ(cube_to_int(*c), 0);
  mem_at(143995000);
  EXPECT_EQ(MEM_MAX, MEM_CELL_LIMIT);
  mem_ensure(MEM_CELL_LIMIT + 1);
  EXPECT_EQ(MEM_MAX, MEM_CELL_LIMIT);
  ASSERT_TRUE(mem_replace(2000));
  mem_ensure(3000);
  EXPECT_EQ(MEM_MAX, 3000);
  mem_ensure(100);
  EXPECT_EQ(MEM_MAX, 3000);
  EXPECT_FALSE(mem_replace(MEM_CELL_LIMIT + 1));
  ASSERT_TRUE(mem_replace(MEM_CELL_LIMIT));
}

TEST(Machine, HeapReserveRefusesOverlapAndNegative) {
  reset_machine();
  EXPECT_EQ(heap_reserve(-1), -1);
  EXPECT_EQ(heap_ptr, HEAP_TOP_INIT);
  EXPECT_EQ(heap_reserve(3), HEAP_TOP_INIT);
  EXPECT_EQ(heap_ptr, HEAP_TOP_INIT - 3);
  mem_count = heap_ptr - 2;
  EXPECT_EQ(heap_reserve(3), -1);
  EXPECT_EQ(heap_reserve(2), HEAP_TOP_INIT - 3);
  EXPECT_EQ(heap_ptr, mem_count);
  reset_machine();
}

TEST(Machine, BoundedCellAccess) {
  reset_machine();
  cell_write(-1, int_to_cube(5));
  cell_write(MEM_MAX, int_to_cube(5));
  EXPECT_EQ(cube_to_int(cell_read(-1)), 0);
  EXPECT_EQ(cube_to_int(cell_read(MEM_MAX)), 0);
  cell_write(77, int_to_cube(5));
  EXPECT_EQ(cube_to_int(cell_read(77)), 5);
  EXPECT_EQ(cube_to_int(memory[77]), 5);
}

TEST(Machine, StacktraceShapes) {
  reset_machine();
  EXPECT_EQ(report("X"),
            "\n══ 3진VM 에러 ══\n  원인: X\n  PC: 0 (실행된 명령: 0)\n  스택 깊이: 0, 리턴스택: "
            "0\n══════════════\n\n");
  push_int(-4);
  int64_t h = str_new_cstr("abcdefghijklmnopqrstuvwxyz");
  push_int(h);
  callstack_depth = 12;
  for (int i = 0; i < 12; ++i) callstack[i] = {100 + i, 200 + i, 0};
  std::string r = report("0으로 나누기");
  EXPECT_NE(r.find("  스택 top: \"abcdefghijklmnopqrst\" -4 \n"), std::string::npos) << r;
  EXPECT_NE(r.find("  콜스택 (12단계):\n    #1  PC=111 → @211\n"), std::string::npos) << r;
  EXPECT_NE(r.find("    #10  PC=102 → @202\n══"), std::string::npos) << r;
  EXPECT_EQ(r.find("#11"), std::string::npos);
  reset_machine();
}

TEST(MachineDeath, SafeExitOutsideEmbedding) {
  EXPECT_EXIT(zorvik_safe_exit(3), testing::ExitedWithCode(3), "");
}

TEST(Machine, SafeExitReturnsToEmbedding) {
  volatile int seen = 0;
  g_zorvik_embed_active = 1;
  int v = setjmp(g_zorvik_embed_jmp);
  if (v == 0) {
    zorvik_safe_exit(0);
  } else {
    seen = v;
  }
  EXPECT_EQ(seen, -1);
  EXPECT_EQ(g_zorvik_embed_active, 0);
  g_zorvik_embed_active = 1;
  v = setjmp(g_zorvik_embed_jmp);
  if (v == 0) zorvik_safe_exit(42);
  EXPECT_EQ(v, 42);
}

}  // namespace
