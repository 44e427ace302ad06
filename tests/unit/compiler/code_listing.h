#pragma once
// The compiler tests' view of the code buffer: cubes as words, as the golden listings write them.
#include <sstream>
#include <string>

#include "compiler/code_buf.h"
#include "core/cube.h"
#include "core/opcode_names.h"

// Cells from..to-1: an opcode cube by its English name (opN for a number without one), a float
// literal as F(mantissa,exponent), any other data cube as its integer.
inline std::string listing(int32_t from, int32_t to) {
  std::ostringstream s;
  for (int32_t i = from; i < to; ++i) {
    const nurokc::CodeCube& c = nurokc::code_buf[i];
    if (i > from) s << ' ';
    if (c.t[HDR_KIND] == KIND_OPCODE) {
      const int32_t n = cube_opcode(c);
      const std::string name = opcode_name(n);
      s << (name != "???" ? name : "op" + std::to_string(n));
    } else if (c.t[HDR_LAYER] == LAYER_FLOAT_MARK) {
      int64_t m = 0, e = 0;
      for (int k = 17; k >= 0; --k) m = m * 3 + c.t[k];
      for (int k = 23; k >= 18; --k) e = e * 3 + c.t[k];
      s << "F(" << m << "," << e << ")";
    } else {
      s << cube_to_int(c);
    }
  }
  return s.str();
}
