// Triple-modular-redundancy opcodes: vote three values trit by trit, run a function three
// times from the same state and vote its results, and scrub three copies of a region.
#include "kernels/tmr.h"

#include <cstring>

#include "core/cube.h"
#include "core/machine.h"
#include "isa/calls.h"
#include "isa/family.h"

namespace {

// How much of each stack TMR_EXEC rewinds between its passes; deeper cells are not saved.
constexpr int TMR_SAVED_CELLS = 27;
// A pass that runs this many cells ends with whatever is on top of the stack.
constexpr int32_t TMR_PASS_STEP_LIMIT = 100000;
// TMR_SCRUB's region length when the first cell of a names none in 1..729.
constexpr int64_t TMR_SCRUB_DEFAULT = 6;
constexpr int64_t TMR_SCRUB_MAX = 729;

// -1 when some trit differs in all three copies, else 0 when some trit has only two, else 1.
int agreement_summary(const Cube& agreement) {
  int s = 1;
  for (int k = 0; k < VALUE_TRITS; ++k) {
    if (agreement.t[k] == -1) return -1;
    if (agreement.t[k] == 0) s = 0;
  }
  return s;
}

void push_vote(const Cube& a, const Cube& b, const Cube& c) {
  TmrVoteResult r = tmr_vote_cube(a, b, c);
  push(r.value);
  push_int(agreement_summary(r.agreement));
}

// The machine state a pass may change and the next pass must find as it was.
struct TmrSaved {
  Cube cells[TMR_SAVED_CELLS];
  int32_t words[TMR_SAVED_CELLS];
  int32_t depth, rdepth, ncells, nwords, fsp, frame_ptr, mem_count;
};

void tmr_save(TmrSaved& s) {
  s.depth = sp;
  s.rdepth = rsp;
  s.ncells = sp < TMR_SAVED_CELLS ? sp : TMR_SAVED_CELLS;
  s.nwords = rsp < TMR_SAVED_CELLS ? rsp : TMR_SAVED_CELLS;
  memcpy(s.cells, stack + sp - s.ncells, sizeof(Cube) * s.ncells);
  memcpy(s.words, rstack + rsp - s.nwords, sizeof(int32_t) * s.nwords);
  s.fsp = fsp;
  s.frame_ptr = frame_ptr;
  s.mem_count = mem_count;
}

void tmr_restore(const TmrSaved& s) {
  sp = s.depth;
  rsp = s.rdepth;
  memcpy(stack + sp - s.ncells, s.cells, sizeof(Cube) * s.ncells);
  memcpy(rstack + rsp - s.nwords, s.words, sizeof(int32_t) * s.nwords);
  fsp = s.fsp;
  frame_ptr = s.frame_ptr;
  mem_count = s.mem_count;
}

// One pass: the call record as CALL leaves it (RET takes it off again), then the nested run.
Cube tmr_pass(int32_t f) {
  if (callstack_depth < CALLSTACK_SIZE) callstack[callstack_depth++] = CallFrame{pc, f, frame_ptr};
  nested_call(f, TMR_PASS_STEP_LIMIT);
  return sp >= 1 ? stack[sp - 1] : int_to_cube(0);
}

// TMR_EXEC ( f -- v s )
void op_tmr_exec() {
  int64_t target = pop_int();
  int32_t f = target >= 0 && target < INT32_MAX ? static_cast<int32_t>(target) : -1;
  TmrSaved saved;
  tmr_save(saved);
  // A function that runs TMR_EXEC again nests a level per pass; too deep, the passes run
  // nothing (the refusal ends each nested loop at once).
  const bool entered = nested_enter();
  Cube r[3];
  for (Cube& result : r) {
    tmr_restore(saved);
    result = tmr_pass(f);
  }
  if (entered) nested_leave();
  tmr_restore(saved);
  push_vote(r[0], r[1], r[2]);
}

// TMR_VOTE ( a b c -- v s )
void op_tmr_vote() {
  Cube c = pop();
  Cube b = pop();
  Cube a = pop();
  push_vote(a, b, c);
}

// TMR_CHECK ( a b c -- r )
void op_tmr_check() {
  Cube c = pop();
  Cube b = pop();
  Cube a = pop();
  int ab = 0, ac = 0, all = 0;
  for (int k = 0; k < VALUE_TRITS; ++k) {
    ab += a.t[k] == b.t[k];
    ac += a.t[k] == c.t[k];
    all += a.t[k] == b.t[k] && a.t[k] == c.t[k];
  }
  push_int(all == VALUE_TRITS ? 1 : (ab < VALUE_TRITS / 2 && ac < VALUE_TRITS / 2) ? -1 : 0);
}

// The region length TMR_SCRUB reads from trits 0..5 of the first copy's first cell.
int64_t scrub_length(int64_t a) {
  if (!cell_in_range(a)) return TMR_SCRUB_DEFAULT;
  Cube first = cell_read(a);
  int64_t m = 0;
  for (int k = 5; k >= 0; --k) m = 3 * m + first.t[k];
  return m >= 1 && m <= TMR_SCRUB_MAX ? m : TMR_SCRUB_DEFAULT;
}

// Votes one cell of the three copies; true when any copy had to be repaired.
bool scrub_cell(int64_t a, int64_t b, int64_t c) {
  if (!cell_in_range(a) || !cell_in_range(b) || !cell_in_range(c)) return false;
  Cube x = cell_read(a), y = cell_read(b), z = cell_read(c);
  Cube v = tmr_vote_cube(x, y, z).value;
  if (!memcmp(&v, &x, sizeof v) && !memcmp(&v, &y, sizeof v) && !memcmp(&v, &z, sizeof v)) return false;
  memcpy(v.t + HDR_LAYER, x.t + HDR_LAYER, CUBE_TRITS - VALUE_TRITS);
  cell_write(a, v);
  cell_write(b, v);
  cell_write(c, v);
  return true;
}

// TMR_SCRUB ( a b c -- n )
void op_tmr_scrub() {
  int64_t c = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  int64_t m = scrub_length(a), repaired = 0;
  for (int64_t i = 0; i < m; ++i) repaired += scrub_cell(a + i, b + i, c + i);
  push_int(repaired);
}

const OpReg ops[] = {
    {Op::TMR_EXEC, op_tmr_exec},
    {Op::TMR_VOTE, op_tmr_vote},
    {Op::TMR_CHECK, op_tmr_check},
    {Op::TMR_SCRUB, op_tmr_scrub},
};

}  // namespace

const OpFamily family_tmr = make_family("tmr", ops);
