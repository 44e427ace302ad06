/*
 * Runs opcodes on a reset machine and compares the stack, the heap and the control registers with
 * worked values. It goes from dispatch by number through heap records and small answers to opcodes
 * that enter a function and COMPREHENSION, which runs functions on each element. The heap grows
 * downward: a record lies at or below the heap_ptr read before the opcode, which is why tests save
 * that value as h first. run_on gives the stack as integers, so tests that care about headers push
 * and inspect cubes themselves. Machine state is global, hence the reset in every test or its
 * fixture.
 */
#include <gtest/gtest.h>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

TEST(Eval, RunsOpcodeByNumber) {
  reset_machine();
  frame_ptr = 12345;
  // LOAD_FP pushes frame_ptr, so 12345 on the stack shows that the inner opcode ran and that its
  // number was consumed.
  EXPECT_EQ(run_on(Op::EVAL, {op_num(Op::LOAD_FP)}), std::vector<int64_t>{12345});
  int64_t s = new_str("abc"), sub = new_str("b");
  EXPECT_EQ(run_on(Op::MACRO, {s, sub, op_num(Op::STR_CONTAINS)}), std::vector<int64_t>{1});
  // Numbers that run nothing are popped and leave the 7 below them alone. The last one has 5000 in
  // its low 32 bits and is treated like 5000 itself.
  for (int64_t n : {int64_t{0}, int64_t{5000}, int64_t{-5}, (int64_t{1} << 32) + 5000})
    EXPECT_EQ(run_on(Op::EVAL, {7, n}), std::vector<int64_t>{7});
}

TEST(Eval, OpcodeNumberIsLow32Bits) {
  reset_machine();
  frame_ptr = 10001;
  EXPECT_EQ(run_on(Op::EVAL, {(int64_t{1} << 32) + op_num(Op::LOAD_FP)}), std::vector<int64_t>{10001});
}

TEST(Eval, ProfileCountsMacroButNotExtendedNumber) {
  reset_machine();
  profile_mode = 1;
  // Cleared here so that the final count of 1 comes from this run alone.
  opcode_counts[op_num(Op::MACRO)] = 0;
  int64_t s = new_str("abc"), sub = new_str("z");
  run_on(Op::MACRO, {s, sub, op_num(Op::STR_CONTAINS)});
  // The mode is global, so it is switched off before anything else runs.
  profile_mode = 0;
  EXPECT_EQ(opcode_counts[op_num(Op::MACRO)], 1u);
}

TEST(Eval, NestedDispatchWritesItsOwnTraceFrame) {
  reset_machine();
  // The trace prints the address before pc, so 3 appears as [002] in the outer and the inner line
  // alike.
  pc = 3;
  push_all({op_num(Op::LOAD_FP)});
  trace_mode = 1;
  testing::internal::CaptureStderr();
  exec_opcode(Op::EVAL);
  std::string err = testing::internal::GetCapturedStderr();
  trace_mode = 0;
  // Outer trace line, inner line, inner listing, outer listing.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  // The first search must hit at offset 0, where the outer line begins. The second starts at
  // offset 1 and so can only find the inner dispatch's own line.
  EXPECT_EQ(err.find("[002] "), 0u) << err;
  EXPECT_NE(err.find("[002] ", 1), std::string::npos) << err;
}

// One opcode taking two operands, a below b, with the values expected at the old heap_ptr and in
// the cell under it.
struct PairCase {
  Op op;
  int64_t a, b;
  int64_t at_h, at_h_minus_1;
};

