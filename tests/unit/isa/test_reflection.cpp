// Modifier codes in the layer byte, reflection of the header, the separator test, assertions
// and annotations.
#include "heap_fixture.h"
#include "op_harness.h"

namespace {

using namespace heap_fixture;
using harness::I;

using Reflection = HeapTest;

TEST_F(Reflection, MarksSetTheLayerAndKeepTheValue) {
  struct Case {
    Op op;
    int8_t code;
  } cases[] = {{Op::PUBLIC, 1}, {Op::PRIVATE, 2}, {Op::PROTECTED, 3}, {Op::INTERNAL, 4},
               {Op::STATIC, 5}, {Op::FINAL, 6},   {Op::READONLY, 7}};
  for (const Case& c : cases) {
    // The input has type VT_CHAR and layer 0, so comparing the whole cube shows that a mark
    // changes the layer byte alone: value 9, type and kind come back as they went in.
    std::vector<Cube> out = harness::run(c.op, {harness::with_header(I(9), 0, VT_CHAR, KIND_DATA)});
    ASSERT_EQ(out.size(), 1u) << c.op;
    EXPECT_TRUE(harness::same(out[0], harness::with_header(I(9), c.code, VT_CHAR, KIND_DATA))) << c.op;
  }
  // REFLECT gets no new operand here: it runs on the cube that PRIVATE left on the stack and
  // replaces it with three integers, the last being PRIVATE's code 2.
  harness::run(Op::PRIVATE, {I(9)});
  exec_opcode(Op::REFLECT);
  EXPECT_EQ(stack_ints(), (std::vector<int64_t>{1, 1, 2}));
}

TEST_F(Reflection, StaticKeepsTheValueInItsCell) {
  EXPECT_EQ(run(Op::STATIC, {300}), std::vector<int64_t>{300});
  EXPECT_TRUE(harness::same(memory[44], I(300)));  // stored before it was marked
  // The cell is emptied again, or the 300 stored by the first run would fail the last check, which
  // wants cells 4 to 199 all zero after -300.
  memory[44] = Cube{};
  EXPECT_EQ(run(Op::STATIC, {-300}), std::vector<int64_t>{-300});
  EXPECT_EQ(stack[0].t[HDR_LAYER], 5);
  EXPECT_EQ(ints(4, 196), std::vector<int64_t>(196, 0));
}

TEST_F(Reflection, SealedMarksACell) {
  memory[SRC] = I(12);
  EXPECT_EQ(run1(Op::SEALED, {SRC}), 1);
  EXPECT_TRUE(harness::same(memory[SRC], harness::with_header(I(12), 6, VT_NUMBER, KIND_DATA)));
  EXPECT_EQ(run1(Op::SEALED, {-1}), 1);
}

TEST_F(Reflection, NullsafeLooksAtTheKind) {
  EXPECT_EQ(run(Op::NULLSAFE, {}), std::vector<int64_t>{});
  EXPECT_EQ(run(Op::NULLSAFE, {4}), (std::vector<int64_t>{4, 1}));
  std::vector<Cube> out = harness::run(Op::NULLSAFE, {harness::with_header(I(0), 0, 0, KIND_U)});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(cube_to_int(out[1]), -1);
}

TEST_F(Reflection, AssertStopsOnlyWhenNotPositive) {
  struct Case {
    int64_t x;
    bool stops;
  } cases[] = {{1, false}, {7, false}, {0, true}, {-5, true}};
  for (const Case& c : cases) {
    // Reset for each case, because a failed assertion leaves running at 1 and would hide whether
    // the next one stops.
    running = 0;
    pc = 33;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(Op::ASSERT, {c.x}), std::vector<int64_t>{}) << c.x;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(running, c.stops ? 1 : 0) << c.x;
    EXPECT_EQ(err, c.stops ? "단언 실패 (assertion failed): pc=33\n" : "") << c.x;
  }
  running = 0;
}

TEST_F(Reflection, AnnotationWritesTheTagsHashIntoTheLowTrits) {
  memory[SRC] = harness::with_header(I(0), 3, VT_CHAR, KIND_DATA);
  // Trit 10 and layer 3 are set beforehand, so an annotation that reached past the low trits
  // holding 364 = 1 + 3 + 9 + 27 + 81 + 243 would show.
  memory[SRC].t[10] = -1;
  EXPECT_EQ(run1(Op::ANNOTATION, {SRC, 0}), 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(memory[SRC].t[i], 1) << i;  // 364: six +1 trits
  EXPECT_EQ(memory[SRC].t[6], 0);
  EXPECT_EQ(memory[SRC].t[10], -1);
  EXPECT_EQ(memory[SRC].t[HDR_LAYER], 3);
  EXPECT_EQ(run1(Op::ANNOTATION, {-4, 0}), 1);
}

}  // namespace
