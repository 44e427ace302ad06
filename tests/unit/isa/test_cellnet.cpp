// Cell network opcodes through the dispatcher: records, fields, evidence, decisions,
// searching, paths and the text forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "op_fixture.h"

using namespace op_fixture;

namespace {

// The helpers run one opcode each on the global machine and hand back plain integers. cell_new and
// one return a result; link, set and evid drop whatever the opcode leaves, so tests that check the
// stack itself push and execute by hand.
class CellNet : public ::testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  // The memory bounds are globals that outlive a test, and some tests move mem_count close to
  // MEM_MAX, so they are put back here.
  void TearDown() override {
    mem_count = frame_ptr = BUMP_BASE;
    MEM_MAX = MEM_CELL_LIMIT;
  }

  // Clears the stack first, so the reference on top is the one just made. When there is no room
  // the result is 0, which callers must not take for a record.
  static int64_t cell_new() {
    sp = 0;
    exec_opcode(Op::CELL_NEW);
    return cube_to_int(stack[sp - 1]);
  }
  static int64_t one(Op op, std::initializer_list<int64_t> operands) {
    std::vector<int64_t> out = run_on(op, operands);
    // INT64_MIN marks an opcode that pushed nothing. It lies far outside the range of 24 trits, so
    // it cannot be mistaken for a real result.
    return out.empty() ? INT64_MIN : out.back();
  }
  static void link(int64_t a, int64_t b) { run_on(Op::CELL_LINK, {a, b}); }
  static void set(int64_t c, int64_t code, int64_t v) { run_on(Op::CELL_SET, {c, code, v}); }
  static void evid(int64_t c) { run_on(Op::CELL_EVID, {c, 0}); }
};

TEST_F(CellNet, NewRecordLayoutAndReference) {
  int64_t c = cell_new();
  EXPECT_EQ(c, BUMP_BASE);
  EXPECT_EQ(mem_count, BUMP_BASE + 14);
  EXPECT_EQ(stack[0].t[HDR_TYPE], VT_CELL);
  EXPECT_EQ(stack[0].t[HDR_LAYER], 0);
  EXPECT_EQ(stack[0].t[HDR_KIND], KIND_DATA);
  const Cube& id = memory[c];
  // Trit 3 holds the state and starts at -2, a value no balanced trit has: the identity is an
  // array of small signed fields here, not a number.
  for (int k = 0; k < 24; ++k) EXPECT_EQ(id.t[k], k == 3 ? -2 : 0) << "trit " << k;
  EXPECT_EQ(id.t[HDR_LAYER], 0);
  EXPECT_EQ(id.t[HDR_TYPE], VT_CELL);
  EXPECT_EQ(id.t[HDR_KIND], KIND_DATA);
  // A missing link is -1 rather than 0, because 0 counts as a link in CELL_NEIGHBORS.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(int_at(c + k), -1);
  for (int k = 4; k <= 13; ++k) EXPECT_EQ(int_at(c + k), 0);
  EXPECT_EQ(cell_new(), BUMP_BASE + 14);

  EXPECT_EQ(one(Op::CELL_STATE, {c}), -2);
  EXPECT_EQ(one(Op::CELL_TRUST, {c}), 0);
  EXPECT_EQ(one(Op::CELL_DECIDE, {c}), -2);
  EXPECT_EQ(one(Op::CELL_NEIGHBORS, {c}), 0);
}

TEST_F(CellNet, NewIgnoresOperandsAndRefusesWithoutRoom) {
  sp = 0;
  push_all({5, 6});
  exec_opcode(Op::CELL_NEW);
  EXPECT_EQ(stack_ints(), std::vector<int64_t>{BUMP_BASE});

  // In this table ref is a flag: 1 means a record is made at the old mem_count, 0 means refusal.
  // With 14 cells of room the new mem_count would equal MEM_MAX, and that is already refused; 15
  // leaves one cell over.
  struct Case {
    int32_t room;  // cells between mem_count and MEM_MAX
    int64_t ref;
  };
  for (Case k : {Case{14, 0}, Case{15, 1}}) {
    mem_count = MEM_MAX - k.room;
    int32_t before = mem_count;
    int64_t ref = cell_new();
    EXPECT_EQ(ref, k.ref ? before : 0) << "room " << k.room;
    EXPECT_EQ(mem_count, k.ref ? before + 14 : before) << "room " << k.room;
  }
}

