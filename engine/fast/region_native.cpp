// The register code as x86-64 machine code.
#include "engine/fast/region_code.h"

namespace region_code {
// ---- The register code as machine code ------------------------------------------------
//
// On x86-64 a region's instructions are also translated to machine code, a few machine
// instructions each, with the registers' array in RBX and the cell count in R12D. Whatever is
// not plain (a possible string handle, a sum past the wrap, a cell that is no plain integer
// or lies where the fast checks cannot tell, the exit) leaves before the instruction changes
// anything, and the register code runs on from that instruction: every outcome of the slow
// paths stays theirs. The map opcodes call the register code's own helpers and, when those
// refuse, resume it at the way out the helper chose.
#if defined(__x86_64__)
namespace {

// An add of k into a machine register that a way out of its instruction takes back (reg
// RSP: none).
struct Undo {
  x86::Reg reg = x86::RSP;
  int32_t k = 0;
};

class NativeBuilder {
 public:
  explicit NativeBuilder(const Region& g) : g_(g), label_(g.code.size()) { choose_pins(); }

  bool build() {
    const auto& code = g_.code;
    const int32_t n = static_cast<int32_t>(code.size());
    if (n == 0 || (code.back().op != R_JMP && code.back().op != R_EXIT)) return false;
    target_.assign(code.size() + 1, 0);
    for (const Insn& in : code) {
      const bool branch = (in.op >= R_BR_TRUE && in.op <= R_BR_GTE) || in.op == R_ADDK_BR;
      if (in.op == R_JMP || branch) target_[in.target] = 1;
      if (branch) target_[in.next] = 1;
    }
    prologue();
    for (int32_t i = 0; i < n; ++i) {
      if (target_[i]) flush();  // every way in arrives with the count up to date
      label_[i] = e_.size();
      at_ = i;
      insn(i, code[i]);
    }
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
  const std::vector<uint8_t>& code() const { return e_.code; }
  // The variables the code takes for no string handle without testing them.
  uint64_t assumed_small() const { return assumed_small_; }

 private:
  using R = x86::Reg;
  static constexpr R REGS = x86::RBX, OPS = x86::R12, MAXV = x86::R13;
  // The registers that hold the most used of the region's registers for the whole run
  // (callee-saved, so the calls out keep them): their slots are read on entry and written
  // back on the way out and around a call that reads or writes the registers in memory.
  static constexpr R PINS[] = {x86::RBP, x86::R14, x86::R15};
  static constexpr size_t PIN_COUNT = sizeof PINS / sizeof PINS[0];
  // [rsp] the count's address, [rsp+8] a read, [rsp+16] and [rsp+56] saves, then the bound
  // cubes' span, memory's size on entry, the variables' cubes and the activation.
  static constexpr int32_t FRAME = 72;
  static constexpr uint8_t LO_AT = 24, HI_AT = 32, MEM_MAX_AT = 40, CELLS_AT = 48, SAVE_AT = 56, ACT_AT = 64;

  static int32_t slot(int32_t r) { return 8 * r; }
  // Constants a product takes as an immediate with no overflow test.
  static constexpr int32_t BY_CONSTANT = 1 << 24;
  static_assert(CUBE_INT_MAX < (int64_t{1} << 39), "a product by such a constant fits 64 bits");

  // The machine register that holds register r, or RSP for none (r in memory).
  R pin_of(int32_t r) const {
    for (size_t k = 0; k < PIN_COUNT; ++k)
      if (pinned_[k] == r) return PINS[k];
    return x86::RSP;
  }
  // The registers the instructions touch most (ADDK's constant is an immediate); one
  // touched once gains nothing.
  void choose_pins() {
    std::map<int32_t, int32_t> uses;
    for (const Insn& in : g_.code) {
      const uint8_t t = REGION_OP_INFO[in.op].fields;
      for (auto [field, r] : {std::pair{F_A, in.a}, {F_B, in.b}, {F_DST, in.dst}, {F_AUX, in.aux}})
        if (t & field) ++uses[r];
    }
    std::vector<std::pair<int32_t, int32_t>> order;  // (-uses, register): most used first
    for (auto [r, n] : uses)
      if (n >= 2) order.push_back({-n, r});
    std::sort(order.begin(), order.end());
    for (size_t k = 0; k < PIN_COUNT && k < order.size(); ++k) pinned_[k] = order[k].second;
  }
  void reload_pins() {
    for (size_t k = 0; k < PIN_COUNT; ++k)
      if (pinned_[k] >= 0) e_.load(PINS[k], REGS, slot(pinned_[k]));
  }
  void spill_pins() {
    for (size_t k = 0; k < PIN_COUNT; ++k)
      if (pinned_[k] >= 0) e_.store(REGS, slot(pinned_[k]), PINS[k]);
  }
  // x = register r.
  void get(R x, int32_t r) {
    if (const R p = pin_of(r); p != x86::RSP) {
      if (p != x) e_.mov(x, p);
    } else {
      e_.load(x, REGS, slot(r));
    }
  }
  // The same, the low 32 bits zero-extended.
  void get32(R x, int32_t r) {
    if (const R p = pin_of(r); p != x86::RSP)
      e_.mov32(x, p);
    else
      e_.rm_mem({0x8B}, x, REGS, slot(r), false);
  }
  // Register r = x.
  void put(int32_t r, R x) {
    if (const R p = pin_of(r); p != x86::RSP) {
      if (p != x) e_.mov(p, x);
    } else {
      e_.store(REGS, slot(r), x);
    }
  }
  // x op= register r: the emitter's register form when r is pinned, else its memory form.
  void op_with(R x, int32_t r, void (x86::Emitter::*by_reg)(R, R),
               void (x86::Emitter::*by_mem)(R, R, int32_t)) {
    if (const R p = pin_of(r); p != x86::RSP)
      (e_.*by_reg)(x, p);
    else
      (e_.*by_mem)(x, REGS, slot(r));
  }
  void add_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::add, &x86::Emitter::add_mem); }
  void sub_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::sub, &x86::Emitter::sub_mem); }
  void imul_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::imul, &x86::Emitter::imul_mem); }
  // Flags of x - register r.
  void cmp_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::cmp, &x86::Emitter::cmp_mem); }
  // RAX = in.a + in.b, to the register code first when either may be a string handle.
  void add_operands(int32_t i, const Insn& in) {
    get(x86::RAX, in.a);
    handles_with(Handles::EITHER, i, in.a, in.b, x86::RAX);
    add_r(x86::RAX, in.b);
  }
  // Register r where an instruction reads it: its pinned register, else x loaded with it.
  R operand_in(R x, int32_t r) {
    if (const R p = pin_of(r); p != x86::RSP) return p;
    get(x, r);
    return x;
  }
  // Register r in a machine register: its pinned one, RDX for a screened read's value (which
  // needs no test that calls out), else x loaded with it.
  R held(R x, int32_t r) {
    if (const R p = pin_of(r); p != x86::RSP) return p;
    if (r == screened_ && at_ == screened_at_) return x86::RDX;
    get(x, r);
    return x;
  }
  // x += the constant register k: an immediate when it fits one.
  void add_constant(R x, int32_t k) {
    if (const int64_t v = g_.regs[static_cast<size_t>(k)]; v >= INT32_MIN && v <= INT32_MAX)
      e_.alu_imm(0, x, static_cast<int32_t>(v));
    else
      add_r(x, k);
  }
  // ADDK's add of its constant in the pinned register of a variable it adds to (dst == a),
  // and what its ways out take back, since the register code runs the instruction again;
  // reg RSP, with nothing emitted, for any other. sub: a SUB's constant negated, added the
  // same way without the string test (a SUB takes no operand for a string).
  Undo add_in_place(int32_t i, const Insn& in, std::optional<int32_t> sub = {}) {
    const R p = pin_of(in.a);
    const int64_t k = sub ? *sub : g_.regs[static_cast<size_t>(in.b)];
    if (p == x86::RSP || in.dst != in.a || k < INT32_MIN || k > INT32_MAX) return {};
    const Undo undo{p, static_cast<int32_t>(k)};
    if (!sub) handles(Handles::MAY_X, i, in.a, -1, p);
    e_.alu_imm(0, p, undo.k);  // add
    const size_t out = e_.jcc(past_range(p, k >= 0));
    later_.push_back([this, out, i, undo, pending = pending_] {
      pending_ = pending;
      e_.bind(out, e_.size());
      undo_and_leave(i, undo);
    });
    return undo;
  }
  // Whether register r is one of the region's constants, k its value as an immediate.
  bool constant_imm(int32_t r, int32_t& k) const {
    const int32_t nv = static_cast<int32_t>(g_.vars.size());
    if (r < nv || r >= nv + g_.nconst) return false;
    const int64_t v = g_.regs[static_cast<size_t>(r)];
    if (v < INT32_MIN || v > INT32_MAX) return false;
    k = static_cast<int32_t>(v);
    return true;
  }
  void undo_and_leave(int32_t i, Undo undo) {
    e_.alu_imm(5, undo.reg, undo.k);  // sub
    leave(i);
  }
  // Flags of register r - k.
  void cmp_r_imm8(int32_t r, int8_t k) {
    if (const R p = pin_of(r); p != x86::RSP) {
      e_.rm_reg({0x83}, static_cast<R>(7), p);
      e_.byte(static_cast<uint8_t>(k));
    } else {
      e_.cmp_mem_imm8(REGS, slot(r), k);
    }
  }

  void prologue() {
    for (R r : {x86::RBX, x86::RBP, x86::R12, x86::R13, x86::R14, x86::R15}) e_.push(r);
    e_.byte(0x48), e_.byte(0x83), e_.byte(0xEC), e_.byte(FRAME);  // sub rsp, FRAME
    e_.mov(REGS, x86::RDI);
    e_.store(x86::RSP, 0, x86::RSI);
    e_.rm_mem({0x8B}, OPS, x86::RSI, 0, false);
    e_.store(x86::RSP, ACT_AT, x86::RDX);
    e_.store(x86::RSP, LO_AT, x86::RCX);
    e_.store(x86::RSP, HI_AT, x86::R8);
    e_.store(x86::RSP, CELLS_AT, x86::R9);
    e_.mov_imm64(MAXV, static_cast<uint64_t>(CUBE_INT_MAX));
    // Nothing the code calls shrinks memory (a size that grew since only sends more reads and
    // stores to the slow paths, which ask again).
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&MEM_MAX));
    e_.rm_mem({0x8B}, x86::RAX, x86::RAX, 0, false);  // mov eax, [rax]: zero-extended
    e_.store(x86::RSP, MEM_MAX_AT, x86::RAX);
    reload_pins();
  }
  void epilogue() {
    spill_pins();
    e_.load(x86::RSI, x86::RSP, 0);
    e_.rm_mem({0x89}, OPS, x86::RSI, 0, false);
    e_.byte(0x48), e_.byte(0x83), e_.byte(0xC4), e_.byte(FRAME);  // add rsp, FRAME
    for (R r : {x86::R15, x86::R14, x86::R13, x86::R12, x86::RBP, x86::RBX}) e_.pop(r);
    e_.ret();
  }

  void leave_if(x86::Cond cc, int32_t i) { to_exit_.push_back({e_.jcc(cc), i * 4, pending_}); }
  void leave(int32_t i) { to_exit_.push_back({e_.jmp(), i * 4, pending_}); }
  void go(int32_t target) { to_insn_.push_back({e_.jmp(), target}); }
  void go_if(x86::Cond cc, int32_t target) { to_insn_.push_back({e_.jcc(cc), target}); }
  // The cells of straight-line code are counted once, where it jumps or is jumped to; the
  // ways out on the way add what they passed.
  void count(const Insn& in) { pending_ += in.cells; }
  void flush() {
    if (pending_) e_.add32_imm(OPS, pending_);
    pending_ = 0;
  }
  // Counts in before the compare of a branch or a jump (the add sets the flags).
  void count_all(const Insn& in) {
    count(in);
    flush();
  }
  // Whether instruction i + 1 exists and the only way there is from i.
  bool only_from(int32_t i) const {
    const size_t next = static_cast<size_t>(i) + 1;
    return next < g_.code.size() && !target_[next];
  }
  // Whether the value read by instruction i is screened for the one after, which then takes
  // it for no string handle: the only way there is from i.
  bool screen(int32_t i, const Insn& in) {
    if (!only_from(i)) return false;
    screened_at_ = i + 1;
    screened_ = in.dst;
    return true;
  }
  // The truth of a relation is written to its register and tested from it by the
  // instructions after: RDX keeps it for them, where the only way there is from i, so that
  // they need not read back the store still in flight. r and r2 hold it after i.
  void keep_truth_in_rdx(int32_t i, int32_t r, int32_t r2) {
    truth_at_ = only_from(i) ? i + 1 : -1;
    truth_ = r, truth2_ = r2;
  }
  bool truth_in_rdx(int32_t r) const { return at_ == truth_at_ && (r == truth_ || r == truth2_); }
  // Whether the add i computes the address of the store after it, which nothing else reaches.
  bool feeds_store(int32_t i, const Insn& in) const {
    if (!only_from(i)) return false;
    const Insn& next = g_.code[static_cast<size_t>(i) + 1];
    return next.op == R_STOREM && next.a == in.dst;
  }
  // After the add i into RAX, when it computes the next store's address: one unsigned compare
  // with memory's size, which a sum past the cube range or below zero fails too, stands for
  // the add's range test (the register code then runs the add again). False, with nothing
  // emitted, for any other add.
  bool address_tested(int32_t i, const Insn& in) {
    if (!feeds_store(i, in)) return false;
    e_.rm_mem({0x3B}, x86::RAX, x86::RSP, MEM_MAX_AT);  // cmp rax, [rsp + MEM_MAX_AT]
    leave_if(x86::AE, i);
    address_in_rax_ = true;
    return true;
  }
  // RAX inside the cube range, else to the register code from i: RAX + CUBE_INT_MAX lies in
  // 0..2 CUBE_INT_MAX, one unsigned compare (clobbers R11).
  void in_range(int32_t i) {
    e_.lea(x86::R11, x86::Emitter::at(x86::RAX, MAXV, 0));
    bytes({0x4C, 0x3B, 0x1D});  // cmp r11, [rip + SPAN]
    e_.u32(0);
    use(e_.size() - 4, SPAN);
    leave_if(x86::A, i);
  }
  // Flags of x - (-CUBE_INT_MAX), the bottom of the cube range.
  void below_range(R x) {
    bytes({static_cast<uint8_t>(0x48 | (x & 8) >> 1), 0x3B, static_cast<uint8_t>(0x05 | (x & 7) << 3)});
    e_.u32(0);  // cmp x, [rip + BOTTOM]
    use(e_.size() - 4, BOTTOM);
  }
  // The same after adding the constant register k to a value inside the range: only the
  // side the constant moves towards can be passed.
  void in_range_after_adding(int32_t k, int32_t i) {
    leave_if(past_range(x86::RAX, g_.regs[static_cast<size_t>(k)] >= 0), i);
  }
  // Compares x with the top of the cube range (up) or its bottom; the condition that x lies
  // past it.
  x86::Cond past_range(R x, bool up) {
    if (up)
      e_.cmp(x, MAXV);
    else
      below_range(x);
    return up ? x86::G : x86::L;
  }

  // The string-handle tests on RAX (and RCX): small values pass inline; a larger one asks
  // the pool out of line, with RAX and RCX kept across the call.
  enum class Handles { MAY_X, MAY_Y, EITHER, BOTH };
  // Whether register r surely holds no string handle: a constant that small, or a variable
  // the region never writes, whose value the entry then checks (assumed_small).
  bool surely_small(int32_t r) {
    const int32_t nv = static_cast<int32_t>(g_.vars.size());
    if (r < 0) return false;
    if (r == screened_ && at_ == screened_at_) return true;
    if (r >= nv && r < nv + g_.nconst) return g_.regs[static_cast<size_t>(r)] <= LOW_TRITS_MAX;
    if (r >= 64 || r >= nv || g_.vars[static_cast<size_t>(r)].written) return false;
    assumed_small_ |= uint64_t{1} << r;
    return true;
  }
  // The tests of kind on X (RAX unless given), the value of register x, and Y (RCX), that of
  // y: an operand that is surely small needs none, and BOTH needs none once one operand is.
  // The register code goes on from i for a handle; undo first takes back an add in place.
  // y_late: Y is not loaded with register y_late; the tests read it where it lies, and the
  // way out of line loads it.
  void handles(Handles kind, int32_t i, int32_t x, int32_t y = -1, R X = x86::RAX, R Y = x86::RCX,
               Undo undo = {}, int32_t y_late = -1) {
    if (kind == Handles::MAY_X && surely_small(x)) return;
    if (kind == Handles::BOTH && (surely_small(x) || surely_small(y))) return;
    if (kind == Handles::EITHER) {
      const bool x_small = surely_small(x), y_small = surely_small(y);
      if (x_small && y_small) return;
      if (x_small || y_small) kind = x_small ? Handles::MAY_Y : Handles::MAY_X;
    }
    emit_handles(kind, i, X, Y, undo, y_late);
  }
  // The tests for an operation of X with register y that takes y where it is: its pinned
  // register, or its slot (only the way out of line then loads it, into RCX).
  void handles_with(Handles kind, int32_t i, int32_t x, int32_t y, R X, Undo undo = {}) {
    if (const R p = pin_of(y); p != x86::RSP)
      handles(kind, i, x, y, X, p, undo);
    else
      handles(kind, i, x, y, X, x86::RCX, undo, y);
  }
  void emit_handles(Handles kind, int32_t i, R X, R Y, Undo undo, int32_t y_late) {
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
    later_.push_back([this, kind, i, big, back, base, X, Y, undo, y_late, pending = pending_] {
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
      } else {
        leave_if(x86::NE, i);
      }
      e_.load(x86::RAX, x86::RSP, SAVE_AT);
      e_.load(x86::RCX, x86::RSP, 16);
      e_.bind(e_.jmp(), back);
    });
  }

  // The condition that holds for exactly the orders given (bit order + 1); false for none
  // or all of them.
  static bool condition(uint8_t orders, x86::Cond& cc) {
    static constexpr x86::Cond BY_ORDERS[8] = {x86::E, x86::L,  x86::E,  x86::LE,
                                               x86::G, x86::NE, x86::GE, x86::E};
    if (orders == 0 || orders >= 7) return false;
    cc = BY_ORDERS[orders];
    return true;
  }

  // After a compare of RAX with RCX: to target for the orders, else to next.
  void branch(uint8_t orders, int32_t i, const Insn& in) {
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
  // The orders (bit order + 1) for which R_SET's relation holds.
  static uint8_t set_orders(uint8_t rel) {
    uint8_t orders = 0;
    for (int order = -1; order <= 1; ++order)
      if (relation_holds(rel, order, 0)) orders |= static_cast<uint8_t>(1 << (order + 1));
    return orders;
  }

  // To the slow path unless the address in ESI lies inside memory.
  void inside_memory(std::vector<size_t>& slow) {
    bytes({0x3B, 0x74, 0x24, MEM_MAX_AT});  // cmp esi, [rsp + MEM_MAX_AT]
    slow.push_back(e_.jcc(x86::AE));        // jae
  }
  // The cell at the address in ESI into c (RDX or RDI); to the slow path when it may be a
  // variable's cube, which lies between the lowest and highest bound cube. Cells read and
  // written by address mostly lie above the variables (arrays and the heap), which the first
  // compare settles.
  void cell_address(R c, std::vector<size_t>& slow) {
    const uint8_t r = c & 7;
    bytes({0x48, 0x8D, static_cast<uint8_t>(0x04 | r << 3), 0x76});  // lea c, [rsi + rsi*2]
    bytes({0x48, 0x8D, static_cast<uint8_t>(0x04 | r << 3),
           static_cast<uint8_t>(0xC0 | r << 3 | r)});  // lea c, [c + c*8]
    add_memory(c);
    bytes({0x48, 0x3B, static_cast<uint8_t>(0x44 | r << 3), 0x24, HI_AT});  // cmp c, [rsp + HI_AT]
    const size_t above = e_.jcc(x86::A);                                    // ja
    bytes({0x48, 0x3B, static_cast<uint8_t>(0x44 | r << 3), 0x24, LO_AT});  // cmp c, [rsp + LO_AT]
    slow.push_back(e_.jcc(x86::AE));                                        // jae
    e_.bind(above, e_.size());
  }

  // The integer of the cell whose address is in ESI, into RDX. A plain integer cube that is
  // no variable's is decoded here as cube_valid_int does; anything else goes through
  // native_read, and to the register code when that refuses. inside: the address is known
  // to lie inside memory.
  // screened: a value whose low 32 bits may name a string handle (only a wide one can) leaves
  // for the register code too, so that the instruction after may skip its tests.
  void read(int32_t i, bool inside = false, bool screened = false) {
    std::vector<size_t> slow, wide;
    if (!inside) inside_memory(slow);
    cell_address(x86::RDX, slow);
    // Most integers have sixteen trits: value bytes 16..23 zero, then the integer header.
    // Their value is one 16-byte load, tested and folded whole; the others take the full
    // decode out of line.
    bytes({0x48, 0x83, 0x7A, 0x10, 0x00});  // cmp qword [rdx + 16], 0
    wide.push_back(e_.jcc(x86::NE));
    bytes({0x81, 0x7A, 0x17});  // cmp dword [rdx + 23], byte 23 zero and the header
    e_.u32(CUBE_NARROW_TAIL);
    wide.push_back(e_.jcc(x86::NE));
    e_.sse_mem(0xF3, 0x6F, 0, x86::RDX, 0);  // movdqu xmm0, [rdx]
    use(e_.sse_const(0x66, 0xFC, 0), ONES);  // paddb: digits 0..2 (trit + 1)
    e_.sse_rr(0x66, 0x6F, 1, 0);             // movdqa xmm1, xmm0
    use(e_.sse_const(0x66, 0xD8, 1), TWOS);  // psubusb: what a byte has above 2
    e_.sse38_rr(0x66, 0x17, 1, 1);           // ptest xmm1, xmm1: none may have any
    slow.push_back(e_.jcc(x86::NE));
    use(e_.sse38_const(0x66, 0x04, 0), BY_THREE);  // pmaddubsw: pairs d0 + 3 d1
    use(e_.sse_const(0x66, 0xF5, 0), BY_NINE);     // pmaddwd: quads p0 + 9 p1
    e_.sse_rr(0x66, 0x6B, 0, 0);                   // packssdw xmm0, xmm0
    use(e_.sse_const(0x66, 0xF5, 0), BY_81);       // pmaddwd: octets q0 + 81 q1
    e_.sse_rr(0x66, 0x6B, 0, 0);                   // packssdw xmm0, xmm0
    use(e_.sse_const(0x66, 0xF5, 0), BY_OCTET);    // pmaddwd: o0 + 6561 o1, below 2^31
    e_.sse_rr(0x66, 0x7E, 0, 2);                   // movd edx, xmm0
    bytes({0x48, 0x81, 0xEA});                     // sub rdx, imm32: the digits' +1 per trit
    e_.u32(static_cast<uint32_t>(SIXTEEN_TRITS_MAX));
    const size_t back = e_.size();
    later_.push_back([this, i, slow, wide, back, screened, pending = pending_] {
      pending_ = pending;
      std::vector<size_t> refused = slow;
      for (size_t at : wide) e_.bind(at, e_.size());
      bytes({0x80, 0x7A, HDR_LAYER, LAYER_PLAIN});  // cmp byte [rdx + 24], 0
      refused.push_back(e_.jcc(x86::NE));
      bytes({0x66, 0x81, 0x7A, HDR_TYPE, VT_NUMBER, KIND_DATA});  // cmp word [rdx + 25], 0x0101
      refused.push_back(e_.jcc(x86::NE));
      // Bytes 0..15 and 16..26 as digits 0..2 (trit + 1).
      e_.sse_mem(0xF3, 0x6F, 0, x86::RDX, 0);   // movdqu xmm0, [rdx]
      e_.sse_mem(0xF3, 0x6F, 1, x86::RDX, 11);  // movdqu xmm1, [rdx + 11]
      e_.sse_shift(0x73, 3, 1, 5);              // psrldq xmm1, 5
      use(e_.sse_const(0x66, 0xFC, 0), ONES);   // paddb
      use(e_.sse_const(0x66, 0xFC, 1), ONES);
      // Every value byte a digit: the larger of the two halves' bytes at most 2. The bytes
      // past the value in xmm1 are the checked header and the shift's zeros, plus one.
      e_.sse_rr(0x66, 0x6F, 2, 0);             // movdqa xmm2, xmm0
      e_.sse_rr(0x66, 0xDE, 2, 1);             // pmaxub xmm2, xmm1
      use(e_.sse_const(0x66, 0xDE, 2), TWOS);  // pmaxub
      use(e_.sse_const(0x66, 0x74, 2), TWOS);  // pcmpeqb
      e_.sse_rr(0x66, 0xD7, 0, 2);             // pmovmskb eax, xmm2
      bytes({0x3D, 0xFF, 0xFF, 0x00, 0x00});   // cmp eax, 0xFFFF
      refused.push_back(e_.jcc(x86::NE));
      // Pairs, quads and octets (as cube_simd::value) of both halves.
      for (int x : {0, 1}) {
        use(e_.sse38_const(0x66, 0x04, x), BY_THREE);  // pmaddubsw
        use(e_.sse_const(0x66, 0xF5, x), BY_NINE);     // pmaddwd
      }
      e_.sse_rr(0x66, 0x6F, 2, 0);              // movdqa xmm2, xmm0
      e_.sse_rr(0x66, 0x6B, 2, 1);              // packssdw xmm2, xmm1
      use(e_.sse_const(0x66, 0xF5, 2), BY_81);  // pmaddwd
      // The octets, below 6561, fit 16-bit lanes: o0 + 6561 o1 and o2 in one more multiply.
      e_.sse_rr(0x66, 0x6B, 2, 2);                        // packssdw xmm2, xmm2
      use(e_.sse_const(0x66, 0xF5, 2), BY_OCTET);         // pmaddwd
      e_.sse_rr(0x66, 0x7E, 2, 0);                        // movd eax, xmm2
      e_.sse_shift(0x73, 3, 2, 4);                        // psrldq xmm2, 4
      e_.sse_rr(0x66, 0x7E, 2, 2);                        // movd edx, xmm2
      bytes({0x48, 0x69, 0xD2, 0x41, 0xD7, 0x90, 0x02});  // imul rdx, rdx, 6561^2
      bytes({0x48, 0x01, 0xC2});                          // add rdx, rax
      bytes({0x4C, 0x29, 0xEA});                          // sub rdx, r13: the digits carried +1 per trit
      if (screened) {
        e_.cmp32_imm(x86::RDX, static_cast<int32_t>(STR_HANDLE_BASE));
        leave_if(x86::GE, i);
      }
      e_.bind(e_.jmp(), back);
      // Anything else: native_read answers, or the register code takes over.
      for (size_t at : refused) e_.bind(at, e_.size());
      e_.load(x86::RDI, x86::RSP, ACT_AT);
      e_.lea(x86::RDX, x86::RSP, 8);
      e_.call(reinterpret_cast<const void*>(&native_read));
      e_.test_al();
      leave_if(x86::E, i);
      e_.load(x86::RDX, x86::RSP, 8);
      if (screened) {
        e_.cmp32_imm(x86::RDX, static_cast<int32_t>(STR_HANDLE_BASE));
        leave_if(x86::GE, i);
      }
      e_.bind(e_.jmp(), back);
    });
  }

  // For the integer v in RCX: when it has sixteen trits, r8 and rdx become the base-6561
  // digits of u = v + SIXTEEN_TRITS_MAX (one quotient) and rax the octet words' table;
  // returns the jump taken for wider values.
  size_t narrow_digits() {
    static_assert(2 * SIXTEEN_TRITS_MAX <= INT32_MAX, "the range test takes an immediate");
    bytes({0x4C, 0x8D, 0x81});  // lea r8, [rcx + SIXTEEN_TRITS_MAX]
    e_.u32(static_cast<uint32_t>(SIXTEEN_TRITS_MAX));
    bytes({0x49, 0x81, 0xF8});  // cmp r8, 2 * SIXTEEN_TRITS_MAX
    e_.u32(static_cast<uint32_t>(2 * SIXTEEN_TRITS_MAX));
    const size_t wide = e_.jcc(x86::A);  // ja: unsigned, so below -SIXTEEN_TRITS_MAX too
    e_.mov_imm64(x86::RAX, DIV6561_M);
    bytes({0x49, 0xF7, 0xE0});                          // mul r8: rdx = u / 6561
    bytes({0x48, 0x69, 0xC2, 0xA1, 0x19, 0x00, 0x00});  // imul rax, rdx, 6561
    bytes({0x49, 0x29, 0xC0});                          // sub r8, rax
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(cube_octet_words.w));
    return wide;
  }
  // Any v in RCX: r8, r9 and r10 the base-6561 digits of u = v + CUBE_INT_MAX by
  // cube_div6561, rax the octet words' table.
  void wide_digits() {
    bytes({0x4E, 0x8D, 0x04, 0x29});  // lea r8, [rcx + r13]: MAXV
    const uint8_t quotient[2][2] = {{0xE0, 0xD1}, {0xE1, 0xD2}};
    for (const auto& q : quotient) {
      e_.mov_imm64(x86::RAX, DIV6561_M);
      bytes({0x49, 0xF7, q[0]});  // mul r8 / r9
      bytes({0x49, 0x89, q[1]});  // mov r9 / r10, rdx
    }
    for (uint8_t k = 0; k < 2; ++k) {
      bytes({0x49, 0x69, static_cast<uint8_t>(0xC1 + k), 0xA1, 0x19, 0x00, 0x00});  // imul rax, r9+k, 6561
      bytes({0x49, 0x29, static_cast<uint8_t>(0xC0 + k)});                          // sub r8+k, rax
    }
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(cube_octet_words.w));
  }

  // Stores the integer in RCX into the cell whose address is in ESI, as cube_store_int
  // writes it, when the cell is inside memory, no variable's and not watched; otherwise
  // through native_store, and to the register code when that refuses.
  void store(int32_t i, bool inside = false) {
    std::vector<size_t> slow;
    if (!inside) inside_memory(slow);
    cell_address(x86::RDI, slow);
    // The first write into its chunk goes through write_cell, which may fault the chunk in,
    // and so does any write into a chunk where a watched cell starts. Chunks count from the
    // first span's start, which lies on a chunk's boundary: the cube's address over a
    // chunk's size indexes the table from that start's own index.
    const uintptr_t origin = reinterpret_cast<uintptr_t>(mem_origin());
    bytes({0x48, 0x89, 0xFA});                   // mov rdx, rdi
    bytes({0x48, 0xC1, 0xEA, MEM_CHUNK_SHIFT});  // shr rdx, 16
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(mem_chunk_plain) - (origin >> MEM_CHUNK_SHIFT));
    bytes({0x80, 0x3C, 0x10, 0x00});  // cmp byte [rax + rdx], 0
    slow.push_back(e_.jcc(x86::E));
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

  // The cube of an integer of sixteen trits into [base] from its octet words: low and high,
  // zero bytes 16..23, then the header.
  void store_narrow(x86::Reg base, x86::Reg low, x86::Reg high) {
    e_.store(x86::Emitter::at(base), low);
    e_.store(x86::Emitter::at(base, 8), high);
    e_.store_imm(x86::Emitter::at(base, 16), 0, true);
    e_.store_imm(x86::Emitter::at(base, 23), static_cast<int32_t>(CUBE_NARROW_TAIL), false);
  }

  // The integer in RCX (inside the cube range) into [rdi] as cube_store_int writes it, by
  // plain stores: sixteen trits from one quotient, wider values out of line. Clobbers RAX,
  // RDX and R8..R10.
  void store_plain() {
    // A value of sixteen trits, as cube_store_int_near writes it: two octet words, zero bytes
    // 16..23, then the header 0, 1, 1.
    const size_t wide = narrow_digits();
    bytes({0x4E, 0x8B, 0x04, 0xC0});  // mov r8, [rax + r8*8]
    bytes({0x48, 0x8B, 0x14, 0xD0});  // mov rdx, [rax + rdx*8]
    store_narrow(x86::RDI, x86::R8, x86::RDX);
    const size_t back = e_.size();
    later_.push_back([this, wide, back] {
      // Wider values: their three octet words (bytes 0..7, 8..15 and 16..23), then the
      // header 0, 1, 1.
      e_.bind(wide, e_.size());
      wide_digits();
      bytes({0x4E, 0x8B, 0x04, 0xC0});                            // mov r8, [rax + r8*8]
      bytes({0x4E, 0x8B, 0x0C, 0xC8});                            // mov r9, [rax + r9*8]
      bytes({0x4E, 0x8B, 0x14, 0xD0});                            // mov r10, [rax + r10*8]
      bytes({0x4C, 0x89, 0x07});                                  // mov [rdi], r8
      bytes({0x4C, 0x89, 0x4F, 0x08});                            // mov [rdi + 8], r9
      bytes({0x4C, 0x89, 0x57, 0x10});                            // mov [rdi + 16], r10
      bytes({0xC6, 0x47, HDR_LAYER, LAYER_PLAIN});                // mov byte [rdi + 24], 0
      bytes({0x66, 0xC7, 0x47, HDR_TYPE, VT_NUMBER, KIND_DATA});  // mov word [rdi + 25], 0x0101
      e_.bind(e_.jmp(), back);
    });
  }

  // The cube of the integer in RCX (inside the cube range) into [rdi], written as
  // cube_store_words writes it: the halves at bytes 0 and 11, which the next reader's 16-byte
  // loads take from the store buffer. Sixteen trits from one quotient; wider values out of
  // line. Clobbers RAX, RDX, R8..R10, xmm0 and xmm1.
  void store_halves() {
    const size_t wide = narrow_digits();
    bytes({0x66, 0x4A, 0x0F, 0x6E, 0x04, 0xC0});  // movq xmm0, [rax + r8*8]
    bytes({0x66, 0x48, 0x0F, 0x6E, 0x0C, 0xD0});  // movq xmm1, [rax + rdx*8]
    bytes({0x66, 0x0F, 0x6C, 0xC1});              // punpcklqdq xmm0, xmm1: bytes 0..15
    bytes({0xF3, 0x0F, 0x7F, 0x07});              // movdqu [rdi], xmm0
    e_.sse_shift(0x73, 3, 0, 11);                 // psrldq xmm0, 11: bytes 11..15
    const size_t high = e_.size();
    use(e_.sse_const(0x66, 0xEB, 0), HEADER_HIGH);  // por: the header
    bytes({0xF3, 0x0F, 0x7F, 0x47, 0x0B});          // movdqu [rdi + 11], xmm0
    later_.push_back([this, wide, high] {
      // Wider values: bytes 16..23 join the high half after bytes 11..15.
      e_.bind(wide, e_.size());
      wide_digits();
      bytes({0x66, 0x4A, 0x0F, 0x6E, 0x04, 0xC0});  // movq xmm0, [rax + r8*8]
      bytes({0x66, 0x4A, 0x0F, 0x6E, 0x0C, 0xC8});  // movq xmm1, [rax + r9*8]
      bytes({0x66, 0x0F, 0x6C, 0xC1});              // punpcklqdq xmm0, xmm1
      bytes({0xF3, 0x0F, 0x7F, 0x07});              // movdqu [rdi], xmm0
      e_.sse_shift(0x73, 3, 0, 11);                 // psrldq xmm0, 11
      bytes({0x66, 0x4A, 0x0F, 0x6E, 0x0C, 0xD0});  // movq xmm1, [rax + r10*8]
      e_.sse_shift(0x73, 7, 1, 5);                  // pslldq xmm1, 5: bytes 16..23
      bytes({0x66, 0x0F, 0xEB, 0xC1});              // por xmm0, xmm1
      e_.bind(e_.jmp(), high);
    });
  }

  // R_EXIT as the register code's exit does it, for regions whose variables a mask holds:
  // the variables that may differ go back to their cubes, and the code returns where the
  // cells go on. Exits leave with the symbolic stack empty (the translator takes no other),
  // so their stubs push nothing; one that would goes through the register code.
  void exit_in_place(int32_t i, const Insn& in) {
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

  // R_HASH_GET: the key cell from the index the map was last looked up by, then the value
  // cell below it read as any cell is. Where the index cannot answer, run_map_lookup does it
  // all; the register code also takes over where the read cannot.
  void map_lookup_inline(int32_t i, const Insn& in) {
    const R map = operand_in(x86::RDI, in.a), key = operand_in(x86::RSI, in.b);
    // map_key_view answers without a call for its map and a key below its table's size.
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_key_view));
    e_.rm_mem({0x3B}, map, x86::RAX, offsetof(MapKeyView, handle));  // cmp map, [handle]
    const size_t other_map = e_.jcc(x86::NE);
    e_.rm_mem({0x3B}, key, x86::RAX, offsetof(MapKeyView, size));  // cmp key, [size]
    const size_t beyond = e_.jcc(x86::AE);                         // negative keys too
    e_.rm_mem({0x8B}, x86::RCX, x86::RAX, offsetof(MapKeyView, mem_max), false);
    cmp_global(x86::RCX, x86::RAX, &map_key_view, &MEM_MAX, x86::RDX, false);
    const size_t resized = e_.jcc(x86::NE);
    e_.load(x86::RDX, x86::RAX, offsetof(MapKeyView, cells));
    // As map_key_cell does, the value cell a few keys on is asked of memory: the table holds
    // that many entries more, 0 past its keys.
    // mov r8d, [rdx + key*4 + ahead]: its key cell, 0 for none
    e_.load32(x86::R8,
              x86::Emitter::at(x86::RDX, key, 2, static_cast<int32_t>(MAP_LOOK_AHEAD * sizeof(uint32_t))));
    bytes({0x4D, 0x6B, 0xC0, 0x1B});  // imul r8, r8, 27
    e_.mov_imm64(x86::R9, reinterpret_cast<uint64_t>(memory) - sizeof(Cube));
    // The value cell below it, both lines when it straddles two: its last bytes are read first.
    bytes({0x43, 0x0F, 0x18, 0x0C, 0x01});                    // prefetcht0 [r9 + r8]
    bytes({0x43, 0x0F, 0x18, 0x4C, 0x01, 0x1A});              // prefetcht0 [r9 + r8 + 26]
    e_.load32(x86::RAX, x86::Emitter::at(x86::RDX, key, 2));  // mov eax, [rdx + key*4]
    bytes({0x85, 0xC0});                                      // test eax, eax
    const size_t absent = e_.jcc(x86::E);
    const size_t looked_up = e_.size();
    bytes({0x8D, 0x70, 0xFF});  // lea esi, [rax - 1]: the value cell
    // An index holds blocks inside the memory it was made for. The helper's way below takes
    // the value into RDX as the read leaves it.
    const bool screened = screen(i, in);
    read(i, true, screened);
    const size_t found = e_.size();
    put(in.dst, x86::RDX);
    // Where the index cannot answer, the helper's way: its code comes first, so that the call
    // below knows where it starts.
    auto helper = std::make_shared<size_t>();
    by_register_code(NO_JUMP, i, in, reinterpret_cast<const void*>(&run_map_lookup), RESUME_STOP, screened,
                     helper);
    // Out of line: another map or key, which the index is asked for by a call (-1 when it
    // cannot answer), and a key it does not hold.
    later_.push_back([this, other_map, beyond, resized, looked_up, absent, found, helper, map, key] {
      for (size_t at : {other_map, beyond, resized}) e_.bind(at, e_.size());
      if (map != x86::RDI) e_.mov(x86::RDI, map);
      if (key != x86::RSI) e_.mov(x86::RSI, key);
      e_.call(reinterpret_cast<const void*>(&map_key_cell));
      bytes({0x48, 0x85, 0xC0});  // test rax, rax
      e_.bind(e_.jcc(x86::S), *helper);
      const size_t none = e_.jcc(x86::E);
      e_.bind(e_.jmp(), looked_up);
      e_.bind(absent, e_.size());
      e_.bind(none, e_.size());
      bytes({0x48, 0xC7, 0xC2, 0xFF, 0xFF, 0xFF, 0xFF});  // mov rdx, -1
      e_.bind(e_.jmp(), found);
    });
    count(in);
  }

  // The slow path of a map opcode from jump at (or from jumps to *start, where it begins,
  // emitted after it): the register code's helper does it all, and where that refuses, the
  // register code resumes at the way out the helper chose. screened: a value the helper wrote
  // whose low 32 bits may name a string handle goes on in the register code after the
  // opcode, any other comes back in RDX.
  static constexpr size_t NO_JUMP = SIZE_MAX;
  void by_register_code(size_t at, int32_t i, const Insn& in, const void* helper, int32_t resume,
                        bool screened = false, std::shared_ptr<size_t> start = nullptr) {
    const size_t back = e_.size();
    later_.push_back([this, at, i, &in, helper, resume, back, screened, start, pending = pending_] {
      if (start) *start = e_.size();
      if (at != NO_JUMP) e_.bind(at, e_.size());
      spill_pins();  // the helper reads and writes the registers in memory
      e_.load(x86::RDI, x86::RSP, ACT_AT);
      e_.mov_imm64(x86::RSI, reinterpret_cast<uint64_t>(&in));
      e_.call(helper);
      reload_pins();
      e_.test_al();
      to_exit_.push_back({e_.jcc(x86::E), i * 4 + resume, pending});
      if (screened) {
        e_.cmp32_mem_imm(REGS, slot(in.dst), static_cast<int32_t>(STR_HANDLE_BASE));
        to_exit_.push_back({e_.jcc(x86::GE), (i + 1) * 4, pending + in.cells});
        get(x86::RDX, in.dst);
      }
      e_.bind(e_.jmp(), back);
    });
  }

  // R_HASH_SET: a new key of the table by key goes into its home slot through map_key_view's
  // put fields, as map_store_indexed's common case puts it; otherwise the index stores alone
  // where it can, and run_map_store does what it cannot.
  void map_store_inline(int32_t i, const Insn& in) {
    std::vector<size_t> other;  // to map_store_indexed, nothing written
    const R map = operand_in(x86::RDI, in.a), key = operand_in(x86::RSI, in.b);
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_key_view));
    e_.rm_mem({0x3B}, map, x86::RAX, offsetof(MapKeyView, handle));  // cmp map, [handle]
    other.push_back(e_.jcc(x86::NE));
    e_.rm_mem({0x3B}, key, x86::RAX, offsetof(MapKeyView, size));  // cmp key, [size]
    other.push_back(e_.jcc(x86::AE));                              // negative keys too
    e_.test(key, key);                                             // key 0
    other.push_back(e_.jcc(x86::E));
    e_.rm_mem({0x8B}, x86::RCX, x86::RAX, offsetof(MapKeyView, mem_max), false);
    cmp_global(x86::RCX, x86::RAX, &map_key_view, &MEM_MAX, x86::RDX, false);
    other.push_back(e_.jcc(x86::NE));
    e_.load(x86::R9, x86::RAX, offsetof(MapKeyView, put_block));
    bytes({0x4D, 0x85, 0xC9});  // test r9, r9: no block open
    other.push_back(e_.jcc(x86::E));
    e_.load(x86::R10, x86::RAX, offsetof(MapKeyView, cells));
    e_.lea(x86::R10, x86::Emitter::at(x86::R10, key, 2));  // the key's entry
    bytes({0x41, 0x83, 0x3A, 0x00});                       // cmp dword [r10], 0
    other.push_back(e_.jcc(x86::NE));                      // a key already there
    e_.mov(x86::RDI, x86::RAX);                            // rdi: the view from here on
    // The key's base-6561 digits: its octet words, and the hash's sums from them.
    e_.mov(x86::RCX, key);
    other.push_back(narrow_digits());  // r8, rdx the digits, rax the octet words
    bytes({0x4A, 0x8B, 0x34, 0xC0});   // mov rsi, [rax + r8*8]
    bytes({0x48, 0x8B, 0x0C, 0xD0});   // mov rcx, [rax + rdx*8]
    // The home slot from the digits' base-5 sums.
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_hash_digits));
    bytes({0x46, 0x0F, 0xB7, 0x04, 0x40});  // movzx r8d, word [rax + r8*2]: low
    bytes({0x66, 0x44, 0x03, 0x84, 0x50});  // add r8w, [rax + rdx*2 + high]
    e_.u32(static_cast<uint32_t>(offsetof(MapHashDigits, high)));
    bytes({0x46, 0x0F, 0xB7, 0x84, 0x40});  // movzx r8d, word [rax + r8*2 + slot]: h
    e_.u32(static_cast<uint32_t>(offsetof(MapHashDigits, slot)));
    // The home slot must be empty; r11 keeps the address of its word of the empty slots.
    e_.load(x86::R11, x86::RDI, offsetof(MapKeyView, put_empty));
    bytes({0x44, 0x89, 0xC2});         // mov edx, r8d
    bytes({0xC1, 0xEA, 0x06});         // shr edx, 6
    bytes({0x4D, 0x8D, 0x1C, 0xD3});   // lea r11, [r11 + rdx*8]
    bytes({0x49, 0x8B, 0x03});         // mov rax, [r11]
    bytes({0x4C, 0x0F, 0xA3, 0xC0});   // bt rax, r8
    other.push_back(e_.jcc(x86::AE));  // jnc: taken
    // Its key cell, block - 2h, must lie clear of the caller's cells, its value cell too.
    bytes({0x4B, 0x8D, 0x14, 0x00});  // lea rdx, [r8 + r8]
    bytes({0x49, 0x29, 0xD1});        // sub r9, rdx: the key cell
    e_.imul_imm(x86::RAX, x86::R9, static_cast<int32_t>(sizeof(Cube)));
    add_memory(x86::RAX);  // rax: the key cube
    e_.lea(x86::RDX, x86::RAX, -static_cast<int32_t>(sizeof(Cube)));
    e_.rm_mem({0x3B}, x86::RDX, x86::RSP, HI_AT);  // cmp rdx, [hi]: both above them
    const size_t above = e_.jcc(x86::A);
    e_.rm_mem({0x3B}, x86::RAX, x86::RSP, LO_AT);  // cmp rax, [lo]
    other.push_back(e_.jcc(x86::AE));
    e_.bind(above, e_.size());
    // Nothing refuses from here on.
    bytes({0x45, 0x89, 0x0A});  // mov [r10], r9d: the entry
    store_narrow(x86::RAX, x86::RSI, x86::RCX);
    e_.load(x86::RDX, x86::RDI, offsetof(MapKeyView, put_count));
    bytes({0x48, 0x83, 0x02, 0x01});  // add qword [rdx], 1
    bytes({0x49, 0x8B, 0x33});        // mov rsi, [r11]: the slot is empty no more
    bytes({0x4C, 0x0F, 0xB3, 0xC6});  // btr rsi, r8
    bytes({0x49, 0x89, 0x33});        // mov [r11], rsi
    e_.mov(x86::RSI, x86::RDI);       // the view
    e_.lea(x86::RDI, x86::RAX, -static_cast<int32_t>(sizeof(Cube)));
    get(x86::RCX, in.aux);
    store_plain();  // the value
    e_.load(x86::RDX, x86::RSI, offsetof(MapKeyView, put_used));
    bytes({0x83, 0x02, 0x01});  // add dword [rdx], 1
    bytes({0x81, 0x3A});        // cmp dword [rdx], MAP_SLOTS
    e_.u32(static_cast<uint32_t>(MAP_SLOTS));
    const size_t filled = e_.jcc(x86::E);
    const size_t put = e_.size();
    later_.push_back([this, filled, put] {
      e_.bind(filled, e_.size());
      e_.call(reinterpret_cast<const void*>(&map_put_filled));
      e_.bind(e_.jmp(), put);
    });
    const size_t done = e_.jmp();
    for (size_t at : other) e_.bind(at, e_.size());
    get(x86::RDI, in.a);
    get(x86::RSI, in.b);
    get(x86::RDX, in.aux);
    e_.load(x86::RCX, x86::RSP, LO_AT);
    e_.load(x86::R8, x86::RSP, HI_AT);
    e_.call(reinterpret_cast<const void*>(&map_store_indexed));
    e_.test_al();
    by_register_code(e_.jcc(x86::E), i, in, reinterpret_cast<const void*>(&run_map_store),
                     RESUME_STOP_STORED);
    e_.bind(done, e_.size());
    count(in);
  }

  // The constants the reads and write-backs take, 16 bytes each, after the code. MEMORY:
  // memory's first cell, reserved once, so it never moves.
  enum Constant {
    ONES,
    TWOS,
    BY_THREE,
    BY_NINE,
    BY_81,
    BY_OCTET,
    HEADER_HIGH,
    SPAN,
    BOTTOM,
    MEMORY,
    CONSTANTS
  };
  void use(size_t at, Constant k) { const_refs_.push_back({at, k}); }
  // Flags of x - the global at, with base holding the address of the global near it: both
  // lie in the program's image, so the distance is a displacement. Where it is not, scratch
  // takes the address.
  void cmp_global(R x, R base, const void* near, const void* at, R scratch, bool wide = true) {
    const int64_t d = reinterpret_cast<intptr_t>(at) - reinterpret_cast<intptr_t>(near);
    if (d >= INT32_MIN && d <= INT32_MAX) {
      e_.rm_mem({0x3B}, x, base, static_cast<int32_t>(d), wide);
    } else {
      e_.mov_imm64(scratch, reinterpret_cast<uint64_t>(at));
      e_.rm_mem({0x3B}, x, scratch, 0, wide);
    }
  }
  // x += memory's first cell's address (x below R8).
  void add_memory(R x) {
    bytes({0x48, 0x03, static_cast<uint8_t>(0x05 | (x & 7) << 3)});  // add x, [rip + MEMORY]
    e_.u32(0);
    use(e_.size() - 4, MEMORY);
  }
  static constexpr uint8_t span(int k) { return static_cast<uint8_t>((2 * CUBE_INT_MAX) >> (8 * k)); }
  static constexpr uint8_t bottom(int k) {
    return static_cast<uint8_t>(static_cast<uint64_t>(-CUBE_INT_MAX) >> (8 * k));
  }
  void place_constants() {
    e_.align(16);
    const size_t base = e_.size();
    // BY_OCTET's 16-bit lanes: 1, 6561, 1, 0 (the fourth octet is the header's). HEADER_HIGH:
    // the integer header where bytes 24..26 fall in a cube's high half (bytes 11..26). SPAN:
    // the cube range's width, 2 CUBE_INT_MAX, as a 64-bit word. BOTTOM: -CUBE_INT_MAX.
    static constexpr uint8_t row[MEMORY][16] = {
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
        {1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3},
        {1, 0, 9, 0, 1, 0, 9, 0, 1, 0, 9, 0, 1, 0, 9, 0},
        {1, 0, 81, 0, 1, 0, 81, 0, 1, 0, 81, 0, 1, 0, 81, 0},
        {1, 0, 0xA1, 0x19, 1, 0, 0, 0, 1, 0, 0xA1, 0x19, 1, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, LAYER_PLAIN, VT_NUMBER, KIND_DATA},
        {span(0), span(1), span(2), span(3), span(4), span(5), span(6), span(7)},
        {bottom(0), bottom(1), bottom(2), bottom(3), bottom(4), bottom(5), bottom(6), bottom(7)}};
    static_assert(HDR_LAYER - 11 == 13 && HDR_TYPE - 11 == 14, "the header's place in the high half");
    for (const auto& r : row)
      for (uint8_t b : r) e_.byte(b);
    e_.u64(reinterpret_cast<uint64_t>(memory));
    e_.u64(0);
    for (auto [at, k] : const_refs_) e_.bind(at, base + 16 * static_cast<size_t>(k));
  }
  void bytes(std::initializer_list<uint8_t> b) {
    for (uint8_t x : b) e_.byte(x);
  }

  // One emitter per instruction, named after its handler in run_code.
  void insn(int32_t i, const Insn& in) {
    switch (in.op) {
#define REGION_OP(name, label, fields, writes, flow) \
  case name:                                         \
    return emit_##label(i, in);
#include "engine/fast/region_ops.def"
#undef REGION_OP
      default:
        return leave(i);
    }
  }

  void emit_add(int32_t i, const Insn& in) {
    add_operands(i, in);
    if (!address_tested(i, in)) in_range(i);
    put(in.dst, x86::RAX);
    count(in);
  }

  void emit_addk(int32_t i, const Insn& in) {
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

  void emit_sub(int32_t i, const Insn& in) {
    // Less a constant: an add of its negation, which can pass one side of the range only.
    int32_t k;
    if (constant_imm(in.b, k) && k != INT32_MIN) {
      if (add_in_place(i, in, -k).reg != x86::RSP) {
        count(in);
        return;
      }
      get(x86::RAX, in.a);
      e_.alu_imm(0, x86::RAX, -k);
      leave_if(past_range(x86::RAX, -k >= 0), i);
    } else {
      get(x86::RAX, in.a);
      sub_r(x86::RAX, in.b);
      in_range(i);
    }
    put(in.dst, x86::RAX);
    count(in);
  }

  void emit_mul(int32_t i, const Insn& in) {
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
        e_.rm_mem({0x69}, x86::RAX, REGS, slot(x));  // imul rax, [slot], k
        e_.u32(static_cast<uint32_t>(k));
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

  void emit_div(int32_t i, const Insn& in) {
    get(x86::RSI, in.b);
    e_.cmp_imm(x86::RSI, 0);
    leave_if(x86::E, i);
    get(x86::RDI, in.a);
    e_.call(reinterpret_cast<const void*>(&native_div));
    put(in.dst, x86::RAX);
    count(in);
  }

  void emit_set(int32_t i, const Insn& in) {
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

  void emit_mov(int32_t i, const Insn& in) {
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

  void emit_mov2(int32_t i, const Insn& in) {
    get(x86::RAX, in.a);
    get(x86::RCX, in.b);
    put(in.dst, x86::RAX);
    put(in.aux, x86::RCX);
    count(in);
  }

  void emit_loadm(int32_t i, const Insn& in) {
    get32(x86::RSI, in.a);
    read(i, false, screen(i, in));
    put(in.dst, x86::RDX);
    count(in);
  }

  void emit_loadx(int32_t i, const Insn& in) {
    add_operands(i, in);
    // One unsigned compare with memory's size stands for the sum's range test and the
    // read's: a sum past the cube range or below zero lies far above any address.
    e_.rm_mem({0x3B}, x86::RAX, x86::RSP, MEM_MAX_AT);  // cmp rax, [rsp + MEM_MAX_AT]
    leave_if(x86::AE, i);
    e_.mov32(x86::RSI, x86::RAX);
    // The sum's register is its own temporary, neither operand: a read that fails runs the
    // instruction again from operands as they were.
    put(in.aux, x86::RAX);
    read(i, true, screen(i, in));
    put(in.dst, x86::RDX);
    count(in);
  }

  void emit_storem(int32_t i, const Insn& in) {
    if (address_in_rax_)
      e_.mov32(x86::RSI, x86::RAX);
    else
      get32(x86::RSI, in.a);
    get(x86::RCX, in.b);
    store(i, address_in_rax_);
    address_in_rax_ = false;
    count(in);
  }

  void emit_count(int32_t i, const Insn& in) { count(in); }

  void emit_jmp(int32_t i, const Insn& in) {
    count_all(in);
    go(in.target);
  }

  // R_BR_TRUE, R_BR_NOTTRUE.
  void emit_truth_branch(int32_t i, const Insn& in) {
    count_all(in);
    if (truth_in_rdx(in.a))
      e_.test(x86::RDX, x86::RDX);
    else
      cmp_r_imm8(in.a, 0);
    go_if(in.op == R_BR_TRUE ? x86::G : x86::LE, in.target);
    if (in.next != i + 1) go(in.next);
  }

  // R_BR_EQ, R_BR_NEQ, R_BR_LT, R_BR_LTE, R_BR_GT, R_BR_GTE.
  void emit_br_rel(int32_t i, const Insn& in) {
    const R x = held(x86::RAX, in.a);
    handles_with(Handles::BOTH, i, in.a, in.b, x);
    count_all(in);
    cmp_r(x, in.b);
    branch(in.rel, i, in);
  }

  void emit_addk_br(int32_t i, const Insn& in) {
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

  void emit_hash_get(int32_t i, const Insn& in) { map_lookup_inline(i, in); }

  void emit_hash_set(int32_t i, const Insn& in) { map_store_inline(i, in); }

  void emit_exit_insn(int32_t i, const Insn& in) { exit_in_place(i, in); }

  void emit_br_true(int32_t i, const Insn& in) { emit_truth_branch(i, in); }
  void emit_br_nottrue(int32_t i, const Insn& in) { emit_truth_branch(i, in); }
  // An opcode's body runs as register code.
  void emit_body(int32_t i, const Insn&) { leave(i); }

  const Region& g_;
  x86::Emitter e_;
  std::vector<size_t> label_;
  uint64_t assumed_small_ = 0;
  uint32_t pending_ = 0;         // cells passed and not yet counted
  std::vector<uint8_t> target_;  // by instruction: whether a jump arrives there
  bool address_in_rax_ = false;  // the store next takes its address from RAX
  int32_t at_ = 0;               // the instruction being emitted
  // A register that instruction screened_at_ may take for no string handle: the read before
  // it left for the register code unless the value's low 32 bits pass the inline test.
  // RDX holds it on every way there.
  int32_t screened_at_ = -1, screened_ = -1;
  int32_t truth_at_ = -1, truth_ = -1, truth2_ = -1;  // see keep_truth_in_rdx
  struct Exit {
    size_t at;
    int32_t resume;
    uint32_t pending;
  };
  std::vector<std::pair<size_t, int32_t>> to_insn_;
  std::vector<size_t> to_epilogue_;
  std::vector<Exit> to_exit_;
  std::vector<std::function<void()>> later_;
  std::vector<std::pair<size_t, Constant>> const_refs_;
  int32_t pinned_[PIN_COUNT] = {-1, -1, -1};  // the registers PINS hold, -1 for none
};

}  // namespace

NativeEntry native_entry(Region& g) {
  if (!g.native_tried) {
    g.native_tried = true;
    // The reads decode with SSSE3's byte multiply-add and test with SSE4.1's ptest; older
    // processors run the register code.
    if (!__builtin_cpu_supports("ssse3") || !__builtin_cpu_supports("sse4.1")) return nullptr;
    NativeBuilder b(g);
    if (b.build() && g.native.place(b.code())) g.native_small = b.assumed_small();
  }
  return reinterpret_cast<NativeEntry>(const_cast<void*>(g.native.entry()));
}
#endif
}  // namespace region_code
