/*
 * Pins the exact cubes that the emit functions append to the code buffer, comparing them as
 * 28-character text. The integer and opcode tests check literal text first; the later tests build
 * their expectations from the same conversions, so an encoding fault can show up in several tests.
 * Field name hashes are checked separately, as plain numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "compiler/code_buf.h"
#include "compiler/opcodes.h"
#include "compiler/structs.h"
#include "core/opcodes.h"

using namespace nurokc;

namespace {

// The array has no room for a terminator, so the length is passed explicitly.
std::string toau_of(const CodeCube& c) {
  char text[28];
  format_toau(&c, 1, text);
  return std::string(text, 28);
}

// The cubes appended by fn, as .toau text.
template <typename Fn>
std::string emitted(Fn fn) {
  // The buffer is shared and not reset, so only cubes past the old position are read.
  int32_t start = code_pos;
  fn();
  std::string s;
  for (int32_t i = start; i < code_pos; ++i) s += toau_of(code_buf[i]);
  return s;
}

std::string data(int64_t v) { return toau_of(int_to_cube(v)); }
std::string op(int32_t n) { return toau_of(opcode_to_cube(n)); }

// Digits are balanced ternary, lowest first, with T = 1, O = 0, A = -1: 5 is AAT, or -1 - 3 + 9.
// Values use 24 digits and wrap, so one past 141214768240 becomes its negative and 3^24 becomes 0.
TEST(Encoding, IntegerCubesAsText) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "OOOOOOOOOOOOOOOOOOOOOOOOOTTU"},
      {1, "TOOOOOOOOOOOOOOOOOOOOOOOOTTU"},
      {-1, "AOOOOOOOOOOOOOOOOOOOOOOOOTTU"},
      {5, "AATOOOOOOOOOOOOOOOOOOOOOOTTU"},
      {141214768240, "TTTTTTTTTTTTTTTTTTTTTTTTOTTU"},
      {141214768241, "AAAAAAAAAAAAAAAAAAAAAAAAOTTU"},
      {282429536481, "OOOOOOOOOOOOOOOOOOOOOOOOOTTU"},
  };
  for (const Case& c : cases) EXPECT_EQ(data(c.value), c.text) << c.value;
  EXPECT_EQ(cube_to_int(int_to_cube(INT64_MIN)), cube_wrap(INT64_MIN));
}

// An opcode outside the single-cube range, negative ones included, becomes a data cube with its
// number followed by MACRO.
TEST(Encoding, OpcodeCubesAndExtendedOpcodes) {
  struct Case {
    int op;
    std::string text;
  } cases[] = {
      {op_num(Op::HALT), "OAAAAAOOOOOOOOOOOOOOOOOOOOOU"},
      {op_num(Op::STORE), "OTAAAAOOOOOOOOOOOOOOOOOOOOOU"},
      {op_num(Op::STR_NEW), "TOOAOOOOOOOOOOOOOOOOOOOOOOOU"},
      {op_num(Op::MACRO), "OTTTTTOOOOOOOOOOOOOOOOOOOOOU"},
      {op_num(Op::ANNOTATION), "TTTTTTOOOOOOOOOOOOOOOOOOOOOU"},
      {op_num(Op::STR_PROTECT), "OOOOOOOOOOOOOOOOOOOOOOOOOOOU"},
      {op_num(Op::N729), data(op_num(Op::N729)) + op(op_num(Op::MACRO))},
      {op_num(Op::FILE_READ_LINES), data(op_num(Op::FILE_READ_LINES)) + op(op_num(Op::MACRO))},
      {-3, data(-3) + op(op_num(Op::MACRO))},
  };
  for (const Case& c : cases) EXPECT_EQ(emitted([&] { buf_emit_op(c.op); }), c.text) << c.op;
}

// Byte i is stored at 50000 + i, then STR_NEW takes the length and the base address.
TEST(Encoding, StringLiteralSequences) {
  EXPECT_EQ(emitted([] { buf_emit_str("", 0); }), data(0) + data(50000) + op(op_num(Op::STR_NEW)));
  EXPECT_EQ(emitted([] { buf_emit_str("ab", 2); }), data(97) + data(50000) + op(op_num(Op::STORE)) +
                                                        data(98) + data(50001) + op(op_num(Op::STORE)) +
                                                        data(2) + data(50000) + op(op_num(Op::STR_NEW)));
  // Bytes are taken unsigned, NUL included, and no terminator is needed.
  const char bytes[] = {'\xED', '\0'};
  EXPECT_EQ(emitted([&] { buf_emit_str(bytes, 2); }), data(237) + data(50000) + op(op_num(Op::STORE)) +
                                                          data(0) + data(50001) + op(op_num(Op::STORE)) +
                                                          data(2) + data(50000) + op(op_num(Op::STR_NEW)));
}

TEST(Encoding, PlaceholdersArePatchedWhole) {
  int32_t at = buf_emit_placeholder();
  EXPECT_EQ(toau_of(code_buf[at]), data(0));
  buf_patch(at, -42);
  EXPECT_EQ(toau_of(code_buf[at]), data(-42));
  EXPECT_TRUE(is_int_data_cube(code_buf[at]));
  EXPECT_FALSE(is_int_data_cube(opcode_to_cube(op_num(Op::ADD))));
}

// The key starts at 5381 and takes key * 33 + byte per byte, so "x" gives 177573 + 120 = 177693.
TEST(FieldKey, KeysOfNames) {
  struct Case {
    const char* name;
    int64_t key;
  } cases[] = {
      {"", 5381},
      {"x", 177693},
      {"__type__", TYPE_TAG_KEY},
      // Long names wrap in 64 bits before the low 31 bits are kept; bytes are unsigned.
      {"abcdefghijklmnopqrstuvwxyz", 1779545604},
      {"\xEC\xA0\x90", 193639425},
  };
  for (const Case& c : cases) EXPECT_EQ(field_key(c.name), c.key) << c.name;
}

}  // namespace
