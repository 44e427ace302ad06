#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/builtins.h"
#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/driver.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "core/opcode_names.h"
#include "tests/unit/compiler/code_listing.h"

using namespace nurokc;

namespace {

void lex(const std::string& text) {
  set_source(text.c_str(), static_cast<int32_t>(text.size()));
  testing::internal::CaptureStderr();
  tokenize_source();
  testing::internal::GetCapturedStderr();
  pos = 0;
}

// The cubes of one expression, and what it wrote to standard error.
struct Compiled {
  std::string cubes;
  std::string err;
};

Compiled compile_expression(const std::string& text) {
  lex(text);
  int32_t start = code_pos;
  testing::internal::CaptureStderr();
  parse_expr();
  std::string err = testing::internal::GetCapturedStderr();
  return Compiled{listing(start, code_pos), err};
}

std::string compile_statement(const std::string& text) {
  lex(text);
  int32_t start = code_pos;
  testing::internal::CaptureStderr();
  parse_statement();
  testing::internal::GetCapturedStderr();
  return listing(start, code_pos);
}

// "1, 2, ..., n" and "1 2 ... n".
std::string numbers(int32_t n, const char* sep) {
  std::string s;
  for (int32_t i = 1; i <= n; ++i) s += (i > 1 ? sep : "") + std::to_string(i);
  return s;
}

// The cubes of opcode n with nothing before it: its opcode cube, or [n] MACRO from 729 up.
std::string opcode_cubes(int32_t n) {
  if (n >= 729) return std::to_string(n) + " MACRO";
  const std::string name = opcode_name(n);
  return name != "???" ? name : "op" + std::to_string(n);
}

bool is_special(const char* word) {
  static const char* const special[] = {"유닛", "튜플생성",   "곱타입생성", "없나",     "부분",
                                        "글자", "정규식일치", "설정",       "저장",     "메모리쓰기",
                                        "불러", "메모리읽기", "코드값",     "__내장__", "__sys__",
                                        "쓰기", "덧쓰기",     "무작위"};
  for (const char* s : special) {
    if (strcmp(s, word) == 0) return true;
  }
  return false;
}

int row_count() {
  int n = 0;
  while (builtins[n].name) ++n;
  return n;
}

class BuiltinWords : public testing::Test {
 protected:
  void SetUp() override {
    strict_mode = false;
    arity_check = true;  // no call-site warnings unless a test asks for them
  }
  void TearDown() override { arity_check = false; }
};

// Every table word called with as many arguments as its row expects compiles to the arguments
// and its opcode; the only cube that may follow is the [0] of an opcode that pushes nothing.
TEST_F(BuiltinWords, EveryRowCompilesToItsOpcode) {
  int checked = 0;
  for (int i = 0; builtins[i].name; ++i) {
    const BuiltinEntry& b = builtins[i];
    if (is_special(b.name) || builtin_lookup(b.name) != i) continue;
    std::string args = numbers(b.arity, ", ");
    std::string want = numbers(b.arity, " ");
    want += (want.empty() ? "" : " ") + opcode_cubes(b.opcode);
    std::string got = compile_expression(std::string(b.name) + "(" + args + ")").cubes;
    EXPECT_TRUE(got == want || got == want + " 0") << b.name << ": " << got;
    ++checked;
  }
  EXPECT_EQ(checked, 579);  // the special words and the second 희소행렬곱 are not table calls
}

// The redundant facts of the table agree with each other and with the machine's name table:
// 590 rows, 229 of them from 729 up, 383 carrying the machine's own Korean name of their number.
TEST_F(BuiltinWords, TableAgreesWithTheMachinesNames) {
  int extended = 0, own_name = 0;
  for (int i = 0; builtins[i].name; ++i) {
    const BuiltinEntry& b = builtins[i];
    if (b.opcode >= 729) ++extended;
    if (b.opcode <= OPCODE_NAMED_MAX && strcmp(opcode_name_kr(b.opcode), b.name) == 0) ++own_name;
    EXPECT_TRUE((b.arity >= 0 && b.arity <= 8) || b.arity == 12) << b.name;
  }
  EXPECT_EQ(row_count(), 590);
  EXPECT_EQ(extended, 229);
  EXPECT_EQ(own_name, 383);
}

TEST_F(BuiltinWords, LookupsTakeTheFirstRow) {
  struct ByWord {
    const char* word;
    WordOp opcode;
  } by_word[] = {{"파일읽기", Op::FREADALL},
                 {"다음값", Op::GEN_NEXT},
                 {"대기", Op::SLEEP_S},
                 {"희소행렬곱", Op::SMAT},
                 {"ISA정보", Op::MACRO}};
  for (const ByWord& c : by_word) {
    int row = builtin_lookup(c.word);
    ASSERT_GE(row, 0) << c.word;
    EXPECT_EQ(builtins[row].opcode, c.opcode) << c.word;
  }
  EXPECT_EQ(builtin_lookup("없는낱말"), -1);

  struct ByNumber {
    WordOp opcode;
    const char* word;
  } by_number[] = {{Op::STR_GETC, "글자"},
                   {Op::FREADALL, "읽기"},
                   {Op::PRINT, "출력값"},
                   {Op::VID_BLEND, "영상블렌드"},
                   {WordOp::past(6), "개념추출"}};
  for (const ByNumber& c : by_number) {
    int row = builtin_for_opcode(c.opcode);
    ASSERT_GE(row, 0) << c.word;
    EXPECT_STREQ(builtins[row].name, c.word);
  }
  EXPECT_EQ(builtin_for_opcode(op_num(Op::NOP)), -1);
  EXPECT_EQ(builtin_for_opcode(op_num(Op::N960)), -1);

  int row = builtin_lookup("희소행렬곱");
  EXPECT_STREQ(builtins[row + 1].name, "희소행렬곱");
  EXPECT_EQ(sys_call_lookup("대기"), 39);
  EXPECT_EQ(sys_calls[sys_call_lookup("대기")].opcode, op_num(Op::SLEEP_MS));
}

// Every __sys__ row compiles to its subcode (when it has one), the operands and its opcode.
TEST_F(BuiltinWords, EverySysRowCompilesToItsOpcode) {
  int n = 0;
  for (; sys_calls[n].name; ++n) {
    const SysCallEntry& r = sys_calls[n];
    if (sys_call_lookup(r.name) != n) continue;
    std::string want =
        (r.subcode >= 0 ? std::to_string(r.subcode) + " " : "") + "7 " + opcode_cubes(r.opcode);
    Compiled got = compile_expression(std::string("__sys__(\"") + r.name + "\", 7)");
    EXPECT_TRUE(got.cubes == want || got.cubes == want + " 0") << r.name << ": " << got.cubes;
    EXPECT_EQ(got.err, "") << r.name;
  }
  EXPECT_EQ(n, 83);
}

TEST_F(BuiltinWords, SpecialWordSequences) {
  struct Case {
    const char* source;
    const char* cubes;
  } cases[] = {
      {"유닛()", "0"},
      {"튜플생성()", "0 TUPLE"},
      {"튜플생성(1, 2)", "1 2 2 TUPLE"},
      {"곱타입생성(4, 5, 6)", "4 5 6 3 PRODUCT_T POP"},
      {"없나(없음)", "-2147483647 -2147483647 EQ"},
      {"부분(9, 1, 2)", "9 1 2 STR_SLICE"},
      {"글자(9, 2)", "9 2 DUP 1 ADD STR_SLICE"},
      {"설정(1, 2, 3)", "1 2 3 ARRAY_SET"},
      {"저장(1000, 5)", "1000 5 SWAP STORE 0"},
      {"메모리쓰기(1000, 5)", "1000 5 SWAP STORE 0"},
      {"불러(1000)", "1000 LOAD"},
      {"메모리읽기(1000)", "1000 LOAD"},
      {"코드값(9)", "9 0 STR_GETC"},
      {"쓰기(1, 2)", "1 2 FILE_WRITE"},
      {"덧쓰기(1, 2)", "1 2 FILE_APPEND"},
      {"무작위()", "0 32768 RANDOM"},
      {"무작위(10)", "10 0 SWAP RANDOM"},
      {"무작위(3, 9)", "3 9 RANDOM"},
      {"무작위(1, 2, 3)", "1 2 3 RANDOM"},
      {"__내장__(81, 2, 3)", "2 3 ADD"},
      {"__내장__(962)", "962 MACRO 0"},
      {"__내장__(12.5, 1)", "1 DEPTH"},
      {"__내장__(728)", "ANNOTATION"},
      {"__내장__(729)", "729 MACRO"},
      {"__내장__(-5)", "-5 MACRO"},
      {"__sys__(\"트랜잭션커밋\", 4)", "1 4 TRANSACT"},
      {"__sys__(\"해시맵생성\")", "HASH_NEW"},
      {"__sys__(\"WS전송\", 1, 2)", "1 2 782 MACRO"},
      {"__sys__(\"원자적쓰기\", 5, 1000)", "5 1000 STORE 0"},
      {"WS업그레이드(1, 2)", "1 2 780 MACRO"},
      {"1 + 출력(2)", "1 2 PRINT 0 ADD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compile_expression(c.source).cubes, c.cubes) << c.source;
  }
}

// Both jumps of the match test land on the cube after the sequence.
TEST_F(BuiltinWords, RegexMatchJumpsPastItsSequence) {
  int32_t start = code_pos;
  std::string end = std::to_string(start + 13);
  EXPECT_EQ(compile_expression("정규식일치(1, 2)").cubes,
            "1 2 REGEX DUP -1 EQ " + end + " JMPIF POP POP 1 " + end + " JMP");
  EXPECT_EQ(code_pos, start + 13);
}

// A special word is compiled as such even where a function of that name exists.
TEST_F(BuiltinWords, SpecialWordsCannotBeOverridden) {
  int32_t funcs_before = func_count, fixups_before = fixup_count;
  int f = add_func("글자", 2);
  funcs[f].addr = 40;
  funcs[f].defined = 1;
  EXPECT_EQ(compile_expression("글자(9, 2)").cubes, "9 2 DUP 1 ADD STR_SLICE");
  int g = add_func("길이", 1);
  funcs[g].addr = 50;
  funcs[g].defined = 1;
  EXPECT_EQ(compile_expression("길이(9)").cubes, "9 0 CALL");
  func_count = funcs_before;
  fixup_count = fixups_before;
}

// A first argument of the wrong kind is a counted error; nothing is emitted and the token stays.
TEST_F(BuiltinWords, EscapeWithoutItsFirstArgument) {
  struct Case {
    const char* source;
    const char* message;
    int32_t kind_left;
  } cases[] = {
      {"__내장__(\"x\")", "줄(line) 1: __내장__: 첫 인자는 opcode 번호\n", TK_STRING},
      {"__내장__(y)", "줄(line) 1: __내장__: 첫 인자는 opcode 번호\n", TK_IDENT},
      {"__sys__(5)", "줄(line) 1: __sys__: 첫 인자는 문자열\n", TK_NUMBER},
      {"\n__sys__()", "줄(line) 2: __sys__: 첫 인자는 문자열\n", TK_RPAREN},
  };
  for (const Case& c : cases) {
    int32_t errors = error_count;
    Compiled got = compile_expression(c.source);
    EXPECT_EQ(got.cubes, "") << c.source;
    EXPECT_EQ(got.err, c.message) << c.source;
    EXPECT_EQ(error_count, errors + 1) << c.source;
    EXPECT_EQ(cur().kind, c.kind_left) << c.source;
  }
  error_count = 0;
}

// An unknown __sys__ word is a warning with the line of the token after its ")"; its arguments
// stay and 0 stands for it.
TEST_F(BuiltinWords, UnknownSysWord) {
  int32_t errors = error_count;
  Compiled got = compile_expression("__sys__(\"없는말\", 1,\n 2)\n+ 3");
  EXPECT_EQ(got.cubes, "1 2 0 3 ADD");
  EXPECT_EQ(got.err, "줄(line) 3: __sys__: 미지원 '없는말' (NOP)\n");
  EXPECT_EQ(error_count, errors);
}

// The call-site check of a table word runs with ZORVIK_STRICT, or without ZORVIK_ARITY=0.
TEST_F(BuiltinWords, ArityWarning) {
  struct Case {
    bool strict, check;
    const char* source;
    const char* warning;
  } cases[] = {
      {false, false, "대기()", "[경고] 인자수 불일치: 대기(기대1, 실제0) @1\n"},
      {false, true, "대기()", ""},
      {true, true, "대기()", "[경고] 인자수 불일치: 대기(기대1, 실제0) @1\n"},
      {false, false, "대기(1)", ""},
      {false, false, "삼각형(1, 2)\n", "[경고] 인자수 불일치: 삼각형(기대12, 실제2) @2\n"},
      {false, false, "글자(1, 2)", ""},  // special words have no check
  };
  for (const Case& c : cases) {
    strict_mode = c.strict;
    arity_check = c.check;
    EXPECT_EQ(compile_expression(c.source).err, c.warning) << c.source;
  }
}

// An expression statement drops exactly the values its expression left: the [0] of an opcode
// that pushes nothing, every result of an opcode that pushes several, arguments that an opcode
// without an operation leaves, and at run time the second value of REGEX and NEXT when present.
TEST_F(BuiltinWords, StatementDropsWhatTheCallLeft) {
  struct Case {
    const char* source;
    const char* cubes;  // @ stands for the address after the statement
  } cases[] = {
      {"출력(1)", "1 PRINT 0 POP"},
      {"출력(1) + 0", "1 PRINT 0 POP"},
      {"1 + 출력(2)", "1 2 PRINT 0 ADD POP"},
      {"(출력(1))", "1 PRINT 0 POP"},
      {"화면크기()", "FB_SIZE POP POP"},
      {"트릿6풀기(5)", "5 839 MACRO POP POP POP POP POP POP"},
      {"회전()", "ROT 0 POP"},
      {"회전(1, 2, 3)", "1 2 3 ROT 0 POP POP POP POP"},
      {"위로()", "OVER POP"},
      {"위로(1, 2)", "1 2 OVER POP POP POP"},
      {"곱타입생성(1)", "1 1 PRODUCT_T POP POP"},
      {"튜플생성(1)", "1 1 TUPLE POP"},
      {"저장(1000, 5)", "1000 5 SWAP STORE 0 POP"},
      {"뮤텍스잠금(3)", "3 MUTEX 0 POP POP"},
      {"엣지파일읽기(1, 2)", "1 2 962 MACRO 0 POP POP POP"},
      {"피크검출(1, 2)", "1 2 AUD_PEAK POP POP"},
      {"무작위(1, 2, 3)", "1 2 3 RANDOM POP POP"},
      {"__sys__(\"대기\", 1)", "1 SLEEP_MS 0 POP"},
      {"__sys__(\"트랜잭션시작\")", "0 TRANSACT POP"},
      {"__sys__(\"없는말\", 1, 2)", "1 2 0 POP POP POP"},
      {"__내장__(324, 1)", "1 PRINT 0 POP"},
      {"__내장__(352)", "FB_SIZE POP POP"},
      {"__내장__(81, 1, 2)", "1 2 ADD POP"},
      {"정규매치(1, 2)", "1 2 REGEX -1 EQ @ JMPIF POP"},
      {"다음(7)", "7 NEXT 1 EQ @ JMPIFN POP"},
      {"길이(7)", "7 LEN POP"},
  };
  for (const Case& c : cases) {
    int32_t start = code_pos;
    std::string got = compile_statement(c.source);
    std::string want = c.cubes;
    size_t at = want.find('@');
    if (at != std::string::npos) want.replace(at, 1, std::to_string(code_pos));
    EXPECT_EQ(got, want) << c.source;
    EXPECT_GT(code_pos, start);
  }
}

// A statement after an escape that emitted nothing drops one value, not the previous call's.
TEST_F(BuiltinWords, DropCountsOnlyTheStatementsOwnCall) {
  compile_statement("화면크기()");
  EXPECT_EQ(compile_statement("__sys__(5)"), "POP");
  error_count = 0;
}

}  // namespace
