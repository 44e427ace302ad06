// Floats in regions: registers that hold float cubes (see region_float.h), writing them back
// and pushing them, the kinds the translation gives each register, and the translation again
// with the floats an entry found.
#include "engine/fast/region_float.h"

#include <cstddef>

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

// A kind of instruction the switch below leaves out does not compile.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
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
    const RegionOpInfo& info = op_info(in.op);
    switch (info.kind) {
      case KIND_FLOAT:
      case KIND_FLOAT_TEST:
        if (in.takes != (fl(in.a) | fl(in.b) << 1) || !in.takes || fl(in.dst) != (info.kind == KIND_FLOAT)) {
          why = "a float operation on registers of other kinds";
          return false;
        }
        continue;
      case KIND_TO_FLOAT:
        if (fl(in.a) || (info.reads & F_B && fl(in.b)) || !fl(in.dst)) {
          why = "a float operation on registers of other kinds";
          return false;
        }
        continue;
      case KIND_COPY:
        if (fl(in.a) != fl(in.dst)) {
          why = "a copy between kinds";
          return false;
        }
        continue;
      case KIND_NONE:
        continue;
      case KIND_CELLS:
        // They write back, read again and compare registers as integers; a call, by kind.
        if (in.op == R_CALL) continue;
        why = "an opcode's body, a call or a map opcode among floats";
        return false;
      case KIND_INT:
        break;
    }
    if (in.op == R_INLINE_LEAVE)  // it stores the callee's locals as integers
      for (const auto& [slot, r] : g.inlines[static_cast<size_t>(in.aux)].locals)
        if (fl(r)) {
          why = "a float in a callee's frame";
          return false;
        }
    if (info.effect & E_JOINS)
      in.sum_reused = true;  // a join leaves for the cells: it would write floats back as integers
    const uint8_t f = info.reads | info.writes;
    if ((f & F_A && fl(in.a)) || (f & F_B && fl(in.b)) || (f & F_DST && fl(in.dst)) ||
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
#pragma GCC diagnostic pop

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
  Region fresh = carried_over(g);
  fresh.float_hints = hints;
  ++fresh.float_retries;
  const TierView view{program, precomp, prog_len};
  if (translate(view, fresh, g.end, float_vars_of(g))) {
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
  if (!tfloat_parts_quotient(x, in.takes & A_FLOAT, y, in.takes & B_FLOAT, R[in.dst])) {
    const double divisor = real_of(y, in.takes & B_FLOAT);
    if (divisor == 0.0) [[unlikely]]
      return false;  // the report belongs to the opcode
    int64_t v;
    const Cube q = tfloat_from_double(real_of(x, in.takes & A_FLOAT) / divisor);
    if (!cube_valid_int(q, v)) return false;
    R[in.dst] = tfloat_parts_of_value(v);
  }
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

// The function of instruction in's operation for its operands' kinds (1, 2 or 3), its third
// argument (-1 for none) and the condition on its result for which the register code must
// take the instruction.
struct FloatFunction {
  const void* fn;
  int32_t third = -1;
  x86::Cond refused = x86::S;
};
template <uint8_t Takes>
FloatFunction float_function(const Insn& in) {
  switch (in.op) {
    case R_FADD:
      return {reinterpret_cast<const void*>(&native_fsum<Takes, false>)};
    case R_FSUB:
      return {reinterpret_cast<const void*>(&native_fsum<Takes, true>)};
    case R_FMUL:
      return {reinterpret_cast<const void*>(&native_fmul<Takes>)};
    case R_FSET:
      return {reinterpret_cast<const void*>(&native_fset<Takes>), in.rel, x86::E};
    default:
      return {reinterpret_cast<const void*>(&native_fdiv), in.takes};
  }
}
}  // namespace

void NativeBuilder::float_call(int32_t i, const Insn& in) {
  const FloatFunction f = in.takes == A_FLOAT   ? float_function<A_FLOAT>(in)
                          : in.takes == B_FLOAT ? float_function<B_FLOAT>(in)
                                                : float_function<A_FLOAT | B_FLOAT>(in);
  float_operands(in);
  if (f.third >= 0) e_.mov_imm32(x86::RDX, static_cast<uint32_t>(f.third));
  e_.call(f.fn);
  if (op_info(in.op).exits) {
    e_.test(x86::RAX, x86::RAX);
    leave_if(f.refused, i);
  }
  put_float(i, in);
  count(in);
}

void NativeBuilder::emit_toflt(int32_t i, const Insn& in) {
  get(x86::RDI, in.a);
  e_.lea(x86::R11, x86::RDI, static_cast<int32_t>(TF_MANT_MAX));
  e_.cmp_imm(x86::R11, static_cast<int32_t>(2 * TF_MANT_MAX));
  leave_if(x86::A, i);
  e_.call(reinterpret_cast<const void*>(&tfloat_int_view_parts));
  put_float(i, in);
  count(in);
}

void NativeBuilder::float_operands(const Insn& in) {
  for (const auto& [x, r] : {std::pair{x86::RSI, in.b}, {x86::RDI, in.a}})
    if (at_ == float_at_ && r == float_reg_)
      e_.mov(x, x86::RAX);
    else
      get(x, r);
}

void NativeBuilder::put_float(int32_t i, const Insn& in) {
  put(in.dst, x86::RAX);
  if (only_from(i)) float_at_ = i + 1, float_reg_ = in.dst;
}

void NativeBuilder::float_slow_call(int32_t i, const Insn& in, std::shared_ptr<std::vector<size_t>> slow,
                                    size_t back, int32_t unloaded) {
  later_.push_back([this, i, &in, slow, back, unloaded, pending = pending_] {
    pending_ = pending;
    for (const size_t at : *slow) e_.bind(at, e_.size());
    if (unloaded >= 0) get(unloaded == in.b ? x86::RSI : x86::RDI, unloaded);
    e_.call(float_function<A_FLOAT | B_FLOAT>(in).fn);
    if (op_info(in.op).exits) {
      e_.test(x86::RAX, x86::RAX);
      leave_if(x86::S, i);
    }
    e_.bind(e_.jmp(), back);
  });
}

namespace {
using tfloat_quick::below_place;
using Mem = x86::Emitter::Mem;
// A product of two mantissas (|p| <= below_place(36)) offset by below_place(36) is below 3^36
// (2^57.1): its quotient by 3^D (D <= 18) is the high word of one multiply by
// ceil(2^87 / 3^D), shifted by 23, exact since u times the constant's excess (below 3^D)
// stays below 2^87. The offset of the digits that remain comes off after.
constexpr int PRODUCT_SHIFT = 87 - 64;
constexpr uint64_t product_magic(int d) {
  const unsigned __int128 top = static_cast<unsigned __int128>(1) << 87;
  return static_cast<uint64_t>((top + tfloat_quick::pow3(d) - 1) / tfloat_quick::pow3(d));
}
static_assert(static_cast<unsigned __int128>(tfloat_quick::pow3(36)) * tfloat_quick::pow3(18) <
              static_cast<unsigned __int128>(1) << 87);
// The product's constants, read through one base register.
struct ProductConstants {
  int64_t below33, below34, below35, below36;
  uint64_t magic[3];  // product_magic(16 + k)
};
constexpr ProductConstants product_constants{below_place(33),
                                             below_place(34),
                                             below_place(35),
                                             below_place(36),
                                             {product_magic(16), product_magic(17), product_magic(18)}};
Mem constant_at(x86::Reg base, size_t offset) { return x86::Emitter::at(base, static_cast<int32_t>(offset)); }
Mem drop_at(x86::Reg base, x86::Reg d, size_t row) {
  return x86::Emitter::at(base, d, 3, static_cast<int32_t>(row));
}
// The exponent fields' top (2 TF_EXP_MAX) as an unsigned bound: a field read with its
// header's code above it (x >> 32 keeps it) fails the bound, and takes the call.
constexpr int32_t FIELD_TOP = 2 * TF_EXP_MAX;
// 0xAAAAAAAB / 2^33 divides any u below 2^32 by three exactly.
constexpr uint32_t BY_THREE_MAGIC = 0xAAAAAAAB;
static_assert(2 * below_place(19) + 1 < (int64_t{1} << 32));
}  // namespace

void NativeBuilder::fields_into_rax(R field, R mant, std::vector<size_t>& slow) {
  e_.cmp_imm(field, FIELD_TOP);
  slow.push_back(e_.jcc(x86::A));
  e_.shl_imm(field, 32);
  e_.mov32(mant, mant);
  e_.or_(x86::RAX, field == x86::RAX ? mant : field);
}

int32_t NativeBuilder::product_operands(const Insn& in, bool& by_k, int32_t& unloaded) {
  using x86::RAX, x86::RCX, x86::RSI, x86::RDI, x86::R8, x86::R9;
  int64_t k = 0;
  const bool by_b = constant(in.b, k);
  by_k = by_b || constant(in.a, k);
  unloaded = by_k ? (by_b ? in.b : in.a) : -1;
  if (by_k) {
    const int32_t x = by_b ? in.a : in.b;
    const R xr = by_b ? RDI : RSI;
    if (at_ == float_at_ && x == float_reg_)
      e_.mov(xr, RAX);
    else
      get(xr, x);
    e_.mov(R8, xr);
    e_.shr_imm(R8, 32);
    e_.movsxd(RCX, xr);
    e_.imul_imm(RCX, RCX, static_cast<int32_t>(tf_parts_mant(k)));
    return static_cast<int32_t>(tf_parts_exp(k) + TF_EXP_MAX);
  }
  float_operands(in);
  e_.mov(R8, RDI);
  e_.shr_imm(R8, 32);
  if (in.a == in.b) {  // a square: p is |p|
    e_.add(R8, R8);
    e_.movsxd(RCX, RDI);
    e_.imul(RCX, RCX);
    return 0;
  }
  e_.mov(R9, RSI);
  e_.shr_imm(R9, 32);
  e_.add(R8, R9);
  e_.movsxd(RCX, RDI);
  e_.movsxd(RAX, RSI);
  e_.imul(RCX, RAX);
  return 0;
}

void NativeBuilder::emit_fmul(int32_t i, const Insn& in) {
  using x86::RAX, x86::RCX, x86::RDX, x86::R8, x86::R9, x86::R10, x86::R11;
  if (in.takes != (A_FLOAT | B_FLOAT)) return float_call(i, in);
  const auto slow = std::make_shared<std::vector<size_t>>();
  bool by_k;
  int32_t unloaded;
  const int32_t fields = product_operands(in, by_k, unloaded);
  if (in.a == in.b && !by_k) {
    e_.mov(R9, RCX);
  } else {
    e_.mov(R9, RCX);
    e_.neg(R9);
    e_.cmov(x86::L, R9, RCX);  // |p|
  }
  e_.mov_imm64(R10, reinterpret_cast<uint64_t>(&product_constants));
  e_.load(R11, constant_at(R10, offsetof(ProductConstants, below36)));
  e_.add(R11, RCX);  // u
  // The size of p picks the digits dropped: 35 digits inline, 34 and 36 out of line;
  // below 34 a zero or an operand not normal takes the call.
  auto drop = [this, fields](int d) {
    e_.load(RAX, constant_at(R10, offsetof(ProductConstants, magic) + 8 * static_cast<size_t>(d - 16)));
    e_.mul(R11);
    e_.shr_imm(RDX, PRODUCT_SHIFT);
    e_.sub_imm(RDX, static_cast<int32_t>(below_place(36 - d)));
    e_.lea(RAX, R8, fields + d - TF_EXP_MAX);  // the product's exponent field
  };
  e_.cmp_mem(R9, constant_at(R10, offsetof(ProductConstants, below35)));
  const size_t to36 = e_.jcc(x86::A);
  e_.cmp_mem(R9, constant_at(R10, offsetof(ProductConstants, below34)));
  const size_t to34 = e_.jcc(x86::BE);
  drop(17);
  const size_t join = e_.size();
  fields_into_rax(RAX, RDX, *slow);
  const size_t back = e_.size();
  later_.push_back([this, to34, to36, join, back, drop, slow] {
    e_.bind(to34, e_.size());
    e_.cmp_mem(R9, constant_at(R10, offsetof(ProductConstants, below33)));
    const size_t small = e_.jcc(x86::BE);
    drop(16);
    e_.bind(e_.jmp(), join);
    e_.bind(to36, e_.size());
    drop(18);
    e_.bind(e_.jmp(), join);
    // A zero product is the zero float, whatever the exponents and headers.
    e_.bind(small, e_.size());
    e_.test(RCX, RCX);
    slow->push_back(e_.jcc(x86::NE));
    e_.mov_imm64(RAX, static_cast<uint64_t>(tf_parts(0, 0)));
    e_.bind(e_.jmp(), back);
  });
  float_slow_call(i, in, slow, back, unloaded);
  put_float(i, in);
  count(in);
}

void NativeBuilder::float_sum_inline(int32_t i, const Insn& in, bool negate) {
  using x86::RAX, x86::RCX, x86::RDX, x86::RSI, x86::RDI, x86::R8, x86::R9, x86::R10, x86::R11;
  constexpr int32_t floor = static_cast<int32_t>(tfloat_quick::TOP_TRIT_FLOOR);
  constexpr int32_t max = static_cast<int32_t>(TF_MANT_MAX);
  if (in.takes != (A_FLOAT | B_FLOAT)) return float_call(i, in);
  const auto slow = std::make_shared<std::vector<size_t>>();
  float_operands(in);
  if (!negate) {  // a sum may be a join while a string exists
    e_.mov_imm64(RAX, reinterpret_cast<uint64_t>(&str_count));
    e_.cmp_mem_imm8(x86::Emitter::at(RAX), 0, false);
    slow->push_back(e_.jcc(x86::NE));
  }
  e_.movsxd(RAX, RDI);
  e_.test(RAX, RAX);
  const size_t a_zero = e_.jcc(x86::E);
  e_.movsxd(RDX, RSI);
  if (negate)
    e_.neg(RDX);
  else
    e_.test(RDX, RDX);
  const size_t b_zero = e_.jcc(x86::E);
  // The exponent fields with the header codes above them: operands of different codes are
  // far apart, and a code that is not zero fails the field's bound at the end.
  e_.mov(R8, RDI);
  e_.shr_imm(R8, 32);
  e_.mov(R9, RSI);
  e_.shr_imm(R9, 32);
  e_.mov(R11, R8);
  e_.sub(R11, R9);  // d, the places the exponents are apart
  // The operand of the higher exponent into RAX, the other into RDX, the higher field in R8.
  const size_t high = e_.jcc(x86::GE);
  e_.mov(RCX, RAX);
  e_.mov(RAX, RDX);
  e_.mov(RDX, RCX);
  e_.mov(R8, R9);
  e_.neg(R11);
  e_.bind(high, e_.size());
  e_.cmp_imm(R11, TF_MANT_TRITS - 1);
  slow->push_back(e_.jcc(x86::A));
  // The lower operand aligned by mantissa_drop[d], added: the sum s in RAX.
  e_.mov_imm64(R9, reinterpret_cast<uint64_t>(&tfloat_quick::mantissa_drop_rows));
  e_.add_imm(RDX, max);
  e_.imul_mem(RDX, drop_at(R9, R11, offsetof(tfloat_quick::MantissaDropRows, magic)));
  e_.load(RCX, drop_at(R9, R11, offsetof(tfloat_quick::MantissaDropRows, shift)));
  e_.shr_cl(RDX);
  e_.add(RAX, RDX);
  e_.sub_mem(RAX, drop_at(R9, R11, offsetof(tfloat_quick::MantissaDropRows, offset)));
  // |s| above the mantissa's reach: a carry; at most the floor: a top digit cancelled.
  e_.lea(RCX, RAX, max);
  e_.cmp_imm(RCX, 2 * max);
  const size_t carry = e_.jcc(x86::A);
  e_.lea(RCX, RAX, floor);
  e_.cmp_imm(RCX, 2 * floor);
  const size_t cancel = e_.jcc(x86::BE);
  const size_t join = e_.size();
  fields_into_rax(R8, RAX, *slow);
  const size_t back = e_.size();
  // A carry drops s's lowest digit; a sum that cancels its top digit is moved up one place,
  // one that cancels more takes the call.
  // A zero operand gives the other back (b's mantissa negated for SUB), its header with it:
  // inline when that header is the one floats are made with.
  later_.push_back(
      [this, a_zero, b_zero, back, negate, slow] { sum_zero_operand(a_zero, b_zero, back, negate, *slow); });
  later_.push_back([this, carry, cancel, join, back] { sum_normalized(carry, cancel, join, back); });
  float_slow_call(i, in, slow, back);
  put_float(i, in);
  count(in);
}

void NativeBuilder::sum_zero_operand(size_t a_zero, size_t b_zero, size_t back, bool negate,
                                     std::vector<size_t>& slow) {
  using x86::RAX, x86::RCX, x86::RSI, x86::RDI;
  for (const auto& [at, other] : {std::pair{a_zero, RSI}, {b_zero, RDI}}) {
    e_.bind(at, e_.size());
    e_.mov(RCX, other);
    e_.shr_imm(RCX, TF_PARTS_TAG_SHIFT);
    slow.push_back(e_.jcc(x86::NE));
    e_.mov(RAX, other);
    if (negate && other == RSI) {
      e_.movsxd(RCX, RSI);
      e_.neg(RCX);
      e_.shr_imm(RAX, 32);
      e_.shl_imm(RAX, 32);
      e_.mov32(RCX, RCX);
      e_.or_(RAX, RCX);
    }
    e_.bind(e_.jmp(), back);
  }
}

void NativeBuilder::sum_normalized(size_t carry, size_t cancel, size_t join, size_t back) {
  using x86::RAX, x86::RCX, x86::RDX, x86::R8, x86::R9, x86::R10, x86::R11;
  constexpr int32_t floor = static_cast<int32_t>(tfloat_quick::TOP_TRIT_FLOOR);
  constexpr int32_t third = floor / 3;  // 3 |s| > floor just when |s| > third
  e_.bind(carry, e_.size());
  e_.add_imm(RAX, static_cast<int32_t>(below_place(19)));
  e_.mov_imm32(R9, BY_THREE_MAGIC);
  e_.imul(RAX, R9);
  e_.shr_imm(RAX, 33);
  e_.sub_imm(RAX, static_cast<int32_t>(below_place(18)));
  e_.add_imm(R8, 1);
  e_.bind(e_.jmp(), join);
  e_.bind(cancel, e_.size());
  e_.lea(RCX, RAX, third);
  e_.cmp_imm(RCX, 2 * third);
  const size_t more = e_.jcc(x86::BE);
  e_.lea(RAX, x86::Emitter::at(RAX, RAX, 1));
  e_.sub_imm(R8, 1);
  e_.bind(e_.jmp(), join);
  // More digits cancelled: s moved up by the places its digits leave free, counted as the
  // quick form counts them; nothing left is the zero float.
  e_.bind(more, e_.size());
  e_.test(RAX, RAX);
  const size_t zero = e_.jcc(x86::E);
  e_.mov(RCX, RAX);
  e_.neg(RCX);
  e_.cmov(x86::L, RCX, RAX);
  e_.bsr(R9, RCX);
  e_.mov_imm64(R10, reinterpret_cast<uint64_t>(tfloat_quick::digits_by_bits.data()));
  e_.movzx8_load(R9, x86::Emitter::at(R10, R9, 0, 1));  // n, the fewest digits of |s|'s bits
  e_.mov_imm64(R10, reinterpret_cast<uint64_t>(tfloat_quick::pow3_table.data()));
  e_.load(RDX, x86::Emitter::at(R10, R9, 3));
  e_.shr_imm(RDX, 1);  // below_place(n)
  e_.lea(R11, R9, 1);
  e_.cmp(RCX, RDX);
  e_.cmov(x86::A, R9, R11);
  e_.mov_imm32(RDX, TF_MANT_TRITS);
  e_.sub(RDX, R9);  // the places to move up
  e_.imul_mem(RAX, x86::Emitter::at(R10, RDX, 3));
  e_.sub(R8, RDX);
  e_.bind(e_.jmp(), join);
  e_.bind(zero, e_.size());
  e_.mov_imm64(RAX, static_cast<uint64_t>(tf_parts(0, 0)));
  e_.bind(e_.jmp(), back);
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
  int64_t parts;
  if (!constant(r, parts)) return true;
  const int64_t m = tf_parts_mant(parts);
  return m == 0 || tfloat_quick::normal_nonzero(m);
}

void NativeBuilder::operand_key(R k, int32_t r, R x, std::vector<size_t>& slow) {
  if (int64_t parts; constant(r, parts))
    e_.mov_imm64(k, static_cast<uint64_t>(tfloat_quick::order_key(parts)));
  else
    float_order_key(k, x, slow);
}

void NativeBuilder::emit_fset(int32_t i, const Insn& in) {
  x86::Cond cc = x86::E;
  if (in.takes != (A_FLOAT | B_FLOAT) || !condition(set_orders(in.rel), cc) || !constant_key(in.a) ||
      !constant_key(in.b))
    return float_call(i, in);
  std::vector<size_t> slow;
  float_operands(in);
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
    e_.call(float_function<A_FLOAT | B_FLOAT>(in).fn);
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
