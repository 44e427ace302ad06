// The register code as x86-64 machine code: the frame, the pinned registers, reads, stores and
// range tests, and the entry that builds a region's code on its first run.
#include "engine/fast/region_native.h"

#if defined(__x86_64__)
namespace region_code {

bool NativeBuilder::build() {
  const auto& code = g_.code;
  const int32_t n = static_cast<int32_t>(code.size());
  if (n == 0 || falls_through(code.back().op)) return false;
  // A callee in place's entry jumps to its call only in the register code.
  target_.assign(code.size() + 1, 0);
  for (const Insn& in : code) {
    const RegionFlow flow = op_info(in.op).flow;
    if (flow == FLOW_JUMP || flow == FLOW_BRANCH) target_[in.target] = 1;
    if (flow == FLOW_BRANCH) target_[in.next] = 1;
  }
  prologue();
  for (int32_t i = 0; i < n; ++i) {
    if (target_[i]) flush();  // every way in arrives with the count up to date
    label_[i] = e_.size();
    at_ = i;
    kept_from_ = kept_at_ == i ? e_.size() : SIZE_MAX;
    insn(i, code[i]);
  }
  kept_at_ = -1;
  for (auto& part : later_) part();  // the out-of-line slow paths
  const size_t epilogue_at = e_.size();
  epilogue();
  for (size_t at : to_epilogue_) e_.bind(at, epilogue_at);
  for (auto [at, i] : to_insn_) e_.bind(at, label_[i]);
  // One stub per way an instruction may leave with the cells not yet counted: the count,
  // where the register code goes on, then out.
  std::map<std::pair<int32_t, uint32_t>, size_t> stub;
  for (const Exit& x : to_exit_) {
    auto [it, fresh] = stub.try_emplace({x.resume, x.pending}, e_.size());
    if (fresh) {
      if (x.pending) e_.add32_imm(OPS, x.pending);
      e_.mov_imm32(x86::RAX, static_cast<uint32_t>(x.resume));
      e_.bind(e_.jmp(), epilogue_at);
    }
    e_.bind(x.at, it->second);
  }
  place_constants();
  return true;
}

NativeBuilder::R NativeBuilder::pin_of(int32_t r) const {
  for (size_t k = 0; k < PIN_COUNT; ++k)
    if (pinned_[k] == r) return PINS[k];
  return x86::RSP;
}

void NativeBuilder::choose_pins() {
  std::map<int32_t, int32_t> uses;
  for (const Insn& in : g_.code) {
    const uint8_t t = op_info(in.op).pinned;
    for (auto [field, r] : {std::pair{F_A, in.a}, {F_B, in.b}, {F_DST, in.dst}, {F_AUX, in.aux}})
      if (t & field) ++uses[r];
  }
  std::vector<std::pair<int32_t, int32_t>> order;  // (-uses, register): most used first
  for (auto [r, n] : uses)
    if (n >= 2) order.push_back({-n, r});
  std::sort(order.begin(), order.end());
  for (size_t k = 0; k < PIN_COUNT && k < order.size(); ++k) pinned_[k] = order[k].second;
}

void NativeBuilder::reload_pins() {
  for (size_t k = 0; k < PIN_COUNT; ++k)
    if (pinned_[k] >= 0) e_.load(PINS[k], REGS, slot(pinned_[k]));
}

void NativeBuilder::spill_pins() {
  for (size_t k = 0; k < PIN_COUNT; ++k)
    if (pinned_[k] >= 0) e_.store(REGS, slot(pinned_[k]), PINS[k]);
}

void NativeBuilder::get(R x, int32_t r) {
  const bool kept = at_ == kept_at_ && e_.size() == kept_from_;
  if (kept && (r == kept_ || r == kept2_)) {
    if (x != kept_in_) e_.mov(x, kept_in_);
  } else if (const R p = pin_of(r); p != x86::RSP) {
    if (p != x) e_.mov(x, p);
  } else {
    e_.load(x, REGS, slot(r));
  }
  // Reads into other registers keep it.
  if (kept && x != kept_in_) kept_from_ = e_.size();
}

void NativeBuilder::get32(R x, int32_t r) {
  if (const R p = pin_of(r); p != x86::RSP)
    e_.mov32(x, p);
  else
    e_.load32(x, x86::Emitter::at(REGS, slot(r)));
}

void NativeBuilder::put(int32_t r, R x) {
  if (const R p = pin_of(r); p != x86::RSP) {
    if (p != x) e_.mov(p, x);
  } else {
    e_.store(REGS, slot(r), x);
  }
}

void NativeBuilder::op_with(R x, int32_t r, void (x86::Emitter::*by_reg)(R, R),
                            void (x86::Emitter::*by_mem)(R, R, int32_t)) {
  if (const R p = pin_of(r); p != x86::RSP)
    (e_.*by_reg)(x, p);
  else
    (e_.*by_mem)(x, REGS, slot(r));
}

void NativeBuilder::add_operands(int32_t i, const Insn& in) {
  get(x86::RAX, in.a);
  handles_with(Handles::EITHER, i, in.a, in.b, x86::RAX);
  add_r(x86::RAX, in.b);
}

NativeBuilder::R NativeBuilder::operand_in(R x, int32_t r) {
  if (const R p = pin_of(r); p != x86::RSP) return p;
  get(x, r);
  return x;
}

NativeBuilder::R NativeBuilder::held(R x, int32_t r) {
  if (const R p = pin_of(r); p != x86::RSP) return p;
  if (r == screened_ && at_ == screened_at_) return x86::RDX;
  get(x, r);
  return x;
}

void NativeBuilder::add_constant(R x, int32_t k) {
  if (const int64_t v = g_.regs[static_cast<size_t>(k)]; v >= INT32_MIN && v <= INT32_MAX)
    e_.add_imm(x, static_cast<int32_t>(v));
  else
    add_r(x, k);
}

Undo NativeBuilder::add_in_place(int32_t i, const Insn& in, std::optional<int32_t> sub) {
  const R p = pin_of(in.a);
  const int64_t k = sub ? *sub : g_.regs[static_cast<size_t>(in.b)];
  if (p == x86::RSP || in.dst != in.a || k < INT32_MIN || k > INT32_MAX) return {};
  const Undo undo{p, static_cast<int32_t>(k)};
  if (!sub) handles(Handles::MAY_X, i, in.a, -1, p);
  e_.add_imm(p, undo.k);
  const size_t out = e_.jcc(past_range(p, k >= 0));
  later_.push_back([this, out, i, undo, pending = pending_] {
    pending_ = pending;
    e_.bind(out, e_.size());
    undo_and_leave(i, undo);
  });
  return undo;
}

bool NativeBuilder::constant(int32_t r, int64_t& v) const {
  const int32_t nv = static_cast<int32_t>(g_.vars.size());
  if (r < nv || r >= nv + g_.nconst) return false;
  v = g_.regs[static_cast<size_t>(r)];
  return true;
}

bool NativeBuilder::constant_imm(int32_t r, int32_t& k) const {
  int64_t v;
  if (!constant(r, v) || v < INT32_MIN || v > INT32_MAX) return false;
  k = static_cast<int32_t>(v);
  return true;
}

void NativeBuilder::undo_and_leave(int32_t i, Undo undo) {
  e_.sub_imm(undo.reg, undo.k);
  leave(i);
}

void NativeBuilder::cmp_r_imm8(int32_t r, int8_t k) {
  if (const R p = pin_of(r); p != x86::RSP) {
    e_.cmp_imm8(p, k);
  } else {
    e_.cmp_mem_imm8(REGS, slot(r), k);
  }
}

void NativeBuilder::prologue() {
  for (R r : {x86::RBX, x86::RBP, x86::R12, x86::R13, x86::R14, x86::R15}) e_.push(r);
  e_.sub_imm8(x86::RSP, FRAME);
  e_.mov(REGS, x86::RDI);
  e_.store(x86::RSP, 0, x86::RSI);
  e_.load32(OPS, x86::Emitter::at(x86::RSI));
  e_.store(x86::RSP, ACT_AT, x86::RDX);
  e_.store(x86::RSP, LO_AT, x86::RCX);
  e_.store(x86::RSP, HI_AT, x86::R8);
  e_.store(x86::RSP, CELLS_AT, x86::R9);
  e_.mov_imm64(MAXV, static_cast<uint64_t>(CUBE_INT_MAX));
  // Nothing the code calls shrinks memory (a size that grew since only sends more reads and
  // stores to the slow paths, which ask again).
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&MEM_MAX));
  e_.load32(x86::RAX, x86::Emitter::at(x86::RAX));  // zero-extended
  e_.store(x86::RSP, MEM_MAX_AT, x86::RAX);
  reload_pins();
}

