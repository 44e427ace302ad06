// Floats in regions: registers that hold float cubes, the instructions on them, and the kinds
// the translation gives each register.
//
// A float cube with valid trits is its integer value (mantissa in trits 0..17, exponent in
// 18..23) and its header. The register holds the value in its low 40 bits and a code of the
// header above them, zero for the header (0, 2, 0) every float operation makes, so the
// common result is its value alone. The headers kept are those of trits, with the value type
// also TFLOAT's 2: a literal as the compiler writes it is (-1, 1, 1), typed (-1, 2, 1).
#include "core/program.h"
#include "engine/exec_loop.h"
#include "engine/fast/region_code.h"

namespace region_code {
namespace {

constexpr int HEADER_SHIFT = 40;

// The code of a header: each byte moved to start at 0, the type taking four places.
constexpr int header_code(int layer, int type, int kind) {
  return ((layer + 1) * 4 + (type + 1)) * 3 + (kind + 1);
}
constexpr int MADE_CODE = header_code(LAYER_PLAIN, VT_TFLOAT, TF_KIND);
// A literal's code typed: its kind's place is added.
constexpr int TYPED_LITERAL_CODE = header_code(LAYER_FLOAT_MARK, VT_TFLOAT, -1);

[[gnu::always_inline]] inline int64_t value_of(int64_t r) {
  return static_cast<int64_t>(static_cast<uint64_t>(r) << (64 - HEADER_SHIFT)) >> (64 - HEADER_SHIFT);
}
[[gnu::always_inline]] inline int code_of(int64_t r) {
  return static_cast<int>(static_cast<uint64_t>(r - value_of(r)) >> HEADER_SHIFT) ^ MADE_CODE;
}
[[gnu::always_inline]] inline int64_t packed(int64_t v, int code) {
  return v + (static_cast<int64_t>(code ^ MADE_CODE) << HEADER_SHIFT);
}
// tfloat_typed's header: a literal's value type reads TFLOAT.
[[gnu::always_inline]] inline int typed(int code) {
  return code / 12 == 0 ? TYPED_LITERAL_CODE + code % 3 : code;
}

// Bits of Insn::takes: which operands are floats.
constexpr uint8_t A_FLOAT = 1, B_FLOAT = 2;

// An operand of a float operation: the cube's own value (which the string tests read), and
// the float the operation takes it as, an integer's being tfloat_new of it with the header
// floats are made with.
struct Operand {
  int64_t raw, v;
  int code;
};
[[gnu::always_inline]] inline Operand operand(int64_t r, bool fl) {
  if (fl) {
    const int64_t v = value_of(r);
    return {v, v, code_of(r)};
  }
  return {r, tfloat_int_view_value(r), MADE_CODE};
}

// ADD (negate false) and SUB: ADD joins when either cube's value is a string's handle.
[[gnu::always_inline]] inline bool float_sum(int64_t* R, const Insn& in, bool negate) {
  const Operand a = operand(R[in.a], in.takes & A_FLOAT), b = operand(R[in.b], in.takes & B_FLOAT);
  if (!negate && (str_is_handle_strict(a.raw) || str_is_handle_strict(b.raw))) [[unlikely]]
    return false;
  int64_t out;
  const int which = tfloat_add_value(a.v, b.v, negate, out);
  R[in.dst] = which == TF_SUM_NEW ? out : packed(out, typed(which == TF_SUM_A ? a.code : b.code));
  return true;
}

// tfloat_to_double of a float operand, else the integer's double: what DIV divides.
inline double real_of(int64_t r, bool fl) {
  return fl ? tfloat_value_to_double(value_of(r)) : static_cast<double>(r);
}

bool holds(uint8_t rel, int order) { return int_path::relation_holds(rel + EQ, order, 0); }

}  // namespace

bool float_reg_of(const Cube& c, int64_t& r) {
  const int layer = c.t[HDR_LAYER], type = c.t[HDR_TYPE], kind = c.t[HDR_KIND];
  if (!tfloat_is_float(c) || layer < -1 || layer > 1 || type < -1 || type > 2 || kind < -1 || kind > 1)
    return false;
  int64_t v;
  if (!cube_valid_int(c, v)) return false;
  r = packed(v, header_code(layer, type, kind));
  return true;
}

void store_float_reg(Cube& c, int64_t r) {
  const int code = code_of(r);
  cube_store_int(c, value_of(r));
  c.t[HDR_LAYER] = static_cast<int8_t>(code / 12 - 1);
  c.t[HDR_TYPE] = static_cast<int8_t>(code / 3 % 4 - 1);
  c.t[HDR_KIND] = static_cast<int8_t>(code % 3 - 1);
}

void write_back_floats(const Activation& a, uint64_t mask) {
  for (; mask; mask &= mask - 1) {
    const int32_t k = __builtin_ctzll(mask);
    if (!a.cells[k] || a.R[k] == UNWRITTEN) continue;
    if (a.g.float_vars >> k & 1)
      store_float_reg(*a.cells[k], a.R[k]);
    else
      cube_store_int_near(*a.cells[k], a.R[k]);
  }
}

void push_stub_floats(const Activation& a, const Stub& s) {
  for (int32_t k = 0; k < s.count; ++k) {
    const int32_t r = a.g.stub_regs[static_cast<size_t>(s.first + k)];
    if (a.g.reg_float[static_cast<size_t>(r)])
      store_float_reg(stack[sp++], a.R[r]);
    else
      cube_store_int(stack[sp++], a.R[r]);
  }
}

bool float_kinds_hold(Region& g, const std::vector<uint8_t>& kinds, const char*& why) {
  g.reg_float.clear();
  g.float_vars = 0;
  if (std::find(kinds.begin(), kinds.end(), 1) == kinds.end()) return true;
  if (g.vars.size() > 64) {
    why = "floats among more variables than a mask holds";
    return false;
  }
  auto fl = [&](int32_t r) { return kinds[static_cast<size_t>(r)] != 0; };
  for (Insn& in : g.code) {
    switch (in.op) {
      case R_FADD:
      case R_FSUB:
      case R_FMUL:
      case R_FDIV:
      case R_FSET:
        if (in.takes != (fl(in.a) | fl(in.b) << 1) || !in.takes || fl(in.dst) != (in.op != R_FSET)) {
          why = "a float operation on registers of other kinds";
          return false;
        }
        continue;
      case R_MOV:
        if (fl(in.a) != fl(in.dst)) {
          why = "a copy between kinds";
          return false;
        }
        continue;
      case R_COUNT:
      case R_JMP:
      case R_EXIT:
        continue;
      case R_BODY:
      case R_HASH_SET:
      case R_HASH_GET:
        // They write back, read again and compare registers as integers.
        why = "an opcode's body or a map opcode among floats";
        return false;
      case R_ADD:
      case R_ADDK:
        in.sum_reused = true;  // a join leaves for the cells: it would write floats back as integers
        break;
      default:
        break;
    }
    const uint8_t f = REGION_OP_INFO[in.op].fields;
    const bool imm = in.op == R_ADDK || in.op == R_TSHLK || in.op == R_ADDK_BR;
    if ((f & F_A && fl(in.a)) || ((f & F_B || imm) && fl(in.b)) || (f & F_DST && fl(in.dst)) ||
        (f & F_AUX && fl(in.aux))) {
      why = "a float where an integer instruction takes its operand";
      return false;
    }
  }
  g.reg_float = kinds;
  for (size_t k = 0; k < g.vars.size(); ++k)
    if (kinds[k]) g.float_vars |= 1ull << k;
  return true;
}

void float_hints_after_refusal(Region& g) {
  std::vector<std::pair<int32_t, bool>> hints = g.float_hints;
  const size_t known = hints.size();
  for (size_t k = 0; k < g.vars.size(); ++k) {
    const int32_t v = static_cast<int32_t>(k);
    if (!loads(g, v) || (k < 64 && (g.float_vars >> k & 1))) continue;
    const Var& var = g.vars[k];
    const int64_t addr = var.local ? frame_ptr + var.where : var.where;
    int64_t r;
    if (addr < 0 || addr >= MEM_MAX || !float_reg_of(memory[addr], r)) continue;
    hints.push_back({var.where, var.local});
  }
  if (hints.size() == known || !precomp) return;
  Region fresh;
  fresh.head = g.head;
  fresh.float_hints = hints;
  fresh.float_retries = static_cast<uint8_t>(g.float_retries + 1);
  const TierView view{program, precomp, prog_len};
  if (translate(view, fresh, g.end)) {
    g = std::move(fresh);
    return;
  }
  g.float_hints = std::move(hints);
  ++g.float_retries;
}

bool run_fadd(int64_t* R, const Insn& in) { return float_sum(R, in, false); }
bool run_fsub(int64_t* R, const Insn& in) { return float_sum(R, in, true); }

bool run_fmul(int64_t* R, const Insn& in) {
  const Operand a = operand(R[in.a], in.takes & A_FLOAT), b = operand(R[in.b], in.takes & B_FLOAT);
  R[in.dst] = tfloat_mul_value(a.v, b.v);
  return true;
}

bool run_fdiv(int64_t* R, const Insn& in) {
  const double y = real_of(R[in.b], in.takes & B_FLOAT);
  if (y == 0.0) [[unlikely]]
    return false;  // the report belongs to the opcode
  int64_t v;
  const Cube q = tfloat_from_double(real_of(R[in.a], in.takes & A_FLOAT) / y);
  if (!cube_valid_int(q, v)) return false;
  R[in.dst] = v;
  return true;
}

bool run_fset(int64_t* R, const Insn& in) {
  const bool fa = in.takes & A_FLOAT, fb = in.takes & B_FLOAT;
  const int64_t x = fa ? value_of(R[in.a]) : R[in.a], y = fb ? value_of(R[in.b]) : R[in.b];
  if (str_is_handle_strict(x) && str_is_handle_strict(y)) [[unlikely]]
    return false;  // two strings compare by their text
  R[in.dst] = holds(in.rel, tfloat_order_valid(x, fa, y, fb)) ? 1 : -1;
  return true;
}

}  // namespace region_code
