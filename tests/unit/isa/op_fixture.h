#pragma once
// Shared set-up for opcode tests: a clean machine, stack helpers and a program builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/strpool.h"
#include "isa/dispatch.h"
#include "tests/unit/machine_fixture.h"
#include "tests/unit/op_print.h"

namespace op_fixture {

using ::reset_machine;

inline void push_all(std::initializer_list<int64_t> vs) {
  for (int64_t v : vs) push_int(v);
}

inline std::vector<int64_t> stack_ints() {
  std::vector<int64_t> out;
  for (int i = 0; i < sp; ++i) out.push_back(cube_to_int(stack[i]));
  return out;
}

inline int64_t new_str(const std::string& s) { return str_new(s.data(), static_cast<int64_t>(s.size())); }

inline std::string str_of(int64_t h) {
  if (!str_is_handle(h)) return "<not a string>";
  return std::string(str_ptr(h), str_len(h));
}

inline std::string top_str() { return sp ? str_of(cube_to_int(stack[sp - 1])) : "<empty>"; }

// Runs op on the stack as it is and returns what it wrote to standard error.
inline std::string messages_of(Op op) {
  testing::internal::CaptureStderr();
  exec_opcode(op);
  return testing::internal::GetCapturedStderr();
}

// Runs op on the given operands and returns what it left on the stack.
inline std::vector<int64_t> run_on(Op op, std::initializer_list<int64_t> operands) {
  sp = 0;
  push_all(operands);
  exec_opcode(op);
  return stack_ints();
}

inline int64_t int_at(int64_t addr) { return cube_to_int(memory[addr]); }

// The integers vs into the cells from at, and n cells from at read back as integers.
inline void put_ints(int64_t at, const std::vector<int64_t>& vs) {
  for (int64_t v : vs) memory[at++] = int_to_cube(v);
}
inline std::vector<int64_t> ints_at(int64_t at, int64_t n) {
  std::vector<int64_t> v;
  for (int64_t i = 0; i < n; ++i) v.push_back(int_at(at + i));
  return v;
}

// Appends cells to the program buffer; returns the index of the first one written.
struct ProgramBuilder {
  int32_t data(int64_t v) { return put(int_to_cube(v)); }
  int32_t op(Op n) { return put(opcode_to_cube(n)); }
  int32_t put(const Cube& c) {
    program[prog_len] = c;
    return prog_len++;
  }
  int32_t here() const { return prog_len; }
};

}  // namespace op_fixture