void NativeBuilder::epilogue() {
  spill_pins();
  e_.load(x86::RSI, x86::RSP, 0);
  e_.store32(x86::Emitter::at(x86::RSI), OPS);
  e_.add_imm8(x86::RSP, FRAME);
  for (R r : {x86::R15, x86::R14, x86::R13, x86::R12, x86::RBP, x86::RBX}) e_.pop(r);
  e_.ret();
}

void NativeBuilder::flush() {
  if (pending_) e_.add32_imm(OPS, pending_);
  pending_ = 0;
}

void NativeBuilder::count_all(const Insn& in) {
  count(in);
  flush();
}

bool NativeBuilder::only_from(int32_t i) const {
  const size_t next = static_cast<size_t>(i) + 1;
  return next < g_.code.size() && !target_[next];
}

bool NativeBuilder::screen(int32_t i, const Insn& in) {
  if (!only_from(i)) return false;
  screened_at_ = i + 1;
  screened_ = in.dst;
  return true;
}

void NativeBuilder::keep_in(int32_t i, R x, int32_t r, int32_t r2) {
  kept_at_ = only_from(i) ? i + 1 : -1;
  kept_in_ = x;
  kept_ = r, kept2_ = r2;
}

bool NativeBuilder::feeds_store(int32_t i, const Insn& in) const {
  if (!only_from(i)) return false;
  const Insn& next = g_.code[static_cast<size_t>(i) + 1];
  return next.op == R_STOREM && next.a == in.dst;
}

