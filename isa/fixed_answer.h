#pragma once
#include <cstdint>

#include "core/machine.h"

// The words that stand for a device or service the machine only simulates: they drop their
// operands unread and give a fixed answer.

// ( a1 .. aN -- R )
template <int N, int64_t R>
void op_fixed() {
  for (int i = 0; i < N; ++i) pop();
  push_int(R);
}
