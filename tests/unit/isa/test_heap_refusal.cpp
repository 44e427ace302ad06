// Every opcode that lays a record into the heap, with memory nearly full: the record is
// refused, nothing is written, heap_ptr and mem_count stay, and the opcode pushes -1 for its
// address (and 0 for its count).
#include <cstring>

#include "heap_fixture.h"

namespace {

using namespace heap_fixture;

using HeapRefusal = HeapTest;

constexpr int64_t TOP = HEAP_TOP_INIT;
// The two forms of refusal: a lone address, or an address followed by a count.
const std::vector<int64_t> NO_ADDRESS = {-1}, NO_RUN = {-1, 0};

struct Case {
  Op op;
  std::vector<int64_t> operands;
  std::vector<int64_t> want;
  int64_t room = 1;  // free cells between mem_count and heap_ptr
};

// A new opcode that takes heap belongs in this table, with operands that make it need more cells
// than room leaves. REF takes a single cell, so it gets room 0. The empty range 5 to 5 is refused
// too, because its record needs cells all the same, and SQL_EXCEPT subtracts an empty run so that
// elements are left to store.
const Case cases[] = {
    {Op::TABLE, {0, 1}, NO_ADDRESS},
    {Op::NODE, {5}, NO_ADDRESS},
    {Op::GROUP_BY, {SRC, 4, 0}, NO_RUN},
    {Op::INDEX_CREATE, {SRC, 4, 0}, NO_ADDRESS},
    {Op::HASHMAP, {}, NO_ADDRESS},
    {Op::BLOOM, {100}, NO_ADDRESS},
    {Op::STACK_NEW, {}, NO_ADDRESS},
    {Op::QUEUE_NEW, {}, NO_ADDRESS},
    {Op::HEAP_NEW, {}, NO_ADDRESS},
    {Op::TREE_NEW, {}, NO_ADDRESS},
    {Op::GRAPH_NEW, {}, NO_ADDRESS},
    {Op::ITER, {SRC, 4}, NO_ADDRESS},
    {Op::RANGE, {0, 1}, NO_ADDRESS},
    {Op::RANGE, {5, 5}, NO_ADDRESS},
    {Op::ENUMERATE, {SRC, 1}, NO_RUN},
    {Op::CHAIN, {SRC, 2, SRC, 1}, NO_RUN},
    {Op::SQL_CREATE, {0, 3}, NO_ADDRESS},
    {Op::SQL_JOIN, {SRC, 4, SRC, 4, 0}, NO_RUN},
    {Op::SQL_UNION, {SRC, 4, SRC, 4}, NO_RUN},
    {Op::SQL_INTERSECT, {SRC, 4, SRC, 4}, NO_RUN},
    {Op::SQL_EXCEPT, {SRC, 4, SRC + 100, 0}, NO_RUN},
    {Op::SQL_WHERE, {SRC, 4, 0, 2}, NO_RUN},
    {Op::SQL_SELECT, {SRC, 4, 0}, NO_RUN},
    {Op::REF, {5}, NO_ADDRESS, 0},
    {Op::ALLOC, {2}, NO_ADDRESS},
    {Op::CLASS, {}, NO_ADDRESS},
    {Op::NEW, {SRC}, NO_ADDRESS},
    {Op::DECORATOR, {1, 2}, NO_ADDRESS},
    {Op::DI_REGISTER, {1, 2}, NO_ADDRESS},
    {Op::COMPANION, {5}, NO_ADDRESS},
    {Op::ENUM, {}, NO_ADDRESS},
    {Op::SUM_TYPE, {1, 2}, NO_RUN},
    {Op::PRODUCT_T, {7, 8, 2}, NO_RUN},
    {Op::MULTI_RET, {7, 8, 2}, NO_RUN},
    {Op::TUPLE, {7, 8, 2}, NO_ADDRESS},
    {Op::TUPLE, {7, 8, 5}, NO_ADDRESS},
    {Op::STRUCT, {}, NO_ADDRESS, 0},
    {Op::CHANNEL, {0}, NO_ADDRESS},
    {Op::CORO_NEW, {5}, NO_ADDRESS},
    {Op::ASYNC, {5}, NO_ADDRESS},
};

constexpr int64_t MARGIN = 300;  // cells compared on either side of the free gap

TEST_F(HeapRefusal, NothingIsWrittenAndThePointersStay) {
  for (const Case& c : cases) {
    // Each case starts from a reset machine, and the source cells are laid down again, so one
    // opcode cannot affect the next.
    reset_machine();
    put(SRC, {2, 1, 2, 1});
    heap_ptr = static_cast<int32_t>(TOP);
    // Raising mem_count to just under heap_ptr makes memory look full without filling it.
    mem_count = static_cast<int32_t>(TOP - c.room);
    // The values cycle through -3 to 3, so neighbouring cells differ and a stray zero or a shifted
    // copy shows up.
    for (int64_t a = TOP - MARGIN; a <= TOP + 8; ++a) memory[a] = int_to_cube(a % 7 - 3);
    // The end is exclusive, so TOP + 9 takes in the last patterned cell, TOP + 8.
    std::vector<Cube> before(memory + TOP - MARGIN, memory + TOP + 9);
    EXPECT_EQ(run(c.op, c.operands), c.want) << opcode_info(c.op).en;
    EXPECT_EQ(heap_ptr, TOP) << opcode_info(c.op).en;
    EXPECT_EQ(mem_count, TOP - c.room) << opcode_info(c.op).en;
    // Whole cubes are compared byte by byte, so a changed header counts as a write even when the
    // number is the same.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), memory + TOP - MARGIN,
                           [](const Cube& a, const Cube& b) { return memcmp(&a, &b, sizeof a) == 0; }))
        << opcode_info(c.op).en;
    // The source lies outside the compared window and is checked separately.
    EXPECT_EQ(ints(SRC, 4), (std::vector<int64_t>{2, 1, 2, 1})) << opcode_info(c.op).en;
  }
}

}  // namespace
