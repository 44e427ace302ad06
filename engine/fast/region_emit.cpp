// One emitter per register-code instruction.
#include "engine/fast/region.h"
#include "engine/fast/region_native.h"
#include "isa/arrays.h"

#if defined(__x86_64__)
namespace region_code {

void NativeBuilder::exit_in_place(int32_t i, const Insn& in) {
  const int32_t nv = static_cast<int32_t>(g_.vars.size());
  if (nv > 64 || g_.stubs[static_cast<size_t>(in.exit)].count != 0) {
    leave(i);
    return;
  }
  for (uint64_t m = in.dirty; m; m &= m - 1) {
    const int32_t k = __builtin_ctzll(m);
    if (k >= nv) break;
    get(x86::RCX, k);
    e_.mov_imm64(x86::RAX, static_cast<uint64_t>(UNWRITTEN));
    e_.cmp(x86::RCX, x86::RAX);
    const size_t unwritten = e_.jcc(x86::E);
    e_.load(x86::RDI, x86::RSP, CELLS_AT);
    e_.load(x86::RDI, x86::RDI, 8 * k);
    e_.test(x86::RDI, x86::RDI);
    const size_t unbound = e_.jcc(x86::E);
    store_halves();
    e_.bind(unwritten, e_.size());
    e_.bind(unbound, e_.size());
  }
  if (pending_) e_.add32_imm(OPS, pending_);
  pending_ = 0;
  e_.mov_imm32(x86::RAX, static_cast<uint32_t>(i * 4 + RESUME_DONE));
  to_epilogue_.push_back(e_.jmp());
}

void NativeBuilder::insn(int32_t i, const Insn& in) {
  switch (in.op) {
#define REGION_ROW(name, label, reads, writes, pinned, flow, exits, kind, effect, reuse, direct, orders) \
  case name:                                                                                             \
    return emit_##label(i, in);
#include "engine/fast/region_ops.def"
#undef REGION_ROW
    default:
      return leave(i);
  }
}

void NativeBuilder::emit_add(int32_t i, const Insn& in) {
  // A join goes on after the sum's store: not where the next store takes its address from
  // RAX, nor where a later ADD stands on this one (which leaves for the cells).
  const bool join = !in.sum_reused && !feeds_store(i, in);
  if (join) join_ = {&in, std::make_shared<size_t>()};
  const std::shared_ptr<size_t> joined = join_.to;
  add_operands(i, in);
  join_ = {};
  if (!address_tested(i, in)) in_range(i);
  put(in.dst, x86::RAX);
  if (joined) *joined = e_.size();
  count(in);
}

void NativeBuilder::call_helper(const Insn& in, const void* helper) {
  spill_pins();  // the helper reads and writes the registers in memory
  e_.load(x86::RDI, x86::RSP, ACT_AT);
  e_.mov_imm64(x86::RSI, reinterpret_cast<uint64_t>(&in));
  e_.call(helper);
  reload_pins();
  e_.test_al();
}

void NativeBuilder::call_or_leave(int32_t i, const Insn& in, const void* helper) {
  call_helper(in, helper);
  leave_if(x86::E, i);
}

void NativeBuilder::emit_body(int32_t i, const Insn& in) {
  const void* helper = direct_helper(in);
  if (!helper) {
    leave(i);
    return;
  }
  call_or_leave(i, in, helper);
  count(in);
}

const void* NativeBuilder::direct_helper(const Insn& in) const {
  switch (in.aux) {
    case op_num(Op::STR_NEW):
      return reinterpret_cast<const void*>(&native_body);
    case op_num(Op::STR_GETC):
      return reinterpret_cast<const void*>(&native_getc);
    case op_num(Op::STR_SLICE):
      return reinterpret_cast<const void*>(&native_slice);
    case op_num(Op::TUPLE):
      return reinterpret_cast<const void*>(&native_tuple);
    case op_num(Op::MACRO): {
      // The opcode MACRO runs: a constant on the stub's top.
      const Stub& s = g_.stubs[static_cast<size_t>(in.exit)];
      int64_t op;
      const bool find = s.count >= 4 &&
                        constant(g_.stub_regs[static_cast<size_t>(s.first + s.count - 1)], op) &&
                        op == op_num(Op::STR_FIND_FROM);
      return find ? reinterpret_cast<const void*>(&native_find) : nullptr;
    }
    default:
      return nullptr;
  }
}

void NativeBuilder::emit_inline_enter(int32_t i, const Insn& in) {
  const InlineFrame& f = g_.inlines[static_cast<size_t>(in.aux)];
  flush();  // the register code runs it again from the count before it
  if (f.value.first >= 0) {
    // A value holding another callee: the call through it, the count taken to there.
    get(x86::RAX, f.value.first);
    e_.cmp_imm(x86::RAX, static_cast<int32_t>(f.value.second));
    const size_t same = e_.jcc(x86::E);
    e_.add32_imm(OPS, in.cells);
    put(in.dst, OPS);
    go(f.fallback);
    e_.bind(same, e_.size());
  }
  // A frame tested since the last call or body needs only its unset locals cleared.
  e_.cmp_mem_imm8(REGS, slot(f.ok), 0);
  size_t tested;
  if (g_.has_maps) {  // and the same cells watched
    std::vector<size_t> untested{e_.jcc(x86::E)};
    for (const auto& [watch, reg] : {std::pair{static_cast<const void*>(&mem_watch_lo), f.watch_lo},
                                     std::pair{static_cast<const void*>(&mem_watch_len), f.watch_len}}) {
      e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(watch));
      e_.load(x86::RAX, x86::RAX, 0);
      e_.cmp_mem(x86::RAX, REGS, slot(reg));
      untested.push_back(e_.jcc(x86::NE));
    }
    tested = e_.jmp();
    for (size_t at : untested) e_.bind(at, e_.size());
  } else {
    tested = e_.jcc(x86::NE);
  }
  call_or_leave(i, in, reinterpret_cast<const void*>(&native_inline_enter));
  const size_t cleared = e_.jmp();
  e_.bind(tested, e_.size());
  if (!f.unset.empty()) e_.mov_imm64(x86::RAX, static_cast<uint64_t>(UNWRITTEN));
  for (int32_t r : f.unset) put(r, x86::RAX);
  e_.bind(cleared, e_.size());
  count(in);
  flush();
  put(in.dst, OPS);  // the count, zero-extended
}