bool NativeBuilder::address_tested(int32_t i, const Insn& in) {
  if (!feeds_store(i, in)) return false;
  e_.cmp_mem(x86::RAX, x86::RSP, MEM_MAX_AT);
  leave_if(x86::AE, i);
  address_in_rax_ = true;
  return true;
}

void NativeBuilder::in_range(int32_t i) {
  e_.lea(x86::R11, x86::Emitter::at(x86::RAX, MAXV, 0));
  use(e_.cmp_rip(x86::R11), SPAN);
  leave_if(x86::A, i);
}

void NativeBuilder::below_range(R x) { use(e_.cmp_rip(x), BOTTOM); }

void NativeBuilder::in_range_after_adding(int32_t k, int32_t i) {
  leave_if(past_range(x86::RAX, g_.regs[static_cast<size_t>(k)] >= 0), i);
}

bool NativeBuilder::calls() const {
  return std::any_of(g_.code.begin(), g_.code.end(),
                     [](const Insn& in) { return has_effect(in.op, E_CALL); });
}

void NativeBuilder::emit_call_fn(int32_t i, const Insn& in) {
  flush();
  spill_pins();  // the call reads and writes the registers in memory
  e_.load(x86::RDI, x86::RSP, ACT_AT);
  e_.mov_imm64(x86::RSI, reinterpret_cast<uint64_t>(&in));
  e_.lea32(x86::RDX, x86::Emitter::at(OPS, static_cast<int32_t>(in.pre + 1)));
  e_.call(reinterpret_cast<const void*>(&native_call));
  reload_pins();
  e_.test(x86::RAX, x86::RAX);
  const size_t out = e_.jcc(x86::S);
  e_.mov32(OPS, x86::RAX);
  later_.push_back([this, i, out, pending = pending_] {
    pending_ = pending;
    e_.bind(out, e_.size());
    e_.cmp_imm8(x86::RAX, static_cast<int8_t>(NATIVE_CALL_CELLS));
    leave_if(x86::E, i);
    e_.mov_imm32(x86::RAX, static_cast<uint32_t>(RESUME_LEFT));
    to_epilogue_.push_back(e_.jmp());
  });
  count(in);
}

