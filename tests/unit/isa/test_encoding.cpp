/*
 * Checks the opcodes that recode a value: integer to cube and back, syllables to trits, numbers to
 * trit cells in memory, code points to UTF-8 and strings to a hash. Ops that work on the stack
 * alone go through a helper that expects exactly one result cube. Those that touch memory use a
 * fixture that resets the machine, clears the cells the tests rely on and returns the whole stack.
 */
#include <string>
#include <vector>

#include "core/hangul.h"
#include "op_harness.h"

namespace {

using namespace harness;

Cube one(Op op, std::initializer_list<Cube> in) {
  std::vector<Cube> out = run(op, in);
  EXPECT_EQ(out.size(), 1u) << opcode_info(op).en;
  return out.empty() ? I(0) : out[0];
}
int64_t one_int(Op op, int64_t v) { return cube_to_int(one(op, {I(v)})); }

// ZTP_PACK shifts its input up by CUBE_INT_MAX and wraps. SLOT81 takes the non-negative remainder
// by 81 and subtracts 40: 121 leaves 40, which gives 0. 0xABFF and 0xD7A4 are the direct
// neighbours of the syllable range 0xAC00 to 0xD7A3, so they pin both of its ends.
TEST(Encoding, IntegerValues) {
  struct Case {
    Op op;
    int64_t in, want;
  } cases[] = {
      {Op::ZTP_PACK, 0, CUBE_INT_MAX},
      {Op::ZTP_PACK, -CUBE_INT_MAX, 0},
      {Op::ZTP_PACK, 5, 5 + CUBE_INT_MAX - CUBE_MOD},  // wraps into the integer range
      {Op::ZTP_PACK, -7, CUBE_INT_MAX - 7},
      {Op::ISA_ENCODE, 729, -1},
      {Op::ISA_ENCODE, -1, -1},
      {Op::HANGUL_ENC, 65, -1},
      {Op::HANGUL_ENC, 0xABFF, -1},
      {Op::HANGUL_ENC, 0xD7A4, -1},
      {Op::HANGUL_DEC, 0, -1},  // all slots 40: no letter
      {Op::SLOT81, 40, 0},
      {Op::SLOT81, 0, -40},
      {Op::SLOT81, 80, 40},
      {Op::SLOT81, 81, -40},
      {Op::SLOT81, 121, 0},
      {Op::SLOT81, -1000, 13},  // -1040 + 13 x 81
  };
  for (const Case& c : cases) EXPECT_EQ(one_int(c.op, c.in), c.want) << opcode_info(c.op).en << " " << c.in;
}

TEST(Encoding, WholeCubeViews) {
  Cube marked = with_header(I(5), LAYER_FLOAT_MARK, VT_TFLOAT, KIND_OPCODE);
  EXPECT_TRUE(same(one(Op::ZTP_PACK, {marked}), one(Op::ZTP_PACK, {I(5)})));  // the header digits vanish
  Cube plain = one(Op::ZTP_UNPACK, {marked});
  EXPECT_TRUE(same(plain, I(5)));
  EXPECT_TRUE(same(one(Op::ISA_ENCODE, {I(364)}), Cube{}));  // all zero, header (0, 0, 0)
  EXPECT_TRUE(same(one(Op::ISA_ENCODE, {I(728)}), opcode_to_cube(728)));
  EXPECT_TRUE(same(one(Op::ISA_ENCODE, {I(0)}), opcode_to_cube(0)));
}

// The round trip loses some letters. 0xAE4C is 588 = 21 x 28 past 0xAC00, one initial consonant
// further, and comes back as 0xAC00; 0xB2ED has final consonant 9 and comes back with 8.
TEST(Encoding, HangulSyllableCubes) {
  struct Case {
    int64_t cp, back;
  } cases[] = {{0xAC00, 0xAC00}, {0xD7A3, 0xD7A3}, {0xD55C, 0xD55C}, {0xAE4C, 0xAC00}, {0xB2ED, 0xB2EC}};
  for (const Case& c : cases) {
    Cube enc = one(Op::HANGUL_ENC, {I(c.cp)});
    int8_t want[HANGUL_TRITS];
    ASSERT_EQ(hangul_to_trits(c.cp, want), HANGUL_TRITS);
    for (int k = 0; k < CUBE_TRITS; ++k) {
      int8_t expect = k < HANGUL_TRITS ? want[k] : k == HDR_KIND ? KIND_DATA : 0;  // header (0, 0, 1)
      EXPECT_EQ(enc.t[k], expect) << c.cp << " byte " << k;
    }
    EXPECT_EQ(cube_to_int(one(Op::HANGUL_DEC, {enc})), c.back) << c.cp;
  }
}

struct EncodingMemory : ::testing::Test {
  void SetUp() override {
    reset();
    // TRIT_DEC reads 24 cells, so those a test does not set itself must hold 0 or they would add
    // to the sum.
    for (int64_t a : {0, 2000}) clear(a, 30);
  }
  void clear(int64_t base, int n) {
    for (int i = 0; i < n; ++i) memory[base + i] = I(0);
  }
  std::vector<int64_t> exec(Op op, std::initializer_list<Cube> in) {
    sp = 0;
    for (const Cube& c : in) push(c);
    exec_opcode(op);
    return ints(std::vector<Cube>(stack, stack + sp));
  }
};

TEST_F(EncodingMemory, TritsSpreadAndGathered) {
  // The 9s make every store visible: cells 1000 to 1023 must change, and 1024, the first one after
  // the 24 trits, must not.
  for (int i = 0; i < 30; ++i) memory[1000 + i] = I(9);
  EXPECT_EQ(exec(Op::TRIT_ENC, {I(5), I(1000)}), std::vector<int64_t>{24});
  std::vector<int64_t> want(24, 0);
  want[0] = -1, want[1] = -1, want[2] = 1;  // 5 = - - +
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(cube_to_int(memory[1000 + i]), want[i]) << i;
    EXPECT_TRUE(has_int_header(memory[1000 + i]));
  }
  EXPECT_EQ(cube_to_int(memory[1024]), 9);
  EXPECT_EQ(exec(Op::TRIT_DEC, {I(1000)}), std::vector<int64_t>{5});
  // Signs, not values, make the trits: 7, -3, 0 is + - 0.
  memory[2000] = I(7), memory[2001] = I(-3);
  EXPECT_EQ(exec(Op::TRIT_DEC, {I(2000)}), std::vector<int64_t>{-2});
  EXPECT_EQ(exec(Op::TRIT_ENC, {I(-CUBE_INT_MAX), I(2000)}), std::vector<int64_t>{24});
  EXPECT_EQ(exec(Op::TRIT_DEC, {I(2000)}), std::vector<int64_t>{-CUBE_INT_MAX});
}