void NativeBuilder::emit_inline_leave(int32_t, const Insn& in) {
  using x86::Emitter;
  // RSI = the frame's first cell: memory's start plus mem_count cubes (the enter found it
  // inside memory, its chunks written and no cell of it watched, so the stores need no report).
  e_.mov_imm64(x86::RSI, reinterpret_cast<uint64_t>(&mem_count));
  e_.load32(x86::RSI, Emitter::at(x86::RSI));
  e_.imul_imm(x86::RSI, x86::RSI, static_cast<int32_t>(sizeof(Cube)));
  add_memory(x86::RSI);
  const InlineFrame& f = g_.inlines[static_cast<size_t>(in.aux)];
  for (const auto& [slot_at, r] : f.locals) {
    const int32_t at = static_cast<int32_t>(f.base) + slot_at;  // a nested frame lies base cells up
    get(x86::RCX, r);
    size_t unwritten = NO_JUMP;
    if (std::find(f.unset.begin(), f.unset.end(), r) != f.unset.end()) {
      e_.mov_imm64(x86::RAX, static_cast<uint64_t>(UNWRITTEN));
      e_.cmp(x86::RCX, x86::RAX);
      unwritten = e_.jcc(x86::E);
    }
    e_.lea(x86::RDI, Emitter::at(x86::RSI, at * static_cast<int32_t>(sizeof(Cube))));
    store_plain();  // keeps RSI and RCX
    if (unwritten != NO_JUMP) e_.bind(unwritten, e_.size());
  }
  e_.mov_imm64(x86::RDX, reinterpret_cast<uint64_t>(&region_inlined));
  e_.load(x86::RAX, x86::RDX, 0);
  e_.add_imm8(x86::RAX, 1);
  e_.store(x86::RDX, 0, x86::RAX);
  // The call is done: the stores it kept stay (where a callee in place stores fields).
  if (f.level == 0 && std::any_of(g_.code.begin(), g_.code.end(),
                                  [](const Insn& x) { return x.op == R_HASH_SET && x.rel; })) {
    e_.mov_imm64(x86::RDX, reinterpret_cast<uint64_t>(&callee_store_n));
    e_.mov_imm32(x86::RAX, 0);
    e_.store32(Emitter::at(x86::RDX), x86::RAX);
  }
  count(in);
}

