#pragma once
#include "core/cube.h"

// The names under which the hot opcodes first took the fast integer and truth views; the
// views themselves now live with the cube so every opcode gets them.

inline bool cube_trits_valid_fast(const Cube& c) { return cube_trits_valid(c); }
inline int64_t cube_int_fast(const Cube& c) { return cube_to_int(c); }
inline int cube_truth_fast(const Cube& c) { return cube_to_trit(c); }
