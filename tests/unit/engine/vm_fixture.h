#pragma once
// Shared by the engine unit tests: a clean machine and programs written as cube lists.
#include <initializer_list>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/profile.h"
#include "core/program.h"
#include "engine/exec_loop.h"
#include "tests/unit/machine_fixture.h"
#include "tests/unit/op_print.h"

inline Cube data(int64_t v) { return int_to_cube(v); }
inline Cube op(int n) { return opcode_to_cube(n); }
inline Cube op(Op n) { return opcode_to_cube(n); }
inline Cube t_layer(Cube c) {
  c.t[HDR_LAYER] = LAYER_T;
  return c;
}
inline Cube with_kind(Cube c, int8_t kind) {
  c.t[HDR_KIND] = kind;
  return c;
}

// The clean machine with the low cells that the engine's programs use cleared.
inline void reset_vm() {
  reset_machine();
  for (int a = 0; a < 200; ++a) memory[a] = Cube{};
}

// Loads cells as the runners do (no optimiser) and precompiles them.
inline void load_cells(const std::vector<Cube>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) program[i] = cells[i];
  prog_len = static_cast<int32_t>(cells.size());
  precompile_program();
}

inline std::vector<int64_t> stack_values() {
  std::vector<int64_t> v;
  for (int i = 0; i < sp; ++i) v.push_back(cube_to_int(stack[i]));
  return v;
}