void NativeBuilder::emit_addk(int32_t i, const Insn& in) {
  if (add_in_place(i, in).reg != x86::RSP) {
    count(in);
    return;
  }
  get(x86::RAX, in.a);
  handles(Handles::MAY_X, i, in.a);
  add_constant(x86::RAX, in.b);
  if (!address_tested(i, in)) in_range_after_adding(in.b, i);
  put(in.dst, x86::RAX);
  count(in);
}

void NativeBuilder::emit_sub(int32_t i, const Insn& in) {
  // Less a constant: an add of its negation, which can pass one side of the range only.
  int32_t k;
  if (constant_imm(in.b, k) && k != INT32_MIN) {
    if (add_in_place(i, in, -k).reg != x86::RSP) {
      count(in);
      return;
    }
    get(x86::RAX, in.a);
    e_.add_imm(x86::RAX, -k);
    leave_if(past_range(x86::RAX, -k >= 0), i);
  } else {
    get(x86::RAX, in.a);
    sub_r(x86::RAX, in.b);
    in_range(i);
  }
  put(in.dst, x86::RAX);
  count(in);
}

void NativeBuilder::emit_mul(int32_t i, const Insn& in) {
  // By a constant: one multiply of the other operand where it lies. A value inside the
  // cube range times a constant below 2^24 stays far inside 64 bits, so the range test
  // alone decides.
  int32_t k;
  auto small = [&](int32_t r) { return constant_imm(r, k) && k > -BY_CONSTANT && k < BY_CONSTANT; };
  const bool by_a = small(in.a), by_b = !by_a && small(in.b);
  if (by_a || by_b) {
    const int32_t x = by_a ? in.b : in.a;
    if (const R p = pin_of(x); p != x86::RSP) {
      e_.imul_imm(x86::RAX, p, k);
    } else {
      e_.imul_mem_imm(x86::RAX, x86::Emitter::at(REGS, slot(x)), k);
    }
  } else {
    get(x86::RAX, in.a);
    imul_r(x86::RAX, in.b);
    leave_if(x86::O, i);
  }
  in_range(i);
  put(in.dst, x86::RAX);
  count(in);
}

// RAX = the truncated quotient of in.a by in.b, RDX its remainder, RSI |in.b|, RDI twice the
// remainder, RCX in.b; a zero divisor leaves for the register code. Values of the cube range
// never overflow the division.
void NativeBuilder::divide(int32_t i, const Insn& in) {
  get(x86::RCX, in.b);
  e_.test(x86::RCX, x86::RCX);
  leave_if(x86::E, i);
  get(x86::RAX, in.a);
  e_.cqo();
  e_.idiv(x86::RCX);
  e_.mov(x86::RSI, x86::RCX);
  e_.neg(x86::RSI);
  e_.cmov(x86::S, x86::RSI, x86::RCX);
  e_.lea(x86::RDI, x86::Emitter::at(x86::RDX, x86::RDX, 0));
}