x86::Cond NativeBuilder::past_range(R x, bool up) {
  if (up)
    e_.cmp(x, MAXV);
  else
    below_range(x);
  return up ? x86::G : x86::L;
}

bool NativeBuilder::surely_small(int32_t r) {
  const int32_t nv = static_cast<int32_t>(g_.vars.size());
  if (r < 0) return false;
  if (r == screened_ && at_ == screened_at_) return true;
  if (int64_t v; constant(r, v)) return v <= LOW_TRITS_MAX;
  if (r >= 64 || r >= nv || g_.vars[static_cast<size_t>(r)].written || calls()) return false;
  assumed_small_ |= uint64_t{1} << r;
  return true;
}

void NativeBuilder::handles(Handles kind, int32_t i, int32_t x, int32_t y, R X, R Y, Undo undo,
                            int32_t y_late) {
  if (kind == Handles::MAY_X && surely_small(x)) return;
  if (kind == Handles::BOTH && (surely_small(x) || surely_small(y))) return;
  if (kind == Handles::EITHER) {
    const bool x_small = surely_small(x), y_small = surely_small(y);
    if (x_small && y_small) return;
    if (x_small || y_small) kind = x_small ? Handles::MAY_Y : Handles::MAY_X;
  }
  emit_handles(kind, i, X, Y, undo, y_late);
}

void NativeBuilder::handles_with(Handles kind, int32_t i, int32_t x, int32_t y, R X, Undo undo) {
  if (const R p = pin_of(y); p != x86::RSP)
    handles(kind, i, x, y, X, p, undo);
  else
    handles(kind, i, x, y, X, x86::RCX, undo, y);
}

void NativeBuilder::emit_handles(Handles kind, int32_t i, R X, R Y, Undo undo, int32_t y_late) {
  // Inline, only the test of the low 32 bits that no small value and few large ones pass
  // (a handle's lie at STR_HANDLE_BASE and up), with no branch taken when they fail it;
  // only then does the pool answer, out of line.
  const auto base = static_cast<int32_t>(STR_HANDLE_BASE);
  std::vector<size_t> big;  // each register's jump out
  for (const bool first : {true, false}) {
    if (first ? kind == Handles::MAY_Y : kind == Handles::MAY_X) continue;
    if (kind == Handles::BOTH && !first) break;  // X failing decides alone
    if (!first && y_late >= 0)
      e_.cmp32_mem_imm(REGS, slot(y_late), base);
    else
      e_.cmp32_imm(first ? X : Y, base);
    big.push_back(e_.jcc(x86::GE));
  }
  const size_t back = e_.size();
  later_.push_back([this, kind, i, big, back, base, X, Y, undo, y_late, join = join_, pending = pending_] {
    pending_ = pending;
    for (size_t at : big) e_.bind(at, e_.size());
    if (y_late >= 0) get(Y, y_late);
    if (kind == Handles::BOTH) {
      // Both must look like handles for the pool to be asked.
      e_.cmp32_imm(Y, base);
      e_.bind(e_.jcc(x86::L), back);
    }
    e_.store(x86::RSP, SAVE_AT, x86::RAX);
    e_.store(x86::RSP, 16, x86::RCX);
    e_.mov(x86::RDI, kind == Handles::MAY_Y ? Y : X);
    e_.mov(x86::RSI, Y);
    e_.call(kind == Handles::MAY_X || kind == Handles::MAY_Y ? reinterpret_cast<const void*>(&native_may)
            : kind == Handles::EITHER                        ? reinterpret_cast<const void*>(&native_either)
                                                             : reinterpret_cast<const void*>(&native_both));
    e_.test_al();
    if (undo.reg != x86::RSP) {
      const size_t plain = e_.jcc(x86::E);
      undo_and_leave(i, undo);
      e_.bind(plain, e_.size());
    } else if (join.in) {
      const size_t plain = e_.jcc(x86::E);
      call_or_leave(i, *join.in, reinterpret_cast<const void*>(&native_join));
      e_.bind(e_.jmp(), *join.to);
      e_.bind(plain, e_.size());
    } else {
      leave_if(x86::NE, i);
    }
    e_.load(x86::RAX, x86::RSP, SAVE_AT);
    e_.load(x86::RCX, x86::RSP, 16);
    e_.bind(e_.jmp(), back);
  });
}

