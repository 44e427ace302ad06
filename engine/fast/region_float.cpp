// Floats in regions: registers that hold float cubes (see region_float.h), writing them back
// and pushing them, the kinds the translation gives each register, and the translation again
// with the floats an entry found.
#include "engine/fast/region_float.h"

#include "core/program.h"
#include "engine/exec_loop.h"
#if defined(__x86_64__)
#include "engine/fast/region_native.h"
#endif

namespace region_code {
using namespace float_reg;

bool float_reg_of(const Cube& c, int64_t& r) {
  const int layer = c.t[HDR_LAYER], type = c.t[HDR_TYPE], kind = c.t[HDR_KIND];
  if (!tfloat_is_float(c) || layer < -1 || layer > 1 || type < -1 || type > 2 || kind < -1 || kind > 1)
    return false;
  int64_t v;
  if (!cube_valid_int(c, v)) return false;
  r = with_code(tfloat_parts_of_value(v), header_code(layer, type, kind));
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
      case R_CALL:
      case R_HASH_SET:
      case R_HASH_GET:
        // They write back, read again and compare registers as integers.
        why = "an opcode's body, a call or a map opcode among floats";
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

// tfloat_to_double of a float operand, else the integer's double: what DIV divides.
static double real_of(int64_t r, bool fl) { return fl ? tfloat_parts_to_double(r) : static_cast<double>(r); }

// The conversions to a double and back take a step per place of the exponent, and loops
// mostly divide operands that do not change (a step computed inside the loop): the last
// quotient made is kept with its operands.
namespace {
struct Quotient {
  int64_t x = 0, y = 0, q = 0;
  uint8_t takes = 0;  // zero: none kept
};
Quotient last_quotient;
}  // namespace

bool run_fdiv(int64_t* R, const Insn& in) {
  const int64_t x = R[in.a], y = R[in.b];
  Quotient& last = last_quotient;
  if (last.takes == in.takes && last.x == x && last.y == y) {
    R[in.dst] = last.q;
    return true;
  }
  const double divisor = real_of(y, in.takes & B_FLOAT);
  if (divisor == 0.0) [[unlikely]]
    return false;  // the report belongs to the opcode
  int64_t v;
  const Cube q = tfloat_from_double(real_of(x, in.takes & A_FLOAT) / divisor);
  if (!cube_valid_int(q, v)) return false;
  R[in.dst] = tfloat_parts_of_value(v);
  last = {x, y, R[in.dst], in.takes};
  return true;
}

#if defined(__x86_64__)
// The machine code calls the float instructions with the registers' values (and for a
// relation its rel, a quotient its kinds), one function for each kinds of operands: a float
// register is never negative, so -1 (0 for a relation) says the register code must take the
// instruction.
namespace {
// Each function tries the quick form alone, so that it needs no frame of its own; the rest
// (strings among the operands, zeros, the exponent's limits) is a call of the full form.
template <uint8_t Takes, bool Negate>
[[gnu::noinline]] int64_t native_fsum_full(int64_t x, int64_t y) {
  int64_t out;
  return float_sum(x, y, Takes, Negate, out) ? out : -1;
}
template <uint8_t Takes, bool Negate>
int64_t native_fsum(int64_t x, int64_t y) {
  if (Negate || str_count == 0) {
    const int64_t q = tfloat_quick::sum(as_float(x, Takes & A_FLOAT), as_float(y, Takes & B_FLOAT), Negate);
    if (q != tfloat_quick::NOT_QUICK) [[likely]]
      return q;
  }
  return native_fsum_full<Takes, Negate>(x, y);
}
template <uint8_t Takes>
int64_t native_fmul(int64_t x, int64_t y) {
  const int64_t ax = as_float(x, Takes & A_FLOAT), ay = as_float(y, Takes & B_FLOAT);
  const int64_t q = tfloat_quick::mul(ax, ay);
  if (q != tfloat_quick::NOT_QUICK) [[likely]]
    return q;
  return tfloat_parts_mul(ax, ay);
}
template <uint8_t Takes>
[[gnu::noinline]] int64_t native_fset_full(int64_t x, int64_t y, uint64_t rel) {
  return float_relation(x, y, Takes, static_cast<uint8_t>(rel));
}
template <uint8_t Takes>
int64_t native_fset(int64_t x, int64_t y, uint64_t rel) {
  if (Takes == (A_FLOAT | B_FLOAT) && str_count == 0) {
    const int order = tfloat_quick::order(x, y);
    if (order != tfloat_quick::NO_ORDER) [[likely]]
      return int_path::relation_holds(static_cast<uint8_t>(rel + EQ), order, 0) ? 1 : -1;
  }
  return native_fset_full<Takes>(x, y, rel);
}
int64_t native_fdiv(int64_t x, int64_t y, uint64_t takes) {
  Insn in;
  in.takes = static_cast<uint8_t>(takes);
  in.a = 0;
  in.b = 1;
  in.dst = 2;
  int64_t R[3] = {x, y, 0};
  return run_fdiv(R, in) ? R[2] : -1;
}

// The function of instruction in's operation for its operands' kinds (1, 2 or 3).
template <uint8_t Takes>
const void* float_function(const Insn& in) {
  switch (in.op) {
    case R_FADD:
      return reinterpret_cast<const void*>(&native_fsum<Takes, false>);
    case R_FSUB:
      return reinterpret_cast<const void*>(&native_fsum<Takes, true>);
    case R_FMUL:
      return reinterpret_cast<const void*>(&native_fmul<Takes>);
    case R_FSET:
      return reinterpret_cast<const void*>(&native_fset<Takes>);
    default:
      return reinterpret_cast<const void*>(&native_fdiv);
  }
}
}  // namespace

void NativeBuilder::float_call(int32_t i, const Insn& in) {
  const void* fn = in.takes == A_FLOAT   ? float_function<A_FLOAT>(in)
                   : in.takes == B_FLOAT ? float_function<B_FLOAT>(in)
                                         : float_function<A_FLOAT | B_FLOAT>(in);
  get(x86::RSI, in.b);
  get(x86::RDI, in.a);
  if (in.op == R_FSET || in.op == R_FDIV) e_.mov_imm32(x86::RDX, in.op == R_FSET ? in.rel : in.takes);
  e_.call(fn);
  if (in.op != R_FMUL) {
    e_.test(x86::RAX, x86::RAX);
    leave_if(in.op == R_FSET ? x86::E : x86::S, i);
  }
  put(in.dst, x86::RAX);
  count(in);
}

void NativeBuilder::float_order_key(R k, R x, std::vector<size_t>& slow) {
  using x86::RAX, x86::RCX, x86::RDX;
  constexpr int64_t floor = tfloat_quick::TOP_TRIT_FLOOR;
  e_.movsxd(RAX, x);  // the mantissa
  e_.mov(RCX, RAX);
  e_.neg(RCX);
  e_.cmov(x86::L, RCX, RAX);  // its magnitude
  e_.lea(RDX, RCX, static_cast<int32_t>(-(floor + 1)));
  e_.cmp_imm(RDX, static_cast<int32_t>(TF_MANT_MAX - floor - 1));
  slow.push_back(e_.jcc(x86::A));
  e_.mov(k, x);
  e_.shl_imm(k, 16);  // the exponent's field alone
  e_.shr_imm(k, 48);
  e_.shl_imm(k, 32);
  e_.or_(k, RCX);
  e_.mov(RCX, k);
  e_.neg(RCX);
  e_.test(RAX, RAX);
  e_.cmov(x86::S, k, RCX);
}

bool NativeBuilder::constant_key(int32_t r) const {
  const int32_t nv = static_cast<int32_t>(g_.vars.size());
  if (r < nv || r >= nv + g_.nconst) return true;
  const int64_t m = tf_parts_mant(g_.regs[static_cast<size_t>(r)]);
  return m == 0 || tfloat_quick::normal_nonzero(m);
}

void NativeBuilder::operand_key(R k, int32_t r, R x, std::vector<size_t>& slow) {
  const int32_t nv = static_cast<int32_t>(g_.vars.size());
  if (r >= nv && r < nv + g_.nconst)
    e_.mov_imm64(k, static_cast<uint64_t>(tfloat_quick::order_key(g_.regs[static_cast<size_t>(r)])));
  else
    float_order_key(k, x, slow);
}

void NativeBuilder::emit_fset(int32_t i, const Insn& in) {
  x86::Cond cc = x86::E;
  if (in.takes != (A_FLOAT | B_FLOAT) || !condition(set_orders(in.rel), cc) || !constant_key(in.a) ||
      !constant_key(in.b))
    return float_call(i, in);
  std::vector<size_t> slow;
  get(x86::RSI, in.b);
  get(x86::RDI, in.a);
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&str_count));
  e_.cmp_mem_imm8(x86::Emitter::at(x86::RAX), 0, false);
  slow.push_back(e_.jcc(x86::NE));
  operand_key(x86::R8, in.a, x86::RDI, slow);
  operand_key(x86::R9, in.b, x86::RSI, slow);
  e_.cmp(x86::R8, x86::R9);
  e_.set_sign(cc, x86::RDX);
  const size_t back = e_.size();
  // The register code's function, with the operands still in RDI and RSI.
  later_.push_back([this, i, &in, slow, back, pending = pending_] {
    pending_ = pending;
    for (const size_t at : slow) e_.bind(at, e_.size());
    e_.mov_imm32(x86::RDX, in.rel);
    e_.call(float_function<A_FLOAT | B_FLOAT>(in));
    e_.test(x86::RAX, x86::RAX);
    leave_if(x86::E, i);
    e_.mov(x86::RDX, x86::RAX);
    e_.bind(e_.jmp(), back);
  });
  put(in.dst, x86::RDX);
  keep_truth_in_rdx(i, in.dst, in.dst);
  count(in);
}
#endif

}  // namespace region_code
