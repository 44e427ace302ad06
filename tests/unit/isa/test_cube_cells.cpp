/*
 * Runs the opcodes that allocate and edit single cells, mark and rewind the three allocators, and
 * do truncating arithmetic. A fixture empties the stack, pushes the operands in order, executes
 * one opcode and hands back all that is left on the stack. The tests then compare those results
 * with the machine's globals, since a refused operation shows up as an unchanged counter or cell.
 * The bump region grows upward and the heap downward, which decides which marks a restore accepts.
 */
#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

struct CubeCells : ::testing::Test {
  void SetUp() override {
    reset();
    // Both allocators start empty at known ends, so the tests can expect exact addresses.
    mem_count = BUMP_BASE;
    heap_ptr = HEAP_TOP_INIT;
  }
  // The last operand listed ends up on top. Setting sp to 0 first drops leftovers of an earlier
  // call, so the returned values come from this opcode alone.
  std::vector<int64_t> exec(Op op, std::initializer_list<int64_t> in) {
    sp = 0;
    for (int64_t v : in) push_int(v);
    exec_opcode(op);
    return ints(std::vector<Cube>(stack, stack + sp));
  }
  // A wrong number of results is reported but does not end the test; an empty stack then yields 0
  // instead of a read from an empty vector.
  int64_t exec1(Op op, std::initializer_list<int64_t> in) {
    std::vector<int64_t> out = exec(op, in);
    EXPECT_EQ(out.size(), 1u) << opcode_info(op).en;
    return out.empty() ? 0 : out[0];
  }
};

TEST_F(CubeCells, NewCellsAreClearedAndConsecutive) {
  // The two cells are dirtied first, value and header, so the test fails if CUBE_NEW merely moves
  // mem_count.
  memory[BUMP_BASE] = I(77);
  memory[BUMP_BASE + 1] = with_header(I(-5), 1, 1, 1);
  int64_t a = exec1(Op::CUBE_NEW, {}), b = exec1(Op::CUBE_NEW, {});
  EXPECT_EQ(a, BUMP_BASE);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(mem_count, BUMP_BASE + 2);
  EXPECT_TRUE(same(memory[a], Cube{}));  // header (0, 0, 0), not the integer header
  EXPECT_TRUE(same(memory[b], Cube{}));
  EXPECT_EQ(exec1(Op::CUBE_GET, {a, HDR_TYPE}), 0);
}

TEST_F(CubeCells, NewCellStopsBelowTheHeap) {
  // The first cell fits, but the second would be BUMP_BASE + 1, directly beneath the heap; it is
  // refused with -1 and mem_count stays put.
  heap_ptr = mem_count + 2;
  EXPECT_EQ(exec1(Op::CUBE_NEW, {}), BUMP_BASE);
  EXPECT_EQ(exec1(Op::CUBE_NEW, {}), -1);
  EXPECT_EQ(mem_count, BUMP_BASE + 1);
}

TEST_F(CubeCells, SetAndGetBytes) {
  const int64_t c = 20000;
  struct Case {
    int64_t cell, i, v;
    // Only the sign of v is stored: 5 becomes 1 and -7 becomes -1. In the refused rows, want_at
    // names a byte that must still be 0.
    int8_t want;  // byte i afterwards (read back at index want_at)
    int64_t want_at;
  } cases[] = {
      {c, 3, 5, 1, 3},   {c, 3, -7, -1, 3},     {c, 3, 0, 0, 3},
      {c, 25, 1, 1, 25}, {c, 26, -1, -1, 26},  // header bytes are bytes too
      {c, 27, 1, 0, 3},  {c, -1, 1, 0, 3},     // indices outside 0..26 change nothing
      {-1, 3, 1, 0, 3},  {MEM_MAX, 3, 1, 0, 3},
  };
  for (const Case& k : cases) {
    // Cleared for each row, so a byte written by the row before cannot satisfy this one.
    memory[c] = Cube{};
    EXPECT_TRUE(exec(Op::CUBE_SET, {k.cell, k.i, k.v}).empty());
    EXPECT_EQ(memory[c].t[k.want_at], k.want) << k.cell << " " << k.i << " " << k.v;
    // A cell outside memory reads as 0, whatever was written to it.
    if (k.i >= 0 && k.i < 27) {
      EXPECT_EQ(exec1(Op::CUBE_GET, {k.cell, k.i}), k.cell == c ? k.want : 0);
    }
  }
  // The lowest trit comes first: -4 = -1 - 3 puts -1 in bytes 0 and 1 and 0 in byte 2. The header
  // values 1 and -1 follow in bytes 24 and 25.
  memory[c] = with_header(I(-4), 1, -1, 0);  // -4 = - - 0
  struct Get {
    Op op;
    int64_t cell, i, want;
  } gets[] = {
      {Op::CUBE_GET, c, 0, -1}, {Op::CUBE_GET, c, 2, 0},  {Op::CUBE_GET, c, 24, 1}, {Op::CUBE_GET, c, 25, -1},
      {Op::CUBE_GET, c, 27, 0}, {Op::CUBE_GET, -1, 0, 0}, {Op::PROPERTY, c, 1, -1}, {Op::PROPERTY, c, 24, 1},
  };
  for (const Get& g : gets) EXPECT_EQ(exec1(g.op, {g.cell, g.i}), g.want) << g.cell << " " << g.i;
}