TEST(Records, PairRecords) {
  // The pushed address is the upper cell of the pair. It holds the first operand and the cell
  // below holds the second, except for DELEGATE, where 8, 9 is stored as 9 at h and 8 at h - 1.
  const PairCase cases[] = {
      {Op::PARTIAL_APPLY, 8, 9, 8, 9},  // PARTIAL_APPLY f arg
      {Op::COMPOSE, 8, 9, 8, 9},        // COMPOSE
      {Op::CURRY, 8, 9, 8, 9},          // CURRY
      {Op::COMPOSE_V2, 8, 9, 8, 9},     // COMPOSE_V2
      {Op::JS_PROXY, 8, 9, 8, 9},       // JS_PROXY
      {Op::DELEGATE, 8, 9, 9, 8},       // DELEGATE swaps
  };
  for (const PairCase& c : cases) {
    reset_machine();
    const int32_t h = heap_ptr;
    EXPECT_EQ(run_on(c.op, {c.a, c.b}), std::vector<int64_t>{h}) << c.op;
    EXPECT_EQ(heap_ptr, h - 2) << c.op;
    EXPECT_EQ(int_at(h), c.at_h) << c.op;
    EXPECT_EQ(int_at(h - 1), c.at_h_minus_1) << c.op;
  }
}

// PARTIAL_APPLY stores the function as a plain integer and the argument whole.
TEST(Records, PartialApplyKeepsArgumentHeader) {
  reset_machine();
  const int32_t h = heap_ptr;
  push_all({8, 9});
  // Both operands start with the same type, so a difference in the stored cells can only come from
  // the opcode.
  stack[0].t[HDR_TYPE] = VT_CELL;
  stack[1].t[HDR_TYPE] = VT_CELL;
  exec_opcode(Op::PARTIAL_APPLY);
  EXPECT_EQ(memory[h].t[HDR_TYPE], VT_NUMBER);
  EXPECT_EQ(memory[h - 1].t[HDR_TYPE], VT_CELL);
}

TEST(Records, PairRefusedWhenHeapMeetsBump) {
  reset_machine();
  // One cell stays free between mem_count and heap_ptr, while a pair needs two.
  mem_count = heap_ptr - 1;
  const int32_t h = heap_ptr;
  EXPECT_EQ(run_on(Op::COMPOSE, {1, 2}), std::vector<int64_t>{-1});
  EXPECT_EQ(heap_ptr, h);
}

TEST(Records, OperatorTriple) {
  reset_machine();
  const int32_t h = heap_ptr;
  EXPECT_EQ(run_on(Op::OPERATOR, {4, 5, 6}), std::vector<int64_t>{1});
  // Four cells are taken, but the three values fill only h - 3 to h - 1. The opcode pushes 1 and
  // not the record's address.
  EXPECT_EQ(heap_ptr, h - 4);
  EXPECT_EQ(int_at(h - 3), 4);
  EXPECT_EQ(int_at(h - 2), 5);
  EXPECT_EQ(int_at(h - 1), 6);
  // Three free cells are one short of the four OPERATOR takes. OBSERVE_P still answers 1 in the
  // same state, since it takes no heap, and its three operands are gone from the stack.
  heap_ptr = 3;
  mem_count = 0;
  EXPECT_EQ(run_on(Op::OPERATOR, {4, 5, 6}), std::vector<int64_t>{-1});
  EXPECT_EQ(run_on(Op::OBSERVE_P, {4, 5, 6}), std::vector<int64_t>{1});
  EXPECT_EQ(heap_ptr, 3);
  EXPECT_EQ(sp, 1);
}

TEST(Records, LazyEvalPushesCellReference) {
  reset_machine();
  const int32_t h = heap_ptr;
  push_int(77);
  exec_opcode(Op::LAZY_EVAL);
  ASSERT_EQ(sp, 1);
  // The record covers 15 cells, h down to h - 14, and is addressed by its lowest cell. That cell
  // holds 0 and the one above it the operand.
  EXPECT_EQ(cube_to_int(stack[0]), h - 14);
  EXPECT_EQ(stack[0].t[HDR_TYPE], VT_CELL);
  EXPECT_EQ(int_at(h - 14), 0);
  EXPECT_EQ(int_at(h - 13), 77);
  EXPECT_EQ(heap_ptr, h - 15);
  // 14 free cells are one too few. Instead of -1 the operand itself comes back as a plain number,
  // so the type tells the two outcomes apart.
  heap_ptr = 14;
  mem_count = 0;
  EXPECT_EQ(run_on(Op::LAZY_EVAL, {77}), std::vector<int64_t>{77});
  EXPECT_EQ(stack[0].t[HDR_TYPE], VT_NUMBER);
  EXPECT_EQ(heap_ptr, 14);
}

