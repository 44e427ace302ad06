// The CEL1 snapshot of the cell network: its byte layout, a save and load round trip, and
// damaged files refused without touching the bump region.
#include <string>

#include "host_fixture.h"

namespace {

using namespace host_fixture;

// The fixture builds records straight in machine memory and saves them in a scratch directory, so
// the expected bytes do not rest on the opcodes that create or link cells.
class Cel1Ops : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  int64_t path(const std::string& name) { return S(dir_ / name); }
  // Record r with identity value id, links a, b, c and the two text cells.
  void record(int r, int64_t id, int64_t a, int64_t b, int64_t c, int64_t d0, int64_t d1) {
    int64_t base = BUMP_BASE + 14 * r;
    int64_t vals[] = {id, a, b, c, d0, d1};
    for (int i = 0; i < 6; ++i) cell_write(base + i, int_to_cube(vals[i]));
    // mem_count is raised but not lowered, so record 0 can be rewritten after record 1 without
    // hiding it from a save. Cells 6 to 13 keep what they held.
    if (mem_count < base + 14) mem_count = static_cast<int32_t>(base + 14);
  }
  ScratchDir dir_;
};

// Gives the low bytes of v, least significant first: le(1, 4) is 01 00 00 00. With bytes above 8
// the shift would reach the width of v, which is undefined.
std::string le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// One raw byte per trit, as in a Cube, without the header entries behind them.
std::string trits(int64_t v) {
  Cube c = int_to_cube(v);
  return std::string(reinterpret_cast<const char*>(c.t), VALUE_TRITS);
}

TEST_F(Cel1Ops, EmptyNetwork) {
  EXPECT_EQ(one(Op::CELL_SAVE, {path("empty")}), 0);
  EXPECT_EQ(read_bytes(dir_ / "empty"), std::string("CEL1") + le(0, 4));
  mem_count = 20000;
  EXPECT_EQ(one(Op::CELL_LOAD, {path("empty")}), 0);
  EXPECT_EQ(mem_count, BUMP_BASE);
}

TEST_F(Cel1Ops, RecordLayout) {
  record(0, 13, 1, -2, 300, S("abc"), 77);
  EXPECT_EQ(one(Op::CELL_SAVE, {path("one")}), 1);
  std::string want = "CEL1" + le(1, 4) + trits(13) + le(1, 8) + le(static_cast<uint64_t>(-2), 8) +
                     le(300, 8) + le(3, 4) + "abc" + le(0, 4);
  // 24 trit bytes, three links of 8 and two texts with 4-byte lengths: 24 + 24 + 4 + 3 + 4 = 59.
  // The 77 is no string, so it is saved as length 0.
  EXPECT_EQ(want.size(), 8u + 59u);
  EXPECT_EQ(read_bytes(dir_ / "one"), want);
}

TEST_F(Cel1Ops, SaveAndLoadRestoreTheNetwork) {
  record(0, -141214768240, 10014, 0, -1, S("first"), S(std::string("a\0b", 3)));
  record(1, 5, 10000, 10000, 10000, 0, S(""));
  memory[BUMP_BASE].t[HDR_TYPE] = VT_NUMBER;
  ASSERT_EQ(one(Op::CELL_SAVE, {path("net")}), 2);
  // The filler shows which cells a load writes: 6 and 13 must still read 999 afterwards, since the
  // file holds nothing for them.
  for (int64_t a = BUMP_BASE; a < BUMP_BASE + 28; ++a) cell_write(a, int_to_cube(999));
  mem_count = 50000;
  EXPECT_EQ(one(Op::CELL_LOAD, {path("net")}), 2);
  EXPECT_EQ(mem_count, BUMP_BASE + 28);
  struct Want {
    int64_t cell, value;
  } cells[] = {{0, -141214768240}, {1, 10014}, {2, 0},      {3, -1}, {6, 999},
               {13, 999},          {14, 5},    {15, 10000}, {18, 0}, {19, 0}};
  for (const Want& w : cells) EXPECT_EQ(int_at(BUMP_BASE + w.cell), w.value) << w.cell;
  EXPECT_EQ(str_of(int_at(BUMP_BASE + 4)), "first");
  EXPECT_EQ(str_of(int_at(BUMP_BASE + 5)), std::string("a\0b", 3));
  for (int r = 0; r < 2; ++r) {
    const Cube& id = memory[BUMP_BASE + 14 * r];
    // A record in the file carries value trits but no header, so the load has to set the layer,
    // type and kind of the identity itself.
    EXPECT_EQ(id.t[HDR_LAYER], 0);
    EXPECT_EQ(id.t[HDR_TYPE], VT_CELL);
    EXPECT_EQ(id.t[HDR_KIND], KIND_DATA);
  }
}

