#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

// The handles in cells from, from+step, ... as texts.
std::vector<std::string> texts_at(int64_t from, int64_t step, int64_t n) {
  std::vector<std::string> out;
  for (int64_t k = 0; k < n; ++k) out.push_back(str_of(int_at(from + k * step)));
  return out;
}

// Cells of Hangul code points: the copy keeps the cells whole, in order, from h downward.
TEST(Slice, CopiesCellsBelowTheHeapPointer) {
  reset_machine();
  const int64_t base = 20000;
  const int64_t points[] = {0xD55C, 0xAE00, 0xD14C, 0xC2A4, 0xD2B8};  // 한글테스트
  for (int k = 0; k < 7; ++k) memory[base + k] = int_to_cube(k < 5 ? points[k] : 0);
  struct Case {
    int64_t from, to;
    std::vector<int64_t> copied;
  } cases[] = {
      {1, 4, {0xAE00, 0xD14C, 0xC2A4}},
      {3, 1, {}},  // a negative count copies nothing
      {2, 2, {}},
      {4, 7, {0xD2B8, 0, 0}},
  };
  for (const Case& c : cases) {
    const int64_t h = heap_ptr;
    const int64_t count = c.to - c.from;
    EXPECT_EQ(run_on(Op::SLICE, {base, c.from, c.to}), (std::vector<int64_t>{h, count})) << c.from;
    EXPECT_EQ(heap_ptr, h - (count > 0 ? count : 0));
    for (size_t k = 0; k < c.copied.size(); ++k) EXPECT_EQ(int_at(h - k), c.copied[k]) << c.from << " " << k;
  }
}

// A list that would reach the bump region is refused whole: nothing moves.
TEST(Slice, RefusedWhenTheHeapHasNoRoom) {
  reset_machine();
  heap_ptr = mem_count + 2;
  memory[heap_ptr] = int_to_cube(55);
  EXPECT_EQ(run_on(Op::SLICE, {20000, 0, 3}), (std::vector<int64_t>{mem_count + 2, 0}));
  EXPECT_EQ(heap_ptr, mem_count + 2);
  EXPECT_EQ(int_at(heap_ptr), 55);
}