TEST_F(CellNet, FieldCodesNameTheirCells) {
  struct Case {
    int64_t code;
    int cell;  // -1: no field
  };
  // Codes 0 to 9 map to cells 4 to 13, 16 and 17 are second names for cells 4 and 5, and 24 to 26
  // are the three links in cells 1 to 3. The gaps between these ranges name no field.
  const Case cases[] = {{0, 4},  {1, 5},   {9, 13},  {16, 4},  {17, 5},  {24, 1},  {25, 2},
                        {26, 3}, {10, -1}, {15, -1}, {23, -1}, {27, -1}, {99, -1}, {-1, -1}};
  for (const Case& k : cases) {
    reset_machine();
    int64_t c = cell_new();
    Cube before[14];
    // The copy lets the loop below prove that a set changes one cell at most, and none for an
    // unknown code.
    for (int i = 0; i < 14; ++i) before[i] = memory[c + i];
    sp = 0;
    push_all({c, k.code, 777});
    exec_opcode(Op::CELL_SET);
    EXPECT_EQ(stack_ints(), std::vector<int64_t>{c}) << "code " << k.code;
    for (int i = 0; i < 14; ++i) {
      int64_t want = i == k.cell ? 777 : cube_to_int(before[i]);
      EXPECT_EQ(int_at(c + i), want) << "code " << k.code << " cell " << i;
    }
    EXPECT_EQ(one(Op::CELL_GET, {c, k.code}), k.cell >= 0 ? 777 : 0) << "code " << k.code;
  }
}

TEST_F(CellNet, GetCopiesTheWholeCubeAndSetKeepsTheReference) {
  int64_t c = cell_new();
  Cube odd = int_to_cube(42);
  odd.t[HDR_LAYER] = 1;
  odd.t[HDR_TYPE] = 0;
  memory[c + 6] = odd;
  sp = 0;
  push_all({c, 2});
  exec_opcode(Op::CELL_GET);
  ASSERT_EQ(sp, 1);
  // Covers the 24 value trits and the three header entries, so a get that rebuilt the cube from
  // its integer would fail on the layer and type set above.
  for (int k = 0; k < 27; ++k) EXPECT_EQ(stack[0].t[k], odd.t[k]);

  // The reference goes back with its cell header; the value is stored as a plain integer.
  sp = 0;
  Cube ref = int_to_cube(c);
  ref.t[HDR_TYPE] = VT_CELL;
  push(ref);
  push_int(16);
  push(odd);
  exec_opcode(Op::CELL_SET);
  ASSERT_EQ(sp, 1);
  EXPECT_EQ(stack[0].t[HDR_TYPE], VT_CELL);
  EXPECT_EQ(memory[c + 4].t[HDR_TYPE], VT_NUMBER);
  EXPECT_EQ(memory[c + 4].t[HDR_LAYER], 0);
}

TEST_F(CellNet, TritFieldsTakeTheLowEightBits) {
  struct Case {
    int64_t v;
    int64_t stored;
  };
  // Codes from 100 address trit code - 100 as a signed byte, so values wrap modulo 256: 128
  // becomes -128, 257 becomes 1 and -129 becomes 127.
  const Case cases[] = {{1, 1}, {-1, -1}, {127, 127}, {128, -128}, {257, 1}, {-129, 127}, {-2, -2}};
  for (const Case& k : cases) {
    reset_machine();
    int64_t c = cell_new();
    set(c, 107, k.v);
    EXPECT_EQ(memory[c].t[7], k.stored) << k.v;
    EXPECT_EQ(one(Op::CELL_GET, {c, 107}), k.stored) << k.v;
  }
  int64_t c = cell_new();
  EXPECT_EQ(one(Op::CELL_GET, {c, 103}), -2);
  set(c, 123, 1);
  // Trit 23 is the last value trit, directly in front of the header, so the layer is checked for a
  // write that runs over.
  EXPECT_EQ(memory[c].t[23], 1);
  EXPECT_EQ(memory[c].t[HDR_LAYER], 0);
}

