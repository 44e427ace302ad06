/*
 * Checks the array, sort and zip opcodes by running them on the machine's global state and reading
 * back the stack, memory cells and stderr. Operands go in through run_on, which takes integers and
 * returns the resulting stack, or through hand pushes where a cube's tag trits matter. An array is
 * a block of 4097 cells: elements at offsets 0 to 4095, the length at offset 4096. The callback
 * tests also place small functions in program memory and check that pc and the return stack come
 * back unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/profile.h"
#include "isa/arrays.h"
#include "op_fixture.h"
#include "tests/unit/machine_fixture.h"

namespace {

using namespace op_fixture;

class Arrays : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  // Other tests expect untouched cells to read as zero.
  void TearDown() override {
    reset_machine();
    // These are the fixed addresses that tests write without allocating: the low cells for the
    // negative zip destination, 200000 for SORT2, 300000 for operand columns and 400000 for zip
    // output. A test using another address must add it here.
    for (int64_t from : {int64_t{0}, int64_t{200000}, int64_t{300000}, int64_t{400000}})
      std::fill(memory + from, memory + from + 512, Cube{});
    // Several tests write to the last cells of memory to probe the upper bound.
    std::fill(memory + MEM_MAX - 16, memory + MEM_MAX, Cube{});
  }

  // Empties the stack first, so a caller loses whatever it had pushed.
  static int64_t new_array() {
    sp = 0;
    exec_opcode(Op::ARRAY);
    return cube_to_int(stack[--sp]);
  }
  // Each APPEND leaves the base on the stack; the final sp = 0 drops the last one, so callers
  // start with an empty stack.
  static int64_t array_of(std::initializer_list<int64_t> vs) {
    int64_t base = new_array();
    for (int64_t v : vs) run_on(Op::APPEND, {base, v});
    sp = 0;
    return base;
  }
  // Reads as many cells as the length cell says, by integer value only. Tags are lost here, so
  // tests about tags compare cubes with same_cube.
  static std::vector<int64_t> elements(int64_t base) {
    std::vector<int64_t> out;
    for (int64_t i = 0; i < int_at(base + ARRAY_LEN_CELL); ++i) out.push_back(int_at(base + i));
    return out;
  }
  // The tags sit outside the integer view: tagged(-1, VT_CHAR, 0) still reads and sorts as -1.
  static Cube tagged(int64_t v, int8_t type, int8_t layer) {
    Cube c = int_to_cube(v);
    c.t[HDR_TYPE] = type;
    c.t[HDR_LAYER] = layer;
    return c;
  }
};

TEST_F(Arrays, BlocksComeFromTheBumpRegionUncleared) {
  // Dirties element 3 of the block that the second ARRAY will hand out. The 99 is still there
  // afterwards, so code must go by the length cell and not expect unused elements to be zero.
  memory[BUMP_BASE + ARRAY_BLOCK_CELLS + 3] = int_to_cube(99);
  int64_t a = new_array(), b = new_array();
  EXPECT_EQ(a, BUMP_BASE);
  EXPECT_EQ(b, a + ARRAY_BLOCK_CELLS);
  EXPECT_EQ(mem_count, b + ARRAY_BLOCK_CELLS);
  EXPECT_EQ(int_at(b + ARRAY_LEN_CELL), 0);
  EXPECT_EQ(int_at(b + 3), 99);
}

// A block fits only if mem_count + 4097 is below both heap_ptr - 4096 and MEM_MAX. In the first
// case 104097 < 108194 - 4096 = 104098, so it fits; with heap_ptr one lower the two are equal and
// ARRAY refuses.
TEST_F(Arrays, ArrayRefusesToReachMemoryEndOrHeap) {
  struct Case {
    int32_t mem_count, heap_ptr;
    bool fits;
  } cases[] = {
      {100000, 100000 + 4097 + 4097, true},                   // ends one cell short of heap_ptr - 4096
      {100000, 100000 + 4097 + 4096, false},                  // would end at heap_ptr - 4096
      {MEM_CELL_LIMIT - 4098, MEM_CELL_LIMIT + 9000, true},   // heap beyond memory: MEM_MAX decides
      {MEM_CELL_LIMIT - 4097, MEM_CELL_LIMIT + 9000, false},  // would end at MEM_MAX
  };
  for (const Case& c : cases) {
    reset_machine();
    mem_count = c.mem_count;
    heap_ptr = c.heap_ptr;
    testing::internal::CaptureStderr();
    std::vector<int64_t> out = run_on(Op::ARRAY, {});
    std::string err = testing::internal::GetCapturedStderr();
    if (c.fits) {
      EXPECT_EQ(out, std::vector<int64_t>{c.mem_count}) << c.mem_count;
      EXPECT_EQ(mem_count, c.mem_count + 4097);
      EXPECT_EQ(err, "");
    } else {
      // Refusal pushes 0 as the base and leaves mem_count where it was. The mc value in the
      // message is the end the block would have had, not the current mem_count.
      EXPECT_EQ(out, std::vector<int64_t>{0}) << c.mem_count;
      EXPECT_EQ(mem_count, c.mem_count);
      EXPECT_EQ(err, "[ARRAY] OOM! base=" + std::to_string(c.mem_count) +
                         " mc=" + std::to_string(c.mem_count + 4097) + " MAX=" + std::to_string(MEM_MAX) +
                         " heap=" + std::to_string(c.heap_ptr) + "\n");
    }
  }
}

TEST_F(Arrays, LenOfStringsArraysAndOtherValues) {
  int64_t base = array_of({4, 5, 6});
  // The length of a block at MEM_MAX - 4097 lies in the very last cell, MEM_MAX - 1. One base
  // higher the length cell would be outside memory, and LEN gives 0.
  memory[MEM_MAX - 1] = int_to_cube(17);
  struct Case {
    int64_t x, len;
  } cases[] = {
      {new_str("한"), 3},  // bytes, not code points
      {new_str(""), 0},     {base, 3}, {-5, 0}, {MEM_MAX - 4096, 0},
      {MEM_MAX - 4097, 17},  // the last base whose length cell is in memory
  };
  for (const Case& c : cases) EXPECT_EQ(run_on(Op::LEN, {c.x}), std::vector<int64_t>{c.len}) << c.x;
}

TEST_F(Arrays, IndexPushesTheWholeCube) {
  int64_t base = new_array();
  Cube s = tagged(123, VT_CHAR, 0);
  sp = 0;
  push_int(base);
  push(s);
  exec_opcode(Op::APPEND);
  // APPEND has left the base on the stack, so pushing 0 completes the (base, index) operands of
  // INDEX.
  push_int(0);
  exec_opcode(Op::INDEX);
  ASSERT_EQ(sp, 1);
  EXPECT_TRUE(same_cube(stack[0], s));
}

TEST_F(Arrays, IndexReportsBoundFaults) {
  int64_t base = array_of({7});
  // With length 1 the first bad index is 1. The large index does not fit in 32 bits: cut to 32
  // bits it would be reported as 1215752192.
  struct Case {
    int64_t i;
  } cases[] = {{1}, {-1}, {100000000000}};
  for (const Case& c : cases) {
    // The report quotes pc, so it is pinned to make the text exact.
    pc = 42;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_on(Op::INDEX, {base, c.i}), std::vector<int64_t>{0});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "══ 런타임 에러 (runtime error) ══\n  배열 범위 초과 (array out of bounds): 인덱스/index " +
                  std::to_string(c.i) + " (길이/length 1)\n  PC: 42\n══════════════\n");
  }
  // A base outside memory is no bound fault.
  for (int64_t bad : {int64_t{-1}, static_cast<int64_t>(MEM_MAX) - 4096}) {
    // Base MEM_MAX - 4096 has its length cell at MEM_MAX, just outside, so there is no length to
    // compare with: 0 is pushed without a report.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_on(Op::INDEX, {bad, 0}), std::vector<int64_t>{0});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(Arrays, AppendStopsAtCapWithTwentyWarnings) {
  int64_t base = new_array();
  for (int i = 0; i < 4095; ++i) run_on(Op::APPEND, {base, i});
  EXPECT_EQ(int_at(base + ARRAY_LEN_CELL), 4095);
  testing::internal::CaptureStderr();
  // Refused appends still push the base, so programs that chain appends keep a balanced stack. Of
  // these 25 only the first 20 print a warning.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(run_on(Op::APPEND, {base, -1}), std::vector<int64_t>{base});
  std::string err = testing::internal::GetCapturedStderr();
  const std::string warn = "[ARRAY] 배열 캡 도달(4095) — 추가 무시 (base=" + std::to_string(base) + ")\n";
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += warn;
  EXPECT_EQ(err, twenty);
  EXPECT_EQ(int_at(base + 4094), 4094);
  // Offset 4095 is an element cell that APPEND leaves unused; a zero here shows that no refused -1
  // was stored.
  EXPECT_EQ(int_at(base + 4095), 0);
  // ARRAY_SET may still write the last cell; SORT and REVERSE then leave the block alone.
  run_on(Op::ARRAY_SET, {base, 4095, -7});
  // Index 4095 makes the length 4096, one more than APPEND can reach.
  EXPECT_EQ(int_at(base + ARRAY_LEN_CELL), 4096);
  run_on(Op::SORT, {base});
  run_on(Op::REVERSE, {base});
  // Sorting or reversing would both have brought -7 to the front.
  EXPECT_EQ(int_at(base), 0);
  EXPECT_EQ(int_at(base + 4095), -7);
}

TEST_F(Arrays, AppendKeepsBaseCubeAndIgnoresBadBlocks) {
  int64_t base = new_array();
  // A negative length marks the block as unusable: APPEND changes nothing but still pushes the
  // base.
  memory[base + ARRAY_LEN_CELL] = int_to_cube(-3);
  EXPECT_EQ(run_on(Op::APPEND, {base, 9}), std::vector<int64_t>{base});
  EXPECT_EQ(int_at(base + ARRAY_LEN_CELL), -3);
  for (int64_t bad : {int64_t{-1}, static_cast<int64_t>(MEM_MAX)})
    EXPECT_EQ(run_on(Op::APPEND, {bad, 9}), std::vector<int64_t>{bad});
  Cube cell_base = tagged(base, VT_CELL, 0);
  // Undoes the -3 above, since the append below must succeed.
  memory[base + ARRAY_LEN_CELL] = int_to_cube(0);
  sp = 0;
  // Pushed by hand because run_on would build an untagged base. APPEND has to return this very
  // cube, VT_CELL tag included.
  push(cell_base);
  push_int(5);
  exec_opcode(Op::APPEND);
  ASSERT_EQ(sp, 1);
  EXPECT_TRUE(same_cube(stack[0], cell_base));
  EXPECT_EQ(elements(base), std::vector<int64_t>{5});
}

TEST_F(Arrays, ArraySetExtendsTheLength) {
  int64_t base = new_array();
  memory[base + 3] = int_to_cube(33);
  // The length becomes the larger of itself and i + 1: index 10 gives 11, and index 2 then leaves
  // it at 11. Index 4096 is the length cell itself and is refused, as is -1; index 4095 is the
  // last one accepted.
  struct Case {
    int64_t i, v, len_after;
  } cases[] = {{10, 1, 11}, {2, 2, 11}, {4096, 3, 11}, {-1, 4, 11}, {4095, 5, 4096}};
  for (const Case& c : cases) {
    EXPECT_EQ(run_on(Op::ARRAY_SET, {base, c.i, c.v}), std::vector<int64_t>{base}) << c.i;
    EXPECT_EQ(int_at(base + ARRAY_LEN_CELL), c.len_after) << c.i;
  }
  EXPECT_EQ(int_at(base + 10), 1);
  EXPECT_EQ(int_at(base + 2), 2);
  EXPECT_EQ(int_at(base + 3), 33);  // cells below the new length keep their contents
  EXPECT_EQ(int_at(base + 4096 - 1), 5);
  EXPECT_EQ(run_on(Op::ARRAY_SET, {-1, 0, 1}), std::vector<int64_t>{-1});
}

// Insertion-sort order: trits 23..0, stable, headers travel with their cells.
TEST_F(Arrays, SortIsStableByIntegerView) {
  // 729 is 3^6 and 728 one less, so their trits differ at both ends of the number although the
  // values are neighbours. The two extremes check that the comparison does not overflow.
  struct Case {
    std::vector<int64_t> in, out;
  } cases[] = {
      {{3, -1, 2, -1}, {-1, -1, 2, 3}},
      {{5}, {5}},
      {{2, 1}, {1, 2}},
      {{CUBE_INT_MAX, -CUBE_INT_MAX, 0, 729, 728}, {-CUBE_INT_MAX, 0, 728, 729, CUBE_INT_MAX}},
  };
  for (const Case& c : cases) {
    int64_t base = new_array();
    for (int64_t v : c.in) run_on(Op::APPEND, {base, v});
    EXPECT_EQ(run_on(Op::SORT, {base}), std::vector<int64_t>{base});
    EXPECT_EQ(elements(base), c.out);
  }
  int64_t base = new_array();
  // Equal as integers but tagged differently, which is the only way to see whether the sort kept
  // their order.
  const Cube first = tagged(-1, VT_CHAR, LAYER_T), second = tagged(-1, VT_CELL, 0);
  const Cube in[] = {int_to_cube(3), first, int_to_cube(2), second};
  for (const Cube& c : in) {
    sp = 0;
    push_int(base);
    push(c);
    exec_opcode(Op::APPEND);
  }
  run_on(Op::SORT, {base});
  EXPECT_TRUE(same_cube(memory[base], first));
  EXPECT_TRUE(same_cube(memory[base + 1], second));
}

// Uses 4095 elements, the most APPEND accepts, in descending order. The values run 2047, 2047,
// 2046, 2046 and so on down to a single 0.
TEST_F(Arrays, SortOfALongReversedRun) {
  int64_t base = new_array();
  for (int i = 0; i < 4095; ++i) run_on(Op::APPEND, {base, (4095 - i) / 2});  // pairs of equal values
  // Marks the first of each equal pair with layer 0 and the second with 1. It must follow the
  // appends, as it edits the stored cells in place.
  for (int i = 0; i < 4095; ++i) memory[base + i].t[HDR_LAYER] = static_cast<int8_t>(i % 2);
  run_on(Op::SORT, {base});
  for (int i = 1; i < 4095; ++i) {
    ASSERT_LE(int_at(base + i - 1), int_at(base + i)) << i;
    if (int_at(base + i - 1) == int_at(base + i)) {  // the earlier cell came first
      ASSERT_LT(memory[base + i - 1].t[HDR_LAYER], memory[base + i].t[HDR_LAYER]) << i;
    }
  }
}

TEST_F(Arrays, ReverseSwapsAroundTheMiddle) {
  // Lengths 0 to 4 cover the empty array and both parities; with an odd length the middle element
  // stays where it is.
  struct Case {
    std::vector<int64_t> in, out;
  } cases[] = {{{}, {}}, {{1}, {1}}, {{1, 2}, {2, 1}}, {{1, 2, 3}, {3, 2, 1}}, {{1, 2, 3, 4}, {4, 3, 2, 1}}};
  for (const Case& c : cases) {
    int64_t base = new_array();
    for (int64_t v : c.in) run_on(Op::APPEND, {base, v});
    EXPECT_EQ(run_on(Op::REVERSE, {base}), std::vector<int64_t>{base});
    EXPECT_EQ(elements(base), c.out);
  }
  EXPECT_EQ(run_on(Op::REVERSE, {-4}), std::vector<int64_t>{-4});
}

TEST_F(Arrays, Sort2SortsPlainCellRanges) {
  const int64_t base = 200000;
  const int64_t vals[] = {9, 3, 7, 1, 5};
  for (int i = 0; i < 5; ++i) memory[base + i] = int_to_cube(vals[i]);
  // SORT2 takes a start cell and a count instead of an array, so there is no length cell, and it
  // pushes nothing.
  EXPECT_EQ(run_on(Op::SORT2, {base, 3}), std::vector<int64_t>{});
  EXPECT_EQ(int_at(base), 3);
  EXPECT_EQ(int_at(base + 1), 7);
  EXPECT_EQ(int_at(base + 2), 9);
  EXPECT_EQ(int_at(base + 3), 1);    // outside the range
  run_on(Op::SORT2, {base + 3, 1});  // n < 2: nothing
  EXPECT_EQ(int_at(base + 3), 1);
  // The sort ends at the first cell past memory.
  const int64_t top = MEM_MAX - 3;
  for (int i = 0; i < 3; ++i) memory[top + i] = int_to_cube(3 - i);
  // The count of 1000 is cut to the 3 cells that exist from top on.
  run_on(Op::SORT2, {top, 1000});
  EXPECT_EQ(int_at(top), 1);
  EXPECT_EQ(int_at(top + 2), 3);
  // The ARRAY bounds test above mixes both names and relies on them being equal.
  EXPECT_EQ(MEM_MAX, MEM_CELL_LIMIT);
}

TEST_F(Arrays, ZipWritesPairsInsideMemoryOnly) {
  const int64_t a = 300000, b = 300100;
  for (int i = 0; i < 4; ++i) {
    memory[a + i] = int_to_cube(10 + i);
    // The tag shows that ZIP copies whole cubes and not only their integers.
    memory[b + i] = tagged(20 + i, VT_CHAR, 0);
  }
  EXPECT_EQ(run_on(Op::ZIP, {a, b, 2, 400000}), std::vector<int64_t>{});
  EXPECT_EQ(int_at(400000), 10);
  EXPECT_EQ(int_at(400001), 20);
  EXPECT_EQ(memory[400001].t[HDR_TYPE], VT_CHAR);
  EXPECT_EQ(int_at(400002), 11);
  EXPECT_EQ(int_at(400003), 21);
  memory[400004] = int_to_cube(-9);
  run_on(Op::ZIP, {a, b, 0, 400004});
  run_on(Op::ZIP, {a, b, -3, 400004});
  EXPECT_EQ(int_at(400004), -9);
  // Pairs below cell 0 are skipped: with dst -3 the pair of element 2 lands at 1, 2.
  memory[0] = int_to_cube(-9);
  // Pair i goes to dst + 2i and dst + 2i + 1. Element 1 would land on cells -1 and 0; since half
  // of it is outside, cell 0 is not written either.
  run_on(Op::ZIP, {a, b, 3, -3});
  EXPECT_EQ(int_at(0), -9);
  EXPECT_EQ(int_at(1), 12);
  EXPECT_EQ(int_at(2), 22);
  // A pair that would end at MEM_MAX is skipped whole.
  const int64_t last = MEM_MAX - 3;
  memory[last + 2] = int_to_cube(-9);
  // The low 32 bits of 2^36 are zero, so a count cut to 32 bits would write no pair at all. Here
  // pair 0 fits and pair 1 would need cell MEM_MAX.
  run_on(Op::ZIP, {a, b, int64_t{1} << 36, last});
  EXPECT_EQ(int_at(last), 10);
  EXPECT_EQ(int_at(last + 1), 20);
  EXPECT_EQ(int_at(last + 2), -9);
}

// Adds callbacks for ZIPWITH: one that adds its two operands, one that does not return and one
// that consumes both operands and leaves no result.
class ZipWith : public Arrays {
 protected:
  ProgramBuilder prog;
  int32_t add_fn = 0, loop_fn = 0, drop_fn = 0;
  void SetUp() override {
    Arrays::SetUp();
    add_fn = prog.op(Op::ADD);
    prog.op(Op::RET);
    // The data cell holds its own address, which the following JMP takes as its target, so control
    // keeps coming back here.
    loop_fn = prog.data(prog.here());
    prog.op(Op::JMP);
    drop_fn = prog.op(Op::POP);
    prog.op(Op::POP);
    prog.op(Op::RET);
  }
};

TEST_F(ZipWith, CallsTheFunctionPerPair) {
  const int64_t a = 300000, b = 300100, dst = 300200;
  for (int i = 0; i < 3; ++i) {
    memory[a + i] = int_to_cube(i + 1);
    memory[b + i] = int_to_cube(100 * (i + 1));
  }
  pc = 77;
  // Operands are a, b, count, function and dst; only dst is pushed back. The -8 below them must
  // survive, which shows that the callbacks touch nothing under their own operands.
  EXPECT_EQ(run_on(Op::ZIPWITH, {-8, a, b, 3, add_fn, dst}), (std::vector<int64_t>{-8, dst}));
  EXPECT_EQ(int_at(dst), 101);
  EXPECT_EQ(int_at(dst + 1), 202);
  EXPECT_EQ(int_at(dst + 2), 303);
  EXPECT_EQ(pc, 77);
  EXPECT_EQ(rsp, 0);
}

// After a passing JIT self-test every callback counts against its target's low 12 bits.
TEST_F(ZipWith, CountsCallsOnlyWhenJitIsOn) {
  const int64_t a = 300000, b = 300100, dst = 300200;
  const int slot = add_fn % JIT_COUNTERS;
  // The counters are global and earlier callbacks may have raised this one.
  jit_call_count[slot] = 0;
  jit_enabled = 0;
  run_on(Op::ZIPWITH, {a, b, 2, add_fn, dst});
  EXPECT_EQ(jit_call_count[slot], 0u);
  jit_enabled = 1;
  run_on(Op::ZIPWITH, {a, b, 3, add_fn, dst});
  // Switched off again at once, because the flag is shared by the tests that follow.
  jit_enabled = 0;
  EXPECT_EQ(jit_call_count[slot], 3u);
}

TEST_F(ZipWith, NoPairsOrNoResult) {
  const int64_t a = 300000, b = 300100, dst = 300200;
  memory[dst] = int_to_cube(-9);
  EXPECT_EQ(run_on(Op::ZIPWITH, {a, b, 0, add_fn, dst}), std::vector<int64_t>{dst});
  EXPECT_EQ(int_at(dst), -9);
  // A function that leaves nothing stores nothing and counts no underflow.
  EXPECT_EQ(run_on(Op::ZIPWITH, {a, b, 1, drop_fn, dst}), std::vector<int64_t>{dst});
  EXPECT_EQ(int_at(dst), -9);
  // The missing result has to be noticed without popping an empty stack, or this counter would
  // rise.
  EXPECT_EQ(stack_underflow_count, 0);
  // Operand cells outside memory read as 0; a result outside memory is not written.
  EXPECT_EQ(run_on(Op::ZIPWITH, {-50, MEM_MAX, 1, add_fn, dst}), std::vector<int64_t>{dst});
  // dst held -9 before, so the 0 is a real store of 0 + 0.
  EXPECT_EQ(int_at(dst), 0);
  EXPECT_EQ(run_on(Op::ZIPWITH, {a, b, 1, add_fn, -1}), std::vector<int64_t>{-1});
}

TEST_F(ZipWith, EndlessFunctionIsCutPerElement) {
  const int64_t a = 300000, b = 300100, dst = 300200;
  memory[a] = int_to_cube(4);
  memory[b] = int_to_cube(5);
  pc = 3;
  // The callback got 4 and 5. When it is cut, the 5 on top is taken as its result and the 4 stays
  // on the stack below dst.
  EXPECT_EQ(run_on(Op::ZIPWITH, {a, b, 1, loop_fn, dst}), (std::vector<int64_t>{4, dst}));
  EXPECT_EQ(int_at(dst), 5);  // whatever was on top when the call was cut
  // No RET ran in the callback, so ZIPWITH itself has to restore pc and drop the return address.
  EXPECT_EQ(pc, 3);
  EXPECT_EQ(rsp, 0);
}

}  // namespace