TEST_F(Cel1Ops, DamagedFilesAreRefused) {
  std::string rec = trits(1) + le(2, 8) + le(3, 8) + le(4, 8);
  std::string good = "CEL1" + le(1, 4) + rec + le(2, 4) + "hi" + le(0, 4);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"other magic", "CEL2" + good.substr(4)},
      {"magic only", "CEL1"},
      {"count cut", "CEL1" + le(1, 2)},
      {"record cut", good.substr(0, good.size() - 1)},
      {"text cut", "CEL1" + le(1, 4) + rec + le(5, 4) + "hi"},
      {"text too long", "CEL1" + le(1, 4) + rec + le(65536, 4) + std::string(65536, 'x') + le(0, 4)},
      {"fewer records than counted", "CEL1" + le(2, 4) + good.substr(8)},
  };
  for (const Case& c : cases) {
    write_bytes(dir_ / "bad", c.bytes);
    // An arbitrary top that a refused load must leave alone; a good file would move it to the end
    // of its records.
    mem_count = 12345;
    EXPECT_EQ(one(Op::CELL_LOAD, {path("bad")}), -1) << c.what;
    EXPECT_EQ(mem_count, 12345) << c.what;
  }
  write_bytes(dir_ / "good", good);
  EXPECT_EQ(one(Op::CELL_LOAD, {path("good")}), 1);
  EXPECT_EQ(str_of(int_at(BUMP_BASE + 4)), "hi");
  EXPECT_EQ(one(Op::CELL_LOAD, {path("missing")}), -1);
  EXPECT_EQ(one(Op::CELL_LOAD, {4}), -1);
}

TEST_F(Cel1Ops, LoadStopsBelowTheHeap) {
  std::string rec = trits(1) + le(2, 8) + le(3, 8) + le(4, 8) + le(0, 4) + le(0, 4);
  write_bytes(dir_ / "three", "CEL1" + le(3, 4) + rec + rec + rec);
  heap_ptr = BUMP_BASE + 30;  // room for two records
  cell_write(BUMP_BASE + 30, int_to_cube(-7));
  // The third record would take cells 28 to 41 and cross heap_ptr at 30, so it is not written. The
  // result is still the count from the file; mem_count tells how much was loaded.
  EXPECT_EQ(one(Op::CELL_LOAD, {path("three")}), 3);
  EXPECT_EQ(mem_count, BUMP_BASE + 28);
  EXPECT_EQ(int_at(BUMP_BASE + 30), -7);
}

TEST_F(Cel1Ops, FailedSaves) {
  record(0, 1, 0, 0, 0, S(std::string(65536, 'x')), 0);
  EXPECT_EQ(one(Op::CELL_SAVE, {path("long")}), -1) << "a text no file may hold";
  EXPECT_FALSE(exists(dir_ / "long"));
  record(0, 1, 0, 0, 0, S(std::string(65535, 'x')), 0);
  EXPECT_EQ(one(Op::CELL_SAVE, {path("longest")}), 1);
  // /dev/full opens normally but fails writes for lack of space, so a successful open is not
  // enough to report success.
  EXPECT_EQ(one(Op::CELL_SAVE, {S("/dev/full")}), -1) << "writes are checked";
  EXPECT_EQ(one(Op::CELL_SAVE, {path("no/such/dir")}), -1);
  EXPECT_EQ(one(Op::CELL_SAVE, {3}), -1);
}

}  // namespace
