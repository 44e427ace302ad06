#pragma once
// What the parts of the register code share: its instruction set, a region as the translator
// leaves it, an activation of one, and the calls between translation (region_translate.cpp),
// the machine code (region_native.cpp) and running (region.cpp, region_run*.cpp). Internal to engine/fast.
#include <alloca.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/machine.h"
#include "core/maps.h"
#include "core/opcodes.h"
#include "core/program.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/exec_loop.h"
#include "engine/fast/native_code.h"
#include "engine/fast/x86_emit.h"
#include "isa/dispatch.h"
#include "isa/int_path.h"
namespace region_code {

using int_path::ADD;
using int_path::EQ;
using int_path::GT;
using int_path::GTE;
using int_path::LT;
using int_path::LTE;
using int_path::MUL;
using int_path::NEQ;
using int_path::SUB;

// Loops longer than this stay with the cell loop: translating them costs more than it saves.
constexpr int32_t REGION_CELLS_MAX = 20000;
// Registers and named cells of one region; a loop needing more stays with the cell loop.
constexpr int32_t REGION_REGS_MAX = 4096;
constexpr int32_t REGION_VARS_MAX = 256;
// Translations again with the floats a head's entries found, and with the arguments its
// calls through function values took, at most.
constexpr uint8_t FLOAT_RETRIES_MAX = 4;
// What a run learns at an INDEX whose element held a float (Region::learned).
constexpr int32_t FLOAT_ELEMENTS = -1;
// At a CALL: the arguments its callee took, whether it returned a float, and the callee a
// call through a value found first (from CALL_TARGET up).
constexpr int64_t CALL_ARGS = 0xFFFF, FLOAT_RESULT = 1 << 16, CALL_TARGET = int64_t{1} << 17;
// R_CALL's aux: the call starts at its target's own cell, or is made through a function value.
constexpr int32_t CALL_FROM_PUSH = 1, CALL_BY_VALUE = 2;
// Consecutive refused entries after which a head stops trying (its cells keep running).
constexpr uint32_t REGION_REFUSALS_MAX = 64;
// |v| at most this needs no trits above 18: no string handle is that small.
constexpr int64_t LOW_TRITS_MAX = 581130733;  // (3^19 - 1) / 2

// The facts region_ops.def states of each instruction. Fields holding registers:
constexpr uint8_t F_A = 1, F_B = 2, F_DST = 4, F_AUX = 8;
// How control goes on after it.
enum RegionFlow : uint8_t { FLOW_NEXT, FLOW_JUMP, FLOW_BRANCH, FLOW_TRY, FLOW_END };
// The kinds of its operands and result: none; integers; a copy, of its operand's kind;
// either kind in, a float out (Insn::takes says which are floats); either kind in, a truth
// out; an integer in, a float out; integers only through the cubes (it writes back, reads
// again or compares registers as integers, so a region with floats declines it).
enum RegionKind : uint8_t {
  KIND_NONE,
  KIND_INT,
  KIND_COPY,
  KIND_FLOAT,
  KIND_FLOAT_TEST,
  KIND_TO_FLOAT,
  KIND_CELLS
};
// What it may do besides reading and writing its fields: write the cells it names, join
// strings (unless Insn::sum_reused), make a call, run an opcode's body (its reach in rel), set
// registers of a callee's frame, and whether it is a map instruction.
constexpr uint8_t E_WRITES = 1, E_JOINS = 2, E_CALL = 4, E_BODY = 8, E_SETS = 16, E_MAPS = 32;
// What the reuse passes take again: a cell read (reuse_reads); a result of the same operands
// (reuse_results), either way round too; a callee in place's field lookup (when rel); a map's
// ask, whose cell the counted update after it takes (reuse_lookups).
enum RegionReuse : uint8_t {
  REUSE_NONE,
  REUSE_READ,
  REUSE_RESULT,
  REUSE_EITHER_WAY,
  REUSE_FIELD,
  REUSE_ASK,
  REUSE_TAKES_ASK
};

// The instructions come from one list (region_ops.def).
enum RegionOp : uint8_t {
#define REGION_ROW(name, label, reads, writes, pinned, flow, exits, kind, effect, reuse, direct, orders) name,
#include "engine/fast/region_ops.def"
#undef REGION_ROW
  R_OP_COUNT
};

struct RegionOpInfo {
  uint8_t reads, writes, pinned;  // F_* bits
  RegionFlow flow;
  uint8_t exits;
  RegionKind kind;
  uint8_t effect;  // E_* bits
  RegionReuse reuse;
  bool direct;
  uint8_t orders;
};

constexpr RegionOpInfo REGION_OP_INFO[] = {
#define REGION_ROW(name, label, reads, writes, pinned, flow, exits, kind, effect, reuse, direct, orders) \
  {reads, writes, pinned, flow, exits, kind, effect, reuse, direct, orders},
#include "engine/fast/region_ops.def"
#undef REGION_ROW
};
static_assert(std::size(REGION_OP_INFO) == R_OP_COUNT);

constexpr const RegionOpInfo& op_info(uint8_t op) { return REGION_OP_INFO[op]; }
// Whether control may go on at the next instruction, and whether it may go to target.
constexpr bool falls_through(uint8_t op) {
  return op_info(op).flow != FLOW_JUMP && op_info(op).flow != FLOW_END;
}
constexpr bool has_target(uint8_t op) {
  return op_info(op).flow == FLOW_JUMP || op_info(op).flow == FLOW_BRANCH || op_info(op).flow == FLOW_TRY;
}
constexpr bool has_effect(uint8_t op, uint8_t e) { return (op_info(op).effect & e) != 0; }

// What the body of an R_BODY may touch besides its operands. With neither, it reads only its
// operands and the string pool: the variables go back first only where a string collection
// would renumber them. REACH_READS: it may read any cell, so every variable goes back first.
// REACH_WRITES: it may write any cell too, so every register the region relies on is read
// again from its cube after it.
constexpr uint8_t REACH_READS = 1, REACH_WRITES = 2;

struct Insn {
  uint8_t op = 0;
  uint8_t rel = 0;  // R_SET: its relation minus EQ; branches: the orders they jump for; R_BODY: its reach
  uint8_t takes = 0, leaves = 0;  // R_BODY: the values its opcode pops and pushes
  int32_t dst = 0, a = 0, b = 0;
  int32_t target = 0;             // instruction jumped to
  int32_t next = 0;               // instruction after a branch not taken
  int32_t exit = 0;               // stub taken when an operand needs the opcode's own body
  uint32_t pre = 0;               // cells before the instruction's own: counted when it exits
  uint32_t cells = 0;             // every cell it stands for
  int32_t aux = 0;                // R_LOADX: the address register; R_ADDK_BR: the register compared with
  int32_t exit2 = 0;              // the stub and count of the second part (LOADX's LOAD, ADDK_BR's test),
  uint32_t pre2 = 0;              // or where R_HASH_SET goes on when the store wrote a variable's cube
  uint64_t dirty = 0;             // variables that may differ from their cubes before it runs
  uint64_t held = 0;              // R_HASH_SET: variables whose registers hold their values
  bool sum_reused = false;        // R_ADD: a later ADD stands on its result, so no join runs in place
  const void* handler = nullptr;  // the code that runs it, filled in on the first run
};

// Whether instruction in writes register dst, and aux.
inline bool writes_dst(const Insn& in) { return op_info(in.op).writes & F_DST; }
inline bool writes_aux(const Insn& in) { return op_info(in.op).writes & F_AUX; }
// Whether it names aux at all, read or written: where the results and lookups taken again
// end (conservatively: R_ADDK_BR only compares with its aux).
inline bool names_aux(const Insn& in) { return (op_info(in.op).reads | op_info(in.op).writes) & F_AUX; }
// Whether it writes any cell: it writes back what is dirty first and reads the registers
// again after (a call, or a body whose reach says so).
inline bool writes_any_cell(const Insn& in) {
  return has_effect(in.op, E_CALL) || (has_effect(in.op, E_BODY) && (in.rel & REACH_WRITES));
}
// Whether it may write a cell: what a cell read before it held may differ after.
inline bool writes_cells(const Insn& in) { return has_effect(in.op, E_WRITES) || writes_any_cell(in); }
// Whether it may make a string in place, where a collection may renumber the strings.
inline bool may_join(const Insn& in) { return has_effect(in.op, E_JOINS) && !in.sum_reused; }
// Whether no result computed before it can stand for one after: it writes cells, calls,
// runs a body (which may collect) or sets registers besides its fields.
inline bool ends_results(const Insn& in) { return has_effect(in.op, E_WRITES | E_CALL | E_BODY | E_SETS); }

// The instructions that may run after instruction k of n (-1 for none).
inline std::array<int32_t, 2> successors(const Insn& in, int32_t k, int32_t n) {
  switch (op_info(in.op).flow) {
    case FLOW_JUMP:
      return {in.target, -1};
    case FLOW_BRANCH:
    case FLOW_TRY:
      return {in.target, in.next};
    case FLOW_END:
      return {-1, -1};
    default:
      return {k + 1 < n ? k + 1 : -1, -1};
  }
}

// Where the cells go on when the register code stops: the cell, and the registers whose
// values were on the stack there (bottom first).
struct Stub {
  int32_t pc;
  int32_t first, count;
  // A way out of a callee translated in place (its InlineFrame, else -1): the register code
  // makes the call instead, from the state before it.
  int32_t callee = -1;
};

// A callee translated in place of its call (R_INLINE_ENTER .. R_INLINE_LEAVE): its frame's
// size and slots, and the register of each local by slot, as the frame cells get them when it
// returns; those the callee may not have written start as UNWRITTEN, and their cells stay.
// Where it leaves, the register code makes the call at fallback (an R_CALL) with the count
// at the call, which R_INLINE_ENTER keeps in mark. ok: a register set once the frame passed
// its test, which holds until a call or a body runs (inline_frames_moved) or the region is
// entered again.
// A callee in place inside another (level 1 and up) opens its frame above the enclosing
// ones, base cells above mem_count, with as many records below its own; its ways out and a
// failed test are its outermost callee's, whose mark and fallback it does not use.
struct InlineFrame {
  int32_t mark = 0, fallback = 0, ok = 0;
  int64_t size = 0;
  int32_t slot_lo = 0, slot_hi = 0;
  std::vector<std::pair<int32_t, int32_t>> locals;  // (slot, register)
  std::vector<int32_t> unset;                       // registers cleared on entry
  int64_t base = 0;
  int32_t level = 0;
  // The watched cells when the frame passed (registers, in a region with maps only): a map
  // instruction may watch more, so there the test holds only while they are the same.
  int32_t watch_lo = 0, watch_len = 0;
  // A call through a value: the value's register and the callee the frame is for.
  std::pair<int32_t, int64_t> value{-1, 0};
};

struct Var {
  int32_t where;  // global address, or frame slot
  bool local;
  bool written;
};

struct Region {
  int32_t head = 0;
  std::vector<Var> vars;  // registers 0..vars.size()-1
  std::vector<int64_t> regs;
  int32_t nconst = 0;  // registers after the variables hold constants
  int32_t max_depth = 0;
  std::vector<Insn> code;
  std::vector<Stub> stubs;
  std::vector<int32_t> stub_regs;
  // Variables read before the region surely wrote them: their cubes are read on entry; the
  // others need not hold integers.
  uint64_t load = 0;
  std::vector<int32_t> globals, locals;  // the variables of each kind
  int32_t slot_lo = 0, slot_hi = 0;      // the frame slots the locals span
  // The locals as binding takes them: every one, and those read on entry.
  struct Bind {
    int32_t k, slot;
  };
  std::vector<Bind> local_cells, local_reads;
  uint32_t refusals = 0;
  bool linked = false;  // the instructions carry their handlers
  NativeCode native;    // the instructions as machine code, once the region ran
  bool native_tried = false;
  // Variables the region never writes that its machine code takes for no string handle:
  // it runs only on entries where they are at most LOW_TRITS_MAX.
  uint64_t native_small = 0;
  // Its calls so far and the cells it ran itself before them (counted up to a sample), and
  // whether it gave up its calls for the cells (region_run_calls.cpp, run_call).
  uint32_t calls = 0, cells_before_calls = 0, call_cost = 0;
  std::vector<uint64_t> fresh;       // by instruction: what an R_CALL writes back (all when empty)
  std::vector<InlineFrame> inlines;  // the callees translated in place, by R_INLINE_*'s aux
  bool has_maps = false;             // it holds a map instruction
  // The cells from mem_count up that the frames of its callees in place take, the nests' deepest
  int64_t frames_top = 0;
  bool calls_retired = false;
  // Floats (region_float.cpp): the registers that hold floats, by register (empty when none
  // does), and the variables among them; the cell after the loop, the variables its entries
  // found holding floats where the translation took integers, and the translations again.
  std::vector<uint8_t> reg_float;
  uint64_t float_vars = 0;
  int32_t end = 0;
  std::vector<std::pair<int32_t, bool>> float_hints;
  uint8_t float_retries = 0;
  // What runs found at a cell (cell, what): at a CALL the arguments its callee took, with
  // FLOAT_RESULT for a float result and, times CALL_TARGET, the first callee through a value;
  // FLOAT_ELEMENTS at an INDEX whose element held a float. The next entry translates taking them.
  std::vector<std::pair<int32_t, int64_t>> learned;
  uint8_t learn_retries = 0;
  bool relearn = false;
  uint32_t running = 0;         // its calls under way: one may reach its head again
  int64_t checked_target = -1;  // the callee a call through a value last found taking checked_takes
  uint8_t checked_takes = 0;
};

// The region a translation of g's loop again starts from: its head and what its entries and
// runs found.
inline Region carried_over(const Region& g) {
  Region r;
  r.head = g.head;
  r.float_hints = g.float_hints;
  r.float_retries = g.float_retries;
  r.learned = g.learned;
  r.learn_retries = g.learn_retries;
  return r;
}

// What g's runs found at cell (Region::learned), else INT32_MIN.
inline int64_t learned_at(const Region& g, int32_t cell) {
  for (const auto& [c, what] : g.learned)
    if (c == cell) return what;
  return INT32_MIN;
}

extern std::vector<Region> regions;

// Whether variable k is read from its cube on entry (all of them past what a mask holds).
inline bool loads(const Region& g, int32_t k) { return k >= 64 || (g.load >> k & 1); }

// A cube the region can hold as a register: valid trits and the integer header, so writing
// the integer back gives the same 27 bytes. near: the cube is a variable's or a cell's, which
// mostly hold integers of sixteen trits.
template <bool near = false>
[[gnu::always_inline]] inline bool plain_int(const Cube& c, int64_t& v) {
  uint16_t type_kind;
  memcpy(&type_kind, c.t + HDR_TYPE, 2);
  constexpr uint16_t INT_TYPE_KIND = static_cast<uint16_t>(VT_NUMBER) | static_cast<uint16_t>(KIND_DATA) << 8;
  return c.t[HDR_LAYER] == LAYER_PLAIN && type_kind == INT_TYPE_KIND &&
         (near ? cube_valid_int_near(c, v) : cube_valid_int(c, v));
}

// How opcode op runs as an R_BODY: the values it takes and leaves (at most one) and its reach.
// False for an opcode whose body cannot run from inside a region.
struct CallOut {
  uint8_t takes, leaves, reach;
};
bool call_out_of(int op, CallOut& c);

inline bool may_be_handle(int64_t v) { return v > LOW_TRITS_MAX && str_is_handle(v); }
// ADD's test (either operand joins as a string) and the relations' (both compare as strings).
inline bool either_handle(int64_t x, int64_t y) { return may_be_handle(x) || may_be_handle(y); }
inline bool both_handles(int64_t x, int64_t y) { return may_be_handle(x) && may_be_handle(y); }

inline int negated(int rel) {
  switch (rel) {
    case EQ:
      return NEQ;
    case NEQ:
      return EQ;
    case LT:
      return GTE;
    case GTE:
      return LT;
    case GT:
      return LTE;
    default:
      return GT;
  }
}

inline uint8_t branch_op(int rel) {
  switch (rel) {
    case EQ:
      return R_BR_EQ;
    case NEQ:
      return R_BR_NEQ;
    case LT:
      return R_BR_LT;
    case LTE:
      return R_BR_LTE;
    case GT:
      return R_BR_GT;
    default:
      return R_BR_GTE;
  }
}

// The register of a variable the region has not written yet and never reads before writing:
// no cube integer is this far out of range, so a write-back can tell it.
constexpr int64_t UNWRITTEN = INT64_MIN;

inline bool relation_holds(uint8_t rel, int64_t x, int64_t y) {
  return int_path::relation_holds(rel + EQ, x, y);
}

// One run of a region: its registers and where each variable's cube is.
struct Activation {
  Region& g;
  int64_t* R;
  Cube** cells;
  Cube* lo;  // the lowest and highest bound cube
  Cube* hi;
  Cube* glo = nullptr;  // the same of the globals
  Cube* ghi = nullptr;
  mutable uint64_t cell_bits = 0;  // bit (address mod 64) of each variable's cube, once asked
  mutable uint32_t since = 0;      // the count at entry, then after each call returned
};

// How the register code resumes an instruction the machine code left.
constexpr int32_t RESUME_START = 0, RESUME_STOP = 1, RESUME_STOP_STORED = 2;
// The machine code took its exit itself: the cells go on at the exit's stub.
constexpr int32_t RESUME_DONE = 3;
// A call left the machine where it stands: the cells go on at pc, with its count.
constexpr int32_t RESUME_LEFT = -1;

// The variables (where, local) a region holds as floats.
using FloatVars = std::vector<std::pair<int32_t, bool>>;
FloatVars float_vars_of(const Region& g);

// Translates the loop of g.head whose last cell is end - 1 into register code; false when a
// cell has no instruction. known: variables a translation of the same loop, with fewer hints
// or from a later head, took as floats. Kinds only grow towards floats, so they are floats
// here too and are taken so from the start, not found one translation again at a time.
bool translate(const TierView& v, Region& g, int32_t end, const FloatVars& known = {});

#if defined(__x86_64__)
// Returns where the register code goes on: instruction (result / 4) from its start, or the
// way out its slow path took (RESUME_*).
using NativeEntry = int32_t (*)(int64_t* R, uint32_t* ops, const Activation* act, const Cube* lo,
                                const Cube* hi, Cube* const* cells);
// The machine code of g, made on its first run; nullptr when it cannot be made here.
NativeEntry native_entry(Region& g);
// What the machine code calls (region_run.cpp): the handle tests, and a cell's read and store
// through the activation's bounds.
bool native_may(int64_t x);
bool native_either(int64_t x, int64_t y);
bool native_both(int64_t x, int64_t y);
// The trit shifts, as the register code computes them.
int64_t native_tshl(int64_t x, int64_t n);
int64_t native_tshr(int64_t x, int64_t n);
bool native_read(const Activation* act, uint32_t a, int64_t* out);
// ADD's join of instruction in's operands into its dst, and the R_BODY opcodes the register
// code makes directly (made_directly: STR_NEW, [STR_FIND_FROM] MACRO, STR_GETC, STR_SLICE,
// TUPLE);
// false, with nothing changed, where the body must run.
bool native_join(const Activation* act, const Insn* in);
bool native_body(const Activation* act, const Insn* in);
bool native_find(const Activation* act, const Insn* in);
bool native_getc(const Activation* act, const Insn* in);
bool native_findex(const Activation* act, const Insn* in);
bool native_slice(const Activation* act, const Insn* in);
bool native_tuple(const Activation* act, const Insn* in);
// R_LEN of instruction in, as the register code runs it; false when the cells must.
bool native_len(const Activation* act, const Insn* in);
bool native_store(const Activation* act, uint32_t a, int64_t v);
// R_INLINE_ENTER's test (enter_inline_frame).
bool native_inline_enter(const Activation* act, const Insn* in);
// R_CALL of instruction in as the register code runs it, counted cells up to the CALL's own:
// the count to go on with (before the instruction's cells) once the call came back to the
// region, NATIVE_CALL_CELLS when the cells must make it, NATIVE_CALL_LEFT when the machine
// stands elsewhere.
constexpr int64_t NATIVE_CALL_CELLS = -1, NATIVE_CALL_LEFT = -2;
int64_t native_call(const Activation* act, const Insn* in, uint32_t counted);
#endif
// Floats in regions (region_float.h, region_float.cpp).
// The register of a float cube with valid trits and a header of trits (else false), and the
// cube of such a register.
bool float_reg_of(const Cube& c, int64_t& r);
void store_float_reg(Cube& c, int64_t r);
// Variable k's register from its cube on entry, as the translation took its kind (floats:
// the region's float_vars, read once by the caller, since the stores to registers may alias it).
[[gnu::always_inline]] inline bool load_var(uint64_t floats, int32_t k, const Cube& c, int64_t& r) {
  if (floats != 0 && (floats >> (k & 63) & 1)) [[unlikely]]
    return float_reg_of(c, r);
  return plain_int<true>(c, r);
}
// write_back and push_stub (region.cpp) for regions with float registers.
void write_back_floats(const Activation& a, uint64_t mask);
void push_stub_floats(const Activation& a, const Stub& s);
// After translation: false (with why) when the region's kinds do not hold together, an
// integer instruction taking a float or a float region using what writes back or reads
// again by integers (bodies, maps); fills in reg_float and float_vars.
bool float_kinds_hold(Region& g, const std::vector<uint8_t>& reg_float, const char*& why);
// The arguments the function at f takes, as its prologue stores them: [n] FRAME_ENTER, the
// first one's store fused with it or not, then a store of each other one. False when f
// opens otherwise (the call's check would refuse it every time).
bool callee_arguments(const PrecompEntry* tab, int32_t len, int64_t f, int32_t& args);
// Learns what a run found at cell: g is translated again at its next entry, or, past the
// retries, gives itself up.
void learn(Region& g, int32_t cell, int64_t what);
// Before a call through a function value: false when its callee takes other arguments than
// the call holds (the count is kept for g's next translation, or g gives up its calls).
bool arity_holds(Region& g, const Insn& in, int64_t target);
// After a refused entry: when a variable read on entry holds a float where the translation
// took an integer, g is translated again taking it as a float.
void float_hints_after_refusal(Region& g);
// R_FDIV; false, with nothing changed, for a zero divisor (the others: region_float.h).
bool run_fdiv(int64_t* R, const Insn& in);

// R_INLINE_ENTER's test (the frame the call would open fits as the cells would open it, its
// cells clear of the variables') and its clearing of the callee's unset locals; then
// R_INLINE_LEAVE's stores of the callee's locals into that frame's cells (region_run_calls.cpp).
bool enter_inline_frame(const Activation& act, const Insn& in);
void inline_frames_moved(const Activation& act);
bool leave_inline_frame(const Activation& act, const Insn& in);

// R_HASH_SET and R_HASH_GET (region_run_maps.cpp); false when the register code must take over.
bool run_map_store(const Activation& act, const Insn& in);
bool run_map_lookup(const Activation& act, const Insn& in);
// R_HASH_GET and R_HASH_SET in a callee in place (rel: its InlineFrame + 1): only keys the map
// holds, outside the frames and the variables' cubes; a store keeps the cube it overwrote,
// which a way out of the callee puts back. False, with nothing changed, where the cells must.
bool run_callee_map_lookup(const Activation& act, const Insn& in);
bool run_callee_map_store(const Activation& act, const Insn& in);
// The stores kept since the outermost callee in place was entered, each cell's cube from
// before it: a way out of the callee puts them back, so that the call made there finds the
// maps as they were before it. None once the outermost callee returned.
struct CalleeStore {
  int64_t at;
  Cube old;
};
constexpr int CALLEE_STORES_MAX = 64;
extern CalleeStore callee_stores[CALLEE_STORES_MAX];
extern int callee_store_n;
// R_HASH_HAS; never refuses (the helper's way is the body's own lookup).
bool run_map_has(const Activation& act, const Insn& in);
// R_HASH_BUMP; false, with nothing changed, where the cells must make the update.
bool run_map_bump(const Activation& act, const Insn& in);

}  // namespace region_code