TEST_F(CellNet, EvidenceMovesTheDecision) {
  struct Step {
    int64_t state, trust, decide;
  };
  // Trust counts the pieces of evidence. The state turns from -2 to 0 with the first piece and to
  // 1 with the third, and the decision follows it.
  const Step after[] = {{0, 1, 0}, {0, 2, 0}, {1, 3, 1}, {1, 4, 1}};
  int64_t c = cell_new();
  for (int i = 0; i < 4; ++i) {
    evid(c);
    EXPECT_EQ(one(Op::CELL_STATE, {c}), after[i].state) << "after " << i + 1;
    EXPECT_EQ(one(Op::CELL_TRUST, {c}), after[i].trust) << "after " << i + 1;
    EXPECT_EQ(one(Op::CELL_DECIDE, {c}), after[i].decide) << "after " << i + 1;
  }
  EXPECT_EQ(sp, 1);  // CELL_EVID itself pushes nothing
  sp = 0;
  push_all({c, 9});
  exec_opcode(Op::CELL_EVID);
  // The second operand is popped along with the reference, although no result replaces them.
  EXPECT_EQ(sp, 0);
}

TEST_F(CellNet, EvidenceCounterStopsAtItsLargestValue) {
  int64_t c = cell_new();
  // The counter is a signed byte and must saturate: if it wrapped, 300 pieces would read as 300 -
  // 256 = 44.
  for (int i = 0; i < 300; ++i) evid(c);
  EXPECT_EQ(one(Op::CELL_TRUST, {c}), 127);
  EXPECT_EQ(one(Op::CELL_STATE, {c}), 1);
  EXPECT_EQ(one(Op::CELL_DECIDE, {c}), 1);
  // A counter set below zero still counts up.
  set(c, 105, -128);
  evid(c);
  EXPECT_EQ(one(Op::CELL_TRUST, {c}), -127);
}

TEST_F(CellNet, DecisionWithoutEvidenceFollowsTheState) {
  struct Case {
    int64_t state;
    int64_t decide;
  };
  // With a count of zero just a rejected state, -1, passes through. Even state 1 gives -2, because
  // the state alone does not confirm a record.
  for (Case k : {Case{-1, -1}, Case{-2, -2}, Case{0, -2}, Case{1, -2}}) {
    reset_machine();
    int64_t c = cell_new();
    set(c, 103, k.state);
    EXPECT_EQ(one(Op::CELL_DECIDE, {c}), k.decide) << "state " << k.state;
  }
  int64_t c = cell_new();
  set(c, 105, -3);
  set(c, 103, -1);
  // A negative count is treated like no evidence, so the rejected state decides.
  EXPECT_EQ(one(Op::CELL_DECIDE, {c}), -1);
  // Evidence on a rejected record: the state stays rejected until the third piece.
  set(c, 105, 0);
  evid(c);
  EXPECT_EQ(one(Op::CELL_STATE, {c}), -1);
  EXPECT_EQ(one(Op::CELL_DECIDE, {c}), 0);
}