// The quotient rounded to the nearest, an exact half toward zero: past half of |b| the
// remainder moves by |b| and the quotient by b's sign, as int_divmod_nearest does. Only one
// of the two corrections can apply, so each tests the remainder as the division left it.
void NativeBuilder::emit_div(int32_t i, const Insn& in) {
  divide(i, in);
  e_.mov(x86::R11, x86::RCX);
  e_.sar_imm(x86::R11, 63);
  e_.lea(x86::R11, x86::Emitter::at(x86::R11, x86::R11, 0, 1));  // the divisor's sign
  e_.lea(x86::R8, x86::Emitter::at(x86::RAX, x86::R11, 0));
  e_.cmp(x86::RDI, x86::RSI);
  e_.cmov(x86::G, x86::RAX, x86::R8);
  e_.mov(x86::R8, x86::RAX);
  e_.sub(x86::R8, x86::R11);
  e_.neg(x86::RSI);
  e_.cmp(x86::RDI, x86::RSI);
  e_.cmov(x86::L, x86::RAX, x86::R8);
  put(in.dst, x86::RAX);
  keep_in(i, x86::RAX, in.dst);
  count(in);
}

void NativeBuilder::call_out(const void* fn, const Insn& in, bool two) {
  if (two) get(x86::RSI, in.b);
  get(x86::RDI, in.a);
  e_.call(fn);
  put(in.dst, x86::RAX);
  count(in);
}

void NativeBuilder::put_sign(int32_t i, const Insn& in, bool negate) {
  // Whole registers cleared first: a flag set into a low byte then waits for nothing.
  e_.mov_imm32(x86::RAX, 0);
  e_.mov_imm32(x86::RDX, 0);
  e_.test(x86::RCX, x86::RCX);
  e_.setcc(negate ? x86::L : x86::G, x86::RDX);
  e_.setcc(negate ? x86::G : x86::L, x86::RAX);
  e_.sub(x86::RDX, x86::RAX);
  put(in.dst, x86::RDX);
  keep_truth_in_rdx(i, in.dst, in.dst);
  count(in);
}

void NativeBuilder::emit_truth_not(int32_t i, const Insn& in) {
  if (truth_in_rdx(in.a))
    e_.mov(x86::RCX, x86::RDX);
  else
    get(x86::RCX, in.a);
  put_sign(i, in, true);
}

void NativeBuilder::truth_join(int32_t i, const Insn& in, x86::Cond cc) {
  // An operand the instruction before left in RDX is taken from there, not read back from
  // its store still in flight.
  if (truth_in_rdx(in.b)) {
    get(x86::RCX, in.a);
  } else if (truth_in_rdx(in.a)) {
    e_.mov(x86::RCX, x86::RDX);
    get(x86::RDX, in.b);
  } else {
    get(x86::RCX, in.a);
    get(x86::RDX, in.b);
  }
  e_.cmp(x86::RCX, x86::RDX);
  e_.cmov(cc, x86::RCX, x86::RDX);
  put_sign(i, in, false);
}

// The balanced remainder, within half of |b|, as int_path::mod_int gives it. The corrections
// branch: a remainder that feeds the next division (x = x * y % m) would otherwise wait for
// two conditional moves after every division (modmul ran 9 % slower with them).
void NativeBuilder::emit_mod(int32_t i, const Insn& in) {
  divide(i, in);
  e_.cmp(x86::RDI, x86::RSI);
  const size_t not_above = e_.jcc(x86::LE);
  e_.sub(x86::RDX, x86::RSI);
  const size_t done = e_.jmp();
  e_.bind(not_above, e_.size());
  e_.neg(x86::RSI);
  e_.cmp(x86::RDI, x86::RSI);
  const size_t not_below = e_.jcc(x86::GE);
  e_.sub(x86::RDX, x86::RSI);
  e_.bind(done, e_.size());
  e_.bind(not_below, e_.size());
  put(in.dst, x86::RDX);
  keep_in(i, x86::RDX, in.dst);
  count(in);
}

void NativeBuilder::emit_neg(int32_t, const Insn& in) {
  get(x86::RCX, in.a);
  e_.mov_imm32(x86::RAX, 0);
  e_.sub(x86::RAX, x86::RCX);
  put(in.dst, x86::RAX);
  count(in);
}

