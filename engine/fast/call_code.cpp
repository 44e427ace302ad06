#include "engine/fast/call_code.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "core/program.h"
#include "engine/fast/fast_tiers.h"
#include "engine/fast/native_code.h"
#include "engine/fast/x86_emit.h"
#include "isa/dispatch.h"
#include "isa/int_path.h"

bool call_code_native = true;

namespace {

// The value cubes of eight trits, the range the table writes from one word; larger values
// leave their step to the loop.
constexpr int64_t SMALL_MAX = OCTET_MAX;
// Steps one program's code holds; a recursion needs a handful.
constexpr size_t STEPS_MAX = 64;

// A cell or stack slot whose cube this run wrote as the integer value: key is its address
// with the run's number in the high half, so that a new run needs no clearing.
struct Known {
  uint64_t key;
  int64_t value;
};
// Direct-mapped by address: a recursion's frames take consecutive cells.
constexpr uint32_t CELL_ENTRIES = 256, SLOT_ENTRIES = 256;

// What the machine code reads and writes beside the machine's arrays, at fixed offsets from
// one register.
struct Context {
  CallCodeState st;
  Cube* mem;
  Cube* stack;
  int32_t* rs;  // the records at the entry's depths
  CallFrame* calls;
  int32_t* fs;
  int32_t* fm;
  int64_t dmax;   // calls the records have room for
  int64_t dmin;   // the depth below which a return finds no records
  int64_t limit;  // MEM_MAX
  uint64_t gen;
  alignas(16) int8_t high[16];  // bytes 11..26 of an integer cube
  int8_t truth_lo[2][16], truth_hi[2][16];
  int8_t ones[16];
  // The multipliers that fold sixteen digits (trit + 1) into their value: pairs, quads,
  // octets, then the two octets; and the bytes of 2, the largest digit.
  alignas(16) int8_t by_three[16];
  alignas(16) int16_t by_nine[8], by_81[8], by_octet[8];
  alignas(16) int8_t twos[16];
  int64_t values[CallCodeStep::ARGS_MAX];  // a computed call's integers, for its test and stores
  int64_t below[CallCodeStep::TERMS_MAX];  // a statement's values under the one it computes
  Known cells[CELL_ENTRIES], slots[SLOT_ENTRIES];
  uint64_t octets[OCTET_VALUES];
};
Context ctx;
uint64_t runs = 0;

void init_context() {
  static bool done = false;
  if (done) return;
  done = true;
  memcpy(ctx.octets, cube_octet_words.w, sizeof ctx.octets);
  memset(ctx.ones, 1, sizeof ctx.ones);
  memset(ctx.twos, 2, sizeof ctx.twos);
  for (int k = 0; k < 16; ++k) ctx.by_three[k] = k % 2 ? 3 : 1;
  for (int k = 0; k < 8; ++k) {
    ctx.by_nine[k] = k % 2 ? 9 : 1;
    ctx.by_81[k] = k % 2 ? 81 : 1;
    ctx.by_octet[k] = k % 2 ? OCTET_VALUES : 1;
  }
  const Cube one = int_to_cube(1);
  memcpy(ctx.high, one.t + 11, 16);
  for (int h : {0, 1}) {
    const Cube truth = int_to_cube(h ? 1 : -1);
    memcpy(ctx.truth_lo[h], truth.t, 16);
    memcpy(ctx.truth_hi[h], truth.t + 11, 16);
  }
}

#if defined(__x86_64__)
using R = x86::Reg;
using x86::Emitter;
constexpr R CTX = x86::R15, S = x86::R12, D = x86::R13, FP = x86::R14, MC = x86::RBX, OPS = x86::RBP,
            MEM = x86::R8, STK = x86::R9, GEN = x86::R10;
constexpr R RAX = x86::RAX, RCX = x86::RCX, RDX = x86::RDX, RSI = x86::RSI, RDI = x86::RDI, R11 = x86::R11;
// xmm7 the high bytes of an integer cube, xmm6 bytes of +1, xmm0 and xmm2 scratch;
// xmm8..xmm15 hold the arguments of a call of locals.
constexpr int XHIGH = 7, XONES = 6;

constexpr int32_t off(size_t o) { return static_cast<int32_t>(o); }
#define AT(field) off(offsetof(Context, field))
const int32_t ST_S = AT(st.s), ST_D = AT(st.d), ST_FP = AT(st.fp), ST_MC = AT(st.mc), ST_OPS = AT(st.ops),
              ST_AT = AT(st.at), MEM_AT = AT(mem), STACK_AT = AT(stack), RS_AT = AT(rs), CALLS_AT = AT(calls),
              FS_AT = AT(fs), FM_AT = AT(fm), DMAX_AT = AT(dmax), DMIN_AT = AT(dmin), LIMIT_AT = AT(limit),
              GEN_AT = AT(gen), HIGH_AT = AT(high), TRUTH_LO_AT = AT(truth_lo), TRUTH_HI_AT = AT(truth_hi),
              CELLS_AT = AT(cells), SLOTS_AT = AT(slots), OCTETS_AT = AT(octets), ONES_AT = AT(ones),
              BY_THREE_AT = AT(by_three), BY_NINE_AT = AT(by_nine), BY_81_AT = AT(by_81),
              BY_OCTET_AT = AT(by_octet), TWOS_AT = AT(twos), VALUES_AT = AT(values), BELOW_AT = AT(below);
#undef AT

// The condition on the flags of x - k under which a test of mask holds (bit order + 1);
// false when it holds for no order or for all.
bool holds_cond(uint8_t mask, x86::Cond& cc) {
  static constexpr x86::Cond BY_MASK[8] = {x86::E, x86::L, x86::E, x86::LE, x86::G, x86::NE, x86::GE, x86::E};
  if (mask == 0 || mask >= 7) return false;
  cc = BY_MASK[mask];
  return true;
}

class Builder {
 public:
  explicit Builder(CallCodeStepAt step_at) : step_at_(step_at) {}

