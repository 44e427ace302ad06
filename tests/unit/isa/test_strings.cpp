#include <gtest/gtest.h>

#include "op_fixture.h"

namespace {

using namespace op_fixture;


const std::string HANGUL_GA = "\xEA\xB0\x80";             // U+AC00
const std::string HANGUL_NA = "\xEB\x82\x98";             // U+B098
const std::string HAN_GEUL = "\xED\x95\x9C\xEA\xB8\x80";  // two syllables

// An operand: a string (made fresh for each case) or a plain number.
struct Arg {
  bool is_str;
  std::string s;
  int64_t n;
  Arg(const std::string& str) : is_str(true), s(str), n(0) {}
  Arg(const char* str) : is_str(true), s(str), n(0) {}
  Arg(int64_t v) : is_str(false), n(v) {}
  Arg(int v) : is_str(false), n(v) {}
  int64_t value() const { return is_str ? new_str(s) : n; }
};

int64_t run_int(Op op, std::initializer_list<Arg> args) {
  sp = 0;
  for (const Arg& a : args) push_int(a.value());
  exec_opcode(op);
  EXPECT_EQ(sp, 1) << op;
  return sp ? cube_to_int(stack[sp - 1]) : -99;
}

std::string run_str(Op op, std::initializer_list<Arg> args) {
  run_int(op, args);
  return top_str();
}

class Strings : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
};

// Memory-cell strings: one byte per cell from the cell's integer.
TEST_F(Strings, NewFromCells) {
  const int64_t cells[] = {104, 105, 321, -1, 0, 66};
  for (int i = 0; i < 6; ++i) memory[50000 + i] = int_to_cube(cells[i]);
  EXPECT_EQ(run_str(Op::STR_NEW, {6, 50000}), std::string("hiA\xFF\0B", 6));
  EXPECT_EQ(run_str(Op::STR_NEW, {0, 50000}), "");
  EXPECT_EQ(run_str(Op::STR_NEW, {-4, 50000}), "");
  EXPECT_EQ(str_len(run_int(Op::STR_NEW, {70000, 50000})), 65535);
  // Cells outside memory give the byte 0 and do not grow memory.
  EXPECT_EQ(run_str(Op::STR_NEW, {3, -1}), std::string(3, '\0'));
  const int32_t max = MEM_MAX;
  memory[max - 1] = int_to_cube(0);  // other tests may have left a value in the last cell
  EXPECT_EQ(run_str(Op::STR_NEW, {2, max - 1}), std::string(2, '\0'));
  EXPECT_EQ(MEM_MAX, max);
}

TEST_F(Strings, NewWithStringOperandLeavesThemBelowEmptyString) {
  int64_t s = new_str("x");
  sp = 0;
  push_all({s, 50000});
  exec_opcode(Op::STR_NEW);
  ASSERT_EQ(sp, 2);
  EXPECT_EQ(cube_to_int(stack[0]), s);
  EXPECT_EQ(top_str(), "");
  sp = 0;
  push_all({3, s});
  exec_opcode(Op::STR_NEW);
  ASSERT_EQ(sp, 2);
  EXPECT_EQ(cube_to_int(stack[0]), s);
  sp = 0;
  push_all({s, s});
  exec_opcode(Op::STR_NEW);
  EXPECT_EQ(stack_ints().size(), 3u);
  EXPECT_EQ(top_str(), "");
}