void NativeBuilder::emit_tshlk(int32_t i, const Insn& in) {
  // A power of three that small: one multiply, as MUL by a constant; a product past the
  // range leaves for the register code, which drops the trits.
  const int64_t m = int_path::POW3[in.rel];
  if (m >= BY_CONSTANT) return call_out(reinterpret_cast<const void*>(&native_tshl), in, true);
  get(x86::RAX, in.a);
  e_.imul_imm(x86::RAX, x86::RAX, static_cast<int32_t>(m));
  in_range(i);
  put(in.dst, x86::RAX);
  count(in);
}

void NativeBuilder::emit_set(int32_t i, const Insn& in) {
  const R x = held(x86::RAX, in.a);
  handles_with(Handles::BOTH, i, in.a, in.b, x);
  x86::Cond cc = x86::E;
  condition(set_orders(in.rel), cc);
  cmp_r(x, in.b);
  e_.set_sign(cc, x86::RDX);
  put(in.dst, x86::RDX);
  keep_truth_in_rdx(i, in.dst, in.dst);
  count(in);
}

void NativeBuilder::emit_mov(int32_t i, const Insn& in) {
  // A truth just set is moved, and stays for the branch that tests it, from RDX.
  if (truth_in_rdx(in.a)) {
    put(in.dst, x86::RDX);
    keep_truth_in_rdx(i, in.a, in.dst);
  } else {
    get(x86::RAX, in.a);
    put(in.dst, x86::RAX);
  }
  count(in);
}

void NativeBuilder::emit_mov2(int32_t i, const Insn& in) {
  get(x86::RAX, in.a);
  get(x86::RCX, in.b);
  put(in.dst, x86::RAX);
  put(in.aux, x86::RCX);
  count(in);
}

void NativeBuilder::emit_loadm(int32_t i, const Insn& in) {
  get32(x86::RSI, in.a);
  read(i, false, screen(i, in));
  put(in.dst, x86::RDX);
  count(in);
}

void NativeBuilder::emit_loadx(int32_t i, const Insn& in) {
  add_operands(i, in);
  // One unsigned compare with memory's size stands for the sum's range test and the
  // read's: a sum past the cube range or below zero lies far above any address.
  e_.cmp_mem(x86::RAX, x86::RSP, MEM_MAX_AT);
  leave_if(x86::AE, i);
  e_.mov32(x86::RSI, x86::RAX);
  // The sum's register is its own temporary, neither operand: a read that fails runs the
  // instruction again from operands as they were.
  put(in.aux, x86::RAX);
  read(i, true, screen(i, in));
  put(in.dst, x86::RDX);
  count(in);
}

void NativeBuilder::emit_array_index(int32_t i, const Insn& in) {
  // The length cell: the base at least 0 and the cell inside memory.
  get(x86::RAX, in.a);
  e_.test(x86::RAX, x86::RAX);
  leave_if(x86::S, i);
  e_.add_imm(x86::RAX, static_cast<int32_t>(ARRAY_LEN_CELL));
  e_.cmp_mem(x86::RAX, x86::RSP, MEM_MAX_AT);
  leave_if(x86::AE, i);
  if (in.rel) below_frames(i);
  e_.mov32(x86::RSI, x86::RAX);
  read(i, true, false);
  // 0 <= index < length, and the element's cell inside memory (the base is below it).
  get(x86::RCX, in.b);
  e_.test(x86::RCX, x86::RCX);
  leave_if(x86::S, i);
  e_.cmp(x86::RCX, x86::RDX);
  leave_if(x86::GE, i);
  get(x86::RAX, in.a);
  e_.add(x86::RAX, x86::RCX);
  e_.cmp_mem(x86::RAX, x86::RSP, MEM_MAX_AT);
  leave_if(x86::AE, i);
  if (in.rel) below_frames(i);
  e_.mov32(x86::RSI, x86::RAX);
  read(i, true, false);
  put(in.dst, x86::RDX);
  count(in);
}