  bool build(int32_t first) {
    collect(first);
    if (auto it = steps_.find(first); it == steps_.end() || !is_call(it->second)) return false;
    prologue();
    goto_cell(first);
    for (const auto& [cell, s] : steps_) {
      // A step that ended by going on to this one needs no jump (the last one emitted ends
      // with the four bytes of its displacement).
      if (!to_cell_.empty() && to_cell_.back().second == cell && to_cell_.back().first + 4 == e_.size()) {
        e_.code.resize(e_.size() - 5);
        to_cell_.pop_back();
      }
      label_[cell] = e_.size();
      switch (s.kind) {
        case CallCodeStep::CALL:
          call(cell, s);
          break;
        case CallCodeStep::ARGS_CALL:
          args_call(cell, s);
          break;
        case CallCodeStep::COMPUTED_CALL:
          computed_call(cell, s);
          break;
        case CallCodeStep::LEAVE_RETURN:
          leave_return(cell, s);
          break;
        case CallCodeStep::OP_RETURN:
          op_return(cell, s);
          break;
        case CallCodeStep::VALUE_RETURN:
          value_return(cell, s);
          break;
        case CallCodeStep::STATEMENT:
          statement(cell, s);
          break;
        default:
          pop(cell);
          break;
      }
    }
    const size_t epilogue_at = e_.size();
    epilogue();
    for (const auto& emit : later_) emit();
    std::map<int32_t, size_t> stub;
    const auto stub_of = [&](int32_t cell) {
      auto [it, fresh] = stub.try_emplace(cell, e_.size());
      if (fresh) {
        e_.mov_imm32(RAX, static_cast<uint32_t>(cell));
        e_.bind(e_.jmp(), epilogue_at);
      }
      return it->second;
    };
    for (auto [at, cell] : to_cell_) {
      auto it = label_.find(cell);
      e_.bind(at, it != label_.end() ? it->second : stub_of(cell));
    }
    for (auto [at, cell] : to_exit_) e_.bind(at, stub_of(cell));
    for (size_t at : to_epilogue_) e_.bind(at, epilogue_at);
    return true;
  }
  const std::vector<uint8_t>& code() const { return e_.code; }

 private:
  // The steps reachable from first by calls, their tests' ways on and their returns.
  void collect(int32_t first) {
    std::vector<int32_t> work{first};
    std::set<int32_t> seen;
    while (!work.empty() && steps_.size() < STEPS_MAX) {
      const int32_t c = work.back();
      work.pop_back();
      if (!seen.insert(c).second) continue;
      const CallCodeStep s = step_at_(c);
      if (!held(s)) continue;
      steps_[c] = s;
      if (s.kind == CallCodeStep::POP) work.push_back(c + 1);
      if (s.kind == CallCodeStep::STATEMENT) {
        work.push_back(s.next);
        if (s.target >= 0) work.push_back(s.target);
      }
      if (!is_call(s)) continue;
      returns_.insert(s.ret);
      work.push_back(s.ret);
      for (const auto& t : s.then)
        if (t.leaf_slot < 0) work.push_back(t.at);
    }
  }
  static bool is_call(const CallCodeStep& s) {
    return s.kind == CallCodeStep::CALL || s.kind == CallCodeStep::ARGS_CALL ||
           s.kind == CallCodeStep::COMPUTED_CALL;
  }
  // A leaf's value is known only when it returns a cell the call wrote.
  static bool held(const CallCodeStep& s) {
    if (s.kind == CallCodeStep::OTHER) return false;
    if (s.kind != CallCodeStep::CALL) return true;
    for (const auto& t : s.then)
      if (t.leaf_slot >= 0 && t.leaf_slot != s.arg_slot && t.leaf_slot != s.truth_slot) return false;
    return true;
  }

  static Emitter::Mem at(R base, int32_t disp = 0) { return Emitter::at(base, disp); }
  static Emitter::Mem at(R base, R index, uint8_t scale, int32_t disp = 0) {
    return Emitter::at(base, index, scale, disp);
  }
  // The cell slot of the frame at frame: frame itself for the first, else dst set to it.
  R cell_of(R dst, R frame, int32_t slot) {
    if (slot == 0) return frame;
    e_.lea(dst, at(frame, slot));
    return dst;
  }
  // The same of the caller's frame FP, whose address is tested to lie in memory: the cell,
  // past the first, is tested too, else to the exit of cell.
  R tested_cell_of(R dst, int32_t slot, int32_t cell) {
    const R c = cell_of(dst, FP, slot);
    if (c != FP) {
      e_.cmp_mem(c, at(CTX, LIMIT_AT));
      exit_if(x86::AE, cell);
    }
    return c;
  }
  void exit_if(x86::Cond cc, int32_t cell) { to_exit_.emplace_back(e_.jcc(cc), cell); }
  void goto_cell(int32_t cell) { to_cell_.emplace_back(e_.jmp(), cell); }

  void prologue() {
    for (R r : {x86::RBX, x86::RBP, x86::R12, x86::R13, x86::R14, x86::R15}) e_.push(r);
    e_.mov(CTX, RDI);
    e_.load(S, at(CTX, ST_S));
    e_.load(D, at(CTX, ST_D));
    e_.load(FP, at(CTX, ST_FP));
    e_.load(MC, at(CTX, ST_MC));
    e_.load32(OPS, at(CTX, ST_OPS));
    e_.load(MEM, at(CTX, MEM_AT));
    e_.load(STK, at(CTX, STACK_AT));
    e_.load(GEN, at(CTX, GEN_AT));
    e_.movdqu_load(XHIGH, at(CTX, HIGH_AT));
    e_.movdqu_load(XONES, at(CTX, ONES_AT));
  }
  // Entered with the cell to go on with in eax.
  void epilogue() {
    e_.movsxd(RAX, RAX);
    e_.store(at(CTX, ST_AT), RAX);
    e_.store(at(CTX, ST_S), S);
    e_.store(at(CTX, ST_D), D);
    e_.store(at(CTX, ST_FP), FP);
    e_.store(at(CTX, ST_MC), MC);
    e_.store(at(CTX, ST_OPS), OPS);
    for (R r : {x86::R15, x86::R14, x86::R13, x86::R12, x86::RBP, x86::RBX}) e_.pop(r);
    e_.ret();
  }

