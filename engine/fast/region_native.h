#pragma once
// The builder of a region's machine code, shared by region_native.cpp (the frame, reads,
// stores and ranges), region_map_code.cpp (the map instructions against the index) and
// region_emit.cpp (one emitter per instruction). Internal to engine/fast.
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

// An add of k into a machine register that a way out of its instruction takes back (reg
// RSP: none).
struct Undo {
  x86::Reg reg = x86::RSP;
  int32_t k = 0;
};

class NativeBuilder {
 public:
  explicit NativeBuilder(const Region& g) : g_(g), label_(g.code.size()) { choose_pins(); }

  bool build();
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
  R pin_of(int32_t r) const;
  // The registers the instructions touch most (ADDK's constant is an immediate); one
  // touched once gains nothing.
  void choose_pins();
  void reload_pins();
  void spill_pins();
  // x = register r.
  void get(R x, int32_t r);
  // The same, the low 32 bits zero-extended.
  void get32(R x, int32_t r);
  // Register r = x.
  void put(int32_t r, R x);
  // x op= register r: the emitter's register form when r is pinned, else its memory form.
  void op_with(R x, int32_t r, void (x86::Emitter::*by_reg)(R, R),
               void (x86::Emitter::*by_mem)(R, R, int32_t));
  void add_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::add, &x86::Emitter::add_mem); }
  void sub_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::sub, &x86::Emitter::sub_mem); }
  void imul_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::imul, &x86::Emitter::imul_mem); }
  // Flags of x - register r.
  void cmp_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::cmp, &x86::Emitter::cmp_mem); }
  // RAX = in.a + in.b, to the register code first when either may be a string handle.
  void add_operands(int32_t i, const Insn& in);
  // Register r where an instruction reads it: its pinned register, else x loaded with it.
  R operand_in(R x, int32_t r);
  // Register r in a machine register: its pinned one, RDX for a screened read's value (which
  // needs no test that calls out), else x loaded with it.
  R held(R x, int32_t r);
  // x += the constant register k: an immediate when it fits one.
  void add_constant(R x, int32_t k);
  // ADDK's add of its constant in the pinned register of a variable it adds to (dst == a),
  // and what its ways out take back, since the register code runs the instruction again;
  // reg RSP, with nothing emitted, for any other. sub: a SUB's constant negated, added the
  // same way without the string test (a SUB takes no operand for a string).
  Undo add_in_place(int32_t i, const Insn& in, std::optional<int32_t> sub = {});
  // Whether register r is one of the region's constants, v its value.
  bool constant(int32_t r, int64_t& v) const;
  // The same, k its value as an immediate.
  bool constant_imm(int32_t r, int32_t& k) const;
  void undo_and_leave(int32_t i, Undo undo);
  // Flags of register r - k.
  void cmp_r_imm8(int32_t r, int8_t k);
  void prologue();
  void epilogue();
  void leave_if(x86::Cond cc, int32_t i) { to_exit_.push_back({e_.jcc(cc), i * 4, pending_}); }
  void leave(int32_t i) { to_exit_.push_back({e_.jmp(), i * 4, pending_}); }
  void go(int32_t target) { to_insn_.push_back({e_.jmp(), target}); }
  void go_if(x86::Cond cc, int32_t target) { to_insn_.push_back({e_.jcc(cc), target}); }
  // The cells of straight-line code are counted once, where it jumps or is jumped to; the
  // ways out on the way add what they passed.
  void count(const Insn& in) { pending_ += in.cells; }
  void flush();
  // Counts in before the compare of a branch or a jump (the add sets the flags).
  void count_all(const Insn& in);
  // Whether instruction i + 1 exists and the only way there is from i.
  bool only_from(int32_t i) const;
  // Whether the value read by instruction i is screened for the one after, which then takes
  // it for no string handle: the only way there is from i.
  bool screen(int32_t i, const Insn& in);
  // The truth of a relation is written to its register and tested from it by the
  // instructions after: RDX keeps it for them, where the only way there is from i, so that
  // they need not read back the store still in flight. r and r2 hold it after i.
  void keep_truth_in_rdx(int32_t i, int32_t r, int32_t r2) { keep_in(i, x86::RDX, r, r2); }
  bool truth_in_rdx(int32_t r) const {
    return at_ == kept_at_ && kept_in_ == x86::RDX && (r == kept_ || r == kept2_);
  }
  // The same for any value: register r (and r2) is in x on every way to instruction i + 1,
  // where the only way there is from i, and get takes it from x instead of reading back its
  // store. Only the reads that open the instruction after take it: any other code emitted
  // there first may clobber x.
  void keep_in(int32_t i, R x, int32_t r, int32_t r2 = -1);
  // Whether the add i computes the address of the store after it, which nothing else reaches.
  bool feeds_store(int32_t i, const Insn& in) const;
  // After the add i into RAX, when it computes the next store's address: one unsigned compare
  // with memory's size, which a sum past the cube range or below zero fails too, stands for
  // the add's range test (the register code then runs the add again). False, with nothing
  // emitted, for any other add.
  bool address_tested(int32_t i, const Insn& in);
  // RAX inside the cube range, else to the register code from i: RAX + CUBE_INT_MAX lies in
  // 0..2 CUBE_INT_MAX, one unsigned compare (clobbers R11).
  void in_range(int32_t i);
  // Flags of x - (-CUBE_INT_MAX), the bottom of the cube range.
  void below_range(R x);
  // The same after adding the constant register k to a value inside the range: only the
  // side the constant moves towards can be passed.
  void in_range_after_adding(int32_t k, int32_t i);
  // Compares x with the top of the cube range (up) or its bottom; the condition that x lies
  // past it.
  x86::Cond past_range(R x, bool up);

  // The string-handle tests on RAX (and RCX): small values pass inline; a larger one asks
  // the pool out of line, with RAX and RCX kept across the call.
  enum class Handles { MAY_X, MAY_Y, EITHER, BOTH };
  // Whether register r surely holds no string handle: a constant that small, or a variable
  // the region never writes, whose value the entry then checks (assumed_small).
  bool surely_small(int32_t r);
  // Whether the region calls functions, which may leave any value in any variable's cube.
  bool calls() const;
  // The tests of kind on X (RAX unless given), the value of register x, and Y (RCX), that of
  // y: an operand that is surely small needs none, and BOTH needs none once one operand is.
  // The register code goes on from i for a handle; undo first takes back an add in place.
  // y_late: Y is not loaded with register y_late; the tests read it where it lies, and the
  // way out of line loads it.
  void handles(Handles kind, int32_t i, int32_t x, int32_t y = -1, R X = x86::RAX, R Y = x86::RCX,
               Undo undo = {}, int32_t y_late = -1);
  // The tests for an operation of X with register y that takes y where it is: its pinned
  // register, or its slot (only the way out of line then loads it, into RCX).
  void handles_with(Handles kind, int32_t i, int32_t x, int32_t y, R X, Undo undo = {});
  void emit_handles(Handles kind, int32_t i, R X, R Y, Undo undo, int32_t y_late);
  // An ADD whose handle test is to join in place: where a handle passes it, native_join
  // makes the string into the instruction's dst and the code goes on at *to (after the
  // sum's store); where that refuses, the register code goes on from the instruction.
  struct Join {
    const Insn* in = nullptr;
    std::shared_ptr<size_t> to;
  };
  Join join_;  // taken by the next emit_handles
  // A call of helper(activation, &in) with the registers in memory around it; the register
  // code goes on from i where it returns false.
  void call_or_leave(int32_t i, const Insn& in, const void* helper);
  // The call of helper(act, &in) with the pinned registers spilled around it; its answer in
  // AL, tested.
  void call_helper(const Insn& in, const void* helper);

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
  void branch(uint8_t orders, int32_t i, const Insn& in);
  // The orders (bit order + 1) for which R_SET's relation holds.
  static uint8_t set_orders(uint8_t rel) {
    uint8_t orders = 0;
    for (int order = -1; order <= 1; ++order)
      if (relation_holds(rel, order, 0)) orders |= static_cast<uint8_t>(1 << (order + 1));
    return orders;
  }

  // To the slow path unless the address in ESI lies inside memory.
  void inside_memory(std::vector<size_t>& slow);
  // The cell at the address in ESI into c (RDX or RDI); to the slow path when it may be a
  // variable's cube, which lies between the lowest and highest bound cube. Cells read and
  // written by address mostly lie above the variables (arrays and the heap), which the first
  // compare settles.
  void cell_address(R c, std::vector<size_t>& slow);

  // The integer of the cell whose address is in ESI, into RDX. A plain integer cube that is
  // no variable's is decoded here as cube_valid_int does; anything else goes through
  // native_read, and to the register code when that refuses. inside: the address is known
  // to lie inside memory.
  // screened: a value whose low 32 bits may name a string handle (only a wide one can) leaves
  // for the register code too, so that the instruction after may skip its tests.
  // addressed: RDX already holds the cell's address, known to be no variable's.
  void read(int32_t i, bool inside = false, bool screened = false, bool addressed = false);
  // read's out-of-line decode of the cube at [rdx] of any width into RDX; jumps to refused
  // for anything but a plain integer.
  void read_wide(std::vector<size_t>& refused);
  // When screened, leaves for the register code with a value that may be a handle's in RDX.
  void read_screened(int32_t i, bool screened);

  // For the integer v in RCX: when it has sixteen trits, r8 and rdx become the base-6561
  // digits of u = v + SIXTEEN_TRITS_MAX (one quotient) and rax the octet words' table;
  // returns the jump taken for wider values.
  size_t narrow_digits();
  // Any v in RCX: r8, r9 and r10 the base-6561 digits of u = v + CUBE_INT_MAX by
  // cube_div6561, rax the octet words' table.
  void wide_digits();

  // Stores the integer in RCX into the cell whose address is in ESI, as cube_store_int
  // writes it, when the cell is inside memory, no variable's and not watched; otherwise
  // through native_store, and to the register code when that refuses.
  void store(int32_t i, bool inside = false);
  // To slow unless the cube at RDI lies in a chunk already written where no watched cell
  // starts: the first write into a chunk goes through write_cell, which may fault the chunk
  // in, and so does any write where a watched cell starts. Clobbers RAX and RDX.
  void chunk_plain(std::vector<size_t>& slow);

  // The cube of an integer of sixteen trits into [base] from its octet words: low and high,
  // zero bytes 16..23, then the header.
  void store_narrow(x86::Reg base, x86::Reg low, x86::Reg high);

  // The integer in RCX (inside the cube range) into [rdi] as cube_store_int writes it, by
  // plain stores: sixteen trits from one quotient, wider values out of line. Clobbers RAX,
  // RDX and R8..R10.
  void store_plain();

  // The cube of the integer in RCX (inside the cube range) into [rdi], written as
  // cube_store_words writes it: the halves at bytes 0 and 11, which the next reader's 16-byte
  // loads take from the store buffer. Sixteen trits from one quotient; wider values out of
  // line. Clobbers RAX, RDX, R8..R10, xmm0 and xmm1.
  void store_halves();

  // R_EXIT as the register code's exit does it, for regions whose variables a mask holds:
  // the variables that may differ go back to their cubes, and the code returns where the
  // cells go on. Exits leave with the symbolic stack empty (the translator takes no other),
  // so their stubs push nothing; one that would goes through the register code.
  void exit_in_place(int32_t i, const Insn& in);

  // R_HASH_GET: the key cell from the index the map was last looked up by, then the value
  // cell below it read as any cell is. Where the index cannot answer, run_map_lookup does it
  // all; the register code also takes over where the read cannot.
  void map_lookup_inline(int32_t i, const Insn& in);

  // The slow path of a map opcode from jump at (or from jumps to *start, where it begins,
  // emitted after it): the register code's helper does it all, and where that refuses, the
  // register code resumes at the way out the helper chose. screened: a value the helper wrote
  // whose low 32 bits may name a string handle goes on in the register code after the
  // opcode, any other comes back in RDX.
  static constexpr size_t NO_JUMP = SIZE_MAX;
  void by_register_code(size_t at, int32_t i, const Insn& in, const void* helper, int32_t resume,
                        bool screened = false, std::shared_ptr<size_t> start = nullptr);

  // R_HASH_SET: a new key of the table by key goes into its home slot through map_key_view's
  // put fields, as map_store_indexed's common case puts it; otherwise the index stores alone
  // where it can, and run_map_store does what it cannot.
  void map_store_inline(int32_t i, const Insn& in);
  // Its parts: the view's tests, which leave for other, and the key's octet words into RSI
  // and RCX; the key's home slot in R8, which must be empty; its cells clear of the caller's;
  // then the entry, the key and the value written.
  void map_store_open(R map, R key, std::vector<size_t>& other);
  void map_store_home(std::vector<size_t>& other);
  void map_store_clear(std::vector<size_t>& other);
  // To slow unless the key cube at RAX and the value cube below it, whose address goes to RDX,
  // lie clear of the variables' cubes.
  void key_value_clear(std::vector<size_t>& slow);
  void map_store_write(const Insn& in);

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
  void cmp_global(R x, R base, const void* near, const void* at, R scratch, bool wide = true);
  // x += memory's first cell's address (x below R8).
  void add_memory(R x);
  static constexpr uint8_t span(int k) { return static_cast<uint8_t>((2 * CUBE_INT_MAX) >> (8 * k)); }
  static constexpr uint8_t bottom(int k) {
    return static_cast<uint8_t>(static_cast<uint64_t>(-CUBE_INT_MAX) >> (8 * k));
  }
  void place_constants();

  // One emitter per instruction, named after its handler in run_code.
  void insn(int32_t i, const Insn& in);
  void emit_add(int32_t i, const Insn& in);
  void emit_addk(int32_t i, const Insn& in);
  void emit_sub(int32_t i, const Insn& in);
  void emit_mul(int32_t i, const Insn& in);
  void emit_div(int32_t i, const Insn& in);
  void emit_mod(int32_t i, const Insn& in);
  // The division both take inline (region_emit.cpp).
  void divide(int32_t i, const Insn& in);
  void emit_neg(int32_t i, const Insn& in);
  void emit_tshlk(int32_t i, const Insn& in);

  // R_TSHL by a count in a register and R_TSHR: the register code's own function, called.
  void call_out(const void* fn, const Insn& in, bool two);
  void emit_tshl(int32_t, const Insn& in) { call_out(reinterpret_cast<const void*>(&native_tshl), in, true); }
  void emit_tshr(int32_t, const Insn& in) { call_out(reinterpret_cast<const void*>(&native_tshr), in, true); }
  // The truth operators inline. The truth of a value is its sign, which never falls as the
  // value rises, so AND's min of two truths is the truth of the smaller value and OR's max
  // that of the larger: one compare picks the value, then its sign is taken.
  void emit_truth_not(int32_t i, const Insn& in);
  void emit_truth_and(int32_t i, const Insn& in) { truth_join(i, in, x86::G); }
  void emit_truth_or(int32_t i, const Insn& in) { truth_join(i, in, x86::L); }
  // dst = the sign of a, or of b where a compares cc against b.
  void truth_join(int32_t i, const Insn& in, x86::Cond cc);
  // dst = the sign of the value in RCX (its negation when negate), kept in RDX for the
  // instruction after (keep_truth_in_rdx), then the cells counted. Clobbers RAX.
  void put_sign(int32_t i, const Insn& in, bool negate);
  void emit_set(int32_t i, const Insn& in);
  void emit_mov(int32_t i, const Insn& in);
  void emit_mov2(int32_t i, const Insn& in);
  void emit_loadm(int32_t i, const Insn& in);
  void emit_loadx(int32_t i, const Insn& in);
  void emit_storem(int32_t i, const Insn& in);
  void emit_count(int32_t i, const Insn& in) { count(in); }

  void emit_jmp(int32_t i, const Insn& in);

  // R_BR_TRUE, R_BR_NOTTRUE.
  void emit_truth_branch(int32_t i, const Insn& in);

  // R_BR_EQ, R_BR_NEQ, R_BR_LT, R_BR_LTE, R_BR_GT, R_BR_GTE.
  void emit_br_rel(int32_t i, const Insn& in);
  void emit_addk_br(int32_t i, const Insn& in);

  // A callee in place's lookups and stores (rel): a field key the region holds as a constant
  // at its home slot inline, every other case through their helpers, to the register code
  // where they refuse: its way out puts back what the callee stored.
  void emit_hash_get(int32_t i, const Insn& in) {
    if (!in.rel) return map_lookup_inline(i, in);
    field_lookup_inline(i, in);
  }

  void emit_hash_set(int32_t i, const Insn& in) {
    if (!in.rel) return map_store_inline(i, in);
    field_store_inline(i, in);
  }
  // As callee_home_cell finds it: the key cell of constant key in.b at its home slot in map
  // in.a, whose 24 value bytes are the key's, the cell and the value cell below it outside
  // the variables' cubes and the key cell outside the frames the nest would have opened. ESI
  // then holds the value cell, RAX the key's cube and RDX the value's; anything else jumps
  // to slow. False, with nothing emitted, for a key that is no constant or whose walk may not
  // stop at its home slot.
  bool field_home(const Insn& in, std::vector<size_t>& slow);
  void field_lookup_inline(int32_t i, const Insn& in);
  // The value cell's cube is kept in callee_stores first, as run_callee_map_store keeps it.
  void field_store_inline(int32_t i, const Insn& in);
  // R_HASH_BUMP through run_map_bump, to the register code where it refuses.
  void emit_hash_bump(int32_t i, const Insn& in) {
    call_or_leave(i, in, reinterpret_cast<const void*>(&run_map_bump));
    count(in);
  }
  // R_HASH_HAS through run_map_has.
  void emit_hash_has(int32_t i, const Insn& in) {
    call_helper(in, reinterpret_cast<const void*>(&run_map_has));
    count(in);
  }

  void emit_exit_insn(int32_t i, const Insn& in) {
    if (!g_.reg_float.empty()) return leave(i);
    exit_in_place(i, in);
  }

  void emit_br_true(int32_t i, const Insn& in) { emit_truth_branch(i, in); }
  void emit_br_nottrue(int32_t i, const Insn& in) { emit_truth_branch(i, in); }
  // An opcode's body runs as register code, but for those a helper makes directly (STR_NEW,
  // STR_GETC, STR_SLICE, [STR_FIND_FROM] MACRO), which call it first.
  void emit_body(int32_t i, const Insn& in);
  // That helper for instruction in (an R_BODY), or null.
  const void* direct_helper(const Insn& in) const;
  // R_CALL through native_call with the registers spilled around it; a call the cells must
  // make goes to the register code, one that left the machine elsewhere ends the code there.
  void emit_call_fn(int32_t i, const Insn& in);
  // R_INLINE_ENTER: the frame's test through native_inline_enter (to the register code where
  // it fails), then the count at the call into dst; R_INLINE_LEAVE's stores inline.
  void emit_inline_enter(int32_t i, const Insn& in);
  void emit_inline_leave(int32_t i, const Insn& in);
  // An element inside the array's length, and an array's length, read as any cell is; a
  // string, a base or an index out of range and every other case go to the register code,
  // which runs the instruction again from its operands (LEN asks native_len first).
  void emit_array_index(int32_t i, const Insn& in);
  // In a callee in place: to the register code unless the cell at RAX lies below mem_count,
  // under the frames whose cells the registers still hold.
  void below_frames(int32_t i);
  void emit_array_len(int32_t i, const Insn& in);
  // The float instructions call the register code's own (region_float.cpp); the ways out of a
  // region with floats leave for the register code, which writes floats back as floats.
  void float_call(int32_t i, const Insn& in);
  void emit_fadd(int32_t i, const Insn& in) { float_sum_inline(i, in, false); }
  void emit_fsub(int32_t i, const Insn& in) { float_sum_inline(i, in, true); }
  // R_FMUL and R_FADD/R_FSUB of two floats inline: tfloat_quick's mul and sum, a zero
  // operand, and a sum that cancels digits; an operand with a header code of its own, the
  // exponent's limits, a string while a sum may join, and an integer operand call as
  // float_call does. The common case runs straight through, the product's other digit counts
  // and the sum's carries and cancellations out of line.
  void emit_fmul(int32_t i, const Insn& in);
  // A constant operand's fields are immediates (its header's code taken off); the other's
  // exponent field, read with the code above it, into R8 (the product's, a constant's exponent
  // field less, returned); p, the product of the mantissas, into RCX. unloaded: the constant.
  int32_t product_operands(const Insn& in, bool& by_k, int32_t& unloaded);
  void float_sum_inline(int32_t i, const Insn& in, bool negate);
  // Its ways out of line: a zero operand (from the jumps a_zero, b_zero), and a sum's carry or
  // cancelled digits (from carry, cancel), back at join or, done, at back.
  void sum_zero_operand(size_t a_zero, size_t b_zero, size_t back, bool negate, std::vector<size_t>& slow);
  void sum_normalized(size_t carry, size_t cancel, size_t join, size_t back);
  // The way out of line of an inline float instruction: from the jumps slow, with the
  // operands still in RDI and RSI, the call of the register code's function, its result
  // into RAX and back to the inline code's end (the register code goes on from i where a
  // sum refuses).
  // unloaded: a constant operand the inline code took as immediates, loaded there.
  void float_slow_call(int32_t i, const Insn& in, std::shared_ptr<std::vector<size_t>> slow, size_t back,
                       int32_t unloaded = -1);
  // RAX = the float of the exponent field and mantissa given (one of them in RAX), to slow
  // where the field, read with a header's code above it, is outside its bounds.
  void fields_into_rax(R field, R mant, std::vector<size_t>& slow);
  // RSI = register in.b, RDI = in.a: from RAX where the instruction before left it there.
  void float_operands(const Insn& in);
  // in.dst = RAX, which the next instruction's float_operands takes where only i leads there.
  void put_float(int32_t i, const Insn& in);
  void emit_fdiv(int32_t i, const Insn& in) { float_call(i, in); }
  // R_TOFLT: a mantissa's reach tested inline, then the register code's conversion called.
  void emit_toflt(int32_t i, const Insn& in);
  void emit_float_index(int32_t i, const Insn& in) {
    call_or_leave(i, in, reinterpret_cast<const void*>(&native_findex));
    count(in);
  }
  // R_FSET of two floats inline where both are normal and no string exists: each float's
  // (exponent, magnitude) with its sign is one integer in the values' order, so one compare
  // answers; a variable that is zero or not normal, or a string, calls as float_call does.
  void emit_fset(int32_t i, const Insn& in);
  // The key of the float in x into k, jumping to slow unless it is normal. Clobbers RAX,
  // RCX and RDX.
  void float_order_key(R k, R x, std::vector<size_t>& slow);
  // A constant's key is taken here, a zero's (0) included: whether register r is a variable
  // or a constant zero or normal; then the key of register r (held in x) into k.
  bool constant_key(int32_t r) const;
  void operand_key(R k, int32_t r, R x, std::vector<size_t>& slow);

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
  // See keep_in: kept_from_ is where the code may still take the kept value, kept_in_.
  int32_t kept_at_ = -1, kept_ = -1, kept2_ = -1;
  R kept_in_ = x86::RSP;
  size_t kept_from_ = SIZE_MAX;
  int32_t float_at_ = -1, float_reg_ = -1;  // see put_float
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
#endif
}  // namespace region_code
