#pragma once
// Shared by the engine unit tests: a clean machine and programs written as cube lists.
#include <gtest/gtest.h>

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
#include "core/strpool.h"
#include "engine/exec_loop.h"
#include "isa/arrays.h"
#include "isa/calls.h"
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

// The opcode names test loops are written in (assemble_text).
inline const std::map<std::string, Op> TEXT_OPS = {{"HALT", Op::HALT},
                                                   {"POP", Op::POP},
                                                   {"DUP", Op::DUP},
                                                   {"SWAP", Op::SWAP},
                                                   {"STORE", Op::STORE},
                                                   {"LOAD", Op::LOAD},
                                                   {"NOP", Op::NOP},
                                                   {"FENTER", Op::FRAME_ENTER},
                                                   {"FP", Op::LOAD_FP},
                                                   {"ADD", Op::ADD},
                                                   {"SUB", Op::SUB},
                                                   {"MUL", Op::MUL},
                                                   {"EQ", Op::EQ},
                                                   {"NEQ", Op::NEQ},
                                                   {"GT", Op::GT},
                                                   {"LT", Op::LT},
                                                   {"GTE", Op::GTE},
                                                   {"LTE", Op::LTE},
                                                   {"JMP", Op::JMP},
                                                   {"JMPIF", Op::JMPIF},
                                                   {"JMPIFN", Op::JMPIFN},
                                                   {"PRINT", Op::PRINT},
                                                   {"DIV", Op::DIV},
                                                   {"HASH_SET", Op::HASH_SET},
                                                   {"HASH_GET", Op::HASH_GET},
                                                   {"STR_NEW", Op::STR_NEW},
                                                   {"MOD", Op::MOD},
                                                   {"NEG", Op::NEG},
                                                   {"TOFLT", Op::TOFLT},
                                                   {"TSHL", Op::TSHL},
                                                   {"TSHR", Op::TSHR},
                                                   {"NOT", Op::NOT},
                                                   {"AND", Op::AND},
                                                   {"OR", Op::OR},
                                                   {"INDEX", Op::INDEX},
                                                   {"LEN", Op::LEN},
                                                   {"MACRO", Op::MACRO},
                                                   {"APPEND", Op::APPEND},
                                                   {"STR_GC", Op::STR_GC},
                                                   {"STR_LEN", Op::STR_LEN},
                                                   {"STR_GETC", Op::STR_GETC},
                                                   {"STR_SLICE", Op::STR_SLICE},
                                                   {"TOSTR", Op::TOSTR},
                                                   {"ISA_ENCODE", Op::ISA_ENCODE},
                                                   {"CUBE_SET", Op::CUBE_SET},
                                                   {"STR_CAT", Op::STR_CAT},
                                                   {"ASSERT", Op::ASSERT},
                                                   {"TRACE_ON", Op::TRACE_ON},
                                                   {"DEPTH", Op::DEPTH},
                                                   {"CALL", Op::CALL},
                                                   {"RET", Op::RET},
                                                   {"RET_NONE", Op::RET_NONE},
                                                   {"FLEAVE", Op::FRAME_LEAVE},
                                                   {"TRY_V2", Op::TRY_V2},
                                                   {"THROW2", Op::THROW2},
                                                   {"TRACE_OFF", Op::TRACE_OFF},
                                                   {"TUPLE", Op::TUPLE}};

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

// Where each run of a comparison (a tier against the cells) starts: the clean machine, strings
// numbered alike from the first, no collection, bound fault or nesting level of an earlier case,
// the watched cells and the shared cell past memory's end holding fill. zero_memory: all of
// memory zeroed as well, with no map index surviving (random addresses reach anywhere, and a
// chain one run left outside the watched cells would be read by the other).
template <size_t N>
void fresh_machine(const int32_t (&watched)[N][2], bool zero_memory, const Cube& fill = Cube{}) {
  reset_vm();
  if (zero_memory) {
    mem_replace(MEM_MAX);
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    str_used_top = 0;  // as a new pool has it: no index held a string before
  }
  str_count = str_protect_count = 0;
  str_pool_ptr = 0;
  gc_runs = gc_freed = 0;
  array_guard_reset();
  nested_reset();
  for (const auto& r : watched)
    for (int32_t a = r[0]; a < r[1]; ++a) memory[a] = fill;
  *mem_at_slow(-1) = fill;
  mem_oob_count = 0;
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

// Runs the loaded program fused (the fast loop) or cell by cell (the reference loop, which
// counts opcodes, so its HALT ends the messages with the profile report) and gives what it
// printed on standard error before that report.
inline std::string execute_messages(bool fused) {
  profile_mode = fused ? 0 : 1;
  testing::internal::CaptureStderr();
  execute();
  std::string messages = testing::internal::GetCapturedStderr();
  if (!fused) messages = messages.substr(0, messages.find("\n══ 3진VM 프로파일 ══\n"));
  profile_mode = 0;
  return messages;
}