  // The cube of the integer in value at base + scaled (the address times 27).
  void store_small(R base, R scaled, R value) {
    e_.movq_load(0, at(CTX, value, 3, OCTETS_AT + static_cast<int32_t>(8 * SMALL_MAX)));
    e_.movdqu_store(at(base, scaled, 0), 0);
    e_.movdqu_store(at(base, scaled, 0, 11), XHIGH);
  }
  // Jumps to the exit of cell unless |value| fits the table (tmp is clobbered).
  void exit_unless_small(R value, R tmp, int32_t cell) {
    e_.lea(tmp, at(value, static_cast<int32_t>(SMALL_MAX)));
    e_.cmp_imm(tmp, static_cast<int32_t>(2 * SMALL_MAX));
    exit_if(x86::A, cell);
  }
  // tmp = the offset of the entry of addr in its table.
  void entry_of(R tmp, R addr) {
    static_assert(CELL_ENTRIES == 256 && SLOT_ENTRIES == 256, "an address's low byte picks its entry");
    e_.movzx8(tmp, addr);
    e_.shl_imm(tmp, 4, false);
  }
  // Remembers that the cell or slot addr holds value (a register, or k when value is RSP).
  // The key is made in R11 and stored once: an or into the entry just stored waits for it.
  void remember(int32_t table, R addr, R value, int32_t k, R tmp) {
    entry_of(tmp, addr);
    e_.lea(R11, at(addr, GEN, 0));  // addr | GEN, as recall makes it
    e_.store(at(CTX, tmp, 0, table), R11);
    if (value == x86::RSP)
      e_.store_imm(at(CTX, tmp, 0, table + 8), k, true);
    else
      e_.store(at(CTX, tmp, 0, table + 8), value);
  }
  // Drops what is remembered of the cell or slot addr, whose cube is written with a value not
  // known here (an entry of another address is dropped with it).
  void forget(int32_t table, R addr, R tmp) {
    entry_of(tmp, addr);
    e_.store_imm(at(CTX, tmp, 0, table), 0, true);
  }
  // out = the integer of the cube at m when it is a plain number of sixteen trits (the rest
  // zero, no float mark), else to the exit of cell. Clobbers xmm0 and xmm2.
  // With exact, only the integer cube of sixteen trits, its header included.
  void decode(Emitter::Mem m, R out, R t1, int32_t cell, bool exact = false) {
    Emitter::Mem high = m, type = m, layer = m, tail = m;
    high.disp += 16, type.disp += HDR_TYPE, layer.disp += HDR_LAYER, tail.disp += 23;
    e_.load(t1, high);
    e_.test(t1, t1);
    exit_if(x86::NE, cell);
    if (exact) {
      e_.cmp_mem_imm(tail, static_cast<int32_t>(CUBE_NARROW_TAIL), false);
      exit_if(x86::NE, cell);
    } else {
      e_.cmp8_mem_imm(type, VT_NUMBER);
      exit_if(x86::NE, cell);
      e_.cmp8_mem_imm(layer, LAYER_FLOAT_MARK);
      exit_if(x86::E, cell);
    }
    // The sixteen trits as digits 0..2, none above: what a byte has above 2 is zero.
    e_.movdqu_load(0, m);
    e_.sse(x86::PADDB, 0, XONES);
    e_.movdqa(2, 0);
    e_.sse(x86::PSUBUSB, 2, at(CTX, TWOS_AT));
    e_.sse(x86::PTEST, 2, 2);
    exit_if(x86::NE, cell);
    // Pairs, quads and octets, then o0 + 6561 o1, below 2^31.
    e_.sse(x86::PMADDUBSW, 0, at(CTX, BY_THREE_AT));
    e_.sse(x86::PMADDWD, 0, at(CTX, BY_NINE_AT));
    e_.sse(x86::PACKSSDW, 0, 0);
    e_.sse(x86::PMADDWD, 0, at(CTX, BY_81_AT));
    e_.sse(x86::PACKSSDW, 0, 0);
    e_.sse(x86::PMADDWD, 0, at(CTX, BY_OCTET_AT));
    e_.movd(out, 0);
    e_.sub_imm(out, static_cast<int32_t>(SIXTEEN_TRITS_MAX));  // less the digits' +1 per trit
  }
  // out = the value remembered for addr (out may be addr); returns the jump taken when
  // nothing is. Clobbers tmp and key.
  size_t recall(int32_t table, R addr, R out, R tmp, R key) {
    entry_of(tmp, addr);
    e_.lea(key, at(addr, GEN, 0));  // addr | GEN: every address here was tested to lie in memory or the stack
    e_.cmp_mem(key, at(CTX, tmp, 0, table));
    const size_t unknown = e_.jcc(x86::NE);
    e_.load(out, at(CTX, tmp, 0, table + 8));
    return unknown;
  }
  // out = the value remembered for addr (out may be addr), else the integer of its cube at
  // base + addr * 27, else to the exit of cell. Clobbers tmp, key and scaled.
  void value_of(int32_t table, R addr, R base, R out, R tmp, R key, R scaled, int32_t cell,
                bool exact = false) {
    const size_t unknown = recall(table, addr, out, tmp, key);
    // Out of line: a run mostly reads what it wrote.
    later_.push_back([this, unknown, back = e_.size(), addr, base, out, tmp, scaled, cell, exact] {
      e_.bind(unknown, e_.size());
      e_.imul_imm(scaled, addr, CUBE_TRITS);
      decode(at(base, scaled, 0), out, tmp, cell, exact);
      e_.bind(e_.jmp(), back);
    });
  }
  // dst = dst OP src.
  void arith(int op, R dst, R src) {
    if (op == int_path::ADD)
      e_.add(dst, src);
    else if (op == int_path::SUB)
      e_.sub(dst, src);
    else
      e_.imul(dst, src);
  }
  void store_truth(R base, R scaled, int h) {
    e_.movdqu_load(0, at(CTX, TRUTH_LO_AT + 16 * h));
    e_.movdqu_store(at(base, scaled, 0), 0);
    e_.movdqu_load(0, at(CTX, TRUTH_HI_AT + 16 * h));
    e_.movdqu_store(at(base, scaled, 0, 11), 0);
  }
  // The records of a call from the frame at FP to the cell ret of callee, whose frame ends at end.
  void push_records(const CallCodeStep& s, R end) {
    e_.load(RSI, at(CTX, RS_AT));
    e_.store_imm(at(RSI, D, 2), s.ret, false);
    e_.load(RSI, at(CTX, FS_AT));
    e_.store32(at(RSI, D, 2), FP);
    e_.load(RSI, at(CTX, FM_AT));
    e_.store32(at(RSI, D, 2), end);
    e_.load(RSI, at(CTX, CALLS_AT));
    e_.lea(RDI, at(D, D, 1));
    static_assert(sizeof(CallFrame) == 12);
    e_.store_imm(at(RSI, RDI, 2, off(offsetof(CallFrame, return_pc))), s.ret, false);
    e_.store_imm(at(RSI, RDI, 2, off(offsetof(CallFrame, target))), s.callee, false);
    e_.store32(at(RSI, RDI, 2, off(offsetof(CallFrame, frame_ptr))), FP);
  }
  // Exits at cell unless the record stacks have room for one more call.
  void exit_unless_room(int32_t stack_room, int32_t cell) {
    e_.cmp_imm(S, stack_room);
    exit_if(x86::G, cell);
    e_.cmp_mem(D, at(CTX, DMAX_AT));
    exit_if(x86::GE, cell);
  }