TEST_F(Strings, LengthCountsCodePoints) {
  const struct {
    Arg s;
    int64_t n;
  } cases[] = {
      {"hello", 5},
      {HAN_GEUL, 2},
      {"a" + HANGUL_GA + "b", 3},
      {"", 0},
      {"\x80\x80", 2},  // stray continuation bytes count one each
      {"\xF0\x9F", 1},  // a cut 4-byte code point still counts
      {std::string("a\0b", 3), 3},
      {5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(run_int(Op::STR_LEN, {c.s}), c.n) << c.s.s;
}

TEST_F(Strings, Concatenation) {
  const struct {
    Arg a, b;
    std::string want;
  } cases[] = {
      {"ab", "cd", "abcd"},
      {"ab", 44032, "ab" + HANGUL_GA},
      {"ab", -5, "ab"},
      {"ab", 200, "ab\xC8"},
      {"ab", 0, std::string("ab\0", 3)},
      {"ab", 2047, "ab\xDF\xBF"},
      {"ab", 0x10FFFF, "ab\xF4\x8F\xBF\xBF"},
      {"ab", 0x110000, "ab"},
      {65, HAN_GEUL, "A" + HAN_GEUL},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(run_str(Op::STR_CAT, {c.a, c.b}), c.want) << c.a.s << "+" << c.b.n;
}

TEST_F(Strings, ConcatenationLimit) {
  const std::string big(65536, 'x');
  EXPECT_EQ(run_int(Op::STR_CAT, {big, big}), -1);
  EXPECT_EQ(str_len(run_int(Op::STR_CAT, {big, std::string(65535, 'y')})), 131071);
  EXPECT_EQ(run_int(Op::STR_CAT, {std::string(131071, 'z'), 44032}), -1);
  EXPECT_EQ(run_int(Op::STR_CAT, {std::string(140000, 'z'), ""}), -1);
}

TEST_F(Strings, Compare) {
  const struct {
    Arg a, b;
    int64_t r;
  } cases[] = {
      {"abc", "abd", -1},        {"ab", "abc", -1}, {"abc", "ab", 1},
      {"abc", "abc", 0},         {5, "", 0},        {"a", 5, 1},
      {"\xFF", "a", 1},  // bytes compare unsigned
      {HANGUL_NA, HANGUL_GA, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(run_int(Op::STR_CMP, {c.a, c.b}), c.r) << c.a.s << " vs " << c.b.s;
}

TEST_F(Strings, Find) {
  const struct {
    Arg hay, needle;
    int64_t i;
  } cases[] = {
      {HAN_GEUL + "abc", "abc", 2},
      {"abcabc", "bc", 1},
      {"abc", "", 0},
      {"abc", "x", -1},
      {std::string("a\0bc", 4), "bc", -1},  // the search stops at a zero byte
      {5, "a", -1},
      {"a", 5, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(run_int(Op::STR_FIND, {c.hay, c.needle}), c.i) << c.hay.s;
}

TEST_F(Strings, FindFrom) {
  const struct {
    Arg hay, needle;
    int64_t from, i;
  } cases[] = {
      {"abcabc", "abc", 1, 3},
      {"abcabc", "abc", 4, -1},
      {"abcabc", "", 0, -1},
      {"abcabc", "abc", -7, 0},
      {"abcabc", "abc", 6, -1},
      {"abcabc", "abc", 7, -1},
      {HAN_GEUL + "ab" + HAN_GEUL, HAN_GEUL, 1, 4},
      {"\xE0", "a", 1, -1},  // a cut lead byte does not carry the search past the end
      {5, "a", 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_int(Op::STR_FIND_FROM, {c.hay, c.needle, c.from}), c.i) << c.hay.s << " from " << c.from;
}

TEST_F(Strings, GetCodePoint) {
  const struct {
    Arg s;
    int64_t i, cp;
  } cases[] = {
      {HANGUL_GA + HANGUL_NA, 1, 45208},
      {HANGUL_GA + HANGUL_NA, 2, -1},
      {HANGUL_GA + HANGUL_NA, -1, -1},
      {"a\xC3\xA9", 1, 0xE9},
      {"\xF0\x9F\x98\x80", 0, 0x1F600},
      {"\x80z", 1, 'z'},
      {"\xF0", 0, 0},  // the bytes a cut lead byte claims read as 0
      {7, 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(run_int(Op::STR_GETC, {c.s, c.i}), c.cp) << c.s.s << " at " << c.i;
}

TEST_F(Strings, Slice) {
  const struct {
    Arg s;
    int64_t b, e;
    std::string want;
  } cases[] = {
      {"hello", -3, 2, "he"},
      {"hello", 3, 3, ""},
      {"hello", 2, 99, "llo"},
      {"hello", 4, 1, ""},
      {HAN_GEUL + "ab", 1, 3, HAN_GEUL.substr(3) + "a"},
      {"a\xE0", 1, 2, "\xE0"},  // a cut code point ends at the string's end
  };
  for (const auto& c : cases) EXPECT_EQ(run_str(Op::STR_SLICE, {c.s, c.b, c.e}), c.want) << c.s.s;
  EXPECT_EQ(run_int(Op::STR_SLICE, {5, 0, 1}), -1);
}

TEST_F(Strings, Lines) {
  const struct {
    Arg s;
    int64_t count;
  } counts[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n", 1}, {"x\r\ny", 2}, {"\n\nb", 3}, {4, 0}};
  for (const auto& c : counts) EXPECT_EQ(run_int(Op::STR_LINES, {c.s}), c.count) << c.s.s;
  const struct {
    Arg s;
    int64_t n;
    std::string want;  // "-1" for no such line
  } lines[] = {
      {"x\r\ny", 0, "x\r"}, {"x\r\ny", 1, "y"}, {"x\r\ny", 2, "-1"}, {"\n\nb", 0, ""}, {"\n\nb", 1, ""},
      {"\n\nb", 2, "b"},    {"a\n", 1, "-1"},   {"", 0, "-1"},       {"a", -1, "-1"},  {6, 0, "-1"},
  };
  for (const auto& c : lines) {
    int64_t r = run_int(Op::STR_LINE, {c.s, c.n});
    EXPECT_EQ(r == -1 ? "-1" : str_of(r), c.want) << c.s.s << " line " << c.n;
  }
}

TEST_F(Strings, Contains) {
  EXPECT_EQ(run_int(Op::STR_CONTAINS, {HAN_GEUL, HANGUL_NA}), -1);
  EXPECT_EQ(run_int(Op::STR_CONTAINS, {HAN_GEUL, "\xEA"}), 1);  // bytes, not code points
  EXPECT_EQ(run_int(Op::STR_CONTAINS, {"abc", "bc"}), 1);
  EXPECT_EQ(run_int(Op::STR_CONTAINS, {"abc", ""}), 1);
  EXPECT_EQ(run_int(Op::STR_CONTAINS, {5, "a"}), -1);
  EXPECT_EQ(run_int(Op::STR_CONTAINS, {"a", 5}), -1);
}

TEST_F(Strings, PrintWritesStoredBytesAndNewline) {
  sp = 0;
  const std::string text = std::string("a\0", 2) + HANGUL_GA;
  push_all({new_str(text), 12});
  testing::internal::CaptureStdout();
  exec_opcode(Op::STR_PRINT);  // a number: nothing
  exec_opcode(Op::STR_PRINT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), text + "\n");
  EXPECT_EQ(sp, 0);
}

TEST_F(Strings, ProtectKeepsUnreferencedStringsThroughCollection) {
  sp = 0;
  exec_opcode(Op::STR_GC);  // start from a pool of only live strings
  int64_t kept = new_str("keep me");
  exec_opcode(Op::STR_PROTECT);
  EXPECT_EQ(str_protect_count, str_count);
  new_str("garbage");
  const int32_t before = str_count;
  exec_opcode(Op::STR_GC);
  EXPECT_EQ(str_count, before - 1);
  EXPECT_EQ(str_of(kept), "keep me");
  str_protect_count = 0;
}

TEST_F(Strings, StatsLine) {
  testing::internal::CaptureStderr();
  exec_opcode(Op::STR_STATS);
  char want[200];
  snprintf(want, sizeof want, "[STR] count=%d/%d pool=%d/%d protect=%d\n", str_count, str_cap,
           static_cast<int>(str_pool_ptr), static_cast<int>(str_pool_size), str_protect_count);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
}

}  // namespace
