#include "compiler/code_buf.h"

#include <cmath>
#include <cstdio>

#include "compiler/diag.h"
#include "compiler/opcodes.h"

namespace nurokc {

CodeCube* code_buf = nullptr;
int32_t code_pos = 0;

// Every emitter appends through here: the one bounds check of the buffer.
static CodeCube& next_cell() {
  if (!code_buf) code_buf = table_alloc<CodeCube>(CODE_BUF_SIZE);
  if (code_pos >= CODE_BUF_SIZE) {
    fprintf(stderr, "코드 버퍼 초과 (code buffer overflow)\n");
    fatal_stop();
  }
  return code_buf[code_pos++];
}

void buf_emit_cube(const CodeCube& c) { next_cell() = c; }

void buf_emit_data(int64_t value) { next_cell() = int_to_cube(value); }

int32_t buf_emit_placeholder() {
  int32_t at = code_pos;
  buf_emit_data(0);
  return at;
}

// Numbers below 0 have no opcode cube; like numbers past one cube they go out as
// [number] [MACRO], which the machine runs as no operation.
void buf_emit_op(int32_t op) {
  if (op >= 0 && op < EXTENDED_OPCODE_FIRST) {
    next_cell() = opcode_to_cube(op);
    return;
  }
  buf_emit_data(op);
  next_cell() = opcode_to_cube(op_num(Op::MACRO));
}

void buf_emit_str(const char* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    buf_emit_data(static_cast<unsigned char>(bytes[i]));
    buf_emit_data(STR_LIT_SCRATCH + static_cast<int64_t>(i));
    buf_emit_op(Op::STORE);
  }
  buf_emit_data(count > 0 ? count : 0);
  buf_emit_data(STR_LIT_SCRATCH);
  buf_emit_op(Op::STR_NEW);
}

void buf_patch(int32_t addr, int64_t value) { code_buf[addr] = int_to_cube(value); }

void buf_truncate(int32_t addr) { code_pos = addr; }

namespace {
// Largest mantissa magnitude of 18 balanced trits, (3^18 - 1) / 2, and a third of it: a mantissa
// is normalised into [MANTISSA_LOW, MANTISSA_MAX).
constexpr double MANTISSA_MAX = 193710244.0;
constexpr double MANTISSA_LOW = 64570081.333333336;
// Largest exponent magnitude of 6 balanced trits.
constexpr int32_t EXPONENT_MAX = 364;
constexpr int MANTISSA_TRITS = 18;
constexpr int EXPONENT_TRITS = 6;
}  // namespace

bool float_literal_cube(double d, CodeCube& out) {
  double m = fabs(d);
  int32_t e = 0;
  if (m >= MANTISSA_MAX) {
    while (m >= MANTISSA_MAX && e < EXPONENT_MAX) {
      m /= 3;
      ++e;
    }
  } else if (m > 0 && m < MANTISSA_LOW) {
    while (m < MANTISSA_LOW && e > -EXPONENT_MAX) {
      m *= 3;
      --e;
    }
  }
  if (!(m + 0.5 < MANTISSA_MAX + 1)) return false;
  int64_t mantissa = static_cast<int64_t>(m + 0.5);
  out = CodeCube{};
  int_to_trits(d < 0 ? -mantissa : mantissa, out.t, MANTISSA_TRITS);
  int_to_trits(e, out.t + MANTISSA_TRITS, EXPONENT_TRITS);
  out.t[HDR_LAYER] = LAYER_FLOAT_MARK;
  out.t[HDR_TYPE] = VT_NUMBER;
  out.t[HDR_KIND] = KIND_DATA;
  return true;
}

bool is_int_data_cube(const CodeCube& c) {
  return c.t[HDR_LAYER] == LAYER_PLAIN && c.t[HDR_TYPE] == VT_NUMBER && c.t[HDR_KIND] == KIND_DATA;
}

void format_toau(const CodeCube* cubes, int32_t count, char* out) {
  static const char letter[3] = {'A', 'O', 'T'};
  for (int32_t i = 0; i < count; ++i) {
    for (int k = 0; k < CUBE_TRITS; ++k) *out++ = letter[cubes[i].t[k] + 1];
    *out++ = 'U';
  }
}

}  // namespace nurokc