  // Exits at cell unless the callee's frame, which opens at the memory mark, ends inside
  // memory; with stores, the cells of the argument stores and of the truth that lie past the
  // frame too. RAX the frame, RCX its end.
  void frame_inside(const CallCodeStep& s, int32_t cell, bool stores) {
    e_.mov32(RAX, MC);
    e_.lea(RCX, at(RAX, s.frame));
    e_.cmp_mem(RCX, at(CTX, LIMIT_AT));
    exit_if(x86::AE, cell);
    if (!stores) return;
    for (int q = 0; q <= s.args; ++q) {       // the stores' cells and the truth's, past the frame
      if (q == s.args && s.x_arg < 0) break;  // a call without the test
      const int32_t slot = q < s.args ? s.to_slots[q] : s.truth_slot;
      if (slot >= 0 && slot < s.frame) continue;
      e_.lea(RSI, at(RAX, slot));
      e_.cmp_mem(RSI, at(CTX, LIMIT_AT));
      exit_if(x86::AE, cell);
    }
  }

  // A call run through the callee's prologue and test, as the loop's call step runs it.
  void call(int32_t cell, const CallCodeStep& s) {
    exit_unless_room(STACK_SIZE - RUN_HEADROOM - 1, cell);
    e_.cmp_mem(FP, at(CTX, LIMIT_AT));
    exit_if(x86::AE, cell);
    value_of(CELLS_AT, tested_cell_of(RCX, s.from_slot, cell), MEM, RDX, RAX, RSI, RDI, cell);
    if (s.op == int_path::ADD)
      e_.add_imm(RDX, s.imm);
    else if (s.op == int_path::SUB)
      e_.sub_imm(RDX, s.imm);
    else
      e_.imul_imm(RDX, RDX, s.imm);
    exit_unless_small(RDX, RAX, cell);
    frame_inside(s, cell, false);

    // rax the callee's frame, rcx its end, rdx the argument.
    push_records(s, RCX);
    const R arg = cell_of(RSI, RAX, s.arg_slot);
    e_.imul_imm(RDI, arg, CUBE_TRITS);
    store_small(MEM, RDI, RDX);
    remember(CELLS_AT, arg, RDX, 0, RDI);
    e_.add_imm(OPS, static_cast<int32_t>(1 + s.cells), false);
    x86::Cond cc;
    if (holds_cond(s.truth_mask, cc)) {
      e_.cmp_imm(RDX, s.test_k);
      const size_t to_true = e_.jcc(cc);
      outcome(s, 0);
      e_.bind(to_true, e_.size());
      outcome(s, 1);
    } else {
      outcome(s, s.truth_mask != 0);
    }
  }
  void outcome(const CallCodeStep& s, int h) {
    const CallCodeStep::Outcome& t = s.then[h];
    e_.lea(RSI, at(RAX, s.truth_slot));
    e_.imul_imm(RDI, RSI, CUBE_TRITS);
    store_truth(MEM, RDI, h);
    remember(CELLS_AT, RSI, x86::RSP, h ? 1 : -1, RDI);
    if (t.leaf_slot < 0) {
      e_.add_imm(D, 1);
      e_.mov(FP, RAX);
      e_.mov(MC, RCX);
      goto_cell(t.at);
      return;
    }
    // The leaf's return: its local pushed, the frame closed as it opened. The local is the
    // truth or the argument, both just written from what is known here, so the pushed cube is
    // written afresh: a copy would read the cell across the two stores that wrote it, and
    // wait for both.
    e_.imul_imm(RDI, S, CUBE_TRITS);
    if (t.leaf_slot == s.truth_slot) {
      store_truth(STK, RDI, h);
      remember(SLOTS_AT, S, x86::RSP, h ? 1 : -1, RDI);
    } else {
      store_small(STK, RDI, RDX);
      remember(SLOTS_AT, S, RDX, 0, RDI);
    }
    e_.add_imm(S, 1);
    e_.cmp32_imm(RAX, BUMP_BASE);
    const size_t kept = e_.jcc(x86::GE);
    e_.mov(MC, RCX);
    e_.bind(kept, e_.size());
    e_.add_imm(OPS, static_cast<int32_t>(t.leaf_cells), false);
    goto_cell(s.ret);
  }

