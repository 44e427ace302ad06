/*
 * Checks the cubes that the parser emits for float literals and method calls, and the warnings it
 * prints for private fields. Tests fill the struct, function and variable tables by hand, tokenise
 * a short text, reset pos and call the parser, then read the emitted range back as text through
 * listing. The tables and the code buffer are globals that keep growing from test to test, so
 * expected addresses are worked out from the values found at run time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/code_buf.h"
#include "compiler/driver.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/structs.h"
#include "compiler/vars.h"
#include "core/opcodes.h"
#include "tests/unit/compiler/code_listing.h"

using namespace nurokc;

namespace {

// Compiles one statement at the current state of the tables; returns its cubes.
std::string compile_statement(const char* text) {
  // The tokeniser must run before pos is reset and the parser starts, because the parser walks the
  // token table from pos. Taking code_pos first marks where this statement's cubes begin.
  set_source(text, static_cast<int32_t>(strlen(text)));
  testing::internal::CaptureStderr();
  tokenize_source();
  testing::internal::GetCapturedStderr();
  pos = 0;
  int32_t start = code_pos;
  parse_statement();
  return listing(start, code_pos);
}

// A literal is stored as a mantissa times a power of three, with the mantissa as large as fits:
// 2.5 * 3^16 is 107616802.5, rounded away from zero to 107616803. The limit is (3^18 - 1) / 2 =
// 193710244 and applies before rounding, so 193710243.9 rounds up to it with exponent 0, while
// 193710244.0 moves to exponent 1. The exponent goes no lower than -364, where 1e-200 has a
// mantissa of 0.
TEST(FloatLiteral, MantissaAndExponent) {
  struct Case {
    double value;
    const char* cube;
  } cases[] = {
      {1.0, "F(129140163,-17)"},
      {2.5, "F(107616803,-16)"},
      {-2.5, "F(-107616803,-16)"},
      {1000000000.0, "F(111111111,2)"},
      {0.0, "F(0,0)"},
      {0.5, "F(64570082,-17)"},
      {193710244.0, "F(64570081,1)"},
      {193710243.9, "F(193710244,0)"},
      {1e-200, "F(0,-364)"},
      {1e180, "F(172325005,360)"},
  };
  for (const Case& c : cases) {
    CodeCube cube;
    ASSERT_TRUE(float_literal_cube(c.value, cube)) << c.value;
    buf_emit_cube(cube);
    EXPECT_EQ(listing(code_pos - 1, code_pos), c.cube) << c.value;
    EXPECT_EQ(cube.t[HDR_LAYER], -1);
    EXPECT_EQ(cube.t[HDR_TYPE], 1);
    EXPECT_EQ(cube.t[HDR_KIND], 1);
  }
  CodeCube cube;
  // Here the exponent would have to pass 364, so the value is refused instead of being clipped.
  EXPECT_FALSE(float_literal_cube(1e183, cube));
  EXPECT_FALSE(float_literal_cube(-1e300, cube));
}

// Several structs answer one method: the receiver's struct tag selects the method function,
// the first candidate runs when none matches, and a method whose function has no address yet
// is called through a placeholder that the fixup pass fills.
TEST(MethodCall, DispatchOnTheStructTag) {
  int point = add_struct("점", -1);
  int line = add_struct("선", -1);
  // The third struct names the first as its parent and lists no method of its own, so it must
  // reach the parent's function through inheritance.
  int point3 = add_struct("점3", point);
  for (int si : {point, line}) {
    strcpy(struct_defs[si].method_names[0], "합");
    struct_defs[si].nmethods = 1;
  }
  int point_sum = add_func("점_합", 1);
  funcs[point_sum].addr = 100;
  funcs[point_sum].defined = 1;
  // This function gets no address, so its call is emitted with 0 in the address cube until the
  // pass at the end of the test.
  int line_sum = add_func("선_합", 1);
  int p = add_var("p");
  int32_t cell = vars[p].addr;
  int32_t start = code_pos;
  std::string got = compile_statement("p.합(7)");
  // The receiver took the next global cell, and its entry is gone again.
  int recv = next_addr - 1;
  EXPECT_EQ(find_var("__recv__"), -1);

  auto c = [](int64_t v) { return std::to_string(v); };
  // Jump targets are absolute positions in the code buffer, so they are written as offsets from
  // where this statement began.
  auto at = [&](int32_t offset) { return c(start + offset); };
  std::string tag = c(recv) + " LOAD " + c(TYPE_TAG_KEY) + " HASH_GET ";
  // The setup takes 7 cubes, and each struct test then takes 12: the tag lookup, the comparison, a
  // jump to the next test, the call and a jump to the end. The tests therefore begin at offsets 7,
  // 19 and 31, the fallback call is at 43, and all paths meet at the POP at 45, which drops the
  // unused result.
  std::string want = c(cell) + " LOAD " + c(recv) + " STORE " + c(recv) + " LOAD 7 " + tag + c(point) +
                     " EQ " + at(19) + " JMPIFN 100 CALL " + at(45) + " JMP " + tag + c(line) + " EQ " +
                     at(31) + " JMPIFN 0 CALL " + at(45) + " JMP " + tag + c(point3) + " EQ " + at(43) +
                     " JMPIFN 100 CALL " + at(45) + " JMP " + "100 CALL POP";
  EXPECT_EQ(got, want);

  funcs[line_sum].addr = 200;
  testing::internal::CaptureStderr();
  run_fixup_pass();
  testing::internal::GetCapturedStderr();
  // Offset 27 is the address cube of the second struct's call, directly before its CALL at 28, and
  // it held 0 until now.
  EXPECT_EQ(listing(start + 27, start + 29), "200 CALL");
}

// The type of q is not known, so each struct with a private field of that name gives a warning,
// except the one whose method is being compiled. The field is entered twice in both structs, yet a
// struct warns only once. The line feed after the field name moves the reported line to 2.
TEST(FieldRead, PrivateFieldsWarnOutsideTheirMethods) {
  int a = add_struct("사각", -1);
  int b = add_struct("원", -1);
  for (int si : {a, b}) {
    StructDef& s = struct_defs[si];
    strcpy(s.field_names[0], "폭");
    strcpy(s.field_names[1], "비밀");
    s.field_private[1] = 1;
    strcpy(s.field_names[2], "비밀");
    s.field_private[2] = 1;
    s.nfields = 3;
  }
  add_var("q");
  struct Case {
    const char* source;
    int32_t method_of;
    std::string warnings;
  } cases[] = {
      {"q.폭", -1, ""},
      {"q.비밀\n", -1,
       "[경고/warn] 줄(line) 2: 비공개 필드 (private field) '사각.비밀' 접근\n"
       "[경고/warn] 줄(line) 2: 비공개 필드 (private field) '원.비밀' 접근\n"},
      {"q.비밀", a, "[경고/warn] 줄(line) 1: 비공개 필드 (private field) '원.비밀' 접근\n"},
  };
  for (const Case& k : cases) {
    current_method_si = k.method_of;
    set_source(k.source, static_cast<int32_t>(strlen(k.source)));
    testing::internal::CaptureStderr();
    tokenize_source();
    testing::internal::GetCapturedStderr();
    pos = 0;
    // A second capture starts after tokenising, so the text compared holds the parser's warnings
    // without the token count message.
    testing::internal::CaptureStderr();
    parse_expr();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), k.warnings) << k.source;
  }
  // The setting is global, so it goes back to "outside any method" for whatever runs next.
  current_method_si = -1;
}

}  // namespace