void NativeBuilder::branch(uint8_t orders, int32_t i, const Insn& in) {
  x86::Cond cc;
  if (orders == 0b111) {
    go(in.target);
    return;
  }
  // A loop's test whose way on leads back: one branch back while it holds, and the way
  // out after it.
  if (in.next <= i && orders != 0 && condition(~orders & 0b111, cc)) {
    go_if(cc, in.next);
    if (in.target != i + 1) go(in.target);
    return;
  }
  if (orders != 0 && condition(orders, cc)) go_if(cc, in.target);
  if (in.next != i + 1) go(in.next);
}

void NativeBuilder::inside_memory(std::vector<size_t>& slow) {
  e_.cmp_mem(x86::RSI, x86::Emitter::at_short(x86::RSP, MEM_MAX_AT), false);
  slow.push_back(e_.jcc(x86::AE));
}

void NativeBuilder::cell_address(R c, std::vector<size_t>& slow) {
  using x86::Emitter;
  e_.lea(c, Emitter::at_short(x86::RSI, x86::RSI, 1));  // 3 rsi
  e_.lea(c, Emitter::at_short(c, c, 3));                // 27 rsi
  add_memory(c);
  e_.cmp_mem(c, Emitter::at_short(x86::RSP, HI_AT));
  const size_t above = e_.jcc(x86::A);
  e_.cmp_mem(c, Emitter::at_short(x86::RSP, LO_AT));
  const size_t below = e_.jcc(x86::B);
  // Inside the variables' span: the gap between the globals and the frame holds none of them
  // (activate leaves the highest global's cube and the lowest local's past the cells).
  const int32_t gap = static_cast<int32_t>(g_.vars.size() * sizeof(Cube*));
  e_.load(x86::R11, x86::RSP, CELLS_AT);
  e_.cmp_mem(c, Emitter::at(x86::R11, gap));
  slow.push_back(e_.jcc(x86::BE));
  e_.cmp_mem(c, Emitter::at(x86::R11, gap + static_cast<int32_t>(sizeof(Cube*))));
  slow.push_back(e_.jcc(x86::AE));
  e_.bind(above, e_.size());
  e_.bind(below, e_.size());
}