  // The end of a call of several arguments: the cells counted, the frame entered, the test's
  // truth (RDX, +1 or -1) stored in its slot, then on to the way the truth takes.
  void enter_and_branch(const CallCodeStep& s) {
    e_.add_imm(OPS, static_cast<int32_t>(1 + s.cells), false);
    e_.add_imm(D, 1);
    e_.mov(FP, RAX);
    e_.mov(MC, RCX);
    e_.cmp_imm(RDX, 0);
    const size_t to_true = e_.jcc(x86::G);
    for (int h : {0, 1}) {
      if (h) e_.bind(to_true, e_.size());
      e_.lea(RSI, at(RAX, s.truth_slot));
      e_.imul_imm(RDI, RSI, CUBE_TRITS);
      store_truth(MEM, RDI, h);
      remember(CELLS_AT, RSI, x86::RSP, h ? 1 : -1, RDI);
      goto_cell(s.then[h].at);
    }
  }

  // A call of locals through the callee's prologue and test: the argument cubes go from the
  // caller's cells to the callee's as they are, and the test reads them as integers.
  void args_call(int32_t cell, const CallCodeStep& s) {
    exit_unless_room(STACK_SIZE - RUN_HEADROOM - s.args, cell);
    e_.cmp_mem(FP, at(CTX, LIMIT_AT));
    exit_if(x86::AE, cell);
    // All loads before the stores: a caller's cell may be one of the callee's.
    for (int k = 0; k < s.args; ++k) {
      e_.imul_imm(RCX, tested_cell_of(RCX, s.from_slots[k], cell), CUBE_TRITS);
      e_.movdqu_load(8 + 2 * k, at(MEM, RCX, 0));
      e_.movdqu_load(9 + 2 * k, at(MEM, RCX, 0, 11));
      if (k == s.x_arg) decode(at(MEM, RCX, 0), RDX, RSI, cell);
      if (k == s.y_arg) decode(at(MEM, RCX, 0), RDI, RSI, cell);
    }
    frame_inside(s, cell, true);

    // The truth as +1 or -1: the records' writes take the registers of the operands.
    if (s.y_arg >= 0)
      e_.cmp(RDX, RDI);
    else
      e_.cmp_imm(RDX, s.test_k);
    x86::Cond cc = x86::E;
    holds_cond(relation_orders(s.op), cc);  // a relation holds for some orders, never for all
    e_.set_sign(cc, RDX);
    push_records(s, RCX);
    for (int q = 0; q < s.args; ++q) {
      const int k = s.args - 1 - q;
      e_.lea(RSI, at(RAX, s.to_slots[q]));
      forget(CELLS_AT, RSI, R11);
      e_.imul_imm(RSI, RSI, CUBE_TRITS);
      e_.movdqu_store(at(MEM, RSI, 0), 8 + 2 * k);
      e_.movdqu_store(at(MEM, RSI, 0, 11), 9 + 2 * k);
    }
    enter_and_branch(s);
  }

  // The frame's close and the return, span cells after the loop counted the first.
  void leave_and_return(const CallCodeStep& s) {
    e_.sub_imm(D, 1);
    e_.load(RSI, at(CTX, FM_AT));
    e_.load_sx32(RDX, at(RSI, D, 2));
    e_.cmp(MC, RDX);
    const size_t moved = e_.jcc(x86::NE);
    e_.cmp_imm(FP, BUMP_BASE);
    const size_t below = e_.jcc(x86::L);
    e_.mov(MC, FP);
    e_.bind(moved, e_.size());
    e_.bind(below, e_.size());
    e_.load(RSI, at(CTX, FS_AT));
    e_.load_sx32(FP, at(RSI, D, 2));
    e_.load(RSI, at(CTX, RS_AT));
    e_.load32(RAX, at(RSI, D, 2));
    e_.add_imm(OPS, static_cast<int32_t>(s.span), false);
    for (int32_t r : returns_) {
      if (!steps_.count(r)) continue;
      e_.cmp32_imm(RAX, r);
      to_cell_.emplace_back(e_.jcc(x86::E), r);
    }
    to_epilogue_.push_back(e_.jmp());
  }

  // The return of OP on the two top slots, from a frame opened here.
  void op_return(int32_t cell, const CallCodeStep& s) {
    e_.cmp_imm(S, 2);
    exit_if(x86::L, cell);
    e_.cmp_mem(D, at(CTX, DMIN_AT));
    exit_if(x86::LE, cell);
    e_.lea(RAX, at(S, -2));
    value_of(SLOTS_AT, RAX, STK, RCX, RDX, RSI, RDI, cell);
    e_.lea(RDI, at(S, -1));
    value_of(SLOTS_AT, RDI, STK, RDI, RDX, RSI, R11, cell);
    arith(s.op, RCX, RDI);
    exit_unless_small(RCX, RDX, cell);
    e_.imul_imm(RDX, RAX, CUBE_TRITS);
    store_small(STK, RDX, RCX);
    remember(SLOTS_AT, RAX, RCX, 0, RDX);
    e_.sub_imm(S, 1);
    leave_and_return(s);
  }

  // out = operand x of a computed value: an immediate, or the integer of a local, else to the
  // exit of cell. Clobbers rcx, rax, rsi and scaled.
  void operand(bool imm, int32_t x, R out, R scaled, int32_t cell) {
    if (imm) {
      e_.mov_imm64(out, static_cast<uint64_t>(static_cast<int64_t>(x)));
      return;
    }
    value_of(CELLS_AT, tested_cell_of(RCX, x, cell), MEM, out, RAX, RSI, scaled, cell);
    exit_unless_small(out, RAX, cell);
  }