// Each record's lowest cell is reserved with it: the next heap record lies below it.
TEST(Records, NextRecordLeavesTheLowestCellAlone) {
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    int32_t lowest;  // below the heap_ptr before the opcode
    int64_t holds;
  } cases[] = {
      {Op::OPERATOR, {4, 5, 6}, 3, 4},
      {Op::LAZY_EVAL, {77}, 14, 0},
      {Op::ERROR_CHAIN, {11, 22}, 14, 22},
      {Op::DI_REGISTER, {5, 6}, 2, 5},
  };
  for (const Case& c : cases) {
    reset_machine();
    const int32_t h = heap_ptr;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(op_num(c.op));
    EXPECT_EQ(heap_ptr, h - c.lowest - 1) << op_num(c.op);
    // The pair goes to the new heap_ptr and the cell below. For OPERATOR that is h - 4 and h - 5,
    // so h - 3 must still hold 4. Had heap_ptr stopped at h - 3, the -5 would have replaced it.
    run_on(Op::PARTIAL_APPLY, {-5, -6});
    EXPECT_EQ(int_at(h - c.lowest), c.holds) << op_num(c.op);
  }
}

TEST(Records, MultiImplMovesWhatTheStackHolds) {
  reset_machine();
  const int32_t h = heap_ptr;
  push_all({5, 6});
  stack[0].t[HDR_TYPE] = VT_CELL;
  stack[1].t[HDR_LAYER] = LAYER_T;
  // The count asks for three although only two values lie below it. Two are moved without an
  // underflow, the top one first, yet all three cells are taken from the heap.
  push_int(3);
  exec_opcode(Op::MULTI_IMPL);
  EXPECT_EQ(stack_ints(), std::vector<int64_t>{h});
  EXPECT_EQ(heap_ptr, h - 3);
  EXPECT_EQ(int_at(h), 6);
  EXPECT_EQ(int_at(h - 1), 5);
  // The type of a moved value is kept, whereas the layer set on the 6 is reset to plain.
  EXPECT_EQ(memory[h - 1].t[HDR_TYPE], VT_CELL);
  EXPECT_EQ(memory[h].t[HDR_LAYER], LAYER_PLAIN);
  EXPECT_EQ(stack_underflow_count, 0);
  // A count of 0 moves nothing and takes nothing: the 9 stays and the current heap_ptr is pushed
  // as the address.
  EXPECT_EQ(run_on(Op::MULTI_IMPL, {9, 0}), (std::vector<int64_t>{9, h - 3}));
  EXPECT_EQ(heap_ptr, h - 3);
}

TEST(Records, ExtPropPicksFieldByHandle) {
  reset_machine();
  int64_t prop = new_str("k");
  // For a string handle, its remainder by 14 picks the cell, counted downward from the object.
  int64_t k = prop % 14;
  EXPECT_EQ(run_on(Op::EXT_PROP, {20000, prop, 55}), std::vector<int64_t>{1});
  EXPECT_EQ(int_at(20000 - k), 55);
  // 3 is no string handle, so the value lands in the object's own cell and not three below it.
  EXPECT_EQ(run_on(Op::EXT_PROP, {20001, 3, 56}), std::vector<int64_t>{1});
  EXPECT_EQ(int_at(20001), 56);
  EXPECT_EQ(run_on(Op::EXT_PROP, {-1, 3, 57}), std::vector<int64_t>{1});  // outside memory: nothing
}

struct SimpleCase {
  Op op;
  std::vector<int64_t> in, out;
};

