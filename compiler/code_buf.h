#pragma once
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"
#include "core/opcodes.h"

// The code buffer: every parser module appends its cubes here, in program order, while it
// parses. An address in the compiled program is an index into this buffer.
namespace nurokc {

// The compiler's cube shares the virtual machine's encoding: 27 trits, trit 0 least significant,
// header in trits 24 (layer), 25 (value type) and 26 (kind).
using CodeCube = Cube;

constexpr int32_t CODE_BUF_SIZE = 2097152;

extern CodeCube* code_buf;
extern int32_t code_pos;

void buf_emit_op(int32_t op);
inline void buf_emit_op(Op op) { buf_emit_op(op_num(op)); }
void buf_emit_data(int64_t value);
// Appends a data cube 0 and returns its address, to be patched once its value is known.
int32_t buf_emit_placeholder();
void buf_emit_str(const char* bytes, int32_t count);
// Appends a cube built elsewhere (a float literal) as one cell.
void buf_emit_cube(const CodeCube& c);
// Replaces the cube at addr whole with the data cube of value.
void buf_patch(int32_t addr, int64_t value);
// Drops every cube from addr on; only the literal folds of the operator levels use it.
void buf_truncate(int32_t addr);

// The float-literal cube of d: mantissa M in trits 0..17, exponent E in trits 18..23, d close to
// M x 3^E, header (-1, 1, 1). Returns false when |d| is too large for the mantissa even at the
// largest exponent (about 1e182 and above).
bool float_literal_cube(double d, CodeCube& out);

// True when the cube is an integer data cube (header 0, 1, 1).
bool is_int_data_cube(const CodeCube& c);

// Appends the .toau text of cubes [0, count) to out, 28 bytes per cube; out must have room.
void format_toau(const CodeCube* cubes, int32_t count, char* out);

}  // namespace nurokc