  // A computed call through the callee's prologue and test: copied arguments go from the
  // stack or the caller's cells as their cubes (xmm8..xmm15), computed ones as integers
  // through ctx.values, and the test reads them as integers. Every exit comes before the
  // first write.
  void computed_call(int32_t cell, const CallCodeStep& s) {
    exit_unless_room(STACK_SIZE - RUN_HEADROOM - std::max(s.args, s.depth), cell);
    e_.cmp_imm(S, s.stack_args);
    exit_if(x86::L, cell);
    e_.cmp_mem(FP, at(CTX, LIMIT_AT));
    exit_if(x86::AE, cell);
    for (int k = 0; k < s.args; ++k) {
      const CallCodeStep::Value& v = s.values[k];
      const bool tested = k == s.x_arg || k == s.y_arg;
      if (v.source == CallCodeStep::Value::SUM) {
        operand(v.a_imm, v.a, RDX, RDI, cell);
        operand(v.b_imm, v.b, RDI, R11, cell);
        arith(v.op, RDX, RDI);
        exit_unless_small(RDX, RAX, cell);
        e_.store(at(CTX, VALUES_AT + 8 * k), RDX);
        continue;
      }
      if (v.source == CallCodeStep::Value::STACK) {
        e_.lea(RCX, at(S, k - s.stack_args));
        e_.imul_imm(RCX, RCX, CUBE_TRITS);
        e_.movdqu_load(8 + 2 * k, at(STK, RCX, 0));
        e_.movdqu_load(9 + 2 * k, at(STK, RCX, 0, 11));
        if (tested) decode(at(STK, RCX, 0), RDX, RSI, cell);
      } else {
        e_.imul_imm(RCX, tested_cell_of(RCX, v.a, cell), CUBE_TRITS);
        e_.movdqu_load(8 + 2 * k, at(MEM, RCX, 0));
        e_.movdqu_load(9 + 2 * k, at(MEM, RCX, 0, 11));
        if (tested) decode(at(MEM, RCX, 0), RDX, RSI, cell);
      }
      if (tested) e_.store(at(CTX, VALUES_AT + 8 * k), RDX);
    }
    frame_inside(s, cell, true);

    // rax the callee's frame, rcx its end.
    push_records(s, RCX);
    for (int q = 0; q < s.args; ++q) {
      const int k = s.args - 1 - q;
      e_.lea(RSI, at(RAX, s.to_slots[q]));
      if (s.values[k].source == CallCodeStep::Value::SUM) {
        e_.load(RDX, at(CTX, VALUES_AT + 8 * k));
        e_.imul_imm(RDI, RSI, CUBE_TRITS);
        store_small(MEM, RDI, RDX);
        remember(CELLS_AT, RSI, RDX, 0, RDI);
        continue;
      }
      forget(CELLS_AT, RSI, R11);
      e_.imul_imm(RSI, RSI, CUBE_TRITS);
      e_.movdqu_store(at(MEM, RSI, 0), 8 + 2 * k);
      e_.movdqu_store(at(MEM, RSI, 0, 11), 9 + 2 * k);
    }
    if (s.stack_args > 0) e_.sub_imm(S, s.stack_args);
    if (s.x_arg < 0) {
      // No test: the callee goes on at its first statement.
      e_.add_imm(OPS, static_cast<int32_t>(1 + s.cells), false);
      e_.add_imm(D, 1);
      e_.mov(FP, RAX);
      e_.mov(MC, RCX);
      goto_cell(s.then[0].at);
      return;
    }
    // The truth as +1 or -1.
    e_.load(RDX, at(CTX, VALUES_AT + 8 * s.x_arg));
    if (s.y_arg >= 0) {
      e_.load(RDI, at(CTX, VALUES_AT + 8 * s.y_arg));
      e_.cmp(RDX, RDI);
    } else {
      e_.cmp_imm(RDX, s.test_k);
    }
    x86::Cond cc = x86::E;
    holds_cond(relation_orders(s.op), cc);  // a relation holds for some orders, never for all
    e_.set_sign(cc, RDX);
    enter_and_branch(s);
  }

  // The return of what the stack holds, from a frame opened here.
  void leave_return(int32_t cell, const CallCodeStep& s) {
    e_.cmp_mem(D, at(CTX, DMIN_AT));
    exit_if(x86::LE, cell);
    leave_and_return(s);
  }

  // The return of a constant or a local, from a frame opened here.
  void value_return(int32_t cell, const CallCodeStep& s) {
    e_.cmp_imm(S, STACK_SIZE - RUN_HEADROOM);
    exit_if(x86::G, cell);
    e_.cmp_mem(D, at(CTX, DMIN_AT));
    exit_if(x86::LE, cell);
    // Nothing is known of the pushed value unless it is a local this run wrote.
    forget(SLOTS_AT, S, RDI);
    if (s.local < 0) {
      e_.mov_imm64(RSI, reinterpret_cast<uint64_t>(&program[cell]));
    } else {
      e_.cmp_mem(FP, at(CTX, LIMIT_AT));
      exit_if(x86::AE, cell);
      const R local = tested_cell_of(RCX, s.local, cell);
      const size_t unknown = recall(CELLS_AT, local, RDX, RDI, RSI);
      remember(SLOTS_AT, S, RDX, 0, RDI);
      e_.bind(unknown, e_.size());
      e_.imul_imm(RSI, local, CUBE_TRITS);
      e_.add(RSI, MEM);
    }
    e_.movdqu_load(0, at(RSI, 0));
    e_.movdqu_load(2, at(RSI, 11));
    e_.imul_imm(RDI, S, CUBE_TRITS);
    e_.movdqu_store(at(STK, RDI, 0), 0);
    e_.movdqu_store(at(STK, RDI, 0, 11), 2);
    e_.add_imm(S, 1);
    leave_and_return(s);
  }