TEST_F(CellNet, InvalidReferencesGiveTheFallbacks) {
  cell_new();
  // A reference needs its 14 cells inside memory: MEM_MAX - 13 would reach cell MEM_MAX, one past
  // the end. MEM_MAX - 14 is the largest that fits and is tried at the end.
  const int64_t bad[] = {-1, -14, static_cast<int64_t>(MEM_MAX) - 13, static_cast<int64_t>(MEM_MAX)};
  for (int64_t c : bad) {
    EXPECT_EQ(one(Op::CELL_GET, {c, 0}), 0) << c;
    EXPECT_EQ(one(Op::CELL_GET, {c, 103}), 0) << c;
    EXPECT_EQ(one(Op::CELL_STATE, {c}), -2) << c;
    EXPECT_EQ(one(Op::CELL_TRUST, {c}), 0) << c;
    EXPECT_EQ(one(Op::CELL_DECIDE, {c}), -2) << c;
    EXPECT_EQ(one(Op::CELL_NEIGHBORS, {c}), 0) << c;
    // The fallbacks keep the stack shape of a valid call: link and set still return the reference,
    // evidence still returns nothing.
    EXPECT_EQ(run_on(Op::CELL_LINK, {c, 5}), std::vector<int64_t>{c}) << c;
    EXPECT_EQ(run_on(Op::CELL_SET, {c, 0, 5}), std::vector<int64_t>{c}) << c;
    EXPECT_EQ(run_on(Op::CELL_EVID, {c, 0}), std::vector<int64_t>{}) << c;
    EXPECT_EQ(str_of(one(Op::CELL_EXPORT, {c})), "") << c;
  }
  // The last reference whose 14 cells fit is valid.
  int64_t last = static_cast<int64_t>(MEM_MAX) - 14;
  // No record was made here and the address is above mem_count: validity depends on the memory
  // bounds, not on what has been allocated.
  memory[last] = Cube{};
  memory[last].t[3] = 1;
  EXPECT_EQ(one(Op::CELL_STATE, {last}), 1);
}

TEST_F(CellNet, NeighborsCountLinksThatAreNotNegative) {
  int64_t c = cell_new();
  struct Case {
    int64_t ti, om, ta, n;
  };
  // The sign alone decides, so 0 is a link while -5 and -9 are not, and the target is not looked
  // up.
  const Case cases[] = {{-1, -1, -1, 0}, {0, -1, -1, 1}, {-1, 7, -5, 1}, {3, 0, 9, 3}, {-2, -9, 1, 1}};
  for (const Case& k : cases) {
    set(c, 24, k.ti);
    set(c, 25, k.om);
    set(c, 26, k.ta);
    EXPECT_EQ(one(Op::CELL_NEIGHBORS, {c}), k.n) << k.ti << " " << k.om << " " << k.ta;
  }
}

TEST_F(CellNet, LinkWritesTheFirstLinkOnly) {
  int64_t a = cell_new(), b = cell_new();
  link(a, b);
  EXPECT_EQ(int_at(a + 1), b);
  EXPECT_EQ(int_at(a + 2), -1);
  EXPECT_EQ(one(Op::CELL_NEIGHBORS, {a}), 1);
  EXPECT_EQ(one(Op::CELL_NEIGHBORS, {b}), 0);
  // A second link replaces the first instead of moving on to a free link cell, and a record may
  // link to itself.
  link(a, a);
  EXPECT_EQ(int_at(a + 1), a);
}

TEST_F(CellNet, PathCountsHopsUpToTheDepthLimit) {
  std::vector<int64_t> chain;
  for (int i = 0; i <= 25; ++i) chain.push_back(cell_new());
  for (int i = 0; i < 25; ++i) link(chain[i], chain[i + 1]);
  struct Case {
    int to;
    int64_t limit, hops;
  };
  // Limits 1 to 100 are taken as given; 0, -3 and 101 fall back to 20 hops. That is why record 20
  // is reached with limit 0 while 21 is not, and why 25 is reached with limit 100 but 21 is missed
  // with 101.
  const Case cases[] = {{1, 5, 1},   {0, 5, 0},   {5, 5, 5},     {6, 5, -1},    {25, 0, -1},  {25, 30, 25},
                        {20, 0, 20}, {21, 0, -1}, {21, 101, -1}, {25, 100, 25}, {21, -3, -1}, {3, 1, -1}};
  for (const Case& k : cases)
    EXPECT_EQ(one(Op::CELL_PATH, {chain[0], chain[k.to], k.limit}), k.hops)
        << "to " << k.to << " limit " << k.limit;
  // Links point one way.
  EXPECT_EQ(one(Op::CELL_PATH, {chain[3], chain[0], 10}), -1);
}