void NativeBuilder::read(int32_t i, bool inside, bool screened, bool addressed) {
  using x86::Emitter;
  std::vector<size_t> slow, wide;
  if (!inside) inside_memory(slow);
  if (!addressed) cell_address(x86::RDX, slow);
  // Most integers have sixteen trits: value bytes 16..23 zero, then the integer header.
  // Their value is one 16-byte load, tested and folded whole; the others take the full
  // decode out of line.
  e_.cmp_mem_imm8(Emitter::at_short(x86::RDX, 16), 0, true);
  wide.push_back(e_.jcc(x86::NE));
  e_.cmp_mem_imm(Emitter::at_short(x86::RDX, 23), static_cast<int32_t>(CUBE_NARROW_TAIL),
                 false);  // byte 23, header
  wide.push_back(e_.jcc(x86::NE));
  e_.movdqu_load(0, Emitter::at8(x86::RDX, 0));
  use(e_.sse_const(x86::PADDB, 0), ONES);  // digits 0..2 (trit + 1)
  e_.movdqa(1, 0);
  use(e_.sse_const(x86::PSUBUSB, 1), TWOS);  // what a byte has above 2
  e_.sse(x86::PTEST, 1, 1);                  // none may have any
  slow.push_back(e_.jcc(x86::NE));
  use(e_.sse_const(x86::PMADDUBSW, 0), BY_THREE);  // pairs d0 + 3 d1
  use(e_.sse_const(x86::PMADDWD, 0), BY_NINE);     // quads p0 + 9 p1
  e_.sse(x86::PACKSSDW, 0, 0);
  use(e_.sse_const(x86::PMADDWD, 0), BY_81);  // octets q0 + 81 q1
  e_.sse(x86::PACKSSDW, 0, 0);
  use(e_.sse_const(x86::PMADDWD, 0), BY_OCTET);  // o0 + 6561 o1, below 2^31
  e_.movd(x86::RDX, 0);
  e_.sub_imm(x86::RDX, static_cast<int32_t>(SIXTEEN_TRITS_MAX));  // the digits' +1 per trit
  const size_t back = e_.size();
  later_.push_back([this, i, slow, wide, back, screened, pending = pending_] {
    pending_ = pending;
    for (size_t at : wide) e_.bind(at, e_.size());
    std::vector<size_t> refused = slow;
    read_wide(refused);
    read_screened(i, screened);
    e_.bind(e_.jmp(), back);
    // Anything else: native_read answers, or the register code takes over.
    for (size_t at : refused) e_.bind(at, e_.size());
    e_.load(x86::RDI, x86::RSP, ACT_AT);
    e_.lea(x86::RDX, x86::RSP, 8);
    e_.call(reinterpret_cast<const void*>(&native_read));
    e_.test_al();
    leave_if(x86::E, i);
    e_.load(x86::RDX, x86::RSP, 8);
    read_screened(i, screened);
    e_.bind(e_.jmp(), back);
  });
}

void NativeBuilder::read_wide(std::vector<size_t>& refused) {
  using x86::Emitter;
  e_.cmp8_mem_imm(Emitter::at_short(x86::RDX, HDR_LAYER), LAYER_PLAIN);
  refused.push_back(e_.jcc(x86::NE));
  e_.cmp16_mem_imm(Emitter::at_short(x86::RDX, HDR_TYPE), VT_NUMBER | KIND_DATA << 8);
  refused.push_back(e_.jcc(x86::NE));
  // Bytes 0..15 and 16..26 as digits 0..2 (trit + 1).
  e_.movdqu_load(0, Emitter::at8(x86::RDX, 0));
  e_.movdqu_load(1, Emitter::at8(x86::RDX, 11));
  e_.psrldq(1, 5);
  use(e_.sse_const(x86::PADDB, 0), ONES);
  use(e_.sse_const(x86::PADDB, 1), ONES);
  // Every value byte a digit: the larger of the two halves' bytes at most 2. The bytes
  // past the value in xmm1 are the checked header and the shift's zeros, plus one.
  e_.movdqa(2, 0);
  e_.sse(x86::PMAXUB, 2, 1);
  use(e_.sse_const(x86::PMAXUB, 2), TWOS);
  use(e_.sse_const(x86::PCMPEQB, 2), TWOS);
  e_.pmovmskb(x86::RAX, 2);
  e_.cmp_eax_imm(0xFFFF);  // all sixteen bytes
  refused.push_back(e_.jcc(x86::NE));
  // Pairs, quads and octets (as cube_simd::value) of both halves.
  for (int x : {0, 1}) {
    use(e_.sse_const(x86::PMADDUBSW, x), BY_THREE);
    use(e_.sse_const(x86::PMADDWD, x), BY_NINE);
  }
  e_.movdqa(2, 0);
  e_.sse(x86::PACKSSDW, 2, 1);
  use(e_.sse_const(x86::PMADDWD, 2), BY_81);
  // The octets, below 6561, fit 16-bit lanes: o0 + 6561 o1 and o2 in one more multiply.
  e_.sse(x86::PACKSSDW, 2, 2);
  use(e_.sse_const(x86::PMADDWD, 2), BY_OCTET);
  e_.movd(x86::RAX, 2);
  e_.psrldq(2, 4);
  e_.movd(x86::RDX, 2);
  e_.imul_imm(x86::RDX, x86::RDX, 6561 * 6561);
  e_.add(x86::RDX, x86::RAX);
  e_.sub(x86::RDX, MAXV);  // the digits carried +1 per trit
}