  // ---- Statements between the calls ----------------------------------------------------
  // Their value is computed in RAX, the values under it in ctx.below; every value stays
  // within TERM_MAX, else the code leaves the statement to the loop, as it does for an
  // operand that is no plain integer of sixteen trits or a cell outside memory. Nothing is
  // written before the last of those tests.
  static constexpr int32_t TERM_MAX = (int32_t{1} << 30) - 1;
  void exit_unless_term(R x, int32_t cell) {
    e_.lea(R11, at(x, TERM_MAX));
    e_.cmp_imm(R11, 2 * TERM_MAX);
    exit_if(x86::A, cell);
  }
  // out (RAX or RDX) = the term's operand. Clobbers rcx, rsi, rdi and r11.
  void term_operand(const CallCodeStep::Term& t, R out, int32_t cell) {
    using Term = CallCodeStep::Term;
    if (t.source == Term::IMM) {
      e_.mov_imm64(out, static_cast<uint64_t>(t.k));
      return;
    }
    R addr = RCX;
    if (t.source == Term::LOCAL) {
      addr = tested_cell_of(RCX, t.at, cell);
    } else {
      e_.mov_imm32(RCX, static_cast<uint32_t>(t.at));
      e_.cmp_mem(RCX, at(CTX, LIMIT_AT));
      exit_if(x86::AE, cell);
    }
    value_of(CELLS_AT, addr, MEM, out, RSI, RDI, R11, cell, t.exact);
  }
  // x = the truth of x, its sign (clobbers tmp).
  void sign_of(R x, R tmp) {
    e_.mov(tmp, x);
    e_.sar_imm(tmp, 63);
    e_.neg(x);
    e_.shr_imm(x, 63);
    e_.or_(x, tmp);
  }
  // RAX = RAX op RDX.
  void term_op(const CallCodeStep::Term& t, int32_t cell) {
    using Term = CallCodeStep::Term;
    switch (t.op) {
      case Term::ADD:
        e_.add(RAX, RDX);
        return exit_unless_term(RAX, cell);
      case Term::SUB:
        e_.sub(RAX, RDX);
        return exit_unless_term(RAX, cell);
      case Term::MUL:  // two values within 2^30: the product fits
        e_.imul(RAX, RDX);
        return exit_unless_term(RAX, cell);
      case Term::RELATION: {
        x86::Cond cc;
        if (holds_cond(t.truth_mask, cc)) {
          e_.cmp(RAX, RDX);
          e_.set_sign(cc, RAX);
        } else {
          e_.mov_imm_sx(RAX, t.truth_mask ? 1 : -1);
        }
        return;
      }
      default:  // AND, OR: the smaller and the larger truth
        sign_of(RAX, RCX);
        sign_of(RDX, RCX);
        e_.cmp(RAX, RDX);
        e_.cmov(t.op == Term::OR ? x86::L : x86::G, RAX, RDX);
        return;
    }
  }
  // RAX = RAX divided by the constant k, rounded to the nearest with an exact half toward
  // zero (quotient), or the balanced remainder of that division.
  void by_constant(int64_t k, bool quotient) {
    const int32_t abs_k = static_cast<int32_t>(k < 0 ? -k : k);
    e_.mov_imm_sx(RCX, static_cast<int32_t>(k));
    e_.cqo();
    e_.idiv(RCX);
    e_.lea(RDI, at(RDX, RDX, 0));
    const R v = quotient ? RAX : RDX;
    // Past half of |k| the remainder moves by |k|, the quotient by k's sign; one of the two
    // at most, each tested on the remainder as the division left it.
    const int32_t step = quotient ? (k > 0 ? 1 : -1) : -abs_k;
    e_.lea(R11, at(v, step));
    e_.cmp_imm(RDI, abs_k);
    e_.cmov(x86::G, v, R11);
    e_.lea(R11, at(v, -step));
    e_.cmp_imm(RDI, -abs_k);
    e_.cmov(x86::L, v, R11);
    if (!quotient) e_.mov(RAX, RDX);
  }
  void statement(int32_t cell, const CallCodeStep& s) {
    using Term = CallCodeStep::Term;
    e_.cmp_imm(S, STACK_SIZE - s.room);
    exit_if(x86::G, cell);
    bool locals = s.store_local;
    for (int k = 0; k < s.terms_len; ++k) locals = locals || s.terms[k].source == Term::LOCAL;
    if (locals) {
      e_.cmp_mem(FP, at(CTX, LIMIT_AT));
      exit_if(x86::AE, cell);
    }
    int n = 0;
    for (int k = 0; k < s.terms_len; ++k) {
      const Term& t = s.terms[k];
      switch (t.kind) {
        case Term::PUSH:
          if (n > 0) e_.store(at(CTX, BELOW_AT + 8 * (n - 1)), RAX);
          term_operand(t, RAX, cell);
          ++n;
          break;
        case Term::WITH:
          if (t.source == Term::BELOW) {
            e_.mov(RDX, RAX);
            e_.load(RAX, at(CTX, BELOW_AT + 8 * (n - 2)));
            --n;
          } else {
            term_operand(t, RDX, cell);
          }
          term_op(t, cell);
          break;
        case Term::NEG:
          e_.neg(RAX);
          break;
        case Term::NOT:
          sign_of(RAX, RCX);
          e_.neg(RAX);
          break;
        case Term::MOD_K:
        case Term::DIV_K:
          by_constant(t.k, t.kind == Term::DIV_K);
          break;
        case Term::TSHL_K:
          if (t.k == 1) break;
          e_.imul_imm(RAX, RAX, static_cast<int32_t>(t.k));
          exit_unless_term(RAX, cell);
          break;
        case Term::TSHR_K:
          if (t.k != 1) by_constant(t.k, true);
          break;
      }
    }
    store_statement(cell, s);
    e_.add_imm(OPS, static_cast<int32_t>(s.span), false);
    if (s.target >= 0) {
      e_.test(RSI, RSI);
      to_cell_.emplace_back(e_.jcc(s.jump_if_true ? x86::G : x86::LE), s.target);
    }
    goto_cell(s.next);
  }
  // A statement's store of the value in RAX, kept in RSI: a value of sixteen trits, into a cell
  // inside memory.
  void store_statement(int32_t cell, const CallCodeStep& s) {
    e_.mov(RSI, RAX);
    e_.lea(RCX, at(RAX, static_cast<int32_t>(SIXTEEN_TRITS_MAX)));
    e_.cmp_imm(RCX, static_cast<int32_t>(2 * SIXTEEN_TRITS_MAX));
    exit_if(x86::A, cell);
    if (s.store_local) {
      e_.lea(RDI, at(FP, s.store));
    } else {
      e_.mov_imm32(RDI, static_cast<uint32_t>(s.store));
    }
    e_.cmp_mem(RDI, at(CTX, LIMIT_AT));
    exit_if(x86::AE, cell);
    // rdx = u / 6561 and rcx the rest, for u = the value + SIXTEEN_TRITS_MAX: the octets'
    // words of the high and low eight trits.
    e_.mov_imm64(RAX, DIV6561_M);
    e_.mul(RCX);
    e_.imul_imm(RAX, RDX, OCTET_VALUES);
    e_.sub(RCX, RAX);
    e_.movq_load(0, at(CTX, RCX, 3, OCTETS_AT));
    e_.movq_load(2, at(CTX, RDX, 3, OCTETS_AT));
    e_.sse(x86::PUNPCKLQDQ, 0, 2);
    e_.imul_imm(RCX, RDI, CUBE_TRITS);
    e_.movdqu_store(at(MEM, RCX, 0, 11), XHIGH);
    e_.movdqu_store(at(MEM, RCX, 0), 0);
    remember(CELLS_AT, RDI, RSI, 0, RDX);
  }