TEST_F(CellNet, PathFollowsEveryLinkBreadthFirst) {
  int64_t a = cell_new(), b = cell_new(), c = cell_new(), d = cell_new();
  set(a, 25, b);  // OM
  set(a, 26, c);  // TA
  set(b, 24, d);
  set(c, 24, d);
  set(d, 26, a);  // a cycle back to the start
  EXPECT_EQ(one(Op::CELL_PATH, {a, c, 5}), 1);
  EXPECT_EQ(one(Op::CELL_PATH, {a, d, 5}), 2);
  // The route is d to a to c, so it runs through the cycle. The unknown target in the next check
  // makes the search exhaust the cycle and still end.
  EXPECT_EQ(one(Op::CELL_PATH, {d, c, 5}), 2);
  EXPECT_EQ(one(Op::CELL_PATH, {a, 12345, 5}), -1);
}

TEST_F(CellNet, PathGivesUpAfterTwoHundredFiftySixNodes) {
  // A ternary tree: the 256-entry queue fills before the fourth level is reached.
  std::vector<int64_t> nodes;
  for (int i = 0; i < 400; ++i) nodes.push_back(cell_new());
  // Node i has children 3i + 1 to 3i + 3, so breadth-first order equals index order and the queue
  // holds nodes 0 to 255.
  for (int i = 0; 3 * i + 3 < 400; ++i)
    for (int k = 0; k < 3; ++k) set(nodes[i], 24 + k, nodes[3 * i + 1 + k]);
  // The route back is 200, 66, 21, 6, 1, 0: five hops. Node 300 lies at the same depth, so the
  // queue size alone makes it fail, not the hop limit of 20.
  EXPECT_EQ(one(Op::CELL_PATH, {nodes[0], nodes[200], 20}), 5);   // 200 < 256: queued
  EXPECT_EQ(one(Op::CELL_PATH, {nodes[0], nodes[300], 20}), -1);  // never queued
}

TEST_F(CellNet, SearchFindsStringsAndIdentityTrits) {
  int64_t a = cell_new(), b = cell_new(), c = cell_new();
  set(b, 0, new_str("cabd"));
  set(c, 1, new_str("xyz"));
  set(c, 113, 5);
  struct Case {
    bool string_key;
    std::string text;  // the key when it is a string
    int64_t number;    // the key otherwise
    int64_t code, found;
  };
  // Records are tried in address order and the first match wins: key 0 with code 13 finds a,
  // though b matches too. String keys match anywhere inside the text. For number keys the code is
  // the bare trit index, without the 100 that get and set add; code 16 names a text field, so a
  // number finds nothing there.
  const Case cases[] = {
      {true, "ab", 0, 16, b},   {true, "cabd", 0, 16, b},
      {true, "abx", 0, 16, -1}, {true, "d", 0, 16, b},
      {true, "", 0, 16, b},     {true, "yz", 0, 17, c},
      {true, "ab", 0, 17, -1},  {false, "", 0, 16, -1},
      {false, "", -2, 3, a},    {false, "", 5, 13, c},
      {false, "", 0, 13, a},    {false, "", 2, 3, -1},
      {false, "", -2, 99, -1},  {false, "", -2, -1, -1},
      {false, "", -2, 24, -1},  {false, "", (1LL << 32) - 2, 3, a},  // only the low 32 bits of the key count
  };
  for (const Case& k : cases) {
    int64_t key = k.string_key ? new_str(k.text) : k.number;
    EXPECT_EQ(one(Op::CELL_SEARCH, {key, k.code}), k.found)
        << "'" << k.text << "' " << k.number << " code " << k.code;
  }
}

TEST_F(CellNet, SearchNeedsOneWholeRecord) {
  EXPECT_EQ(one(Op::CELL_SEARCH, {-2, 3}), -1);
  mem_count = BUMP_BASE + 13;
  // The zeroed identity would match key 0 at trit 3, so the first refusal comes from the missing
  // fourteenth cell alone.
  memory[BUMP_BASE] = Cube{};
  EXPECT_EQ(one(Op::CELL_SEARCH, {0, 3}), -1);
  mem_count = BUMP_BASE + 14;
  EXPECT_EQ(one(Op::CELL_SEARCH, {0, 3}), BUMP_BASE);
}

