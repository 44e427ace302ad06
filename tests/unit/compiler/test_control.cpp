#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/code_buf.h"
#include "compiler/control.h"
#include "compiler/diag.h"
#include "compiler/driver.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/vars.h"
#include "core/opcodes.h"

using namespace nurokc;

namespace {

struct Compiled {
  int32_t start;
  int32_t end;
  int32_t errors;
  std::string stderr_text;
};

// Compiles the statements of text at the current state of the tables.
Compiled compile_statements(const std::string& text) {
  set_source(text.c_str(), static_cast<int32_t>(text.size()));
  testing::internal::CaptureStderr();
  tokenize_source();
  testing::internal::GetCapturedStderr();
  pos = 0;
  Compiled c{code_pos, 0, error_count, ""};
  testing::internal::CaptureStderr();
  while (cur().kind != TK_END) parse_statement();
  c.stderr_text = testing::internal::GetCapturedStderr();
  c.end = code_pos;
  c.errors = error_count - c.errors;
  return c;
}

bool is_jump(const CodeCube& c) {
  if (c.t[HDR_KIND] != KIND_OPCODE) return false;
  int op = cube_opcode(c);
  return op == op_num(Op::JMP) || op == op_num(Op::JMPIF) || op == op_num(Op::JMPIFN);
}

// Counts the jumps of [start, end) and checks that each is preceded by a target within the
// same range: an unpatched placeholder would send it to 0, a patch from another loop elsewhere.
int32_t check_jumps_stay_inside(const Compiled& c, const std::string& source) {
  int32_t jumps = 0;
  for (int32_t i = c.start + 1; i < c.end; ++i) {
    if (!is_jump(code_buf[i])) continue;
    ++jumps;
    const CodeCube& target = code_buf[i - 1];
    EXPECT_TRUE(is_int_data_cube(target)) << source << " at " << i;
    int64_t to = cube_to_int(target);
    EXPECT_GE(to, c.start) << source << " at " << i;
    EXPECT_LE(to, c.end) << source << " at " << i;
  }
  return jumps;
}

void expect_context_closed(const std::string& source) {
  EXPECT_EQ(current_loop_start, -1) << source;
  EXPECT_FALSE(current_loop_is_for) << source;
  EXPECT_EQ(break_count, 0) << source;
  EXPECT_EQ(continue_count, 0) << source;
  EXPECT_EQ(try_depth, 0) << source;
  EXPECT_EQ(current_loop_try_depth, 0) << source;
  EXPECT_FALSE(loop_outside_body) << source;
  EXPECT_EQ(scope_depth, 0) << source;
}

// Nesting of loops, conditionals, matches, tries and function bodies: after each statement the
// loop context is back where it started, and every jump lands inside the statement.
TEST(ControlFlow, NestedStatementsPatchEveryJump) {
  const char* sources[] = {
      "동안 (1) { 동안 (2) { 탈출 계속 } 만약 (3) { 탈출 } 아니면 { 계속 } }",
      "반복 a 안에서 [1, 2] { 반복 b 안에서 [3] { 계속 탈출 } 계속 탈출 }",
      "반복문 i 0 3 { 선택 i { 1 { 계속 } 2 { 탈출 } 아니면 { 계속 } } }",
      "반복문 i 0 3 { 시도 { 동안 (1) { 시도 { 탈출 } 오류 e { 계속 } } 계속 } 오류 { 탈출 } }",
      "동안 (1) { 함수 f() { 반복문 j 0 2 { 계속 탈출 } 반환 1 } 탈출 }",
      "만약 (1) { } 혹시 (2) { 동안 (1) { 탈출 } } 혹시 (3) { } 아니면 만약 (4) { } 모르면 { } 아니면 { }",
      "선택 1 { 1 { 선택 2 { 2 { } 아니면 { } } } 3 이면 { } }",
  };
  for (const char* s : sources) {
    Compiled c = compile_statements(s);
    EXPECT_EQ(c.errors, 0) << s << "\n" << c.stderr_text;
    EXPECT_GT(check_jumps_stay_inside(c, s), 0) << s;
    expect_context_closed(s);
  }
}

std::string repeated(const char* piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// The tables of pending break and continue jumps and the arm list of a match hold 256 entries;
// one more is a counted error, never a jump left unpatched.
TEST(ControlFlow, PendingJumpTablesOverflowAsCountedErrors) {
  struct Case {
    std::string source;
    int32_t errors;
  } cases[] = {
      {"동안 (1) { " + repeated("탈출 ", LOOP_FIXUP_MAX) + "}", 0},
      {"동안 (1) { " + repeated("탈출 ", LOOP_FIXUP_MAX + 1) + "}", 1},
      {"동안 (1) { 탈출 동안 (1) { " + repeated("탈출 ", LOOP_FIXUP_MAX) + "} }", 1},
      {"반복문 i 0 1 { " + repeated("계속 ", LOOP_FIXUP_MAX) + "}", 0},
      {"반복문 i 0 1 { " + repeated("계속 ", LOOP_FIXUP_MAX + 2) + "}", 2},
      {"동안 (1) { " + repeated("계속 ", LOOP_FIXUP_MAX + 1) + "}", 0},  // a while continue waits for nothing
      {"선택 1 { " + repeated("1 { } ", 256) + "}", 0},
      {"선택 1 { " + repeated("1 { } ", 257) + "}", 1},
  };
  for (const Case& k : cases) {
    Compiled c = compile_statements(k.source);
    EXPECT_EQ(c.errors, k.errors) << k.source.substr(0, 40) << "\n" << c.stderr_text;
    if (k.errors == 0) check_jumps_stay_inside(c, k.source.substr(0, 40));
    expect_context_closed(k.source.substr(0, 40));
  }
}

// A break or continue of a function body with no loop of its own: a counted error when the
// definition stands inside a loop (in any depth of nested bodies), else HALT or nothing.
TEST(ControlFlow, BodyInsideALoopHasNoLoopToJumpTo) {
  struct Case {
    const char* source;
    int32_t errors;
  } cases[] = {
      {"동안 (1) { 함수 f() { 탈출 } }", 1},
      {"반복문 i 0 1 { 함수 f() { 계속 } }", 1},
      {"동안 (1) { 함수 f() { 함수 g() { 탈출 계속 } } }", 2},
      {"동안 (1) { 함수 f() { 동안 (1) { 탈출 계속 } } }", 0},
      {"함수 f() { 탈출 계속 }", 0},
      {"동안 (1) { 함수 f() { } 탈출 계속 }", 0},
  };
  for (const Case& k : cases) {
    Compiled c = compile_statements(k.source);
    EXPECT_EQ(c.errors, k.errors) << k.source << "\n" << c.stderr_text;
    expect_context_closed(k.source);
  }
}

}  // namespace
