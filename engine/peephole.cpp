// One left-to-right pass over neighbouring cells. Removed cells are first marked with the
// separator kind and turned into NOP cells at the end, so no index moves.
#include "engine/peephole.h"

#include "core/opcodes.h"

namespace {

// A T cube never runs: rewriting around it would change what the program computes, so no
// T cube takes part in a pattern.
bool plain(const Cube& c) { return c.t[HDR_LAYER] != LAYER_T; }
bool is_opcode(const Cube& c) { return plain(c) && c.t[HDR_KIND] == KIND_OPCODE; }
bool is_op(const Cube& c, int op) { return is_opcode(c) && cube_opcode(c) == op; }
bool is_data(const Cube& c) { return plain(c) && c.t[HDR_KIND] == KIND_DATA; }
void mark(Cube& c) { c.t[HDR_KIND] = KIND_U; }

Cube opcode_cell(int op) {
  Cube c{};
  int_to_trits(op - OPCODE_BIAS, c.t, 6);
  return c;
}

// Only an integer literal is neutral: a float 0.0 or 1.0 turns its partner into a float.
bool integer_literal(const Cube& c) { return c.t[HDR_LAYER] == LAYER_PLAIN && c.t[HDR_TYPE] == VT_NUMBER; }

// [x] [0] ADD, [x] [1] MUL and [y] [0] MUL around the arithmetic cell at i.
bool fold_literal(Cube* prog, int i, int p) {
  if (!integer_literal(prog[i - 1])) return false;
  int64_t lit = cube_to_int(prog[i - 1]);
  if ((p == op_num(Op::ADD) && lit == 0) || (p == op_num(Op::MUL) && lit == 1)) {
    mark(prog[i - 1]);
    mark(prog[i]);
    return true;
  }
  if (p == op_num(Op::MUL) && lit == 0 && i >= 2 && is_data(prog[i - 2])) {
    mark(prog[i - 2]);
    mark(prog[i]);
    return true;
  }
  return false;
}

// [a] LOAD [a] LOAD: the second load becomes a DUP of the first.
bool reload_to_dup(Cube* prog, int i, int n) {
  if (i < 1 || i + 2 >= n) return false;
  if (!is_data(prog[i - 1]) || !is_data(prog[i + 1]) || !is_op(prog[i + 2], op_num(Op::LOAD))) return false;
  if (cube_to_int(prog[i - 1]) != cube_to_int(prog[i + 1])) return false;
  mark(prog[i + 1]);
  prog[i + 2] = opcode_cell(op_num(Op::DUP));
  return true;
}

}  // namespace

int peephole_optimize(Cube* prog, int n) {
  if (n < 2) return n;
  bool removed = false;
  int i = 0;
  while (i < n - 1) {
    if (!is_opcode(prog[i])) {
      ++i;
      continue;
    }
    int p = cube_opcode(prog[i]);
    bool pair = (p == op_num(Op::DUP) && is_op(prog[i + 1], op_num(Op::POP))) ||
                ((p == op_num(Op::SWAP) || p == op_num(Op::NEG)) && is_op(prog[i + 1], p));
    if (pair) {
      mark(prog[i]);
      mark(prog[i + 1]);
      removed = true;
      i += 2;
    } else if ((p == op_num(Op::ADD) || p == op_num(Op::MUL)) && i >= 1 && is_data(prog[i - 1])) {
      removed |= fold_literal(prog, i, p);
      i += 1;
    } else {
      if (p == op_num(Op::LOAD)) removed |= reload_to_dup(prog, i, n);
      i += 1;
    }
  }
  if (removed)
    for (int k = 0; k < n; ++k)
      if (prog[k].t[HDR_KIND] == KIND_U) prog[k] = opcode_cell(0);
  return n;
}