void NativeBuilder::read_screened(int32_t i, bool screened) {
  if (!screened) return;
  e_.cmp32_imm(x86::RDX, static_cast<int32_t>(STR_HANDLE_BASE));
  leave_if(x86::GE, i);
}

size_t NativeBuilder::narrow_digits() {
  static_assert(2 * SIXTEEN_TRITS_MAX <= INT32_MAX, "the range test takes an immediate");
  e_.lea(x86::R8, x86::RCX, static_cast<int32_t>(SIXTEEN_TRITS_MAX));
  e_.cmp_imm(x86::R8, static_cast<int32_t>(2 * SIXTEEN_TRITS_MAX));
  const size_t wide = e_.jcc(x86::A);  // unsigned, so below -SIXTEEN_TRITS_MAX too
  e_.mov_imm64(x86::RAX, DIV6561_M);
  e_.mul(x86::R8);  // rdx = u / 6561
  e_.imul_imm(x86::RAX, x86::RDX, 6561);
  e_.sub(x86::R8, x86::RAX);
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(cube_octet_words.w));
  return wide;
}

void NativeBuilder::wide_digits() {
  e_.lea(x86::R8, x86::Emitter::at_short(x86::RCX, MAXV, 0));
  // r9 = r8 / 6561, r10 = r9 / 6561, then r8 and r9 keep the remainders.
  for (auto [from, to] : {std::pair{x86::R8, x86::R9}, {x86::R9, x86::R10}}) {
    e_.mov_imm64(x86::RAX, DIV6561_M);
    e_.mul(from);
    e_.mov(to, x86::RDX);
  }
  for (auto [rem, quot] : {std::pair{x86::R8, x86::R9}, {x86::R9, x86::R10}}) {
    e_.imul_imm(x86::RAX, quot, 6561);
    e_.sub(rem, x86::RAX);
  }
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(cube_octet_words.w));
}

void NativeBuilder::store(int32_t i, bool inside) {
  std::vector<size_t> slow;
  if (!inside) inside_memory(slow);
  cell_address(x86::RDI, slow);
  chunk_plain(slow);
  store_plain();
  const size_t back = e_.size();
  later_.push_back([this, i, slow, back, pending = pending_] {
    pending_ = pending;
    for (size_t at : slow) e_.bind(at, e_.size());
    e_.load(x86::RDI, x86::RSP, ACT_AT);
    e_.mov(x86::RDX, x86::RCX);
    e_.call(reinterpret_cast<const void*>(&native_store));
    e_.test_al();
    leave_if(x86::E, i);
    e_.bind(e_.jmp(), back);
  });
}

void NativeBuilder::chunk_plain(std::vector<size_t>& slow) {
  // Chunks count from the first span's start, which lies on a chunk's boundary: the cube's
  // address over a chunk's size indexes the table from that start's own index.
  const uintptr_t origin = reinterpret_cast<uintptr_t>(mem_origin());
  e_.mov(x86::RDX, x86::RDI);
  e_.shr_imm(x86::RDX, MEM_CHUNK_SHIFT);
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(mem_chunk_plain) - (origin >> MEM_CHUNK_SHIFT));
  e_.cmp8_mem_imm(x86::Emitter::at_short(x86::RAX, x86::RDX, 0), 0);
  slow.push_back(e_.jcc(x86::E));
}