  // A call's result dropped by its caller.
  void pop(int32_t cell) {
    e_.cmp_imm(S, 1);
    exit_if(x86::L, cell);
    e_.sub_imm(S, 1);
    e_.add_imm(OPS, 1, false);
    goto_cell(cell + 1);
  }

  CallCodeStepAt step_at_;
  Emitter e_;
  std::map<int32_t, CallCodeStep> steps_;
  std::set<int32_t> returns_;
  std::map<int32_t, size_t> label_;
  std::vector<std::pair<size_t, int32_t>> to_cell_, to_exit_;
  std::vector<size_t> to_epilogue_;
  std::vector<std::function<void()>> later_;  // code out of line, after the epilogue
};
#endif

std::vector<NativeCode> built;  // the current program's code, in pages of its own
// The code by first cell, once asked: a call run of the program asks on every entry.
std::vector<const void*> code_at;
std::vector<uint8_t> asked;

// Builds the code at first, whose cell the tables reach, on its first use.
[[gnu::noinline]] const void* build_at(int32_t first, CallCodeStepAt step_at) {
  const size_t k = static_cast<size_t>(first);
  if (k >= asked.size()) {
    asked.resize(k + 1);
    code_at.resize(k + 1);
  }
  asked[k] = 1;
#if defined(__x86_64__)
  init_context();
  Builder b(step_at);
  // Reads fold digits with SSSE3's byte multiply-add and test them with SSE4.1's ptest; older
  // processors run the loop's steps.
  const bool can = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
  if (NativeCode c; can && b.build(first) && c.place(b.code())) {
    code_at[k] = c.entry();
    built.push_back(std::move(c));
  }
#else
  (void)step_at;
#endif
  return code_at[k];
}
}  // namespace

const void* call_code_for(int32_t first, CallCodeStepAt step_at) {
  if (!call_code_native || first < 0) return nullptr;
  const size_t k = static_cast<size_t>(first);
  return k < asked.size() && asked[k] ? code_at[k] : build_at(first, step_at);
}

namespace {
// Runs code from st with the frame, return and call records at f, returns and calls.
[[gnu::always_inline]] inline void run_from(const void* code, CallCodeState& st, int32_t f, int32_t returns,
                                            int32_t calls) {
  if (f < 0 || returns < 0 || calls < 0) return;  // no records to index from: the loop's steps decide
  // Keys carry the run's number in 32 bits: before it would wrap, the tables start afresh.
  if (++runs >= (1ull << 31)) {
    memset(ctx.cells, 0, sizeof ctx.cells);
    memset(ctx.slots, 0, sizeof ctx.slots);
    runs = 1;
  }
  ctx.st = st;
  ctx.st.d = 0;
  ctx.mem = memory;
  ctx.stack = stack;
  ctx.rs = &rstack[returns];
  ctx.calls = &callstack[calls];
  ctx.fs = &fstack[f];
  ctx.fm = &fstack_mc[f];
  ctx.dmax = std::min({FSTACK_SIZE - f, RSTACK_SIZE - returns, CALLSTACK_SIZE - calls});
  // Returns past the entry's frame take the records below it, while each kind has one.
  ctx.dmin = -std::min({f, returns, calls});
  ctx.limit = MEM_MAX;
  ctx.gen = runs << 32;
  reinterpret_cast<void (*)(Context*)>(const_cast<void*>(code))(&ctx);
  st = ctx.st;
}
}  // namespace

void call_code_run(const void* code, CallCodeState& st, int32_t f, int32_t returns, int32_t calls) {
  run_from(code, st, f, returns, calls);
}

bool call_code_run_machine(const void* code, int32_t& at, uint32_t& ops) {
  const uint64_t entry_ops = ops - 1u;  // the loop counted the first cell
  CallCodeState st{sp, 0, frame_ptr, mem_count, entry_ops, at};
  run_from(code, st, fsp, rsp, callstack_depth);
  if (st.ops == entry_ops) return false;  // no step ran (see run_call_code)
  const int32_t d = static_cast<int32_t>(st.d);
  sp = static_cast<int32_t>(st.s);
  fsp += d;
  rsp += d;
  callstack_depth += d;
  frame_ptr = static_cast<int32_t>(st.fp);
  mem_count = static_cast<int32_t>(st.mc);
  ops = static_cast<uint32_t>(st.ops);
  at = static_cast<int32_t>(st.at);
  return true;
}

void call_code_clear() {
  built.clear();
  code_at.clear();
  asked.clear();
}
