#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/driver.h"
#include "compiler/lexer.h"
#include "compiler/parser.h"
#include "core/opcodes.h"

using namespace nurokc;

namespace {

struct Compiled {
  std::string code;
  int32_t errors;
  std::string log;
};

bool is_op(int32_t i, Op op) {
  return i < code_pos && code_buf[i].t[HDR_KIND] == KIND_OPCODE && cube_opcode(code_buf[i]) == op_num(op);
}

int64_t value_at(int32_t i) { return cube_to_int(code_buf[i]); }

// The code of [start, end) in a short form: S(text) for a string sequence, the role names for
// the circuit opcodes, "skip" for a forward jump and "|" where it lands, numbers in brackets and
// other opcodes by number.
std::string render(int32_t start, int32_t end) {
  static const char* const roles[] = {"MODULE", "PORT",   "RISING",   "FALLING",
                                      "COMB",   "ASSIGN", "INSTANCE", "END"};
  std::string out, text;
  std::vector<int64_t> landings;
  for (int32_t i = start; i <= end; ++i) {
    for (int64_t at : landings) {
      if (at == i) out += " |";
    }
    if (i == end) break;
    const CodeCube& c = code_buf[i];
    if (!out.empty()) out += ' ';
    if (c.t[HDR_KIND] == KIND_OPCODE) {
      out += std::to_string(cube_opcode(c));
    } else if (is_op(i + 2, Op::STORE) && value_at(i + 1) == STR_LIT_SCRATCH + int64_t(text.size())) {
      text += static_cast<char>(value_at(i));
      i += 2;
      out.pop_back();
    } else if (is_op(i + 2, Op::STR_NEW) && value_at(i + 1) == STR_LIT_SCRATCH) {
      out += "S(" + text + ")";
      text.clear();
      i += 2;
    } else if (is_op(i + 1, Op::MACRO) && value_at(i) >= op_num(Op::N950) &&
               value_at(i) <= op_num(Op::N957)) {
      out += roles[value_at(i) - op_num(Op::N950)];
      ++i;
    } else if (is_op(i + 1, Op::JMP) && value_at(i) > i) {
      out += "skip";
      landings.push_back(value_at(i));
      ++i;
    } else {
      out += "[" + std::to_string(value_at(i)) + "]";
    }
  }
  return out;
}

Compiled compile(const std::string& text) {
  set_source(text.c_str(), static_cast<int32_t>(text.size()));
  testing::internal::CaptureStderr();
  tokenize_source();
  testing::internal::GetCapturedStderr();
  pos = 0;
  int32_t start = code_pos, errors = error_count;
  testing::internal::CaptureStderr();
  while (cur().kind != TK_END) parse_statement();
  std::string log = testing::internal::GetCapturedStderr();
  Compiled got{render(start, code_pos), error_count - errors, log};
  // The compiler keeps its tokens for the whole run; these cases compile many texts in one.
  for (int32_t i = 0; i < token_count; ++i) free(tokens[i].text);
  token_count = 0;
  return got;
}

struct CircuitCase {
  const char* source;
  const char* code;
  int32_t errors;
};

const CircuitCase circuit_cases[] = {
    {"회로 반가산기 (입력 a, 입력 b, 출력 s, 출력 c) { 대입 s = 1 } 끝회로",
     "skip S(반가산기) MODULE [1] S(a) [1] PORT [1] S(b) [1] PORT [2] S(s) [1] PORT [2] S(c) [1] PORT ASSIGN "
     "S(s) "
     "[1] END |",
     0},
    // Widths: a number, a number and a word beginning with 비트, the default 1.
    {"회로 m { 입력 d 8 비트 입출력 e 8비트 신호 f 레지스터 g 4 비트들 }",
     "skip S(m) MODULE [1] S(d) [8] PORT [3] S(e) [8] PORT [4] S(f) [1] PORT [5] S(g) [4] PORT END |", 0},
    // A bare name in the header is skipped; a signal ends the header and the module.
    {"회로 m (입력 a, clk, 출력 y) 끝회로", "skip S(m) MODULE [1] S(a) [1] PORT [2] S(y) [1] PORT END |", 0},
    {"회로 m (입력 a, 신호 x) 5", "skip S(m) MODULE [1] S(a) [1] PORT END | 3 [0] 3 3 [5] 3", 3},
    // Blocks: the signal is dropped; a block without braces is its opcode alone.
    {"회로 m { @상승(clk) { 대입 q = 0 } @하강 @조합 { 대입 = 1 } }",
     "skip S(m) MODULE RISING ASSIGN S(q) [0] FALLING COMB ASSIGN [1] END |", 0},
    // Instances: named connections counted, an empty one not, positional ones end the list.
    {"회로 m { 인스턴스 가산기 u1 (.a = x, , .s) 인스턴스 가산기 }",
     "skip S(m) MODULE S(가산기) S(u1) [2] INSTANCE S(가산기) S() [0] INSTANCE END |", 0},
    {"회로 m { 인스턴스 가산기 u1 (7) }", "skip S(m) MODULE S(가산기) S(u1) [0] INSTANCE [7] 3 3 END |", 1},
    // Ordinary statements inside a module; a module inside a module; no closing brace.
    {"회로 m { 7 회로 n { } }", "skip S(m) MODULE [7] 3 skip S(n) MODULE END | END |", 0},
    // Inside a module, 입력 and 출력 begin declarations even before "(".
    {"회로 m { 출력(2) }", "skip S(m) MODULE [2] 3 END |", 1},
    {"회로 m { 입력 a", "skip S(m) MODULE [1] S(a) [1] PORT END |", 0},
    // Errors: no module name, no port name, an undefined name in an assignment.
    {"회로 (입력 a) { }", "skip S() MODULE [1] S(a) [1] PORT END |", 1},
    {"회로 m { 입력 7 }", "skip S(m) MODULE [7] 3 END |", 1},
    {"회로 m { 대입 s = a }", "skip S(m) MODULE ASSIGN S(s) [0] END |", 1},
};

TEST(Circuits, ElementsBecomeTheirOperandsAndRoleOpcodes) {
  for (const CircuitCase& c : circuit_cases) {
    Compiled got = compile(c.source);
    EXPECT_EQ(got.code, c.code) << c.source;
    EXPECT_EQ(got.errors, c.errors) << c.source;
  }
}

TEST(Circuits, ModulesPortsAndInstancesAreLogged) {
  Compiled got = compile("회로 반가산기 (입력 a, 출력 s 4) { 인스턴스 가산기 u1 (.a = x) }\n회로 { }");
  EXPECT_EQ(got.log,
            "[HDL] 회로 모듈: 반가산기\n[HDL] 포트: 입력 a 1비트\n[HDL] 포트: 출력 s 4비트\n"
            "[HDL] 인스턴스: 가산기 u1 (1포트)\n줄(line) 2: 회로 이름 기대\n[HDL] 회로 모듈: \n");
}

}  // namespace