TEST_F(EncodingMemory, TritCellsOutsideMemory) {
  // Below cell 0 and past MEM_MAX nothing is written, and those trits read as 0.
  memory[0] = I(4);
  // Trit 0 falls on cell -2 and is lost, while trit 2, a 0, lands on cell 0 and replaces the 4.
  // The count returned is 24 all the same.
  EXPECT_EQ(exec(Op::TRIT_ENC, {I(-1), I(-2)}), std::vector<int64_t>{24});  // -1: only trit 0 is set
  EXPECT_EQ(cube_to_int(memory[0]), 0);
  memory[0] = I(1), memory[1] = I(1);
  // Read from cell -1, cell 0 is trit 1 (worth 3) and cell 1 is trit 2 (worth 9).
  EXPECT_EQ(exec(Op::TRIT_DEC, {I(-1)}), std::vector<int64_t>{3 + 9});
  int64_t last = MEM_MAX - 2;
  EXPECT_EQ(exec(Op::TRIT_ENC, {I(-4), I(last)}), std::vector<int64_t>{24});  // -4 = - - 0
  EXPECT_EQ(cube_to_int(memory[last]), -1);
  EXPECT_EQ(cube_to_int(memory[last + 1]), -1);
  EXPECT_EQ(exec(Op::TRIT_DEC, {I(last)}), std::vector<int64_t>{-4});
}

TEST(Encoding, Utf8OfACodePoint) {
  struct Case {
    int64_t cp;
    std::string want;
  } cases[] = {
      {0xAC00, "\xEA\xB0\x80"},
      {65, "A"},
      {-1, "\xFF"},  // the low byte of a negative value
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x110000, ""},
      {CUBE_INT_MAX, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text(one(Op::HANGUL_UTF8, {I(c.cp)})), c.want) << c.cp;
}

// The hash is h = 31 * h + byte with bit 40 set, then wrapped. For the empty string that is 2^40 -
// 4 x 3^24 = -30206518148; "abc" adds 97 x 961 + 98 x 31 + 99 = 96354.
TEST(Encoding, SymbolHash) {
  reset();
  struct Case {
    std::string s;
    int64_t want;
  } cases[] = {{"", -30206518148}, {"abc", -30206421794}, {"a", -30206518148 + 97}};
  for (const Case& c : cases) EXPECT_EQ(cube_to_int(one(Op::SYMBOL, {S(c.s)})), c.want) << c.s;
  EXPECT_EQ(cube_to_int(one(Op::SYMBOL, {I(5)})), -1);
  // The handle test reads the low 32 bits only.
  int64_t h = str_new("abc", 3);
  EXPECT_EQ(cube_to_int(one(Op::SYMBOL, {I(h + (int64_t{1} << 32))})), -30206421794);
  // A long string: the 64-bit hash wraps before it is reduced.
  std::string longer(40, 'z');
  uint64_t want = 0;
  for (unsigned char b : longer) want = 31 * want + b;
  // Bit 40 is set with OR, not added: the two differ once a long string's hash already has that
  // bit.
  EXPECT_EQ(cube_to_int(one(Op::SYMBOL, {S(longer)})),
            cube_wrap(static_cast<int64_t>(want | (uint64_t{1} << 40))));
}

}  // namespace
