/*
 * Drives the hash-map opcodes through the operand stack and checks what they push, print to
 * standard error and write to memory. Tests start on a reset machine, make a map with HASH_NEW and
 * pass its handle as the deepest operand. That handle is also an address: the key of slot s lies
 * at handle - 2 * s, which the listing tests read directly. The heap grows down from HEAP_TOP_INIT
 * while mem_count grows up, so two tests bring them close together to force a refusal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/maps.h"
#include "isa/arrays.h"
#include "op_fixture.h"

namespace {

using namespace op_fixture;

class MapOps : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  void TearDown() override { reset_machine(); }

  static int64_t new_map() { return run_on(Op::HASH_NEW, {}).at(0); }
  static void set(int64_t m, int64_t k, int64_t v) { run_on(Op::HASH_SET, {m, k, v}); }
  // Takes the length from the block itself, so it fits only calls that wrote a list; a HASH_KEYS
  // without room still pushes a base, but the length cell there is stale.
  static std::vector<int64_t> keys_of(int64_t m) {
    int64_t base = run_on(Op::HASH_KEYS, {m}).at(0);
    std::vector<int64_t> out;
    for (int64_t i = 0; i < int_at(base + ARRAY_LEN_CELL); ++i) out.push_back(int_at(base + i));
    return out;
  }
};

TEST_F(MapOps, SetGetHasOnPresentAndAbsentKeys) {
  int64_t m = new_map();
  // Holds only for the first allocation after reset_machine().
  EXPECT_EQ(m, HEAP_TOP_INIT);
  EXPECT_EQ(run_on(Op::HASH_SET, {m, 0, 5}), std::vector<int64_t>{m});
  set(m, 8, -1);
  struct Case {
    int64_t key, get, has;
  } cases[] = {
      {0, 5, 1},
      {CUBE_INT_MAX, 5, 1},  // the same key as 0
      {8, -1, 1},            // a stored -1 looks absent to HASH_GET only
      {9, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_on(Op::HASH_GET, {m, c.key}), std::vector<int64_t>{c.get}) << c.key;
    EXPECT_EQ(run_on(Op::HASH_HAS, {m, c.key}), std::vector<int64_t>{c.has}) << c.key;
  }
}

TEST_F(MapOps, InvalidMapHandles) {
  for (int64_t m : {int64_t{0}, int64_t{-4}, static_cast<int64_t>(MEM_MAX)}) {
    EXPECT_EQ(run_on(Op::HASH_SET, {m, 1, 2}), std::vector<int64_t>{m}) << m;
    EXPECT_EQ(run_on(Op::HASH_GET, {m, 1}), std::vector<int64_t>{-1}) << m;
    EXPECT_EQ(run_on(Op::HASH_HAS, {m, 1}), std::vector<int64_t>{-1}) << m;
  }
  // Map 0 still yields a readable list, of length 0.
  EXPECT_EQ(keys_of(0), std::vector<int64_t>{});
}

TEST_F(MapOps, ValuesKeepTheirHeaderAndMapHandleIsPushedAsInteger) {
  int64_t m = new_map();
  Cube s = int_to_cube(new_str("red"));
  s.t[HDR_TYPE] = VT_CHAR;
  Cube cell_m = int_to_cube(m);
  cell_m.t[HDR_TYPE] = VT_CELL;
  sp = 0;
  push(cell_m);
  push_int(1);
  push(s);
  exec_opcode(Op::HASH_SET);
  ASSERT_EQ(sp, 1);
  EXPECT_EQ(stack[0].t[HDR_TYPE], VT_NUMBER);
  // The handle that HASH_SET left is still on the stack and serves as the map operand here.
  push_int(1);
  exec_opcode(Op::HASH_GET);
  ASSERT_EQ(sp, 1);
  // Comparing the whole cube proves that the header, VT_CHAR included, came back with the value.
  EXPECT_EQ(memcmp(&stack[0], &s, sizeof s), 0);
}

// A map operand with bytes outside one trit is the integer of its bytes, wrapped into the
// range as every integer result is; HASH_SET leaves that integer's cube.
TEST_F(MapOps, MapOperandsOfAnyBytesAreTheirWrappedInteger) {
  int64_t m = new_map();
  set(m, 3, 30);
  struct Case {
    const char* what;
    int8_t byte;
    int at;
  } cases[] = {{"a byte of 2", 2, 0},
               {"a byte of -100", -100, 5},
               {"every byte 127", 127, -1},
               {"every byte -128", -128, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cube odd = int_to_cube(m);
    // A negative position fills every value trit; otherwise one trit changes and the others still
    // spell m.
    for (int k = 0; k < VALUE_TRITS; ++k)
      if (c.at < 0 || k == c.at) odd.t[k] = c.byte;
    const Cube expected = int_to_cube(cube_to_int(odd));
    for (Op o : {Op::HASH_SET, Op::HASH_GET, Op::HASH_HAS}) {
      SCOPED_TRACE(opcode_info(o).en);
      // Looked up anew for each opcode: if the wrapped integer names a live map, the HASH_SET
      // round changes key 3 from 30 to 31 and the later rounds must see that.
      const Cube* found = map_ref::map_lookup(cube_to_int(odd), int_to_cube(3));
      sp = 0;
      push(odd);
      push_int(3);
      if (o == Op::HASH_SET) push_int(31);
      exec_opcode(o);
      ASSERT_EQ(sp, 1);
      if (o == Op::HASH_SET) {
        EXPECT_EQ(memcmp(&stack[0], &expected, sizeof expected), 0);
      }
      if (o == Op::HASH_GET) {
        EXPECT_EQ(cube_to_int(stack[0]), found ? cube_to_int(*found) : -1);
      }
      if (o == Op::HASH_HAS) {
        EXPECT_EQ(cube_to_int(stack[0]), found ? 1 : -1);
      }
    }
  }
}

TEST_F(MapOps, NewOnFullHeapGivesZero) {
  // Leaves a gap of 1000 cells, too small for a map block.
  heap_ptr = mem_count + 1000;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_on(Op::HASH_NEW, {}), std::vector<int64_t>{0});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[MAP] 힙 부족! heap=" + std::to_string(heap_ptr) + " mem=" + std::to_string(mem_count) + "\n");
}

TEST_F(MapOps, KeysListInBlockThenSlotOrder) {
  int64_t m = new_map();
  set(m, 0, 1);               // slot 364, listed as 0
  set(m, 2, 1);               // hash 366
  set(m, -1, 1);              // hash 363
  set(m, new_str("abc"), 1);  // hash 358, listed by handle
  int64_t abc = int_at(m - 2 * 358);
  // Slots 358, 363, 364 and 366 in rising order give abc, -1, 0, 2, whatever the order of
  // insertion.
  EXPECT_EQ(keys_of(m), (std::vector<int64_t>{abc, -1, 0, 2}));
}

TEST_F(MapOps, KeysOfTwoBlocks) {
  int64_t m = new_map();
  for (int64_t k = 1; k <= 730; ++k) set(m, k, k);
  std::vector<int64_t> first_block;
  // Hashing decides where 1 to 729 land, so their order is read from memory; 730 comes last
  // because it finds the first block full.
  for (int s = 0; s < MAP_SLOTS; ++s) first_block.push_back(int_at(m - 2 * s));
  first_block.push_back(730);
  EXPECT_EQ(keys_of(m), first_block);
}

TEST_F(MapOps, KeysStopAt4095) {
  int64_t m = new_map();
  for (int64_t k = 1; k <= 5000; ++k) set(m, k, k);
  // The limit is on the list, not the map: key 5000 is stored and found although the list stops
  // short.
  EXPECT_EQ(run_on(Op::HASH_GET, {m, 5000}), std::vector<int64_t>{5000});
  std::vector<int64_t> keys = keys_of(m);
  EXPECT_EQ(keys.size(), 4095u);
}

// The list needs the same room as ARRAY's, so it never writes over heap records.
TEST_F(MapOps, KeysWithoutRoomWriteNothing) {
  int64_t m = new_map();
  set(m, 5, 6);
  // The one map has already lowered heap_ptr by MAP_BLOCK_CELLS, hence that term.
  const int32_t base = HEAP_TOP_INIT - MAP_BLOCK_CELLS - ARRAY_HEAP_MARGIN - ARRAY_BLOCK_CELLS;
  mem_count = base;  // a block here would end exactly at heap_ptr - 4096
  memory[base + ARRAY_LEN_CELL] = int_to_cube(-9);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_on(Op::HASH_KEYS, {m}), std::vector<int64_t>{base});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(mem_count, base);
  EXPECT_EQ(int_at(base + ARRAY_LEN_CELL), -9);
  // One cell lower the block ends below the margin and fits, so the bound is strict.
  mem_count = base - 1;
  EXPECT_EQ(run_on(Op::HASH_KEYS, {m}), std::vector<int64_t>{base - 1});
  EXPECT_EQ(mem_count, base - 1 + ARRAY_BLOCK_CELLS);
  EXPECT_EQ(int_at(base - 1), 5);
  EXPECT_EQ(int_at(base - 1 + ARRAY_LEN_CELL), 1);
}

}  // namespace

namespace {

// Operands missing from the stack count as underflows and read as 0: the map 0 is no map, so
// a lookup pushes -1 and a store pushes the handle 0 back.
TEST_F(MapOps, ShortStacksReadMissingOperandsAsZero) {
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    std::vector<int64_t> left;
    int32_t underflows;
  } cases[] = {
      {Op::HASH_GET, {}, {-1}, 2}, {Op::HASH_GET, {7}, {-1}, 1},   {Op::HASH_SET, {}, {0}, 3},
      {Op::HASH_SET, {7}, {0}, 2}, {Op::HASH_SET, {7, 8}, {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << op_num(c.op) << " on " << c.operands.size() << " operands");
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    // Cleared after the pushes, so only the opcode's own pops count. Operands are taken from the
    // top: HASH_SET on {7, 8} reads value 8 and key 7, then misses the map, which is one
    // underflow.
    stack_underflow_count = 0;
    exec_opcode(c.op);
    EXPECT_EQ(stack_ints(), c.left);
    EXPECT_EQ(stack_underflow_count, c.underflows);
  }
}

}  // namespace