TEST(Values, SmallAnswers) {
  reset_machine();
  // OFFSETOF takes the field's remainder by 14, so 14 adds nothing to 100 and -3 gives 97.
  // DEFAULT_V replaces only -1; a 0 is a real value and stays.
  const SimpleCase cases[] = {
      {Op::EXTENSION, {1, 2}, {2}},     {Op::NESTED_T, {1, 2}, {2}},     {Op::NAMED_ARG, {1, 2}, {2}},
      {Op::VARARGS, {3}, {3}},          {Op::KWARGS, {3}, {3}},          {Op::SIZEOF, {-1}, {162}},
      {Op::SIZEOF, {0}, {0}},           {Op::SIZEOF, {1}, {24}},         {Op::SIZEOF, {7}, {27}},
      {Op::ALIGNOF, {-1}, {14}},        {Op::ALIGNOF, {2}, {1}},         {Op::OFFSETOF, {100, 13}, {113}},
      {Op::OFFSETOF, {100, 14}, {100}}, {Op::OFFSETOF, {100, -3}, {97}}, {Op::DEFAULT_V, {-1, 5}, {5}},
      {Op::DEFAULT_V, {0, 5}, {0}},     {Op::DEFAULT_V, {9, 5}, {9}},
  };
  for (const SimpleCase& c : cases) {
    sp = 0;
    for (int64_t v : c.in) push_int(v);
    exec_opcode(c.op);
    EXPECT_EQ(stack_ints(), c.out) << c.op << " on " << c.in[0];
  }
}

TEST(Values, SubscriptReadsCellBelowOrAtIndex) {
  reset_machine();
  memory[2] = int_to_cube(222);
  memory[3] = int_to_cube(333);
  EXPECT_EQ(run_on(Op::SUBSCRIPT, {2, 5}), std::vector<int64_t>{222});
  // Index 8 lies past the 5 given with it and is brought back to cell 3, while 2 is used as it is.
  EXPECT_EQ(run_on(Op::SUBSCRIPT, {8, 5}), std::vector<int64_t>{333});
}

// Each calling opcode: operands, what it pushes back and whether it enters the function.
struct CallCase {
  Op op;
  std::vector<int64_t> in, out;
  bool calls;
};

// Entering a function sets pc to its address and saves the old pc, 21, on the return stack; the
// value stays on the data stack as its argument. MONAD passes a -1 through without calling, and
// PIPE takes function 0 as none.
TEST(Calling, OpcodesThatEnterAFunction) {
  const CallCase cases[] = {
      {Op::MONAD, {4, 90}, {4}, true},        // MONAD
      {Op::MONAD, {-1, 90}, {-1}, false},     // MONAD on a failed value
      {Op::FUNCTOR, {4, 90}, {4}, true},      // FUNCTOR
      {Op::APPLICATIVE, {90, 4}, {4}, true},  // APPLICATIVE: function first
      {Op::PIPE, {4, 90}, {4}, true},         // PIPE
      {Op::PIPE, {4, 0}, {4}, false},         // PIPE without a function
      {Op::SCOPE_FN, {3, 90}, {3}, true},     // SCOPE_FN
  };
  for (const CallCase& c : cases) {
    reset_machine();
    pc = 21;
    for (int64_t v : c.in) push_int(v);
    exec_opcode(c.op);
    EXPECT_EQ(stack_ints(), c.out) << c.op;
    EXPECT_EQ(pc, c.calls ? 90 : 21) << c.op;
    EXPECT_EQ(rsp, c.calls ? 1 : 0) << c.op;
    if (c.calls) {
      EXPECT_EQ(rstack[0], 21) << c.op;
    }
    // These calls use the return stack alone, so the depth of the call stack must not change.
    EXPECT_EQ(callstack_depth, 0) << c.op;
  }
}

TEST(Calling, LazyInitReadsOrInitialises) {
  reset_machine();
  memory[20000] = int_to_cube(5);
  memory[20001] = int_to_cube(0);
  pc = 8;
  // A cell that is not 0 counts as initialised: its value is pushed and pc stays. A 0 cell leads
  // into the function at 90 with nothing pushed, leaving the value to that function.
  EXPECT_EQ(run_on(Op::LAZY_INIT, {20000, 90}), std::vector<int64_t>{5});
  EXPECT_EQ(pc, 8);
  EXPECT_EQ(run_on(Op::LAZY_INIT, {20001, 90}), std::vector<int64_t>{});
  EXPECT_EQ(pc, 90);
  EXPECT_EQ(rsp, 1);
}

