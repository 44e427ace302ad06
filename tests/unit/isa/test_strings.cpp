#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "isa/utf8.h"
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

// The opcodes answered from the full walks over the whole string, as every call once did.
struct WalkReference {
  std::string s;
  int64_t count() const { return utf8_count(s.data(), static_cast<int64_t>(s.size())); }
  int64_t offset(int64_t i) const { return utf8_offset(s.data(), static_cast<int64_t>(s.size()), i); }
  int64_t getc(int64_t i) const {
    if (i < 0 || i >= count()) return -1;
    return utf8_decode_at(s.data(), static_cast<int64_t>(s.size()), offset(i));
  }
  std::string slice(int64_t start, int64_t end) const {
    int64_t e = end < count() ? end : count(), b = start > 0 ? start : 0;
    return b >= e ? "" : s.substr(offset(b), offset(e) - offset(b));
  }
  int64_t find_from(const std::string& needle, int64_t from) const {
    if (needle.empty() || count() < from) return -1;
    const char* hit = strstr(s.c_str() + offset(from < 0 ? 0 : from), needle.c_str());
    return hit ? utf8_count(s.data(), hit - s.c_str()) : -1;
  }
};

// Many calls on the same handles, in an order that jumps forward, back and between strings,
// so that every answer that the pool remembers or resumes from is checked against the walk.
TEST_F(Strings, RepeatedIndexingMatchesWholeWalks) {
  const std::string texts[] = {
      "abcabcabcab",                                 // one byte per code point
      HAN_GEUL + "ab" + HAN_GEUL + "c" + HANGUL_GA,  // three-byte code points among ASCII
      "\x80z\xBF" + HANGUL_NA + "\x80",              // stray continuation bytes count one each
      "ab" + HANGUL_GA + "\xF0",                     // a last lead byte claims missing bytes
      "\xF0",
      "",
  };
  const std::string needles[] = {"a", "ab", "c", HANGUL_GA, "\x80", HAN_GEUL + "c"};
  std::vector<int64_t> handles;
  for (const std::string& t : texts) handles.push_back(new_str(t));
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 4000; ++step) {
    size_t which = next(std::size(texts));
    const WalkReference ref{texts[which]};
    const int64_t h = handles[which], count = ref.count();
    const int64_t i = static_cast<int64_t>(next(static_cast<uint32_t>(count + 7))) - 3, j = i + next(5) - 1;
    const std::string& needle = needles[next(std::size(needles))];
    SCOPED_TRACE(testing::Message() << "text " << which << " step " << step << " i " << i << " j " << j);
    switch (next(4)) {
      case 0:
        EXPECT_EQ(run_on(Op::STR_GETC, {h, i}), std::vector<int64_t>{ref.getc(i)});
        break;
      case 1:
        EXPECT_EQ(str_of(run_on(Op::STR_SLICE, {h, i, j}).at(0)), ref.slice(i, j));
        break;
      case 2:
        EXPECT_EQ(run_on(Op::STR_FIND_FROM, {h, new_str(needle), i}),
                  std::vector<int64_t>{ref.find_from(needle, i)});
        break;
      default:
        EXPECT_EQ(run_on(Op::STR_LEN, {h}), std::vector<int64_t>{count});
        EXPECT_EQ(run_on(Op::STR_FIND, {h, new_str(needle)}), std::vector<int64_t>{ref.find_from(needle, 0)});
    }
  }
}

// A string index freed by a collection or a rewind and stored again holds a new string: what
// was learnt about the old one must not answer for it.
TEST_F(Strings, ReusedIndexForgetsTheOldString) {
  const std::string wide = HAN_GEUL + HAN_GEUL + HAN_GEUL;  // six code points, 18 bytes
  for (bool by_collection : {false, true}) {
    SCOPED_TRACE(by_collection ? "collection" : "rewind");
    sp = 0;
    str_protect_count = 0;
    str_gc();
    const int64_t mark = str_count;
    int64_t old = new_str(wide);
    EXPECT_EQ(run_on(Op::STR_GETC, {old, 5}), std::vector<int64_t>{0xAE00});  // the walk stops far in
    if (by_collection) {
      sp = 0;
      str_gc();
    } else {
      run_on(Op::STR_REWIND, {mark});
    }
    int64_t fresh = new_str("x" + wide);  // the same index, shifted by one byte
    ASSERT_EQ(fresh, old);
    EXPECT_EQ(run_on(Op::STR_GETC, {fresh, 5}), std::vector<int64_t>{0xD55C});
    EXPECT_EQ(run_on(Op::STR_LEN, {fresh}), std::vector<int64_t>{7});
    EXPECT_EQ(str_of(run_on(Op::STR_SLICE, {fresh, 0, 2}).at(0)), "x" + HAN_GEUL.substr(0, 3));
  }
}