TEST_F(CellNet, ExportWritesIdentityLinksAndStrings) {
  int64_t c = cell_new();
  EXPECT_EQ(str_of(one(Op::CELL_EXPORT, {c})), "META:000-2" + std::string(20, '0') + " TI:-1 OM:-1 TA:-1");
  int64_t d = cell_new();
  link(c, d);
  set(c, 26, 0);
  set(c, 100, 1);
  set(c, 123, -1);
  set(c, 0, new_str("hello"));
  set(c, 1, new_str("w"));
  // Trits are printed without separators, so -2 and -1 take two characters each: 1, 0, 0, -2,
  // nineteen zeros and -1 make up the 24.
  const std::string head = "META:100-2" + std::string(19, '0') + "-1 TI:" + std::to_string(d) + " OM:-1 TA:0";
  EXPECT_EQ(str_of(one(Op::CELL_EXPORT, {c})), head + " D0:hello D1:w");
  // Data that is not a string is left out.
  set(c, 0, 12);
  set(c, 1, STR_HANDLE_BASE + str_count);
  // STR_HANDLE_BASE + str_count is one past the last existing string, so it must be treated as a
  // plain number and not looked up.
  EXPECT_EQ(str_of(one(Op::CELL_EXPORT, {c})), head);
}

TEST_F(CellNet, ExportIsCutAtTheBufferSize) {
  int64_t c = cell_new();
  set(c, 0, new_str(std::string(70000, 'a')));
  std::string s = str_of(one(Op::CELL_EXPORT, {c}));
  EXPECT_EQ(s.size(), 65535u);
  EXPECT_EQ(s.substr(s.size() - 3), "aaa");
}

TEST_F(CellNet, ImportReadsNumbersIntoCellsFromFiveThousand) {
  struct Case {
    std::string text;
    std::vector<int64_t> numbers;
  };
  // Any character that is not part of a number separates, a NUL byte included. A minus counts only
  // directly before a digit: "--7" gives -7, but "- 8" gives 8.
  const Case cases[] = {
      {"1 -2 x3", {1, -2, 3}},
      {"1\n\n22\t-7", {1, 22, -7}},
      {"\t 5,+6;--7 - 8", {5, 6, -7, 8}},
      {"abc", {}},
      {"-", {}},
      {"12ab34", {12, 34}},
      {std::string("4\0 5", 4), {4, 5}},
  };
  for (const Case& k : cases) {
    for (int i = 0; i < 8; ++i) memory[5000 + i] = int_to_cube(999);
    EXPECT_EQ(one(Op::CELL_IMPORT, {new_str(k.text)}), static_cast<int64_t>(k.numbers.size())) << k.text;
    for (size_t i = 0; i < k.numbers.size(); ++i) EXPECT_EQ(int_at(5000 + i), k.numbers[i]) << k.text;
    // The cell behind the last number keeps its filler, so no terminator is written; the caller
    // has to use the returned count.
    EXPECT_EQ(int_at(5000 + k.numbers.size()), 999) << k.text;
  }
  EXPECT_EQ(one(Op::CELL_IMPORT, {new_str("")}), 0);
  EXPECT_EQ(one(Op::CELL_IMPORT, {42}), -1);
  EXPECT_EQ(one(Op::CELL_IMPORT, {STR_HANDLE_BASE + str_count}), -1);
}

TEST_F(CellNet, ImportStopsBeforeTheBumpRegion) {
  int64_t c = cell_new();
  std::string text;
  for (int i = 0; i < 5100; ++i) text += std::to_string(i + 1) + " ";
  // Cells 5000 to 9999 take 5000 of the 5100 numbers. The rest is dropped, since the next write
  // would land on the identity of the record at 10000.
  EXPECT_EQ(one(Op::CELL_IMPORT, {new_str(text)}), 5000);
  EXPECT_EQ(int_at(9999), 5000);
  EXPECT_EQ(one(Op::CELL_STATE, {c}), -2);
  EXPECT_EQ(int_at(c + 1), -1);
}

}  // namespace