void NativeBuilder::store_narrow(x86::Reg base, x86::Reg low, x86::Reg high) {
  e_.store(x86::Emitter::at(base), low);
  e_.store(x86::Emitter::at(base, 8), high);
  e_.store_imm(x86::Emitter::at(base, 16), 0, true);
  e_.store_imm(x86::Emitter::at(base, 23), static_cast<int32_t>(CUBE_NARROW_TAIL), false);
}

void NativeBuilder::store_plain() {
  using x86::Emitter;
  // A value of sixteen trits, as cube_store_int_near writes it: two octet words, zero bytes
  // 16..23, then the header 0, 1, 1.
  const size_t wide = narrow_digits();
  e_.load(x86::R8, Emitter::at_short(x86::RAX, x86::R8, 3));
  e_.load(x86::RDX, Emitter::at_short(x86::RAX, x86::RDX, 3));
  store_narrow(x86::RDI, x86::R8, x86::RDX);
  const size_t back = e_.size();
  later_.push_back([this, wide, back] {
    // Wider values: their three octet words (bytes 0..7, 8..15 and 16..23), then the
    // header 0, 1, 1.
    e_.bind(wide, e_.size());
    wide_digits();
    for (const R r : {x86::R8, x86::R9, x86::R10}) e_.load(r, Emitter::at_short(x86::RAX, r, 3));
    for (const R r : {x86::R8, x86::R9, x86::R10})
      e_.store(Emitter::at_short(x86::RDI, 8 * (r - x86::R8)), r);
    e_.store8_imm(Emitter::at_short(x86::RDI, HDR_LAYER), LAYER_PLAIN);
    e_.store16_imm(Emitter::at_short(x86::RDI, HDR_TYPE), VT_NUMBER | KIND_DATA << 8);
    e_.bind(e_.jmp(), back);
  });
}

void NativeBuilder::store_halves() {
  using x86::Emitter;
  const size_t wide = narrow_digits();
  e_.movq_load_w(0, Emitter::at_short(x86::RAX, x86::R8, 3));
  e_.movq_load_w(1, Emitter::at_short(x86::RAX, x86::RDX, 3));
  e_.sse(x86::PUNPCKLQDQ, 0, 1);  // bytes 0..15
  e_.movdqu_store(Emitter::at_short(x86::RDI), 0);
  e_.psrldq(0, 11);  // bytes 11..15
  const size_t high = e_.size();
  use(e_.sse_const(x86::POR, 0), HEADER_HIGH);  // the header
  e_.movdqu_store(Emitter::at_short(x86::RDI, 11), 0);
  later_.push_back([this, wide, high] {
    // Wider values: bytes 16..23 join the high half after bytes 11..15.
    e_.bind(wide, e_.size());
    wide_digits();
    e_.movq_load_w(0, Emitter::at_short(x86::RAX, x86::R8, 3));
    e_.movq_load_w(1, Emitter::at_short(x86::RAX, x86::R9, 3));
    e_.sse(x86::PUNPCKLQDQ, 0, 1);
    e_.movdqu_store(Emitter::at_short(x86::RDI), 0);
    e_.psrldq(0, 11);
    e_.movq_load_w(1, Emitter::at_short(x86::RAX, x86::R10, 3));
    e_.pslldq(1, 5);  // bytes 16..23
    e_.sse(x86::POR, 0, 1);
    e_.bind(e_.jmp(), high);
  });
}

namespace {
// Out of line: every activation asks native_entry, which then costs only the test.
[[gnu::noinline]] void native_make(Region& g) {
  g.native_tried = true;
  // The reads decode with SSSE3's byte multiply-add and test with SSE4.1's ptest; older
  // processors run the register code.
  if (!__builtin_cpu_supports("ssse3") || !__builtin_cpu_supports("sse4.1")) return;
  NativeBuilder b(g);
  if (b.build() && g.native.place(b.code())) g.native_small = b.assumed_small();
}
}  // namespace

NativeEntry native_entry(Region& g) {
  if (!g.native_tried) [[unlikely]]
    native_make(g);
  return reinterpret_cast<NativeEntry>(const_cast<void*>(g.native.entry()));
}

}  // namespace region_code
#endif