void NativeBuilder::below_frames(int32_t i) {
  e_.mov_imm64(x86::RDI, reinterpret_cast<uint64_t>(&mem_count));
  e_.load32(x86::RDI, x86::Emitter::at(x86::RDI));
  e_.cmp(x86::RAX, x86::RDI);
  leave_if(x86::GE, i);
}

void NativeBuilder::emit_array_len(int32_t i, const Insn& in) {
  // Values up to LOW_TRITS_MAX are no string handles; the others (negative ones too, whose
  // low half may pass the handle test) are asked of native_len, out of line.
  get(x86::RAX, in.a);
  e_.cmp_imm(x86::RAX, static_cast<int32_t>(LOW_TRITS_MAX));
  const size_t wide = e_.jcc(x86::A);
  // Not an array whose length cell lies inside memory: 0.
  e_.mov_imm32(x86::RDX, 0);
  e_.add_imm(x86::RAX, static_cast<int32_t>(ARRAY_LEN_CELL));
  e_.cmp_mem(x86::RAX, x86::RSP, MEM_MAX_AT);
  const size_t none = e_.jcc(x86::AE);
  e_.mov32(x86::RSI, x86::RAX);
  read(i, true, false);
  e_.bind(none, e_.size());
  put(in.dst, x86::RDX);
  const size_t done = e_.size();
  later_.push_back([this, i, &in, wide, done, pending = pending_] {
    pending_ = pending;
    e_.bind(wide, e_.size());
    call_or_leave(i, in, reinterpret_cast<const void*>(&native_len));
    e_.bind(e_.jmp(), done);
  });
  count(in);
}

void NativeBuilder::emit_storem(int32_t i, const Insn& in) {
  if (address_in_rax_)
    e_.mov32(x86::RSI, x86::RAX);
  else
    get32(x86::RSI, in.a);
  get(x86::RCX, in.b);
  store(i, address_in_rax_);
  address_in_rax_ = false;
  count(in);
}

void NativeBuilder::emit_jmp(int32_t i, const Insn& in) {
  count_all(in);
  go(in.target);
}

void NativeBuilder::emit_truth_branch(int32_t i, const Insn& in) {
  count_all(in);
  if (truth_in_rdx(in.a))
    e_.test(x86::RDX, x86::RDX);
  else
    cmp_r_imm8(in.a, 0);
  go_if(in.op == R_BR_TRUE ? x86::G : x86::LE, in.target);
  if (in.next != i + 1) go(in.next);
}

void NativeBuilder::emit_br_rel(int32_t i, const Insn& in) {
  const R x = held(x86::RAX, in.a);
  handles_with(Handles::BOTH, i, in.a, in.b, x);
  count_all(in);
  cmp_r(x, in.b);
  branch(in.rel, i, in);
}

void NativeBuilder::emit_addk_br(int32_t i, const Insn& in) {
  if (const Undo undo = add_in_place(i, in); undo.reg != x86::RSP) {
    // The new value against aux, as below, in place too.
    const R p = undo.reg;
    if (in.aux == in.dst)
      handles(Handles::BOTH, i, -1, -1, p, p, undo);
    else
      handles_with(Handles::BOTH, i, -1, in.aux, p, undo);
    count_all(in);
    cmp_r(p, in.aux);
    branch(in.rel, i, in);
    return;
  }
  get(x86::RAX, in.a);
  handles(Handles::MAY_X, i, in.a);
  add_constant(x86::RAX, in.b);
  in_range_after_adding(in.b, i);
  if (in.aux == in.dst) {
    e_.mov(x86::RCX, x86::RAX);
    handles(Handles::BOTH, i, -1, -1);
  } else {
    handles_with(Handles::BOTH, i, -1, in.aux, x86::RAX);
  }
  put(in.dst, x86::RAX);
  count_all(in);
  cmp_r(x86::RAX, in.aux);
  branch(in.rel, i, in);
}

}  // namespace region_code
#endif