TEST_F(CubeCells, CellAsInteger) {
  // The header, even with a 2 in it, takes no part in the integer.
  memory[20000] = with_header(I(42), -1, 2, 0);
  EXPECT_EQ(exec1(Op::CUBE_TOINT, {20000}), 42);
  EXPECT_EQ(exec1(Op::CUBE_TOINT, {-1}), 0);
  EXPECT_EQ(exec1(Op::CUBE_TOINT, {MEM_MAX}), 0);
}

TEST_F(CubeCells, BumpMarks) {
  int64_t mark = exec1(Op::MEM_MARK, {});
  EXPECT_EQ(mark, BUMP_BASE);
  exec(Op::CUBE_NEW, {});
  exec(Op::CUBE_NEW, {});
  EXPECT_EQ(exec1(Op::MEM_RESTORE, {mark}), mark);
  EXPECT_EQ(mem_count, mark);
  mem_count = BUMP_BASE + 50;
  // A refused mark still pushes the current mem_count. BUMP_BASE + 51 is one past the end of the
  // region, so a restore cannot be used to grow it.
  for (int64_t bad : {int64_t{5000}, int64_t{BUMP_BASE + 51}, int64_t{-1}})
    EXPECT_EQ(exec1(Op::MEM_RESTORE, {bad}), BUMP_BASE + 50) << bad;
  EXPECT_EQ(exec1(Op::MEM_RESTORE, {BUMP_BASE}), BUMP_BASE);
}

TEST_F(CubeCells, HeapMarks) {
  int64_t mark = exec1(Op::MAP_MARK, {});
  EXPECT_EQ(mark, HEAP_TOP_INIT);
  heap_reserve(10);
  // Ten cells are reserved, so heap_ptr is HEAP_TOP_INIT - 10. Restoring may only raise it, and
  // not beyond MEM_MAX.
  EXPECT_EQ(exec1(Op::MAP_RESTORE, {heap_ptr - 1}), HEAP_TOP_INIT - 10);  // below heap_ptr: unchanged
  EXPECT_EQ(exec1(Op::MAP_RESTORE, {int64_t{MEM_MAX} + 1}), HEAP_TOP_INIT - 10);
  EXPECT_EQ(exec1(Op::MAP_RESTORE, {mark}), HEAP_TOP_INIT);
  heap_ptr = mem_count + 5;
  EXPECT_EQ(exec1(Op::MAP_RESTORE, {mem_count}), mem_count + 5);  // never down to the bump region
}

TEST_F(CubeCells, StringMarks) {
  // The protected count is a global that limits rewinding; it is zeroed so the mark can be
  // reached, and put back at the end for later tests.
  int32_t saved_protect = str_protect_count;
  str_protect_count = 0;
  int64_t mark = exec1(Op::STR_MARK, {});
  EXPECT_EQ(mark, STR_HANDLE_BASE + str_count);
  int64_t first = str_new("hello", 5);
  str_new("world", 5);
  int64_t first_offset = str_offsets[str_index(first)];
  EXPECT_TRUE(exec(Op::STR_REWIND, {mark}).empty());
  EXPECT_EQ(STR_HANDLE_BASE + str_count, mark);
  EXPECT_FALSE(str_is_handle(first));
  int64_t again = str_new("again", 5);
  EXPECT_EQ(again, mark);
  EXPECT_EQ(str_offsets[str_index(again)], first_offset);  // the freed bytes are used again
  // A raw count is a mark too; a count past the pool's changes nothing.
  int32_t count = str_count;
  str_new("x", 1);
  exec(Op::STR_REWIND, {int64_t{count} + 5});
  EXPECT_EQ(str_count, count + 1);
  exec(Op::STR_REWIND, {count});
  EXPECT_EQ(str_count, count);
  // Protected strings stay.
  str_new("kept", 4);
  // The mark now lies below the protected count, so the rewind stops at that count and the newest
  // string survives.
  str_protect_count = str_count;
  exec(Op::STR_REWIND, {mark});
  EXPECT_EQ(str_count, str_protect_count);
  EXPECT_EQ(std::string(str_ptr(STR_HANDLE_BASE + str_count - 1)), "kept");
  str_protect_count = saved_protect;
}

// Quotients round toward zero and the remainder takes the dividend's sign: -7 = -3 * 2 - 1. A zero
// divisor gives 0, and the root of a negative number gives -1.
TEST_F(CubeCells, TruncatingDivision) {
  struct Case {
    Op op;
    std::initializer_list<int64_t> in;
    int64_t want;
  } cases[] = {
      {Op::TRUNC_DIV, {-7, 2}, -3},
      {Op::TRUNC_DIV, {7, -2}, -3},
      {Op::TRUNC_DIV, {7, 0}, 0},
      {Op::TRUNC_DIV, {CUBE_INT_MAX, 1}, CUBE_INT_MAX},
      {Op::TRUNC_MOD, {-7, 2}, -1},
      {Op::TRUNC_MOD, {7, -2}, 1},
      {Op::TRUNC_MOD, {7, 0}, 0},
      {Op::TRUNC_MOD, {-6, 3}, 0},
      {Op::TRUNC_SQRT, {17}, 4},
      {Op::TRUNC_SQRT, {-4}, -1},
      {Op::TRUNC_SQRT, {0}, 0},
      {Op::TRUNC_SQRT, {10000000000}, 100000},
      {Op::TRUNC_SQRT, {CUBE_INT_MAX}, 375785},
  };
  for (const Case& c : cases) EXPECT_EQ(exec1(c.op, c.in), c.want) << opcode_info(c.op).kr;
}

}  // namespace