// --- COMPREHENSION -----------------------------------------------------------------

class Comprehension : public testing::Test {
 protected:
  static constexpr int32_t base = 20000;
  int32_t h = 0;
  void SetUp() override {
    reset_machine();
    const int64_t cells[] = {3, -1, 0, 7};
    for (int i = 0; i < 4; ++i) memory[base + i] = int_to_cube(cells[i]);
    // Saved before any opcode runs, since results are laid out downward from here.
    h = heap_ptr;
    ProgramBuilder().data(0);  // index 0 means "no function"
  }
  // A function of one opcode followed by RET.
  int32_t function_of(Op op) {
    ProgramBuilder p;
    int32_t f = p.op(op);
    p.op(Op::RET);
    return f;
  }
  // Reads k results in order: the first lies at h, the next at h - 1, and so on.
  std::vector<int64_t> block(int64_t k) {
    std::vector<int64_t> out;
    for (int64_t i = 0; i < k; ++i) out.push_back(int_at(h - i));
    return out;
  }
};

TEST_F(Comprehension, WithoutFunctionsCopiesAndLeavesElements) {
  // Without functions the elements also remain on the stack, under the address and the count. With
  // a predicate only those last two are left.
  EXPECT_EQ(run_on(Op::COMPREHENSION, {base, 4, 0, 0}), (std::vector<int64_t>{3, -1, 0, 7, h, 4}));
  EXPECT_EQ(block(4), (std::vector<int64_t>{3, -1, 0, 7}));
  EXPECT_EQ(heap_ptr, h - 4);
}

// SIZEOF as predicate drops the element 0 (size 0); ALIGNOF as map gives 14 for -1, else 1.
TEST_F(Comprehension, FiltersAndMaps) {
  int32_t pred = function_of(Op::SIZEOF);
  int32_t f = function_of(Op::ALIGNOF);
  EXPECT_EQ(run_on(Op::COMPREHENSION, {base, 4, pred, f}), (std::vector<int64_t>{h, 3}));
  // The kept elements 3, -1 and 7 map to 1, 14 and 1. Rejected elements take no heap, so heap_ptr
  // drops by three and not four.
  EXPECT_EQ(block(3), (std::vector<int64_t>{1, 14, 1}));
  EXPECT_EQ(heap_ptr, h - 3);
  EXPECT_EQ(rsp, 0);
}

TEST_F(Comprehension, PredicateThatRejectsAll) {
  ProgramBuilder p;
  int32_t pred = p.data(-1);
  p.op(Op::EXTENSION);  // EXTENSION: drops the element, keeps the verdict -1
  p.op(Op::RET);
  // An empty result still has an address, h, with count 0.
  EXPECT_EQ(run_on(Op::COMPREHENSION, {base, 4, pred, 0}), (std::vector<int64_t>{h, 0}));
  EXPECT_EQ(heap_ptr, h);
}

// A predicate that leaves nothing selects the element.
TEST_F(Comprehension, EmptyVerdictSelects) {
  int32_t pred = function_of(Op::STR_PRINT);  // pops the element, prints nothing for a number
  EXPECT_EQ(run_on(Op::COMPREHENSION, {base, 2, pred, 0}), (std::vector<int64_t>{h, 2}));
  EXPECT_EQ(block(2), (std::vector<int64_t>{3, -1}));
}

TEST_F(Comprehension, CellsOutsideMemoryReadAsZero) {
  // Cells -2 and -1 lie outside memory and read as 0, as cell 0 does here. They still count as
  // elements, so the result has three.
  EXPECT_EQ(run_on(Op::COMPREHENSION, {-2, 3, 0, 0}), (std::vector<int64_t>{0, 0, 0, h, 3}));
  // A negative count acts as 0. The address is h - 3 because the run before took three cells.
  EXPECT_EQ(run_on(Op::COMPREHENSION, {base, -3, 0, 0}), (std::vector<int64_t>{h - 3, 0}));
}

}  // namespace