TEST(Interpolate, FillsPlaceholdersBelowTheCountAndCopiesTheRest) {
  struct Case {
    const char* fmt;
    int64_t n;
    const char* out;
  } cases[] = {
      {"x={0}, y={1}", 2, "x=5, y=-7"},
      {"a{}b", 1, "a5b"},
      {"a{}", 1, "a{}"},  // the '{' has only one byte after it
      {"{2}", 2, "{2}"},  // index at the count
      {"{1}{0}", 1, "{1}5"},
      {"{x}", 2, "{x}"},
      {"{1x}", 2, "{1x}"},
      {"{{0}}", 1, "{5}"},  // the first '{' is literal, the scan goes on with the next byte
      {"{0", 1, "{0"},
      {"%s%n{0}", 1, "%s%n5"},  // never a format
      {"값: {0}원", 1, "값: 5원"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    reset_machine();
    memory[30000] = int_to_cube(5);
    memory[30001] = int_to_cube(-7);
    std::vector<int64_t> r = run_on(Op::INTERPOLATE, {new_str(c.fmt), 30000, c.n});
    ASSERT_EQ(r.size(), 1u) << c.fmt;
    EXPECT_EQ(str_of(r[0]), c.out) << c.fmt;
  }
  reset_machine();
  EXPECT_EQ(run_on(Op::INTERPOLATE, {12, 30000, 1}), std::vector<int64_t>{-1});
}

// The output stops at 4,090 bytes: literal text fills it exactly, a number that does not fit
// whole is cut one byte short of it and ends the output.
TEST(Interpolate, OutputIsCutAt4090Bytes) {
  reset_machine();
  memory[30000] = int_to_cube(123456);
  struct Case {
    std::string fmt;
    std::string out;
  } cases[] = {
      {std::string(5000, 'a'), std::string(4090, 'a')},
      {std::string(4086, 'a') + "{0}zz", std::string(4086, 'a') + "123"},
      {std::string(4083, 'a') + "{0}zz", std::string(4083, 'a') + "123456z"},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> r = run_on(Op::INTERPOLATE, {new_str(c.fmt), 30000, 1});
    EXPECT_EQ(str_of(r[0]), c.out) << c.fmt.size();
  }
}

TEST(Regex, PushesByteOffsetAndLengthOrMinusOne) {
  struct Case {
    const char* s;
    const char* pat;
    std::vector<int64_t> out;
  } cases[] = {
      {"abc123", "[0-9]+", {3, 3}}, {"abc123", "z", {-1}}, {"abc123", "(", {-1}},  // does not compile
      {"가a", "a", {3, 1}},                                                        // bytes, not code points
      {"abbbc", "b+", {1, 3}},      {"", "^$", {0, 0}},    {"ABC", "abc", {-1}},   // case-sensitive
      {"x)y", ")", {1, 1}},  // a lone ')' is a literal here
  };
  for (const Case& c : cases) {
    reset_machine();
    EXPECT_EQ(run_on(Op::REGEX, {new_str(c.s), new_str(c.pat)}), c.out) << c.s << " " << c.pat;
  }
  reset_machine();
  EXPECT_EQ(run_on(Op::REGEX, {new_str("a"), 7}), std::vector<int64_t>{-1});
  EXPECT_EQ(run_on(Op::REGEX, {7, new_str("a")}), std::vector<int64_t>{-1});
}

TEST(Tokenize, SplitsAtSpacesIntoCellsDownward) {
  reset_machine();
  const int64_t h = heap_ptr;
  EXPECT_EQ(run_on(Op::NLP_TOKENIZE, {new_str("  나는  good\tday 학생 ")}), (std::vector<int64_t>{h, 3}));
  EXPECT_EQ(texts_at(h, -1, 3), (std::vector<std::string>{"나는", "good\tday", "학생"}));
  EXPECT_EQ(heap_ptr, h - 3);
  EXPECT_EQ(run_on(Op::NLP_TOKENIZE, {new_str("")}), (std::vector<int64_t>{h - 3, 0}));
  EXPECT_EQ(run_on(Op::NLP_TOKENIZE, {5}), (std::vector<int64_t>{h - 3, 0}));
  heap_ptr = mem_count + 1;  // room for one token of two
  const int32_t before = str_count;
  EXPECT_EQ(run_on(Op::NLP_TOKENIZE, {new_str("a b")}), (std::vector<int64_t>{mem_count + 1, 0}));
  EXPECT_EQ(str_count, before + 1);  // only the operand was made
}

TEST(TextAnalysis, TagsLowersAndScores) {
  struct Case {
    Op op;
    const char* s;
    int64_t out;
  } cases[] = {
      {Op::NLP_POS, "7개", 3},
      {Op::NLP_POS, "한국어", 0},
      {Op::NLP_POS, "", 1},
      {Op::NLP_POS, "word", 1},
      {Op::NLP_SENTIMENT, "good and bad", 500},
      {Op::NLP_SENTIMENT, "정말 나쁘다", -500},
      {Op::NLP_SENTIMENT, "좋은 하루", 500},
      {Op::NLP_SENTIMENT, "Good", 0},  // case-sensitive
      {Op::NLP_SENTIMENT, "plain", 0},
  };
  for (const Case& c : cases) {
    reset_machine();
    EXPECT_EQ(run_on(c.op, {new_str(c.s)}), std::vector<int64_t>{c.out}) << c.s;
  }
  reset_machine();
  EXPECT_EQ(run_on(Op::NLP_POS, {5}), std::vector<int64_t>{-1});
  EXPECT_EQ(run_on(Op::NLP_SENTIMENT, {5}), std::vector<int64_t>{0});
  // A negative value whose low 32 bits name a string is no string to NLP_POS.
  int64_t h = new_str("7");
  EXPECT_EQ(run_on(Op::NLP_POS, {h - (int64_t{1} << 32)}), std::vector<int64_t>{-1});

  std::vector<int64_t> r = run_on(Op::NLP_LEMMATIZE, {new_str("Hello 세계 ABC")});
  EXPECT_EQ(str_of(r[0]), "hello 세계 abc");
  r = run_on(Op::NLP_LEMMATIZE, {new_str(std::string(300, 'X'))});
  EXPECT_EQ(str_of(r[0]), std::string(255, 'x'));
  EXPECT_EQ(run_on(Op::NLP_LEMMATIZE, {5}), std::vector<int64_t>{-1});
}

TEST(TextAnalysis, NamesAreRunsOfHangulInABlockAboveTheHeapPointer) {
  reset_machine();
  const int64_t h = heap_ptr;
  std::vector<int64_t> r = run_on(Op::NLP_NER, {new_str("서울 and 부산에서 go 대구")});
  EXPECT_EQ(r, (std::vector<int64_t>{h - 64, 3}));
  EXPECT_EQ(texts_at(h - 64, 1, 3), (std::vector<std::string>{"서울", "부산에서", "대구"}));
  EXPECT_LT(heap_ptr, h - 64);  // the first run's cell is not the next record's
  std::string twelve;
  for (int k = 0; k < 12; ++k) twelve += "가나 ";
  const int64_t h2 = heap_ptr;
  EXPECT_EQ(run_on(Op::NLP_NER, {new_str(twelve)}), (std::vector<int64_t>{h2 - 64, 10}));
  EXPECT_EQ(run_on(Op::NLP_NER, {5}), (std::vector<int64_t>{heap_ptr, 0}));
  heap_ptr = 64;
  mem_count = 0;
  EXPECT_EQ(run_on(Op::NLP_NER, {new_str("가나")}), (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(heap_ptr, 64);
}

TEST(TextAnalysis, EmbedIsFixedByTheHandle) {
  reset_machine();
  const int64_t s = new_str("말");
  const int64_t h = heap_ptr;
  EXPECT_EQ(run_on(Op::NLP_EMBED, {s, 3}), (std::vector<int64_t>{h, 3}));
  std::vector<int64_t> first{int_at(h), int_at(h - 1), int_at(h - 2)};
  EXPECT_EQ(run_on(Op::NLP_EMBED, {s, 3}), (std::vector<int64_t>{h - 3, 3}));
  EXPECT_EQ((std::vector<int64_t>{int_at(h - 3), int_at(h - 4), int_at(h - 5)}), first);
  for (int64_t v : first) EXPECT_TRUE(v >= -29524 - 59048 && v <= 29524) << v;
  // Seed 0: x = 1, then 2 + 6364136223846793005.
  EXPECT_EQ(run_on(Op::NLP_EMBED, {5, 2}), (std::vector<int64_t>{h - 6, 2}));
  EXPECT_EQ(int_at(h - 6), 1 - 29524);
  EXPECT_EQ(int_at(h - 7), static_cast<int64_t>((6364136223846793005ull + 2) % 59049) - 29524);
  EXPECT_EQ(run_on(Op::NLP_EMBED, {s, 0}), (std::vector<int64_t>{h - 8, 0}));
  EXPECT_EQ(run_on(Op::NLP_EMBED, {s, 100'000'000'000}), (std::vector<int64_t>{h - 8, 0}));
  EXPECT_EQ(heap_ptr, h - 8);
}

}  // namespace

namespace {

using namespace op_fixture;

// Every list lies wholly inside its reservation: a record taken right after it (a pair of
// two cells below heap_ptr) leaves all its elements as they were.
TEST(HeapLists, TheNextRecordLeavesEveryElementAlone) {
  struct Case {
    Op op;
    std::vector<int64_t> operands;  // -1 stands for the string "가나 다 라"
    int64_t step;                   // from one element to the next; element 0 is at the address
  } cases[] = {
      {Op::SLICE, {20000, 0, 3}, -1},
      {Op::NLP_TOKENIZE, {-1}, -1},
      {Op::NLP_NER, {-1}, 1},
      {Op::NLP_EMBED, {-1, 3}, -1},
  };
  for (const Case& c : cases) {
    reset_machine();
    for (int k = 0; k < 3; ++k) memory[20000 + k] = int_to_cube(100 + k);
    const int64_t s = new_str("가나 다 라");
    sp = 0;
    for (int64_t v : c.operands) push_int(v == -1 ? s : v);
    exec_opcode(op_num(c.op));
    ASSERT_EQ(sp, 2);
    const int64_t at = cube_to_int(stack[0]), n = cube_to_int(stack[1]);
    ASSERT_EQ(n, 3) << op_num(c.op);
    std::vector<int64_t> before;
    for (int64_t k = 0; k < n; ++k) before.push_back(int_at(at + k * c.step));
    run_on(Op::PARTIAL_APPLY, {-5, -6});
    for (int64_t k = 0; k < n; ++k) EXPECT_EQ(int_at(at + k * c.step), before[k]) << op_num(c.op) << " " << k;
  }
}

}  // namespace
