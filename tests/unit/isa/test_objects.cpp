// Classes and objects as 27-cell heap blocks, and the decorator, registration and companion
// records.
#include "heap_fixture.h"
#include "op_harness.h"

namespace {

using namespace heap_fixture;

constexpr int64_t TOP = HEAP_TOP_INIT;
constexpr int64_t SLOTS = 27;

class Objects : public HeapTest {
 protected:
  static int64_t new_class() { return run1(Op::CLASS, {}); }
  static void set_slot(int64_t o, int64_t i, int64_t v) { EXPECT_EQ(run1(Op::OVERRIDE, {o, i, v}), 1); }
  static int64_t slot(int64_t o, int64_t i) { return run1(Op::METHOD, {o, i}); }
};

// Blocks are taken downwards, and slot i of the block at a is cell a - i. Three blocks of 27 cells
// put a at TOP, b at TOP - 27 and o at TOP - 54, and leave heap_ptr at TOP - 81.
TEST_F(Objects, ClassesAreBlocksAndObjectsCopyThem) {
  int64_t a = new_class(), b = new_class();
  EXPECT_EQ(a, TOP);
  EXPECT_EQ(a - b, SLOTS);
  set_slot(a, 3, 120);
  int64_t o = run1(Op::NEW, {a});
  EXPECT_EQ(o, TOP - 2 * SLOTS);
  EXPECT_EQ(heap_ptr, TOP - 3 * SLOTS);
  EXPECT_EQ(slot(o, 3), 120);
  set_slot(o, 3, 7);  // the object is a copy, not a view
  EXPECT_EQ(slot(a, 3), 120);
  memory[a - 5] = harness::with_header(int_to_cube(9), 0, VT_CHAR, KIND_DATA);
  // The first object was copied before this cube went in, so a second one is made to see it.
  o = run1(Op::NEW, {a});
  std::vector<Cube> got = harness::run(Op::METHOD, {harness::I(o), harness::I(5)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(harness::same(got[0], memory[a - 5]));  // whole cubes
}

TEST_F(Objects, InheritFillsOnlyUntouchedSlots) {
  int64_t parent = new_class(), child = new_class();
  for (int64_t i = 0; i < SLOTS; ++i) set_slot(parent, i, 100 + i);
  set_slot(child, 2, 5);
  set_slot(child, 4, 0);  // a data cube holding 0 counts as set
  EXPECT_EQ(run1(Op::INHERIT, {child, parent}), child);
  // The step of -1 walks from slot 0 down to slot 5: slots 2 and 4 keep the child's 5 and 0, the
  // others come from the parent.
  EXPECT_EQ(ints(child, 6, -1), (std::vector<int64_t>{100, 101, 5, 103, 0, 105}));
  EXPECT_EQ(slot(child, 26), 126);
}

TEST_F(Objects, MixinMergesTheFilledMethodSlots) {
  int64_t target = new_class(), source = new_class();
  for (int64_t i = 0; i < SLOTS; ++i) set_slot(target, i, 1);
  for (int64_t i = 0; i < SLOTS; ++i)
    if (i != 5) set_slot(source, i, 50 + i);
  EXPECT_EQ(run1(Op::MIXIN, {target, source}), target);
  // Slots 0 to 12 take the source's value where it has one. Slot 5 was left unset in the source
  // and keeps 1, and so do slots 13 to 26, although the source filled them.
  for (int64_t i = 0; i < SLOTS; ++i) EXPECT_EQ(slot(target, i), i < 13 && i != 5 ? 50 + i : 1) << i;
}

TEST_F(Objects, SuperCallsTheParentsMethod) {
  int64_t parent = new_class(), o = new_class();
  set_slot(parent, 2, 300);
  pc = 40;
  EXPECT_EQ(run(Op::SUPER, {o, 2}), std::vector<int64_t>{o});  // no parent yet
  EXPECT_EQ(pc, 40);
  EXPECT_EQ(rsp, 0);
  // Slot 26 links to the parent. With it set, SUPER reads 300 from the parent's slot 2, jumps
  // there and leaves the old pc, 40, on the return stack; o stays on the data stack in both runs.
  set_slot(o, 26, parent);
  EXPECT_EQ(run(Op::SUPER, {o, 2}), std::vector<int64_t>{o});
  EXPECT_EQ(pc, 300);
  ASSERT_EQ(rsp, 1);
  EXPECT_EQ(rstack[0], 40);
}

TEST_F(Objects, AddressesOutsideMemoryReadZeroAndWriteNothing) {
  EXPECT_EQ(run1(Op::METHOD, {-3, 0}), 0);
  EXPECT_EQ(run1(Op::OVERRIDE, {5, 10, 77}), 1);  // cell -5
  EXPECT_EQ(run1(Op::NEW, {-1}), TOP);
  // A source at -1 reads as zeros, so the new object's 27 cells, TOP - 26 to TOP, are zero.
  EXPECT_EQ(ints(TOP - 26, SLOTS), std::vector<int64_t>(SLOTS, 0));
  EXPECT_EQ(run1(Op::INTERFACE, {9}), heap_ptr);
  EXPECT_EQ(heap_ptr, TOP - SLOTS);
}

TEST_F(Objects, Records) {
  EXPECT_EQ(run1(Op::DECORATOR, {11, 22}), TOP);
  EXPECT_EQ(ints(TOP - 1, 2), (std::vector<int64_t>{11, 22}));
  EXPECT_EQ(heap_ptr, TOP - 3);
  EXPECT_EQ(run1(Op::DI_REGISTER, {5, 6}), 1);
  // Starting from TOP - 3, the registration puts 5 in TOP - 5 and 6 in TOP - 4, and heap_ptr ends
  // at TOP - 6.
  EXPECT_EQ(heap_ptr, TOP - 6);  // below the registration's lowest cell
  EXPECT_EQ(ints(TOP - 5, 2), (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(run1(Op::COMPANION, {42}), TOP - 6);
  EXPECT_EQ(int_at(TOP - 6), 42);
  EXPECT_EQ(ints(TOP - 5, 2), (std::vector<int64_t>{5, 6}));  // the next record left it alone
  EXPECT_EQ(heap_ptr, TOP - 33);
}

// DI_REGISTER takes its two cells and the one below them, and refuses below a heap_ptr of 3.
TEST_F(Objects, RegistrationNeedsItsCells) {
  mem_count = 0;
  heap_ptr = 2;
  EXPECT_EQ(run1(Op::DI_REGISTER, {5, 6}), -1);
  EXPECT_EQ(heap_ptr, 2);
  heap_ptr = 3;
  EXPECT_EQ(run1(Op::DI_REGISTER, {5, 6}), 1);
  EXPECT_EQ(heap_ptr, 0);
  EXPECT_EQ(ints(1, 2), (std::vector<int64_t>{5, 6}));
  // With heap_ptr at 0 the refusal must leave both the pointer and the cells just written as they
  // are.
  EXPECT_EQ(run1(Op::DI_REGISTER, {5, 6}), -1);
  EXPECT_EQ(heap_ptr, 0);
  memory[1] = memory[2] = Cube{};
}

}  // namespace
