#pragma once
// Shared by the engine unit tests: a clean machine and programs written as cube lists.
#include <functional>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <utility>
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

// Test loops as text. Tokens: a number is a data cell; a name in ops an opcode; gA and =gA
// load and store global A (fused, as the compiler emits them); lS and =lS load and store
// frame slot S (LOAD_FP [S] ADD LOAD|STORE); @L pushes label L's cell; L: defines it. other
// takes the tokens of a test's own (a float literal, a T-layer cell) and is false for the rest.
using TextToken = std::function<bool(const std::string&, std::vector<Cube>&)>;
inline std::vector<Cube> assemble_text(const std::string& text, const std::map<std::string, Op>& ops,
                                       const TextToken& other = {}) {
  std::istringstream in(text);
  std::map<std::string, int> labels;
  std::vector<std::pair<size_t, std::string>> refs;
  std::vector<Cube> cells;
  for (std::string t; in >> t;) {
    const bool store = t[0] == '=';
    const std::string name = store ? t.substr(1) : t;
    if (t.back() == ':') {
      labels[t.substr(0, t.size() - 1)] = static_cast<int>(cells.size());
    } else if (t[0] == '@') {
      refs.push_back({cells.size(), t.substr(1)});
      cells.push_back(data(0));
    } else if (name[0] == 'g') {
      cells.push_back(data(std::stoll(name.substr(1))));
      cells.push_back(op(store ? Op::STORE : Op::LOAD));
    } else if (name[0] == 'l') {
      for (const Cube& c :
           {op(Op::LOAD_FP), data(std::stoll(name.substr(1))), op(Op::ADD), op(store ? Op::STORE : Op::LOAD)})
        cells.push_back(c);
    } else if (other && other(t, cells)) {
    } else if (ops.count(t)) {
      cells.push_back(op(ops.at(t)));
    } else {
      cells.push_back(data(std::stoll(t)));
    }
  }
  for (const auto& [at, label] : refs) cells[at] = data(labels.at(label));
  return cells;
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
