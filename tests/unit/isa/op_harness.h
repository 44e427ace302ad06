#pragma once
// Drives opcodes through exec_opcode with values pushed on the stack.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/profile.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "isa/dispatch.h"
#include "tests/unit/machine_fixture.h"
#include "tests/unit/op_print.h"

namespace harness {

inline Cube I(int64_t v) { return int_to_cube(v); }
inline Cube F(double x) { return tfloat_from_double(x); }
// A string handle as a plain integer cube.
inline Cube S(const std::string& s) { return int_to_cube(str_new(s.data(), static_cast<int64_t>(s.size()))); }
// A compiler float literal: float trits with the header (-1, 1, 1).
inline Cube literal(double x) {
  Cube c = tfloat_from_double(x);
  c.t[HDR_LAYER] = LAYER_FLOAT_MARK;
  c.t[HDR_TYPE] = VT_NUMBER;
  c.t[HDR_KIND] = KIND_DATA;
  return c;
}
// A literal as the compiler writes it, from its mantissa and exponent (the compiler rounds an
// exact half up, so its 2.5 is 107,616,803 x 3^-16, just above 2.5).
inline Cube literal(int64_t m, int32_t e) {
  Cube c = tfloat_new(m, e);
  c.t[HDR_LAYER] = LAYER_FLOAT_MARK;
  c.t[HDR_TYPE] = VT_NUMBER;
  c.t[HDR_KIND] = KIND_DATA;
  return c;
}
inline Cube with_header(Cube c, int8_t layer, int8_t type, int8_t kind) {
  c.t[HDR_LAYER] = layer;
  c.t[HDR_TYPE] = type;
  c.t[HDR_KIND] = kind;
  return c;
}

inline void reset() { reset_machine(); }

// Between two runs of one test: the stack and the flags, keeping memory and its pointers, so a
// test can watch what successive runs take.
inline void clear_for_run() {
  mem_init();
  sp = 0;
  stack_underflow_count = 0;
  trace_mode = 0;
  profile_mode = 0;
}

// Runs op on a stack holding in (last element on top) and returns the stack after it.
inline std::vector<Cube> run(Op op, std::initializer_list<Cube> in) {
  clear_for_run();
  for (const Cube& c : in) push(c);
  exec_opcode(op);
  return std::vector<Cube>(stack, stack + sp);
}

inline std::vector<Cube> run(Op op, const std::vector<Cube>& in) {
  clear_for_run();
  for (const Cube& c : in) push(c);
  exec_opcode(op);
  return std::vector<Cube>(stack, stack + sp);
}

inline std::vector<int64_t> ints(const std::vector<Cube>& cs) {
  std::vector<int64_t> v;
  for (const Cube& c : cs) v.push_back(cube_to_int(c));
  return v;
}

inline std::vector<Cube> Is(std::initializer_list<int64_t> vs) {
  std::vector<Cube> v;
  for (int64_t x : vs) v.push_back(int_to_cube(x));
  return v;
}

inline std::string text(const Cube& c) {
  int64_t h = cube_to_int(c);
  if (!str_is_handle_strict(h)) return "<not a string: " + std::to_string(h) + ">";
  return std::string(str_ptr(h), str_len(h));
}

inline bool same(const Cube& a, const Cube& b) { return same_cube(a, b); }

inline bool has_int_header(const Cube& c) {
  return c.t[HDR_LAYER] == LAYER_PLAIN && c.t[HDR_TYPE] == VT_NUMBER && c.t[HDR_KIND] == KIND_DATA;
}
inline bool has_float_header(const Cube& c) {
  return c.t[HDR_LAYER] == LAYER_PLAIN && c.t[HDR_TYPE] == VT_TFLOAT && c.t[HDR_KIND] == TF_KIND;
}

// Opcodes on runs of cells: a clean machine, cells filled and read back as integers, and an
// opcode run on integer operands, the stack it leaves returned.
struct MemoryOps : ::testing::Test {
  void SetUp() override { reset(); }
  void fill(int64_t base, const std::vector<int64_t>& vs) {
    for (size_t i = 0; i < vs.size(); ++i) memory[base + i] = I(vs[i]);
  }
  std::vector<int64_t> cells(int64_t base, size_t n) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(cube_to_int(memory[base + i]));
    return out;
  }
  std::vector<int64_t> exec(Op op, std::initializer_list<int64_t> in) {
    sp = 0;
    for (int64_t v : in) push_int(v);
    exec_opcode(op);
    return ints(std::vector<Cube>(stack, stack + sp));
  }
};

inline int64_t pow3(int k) {
  int64_t p = 1;
  while (k-- > 0) p *= 3;
  return p;
}

}  // namespace harness
