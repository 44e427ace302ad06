// Functional, record and evaluation opcodes: small records of function indices and values
// below heap_ptr, calls of a function index taken from the stack, a map-and-filter over
// memory cells, and EVAL/MACRO, which run the opcode whose number is on the stack.
#include "core/machine.h"
#include "core/strpool.h"
#include "isa/calls.h"
#include "isa/cell_access.h"
#include "isa/dispatch.h"
#include "isa/family.h"

namespace {

// Records of these opcodes; a refused reservation (the heap would reach the bump region)
// leaves heap_ptr as it was.
constexpr int PAIR_RECORD_CELLS = 2;
constexpr int TRIPLE_RECORD_CELLS = 3;
constexpr int THUNK_RECORD_CELLS = 14;
// The triple and the thunk start at their block's bottom, h - cells, the cell heap_ptr points
// at afterwards: one more cell is reserved so that the next record does not take it.
constexpr int RECORD_FLOOR_CELLS = 1;
// OPERATOR and OBSERVE_P need heap_ptr at least this high, LAZY_EVAL the second.
constexpr int32_t TRIPLE_MIN_HEAP = 4;
constexpr int32_t THUNK_MIN_HEAP = 15;
// EXT_PROP picks one of this many fields of a record by the property's handle.
constexpr int64_t EXT_PROP_FIELDS = 14;
// OFFSETOF adds a field offset only below the width of a record.
constexpr int64_t RECORD_FIELDS = 14;

int32_t pop_low32() { return low32(pop_int()); }
Cube integer_cube(const Cube& c) { return int_to_cube(cube_to_int(c)); }

// EVAL and MACRO: a nested dispatch with its own full frame; nested too deep, nothing runs.
void op_eval() {
  int32_t op = pop_low32();
  if (!nested_enter()) return;
  exec_opcode(op);
  nested_leave();
}

// Pair record: hi at h, lo at h - 1; pushes h, or -1 when the heap is exhausted.
void push_pair_record(const Cube& hi, const Cube& lo) {
  int64_t h = heap_reserve(PAIR_RECORD_CELLS);
  if (h < 0) return push_int(-1);
  cell_write(h, hi);
  cell_write(h - 1, lo);
  push_int(h);
}

void op_partial_apply() {
  Cube arg = pop();
  Cube f = pop();
  push_pair_record(integer_cube(f), arg);
}

// COMPOSE, CURRY, COMPOSE_V2 and JS_PROXY keep their operands in stack order.
void op_pair_in_order() {
  Cube b = pop();
  Cube a = pop();
  push_pair_record(a, b);
}

void op_delegate() {
  Cube b = pop();
  Cube a = pop();
  push_pair_record(b, a);
}

// The triple lies at t = old heap_ptr - 3 and the two cells above it.
bool store_triple() {
  int64_t c = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  int64_t h = heap_ptr < TRIPLE_MIN_HEAP ? -1 : heap_reserve(TRIPLE_RECORD_CELLS + RECORD_FLOOR_CELLS);
  if (h < 0) return false;
  int64_t t = h - TRIPLE_RECORD_CELLS;
  cell_write(t, int_to_cube(a));
  cell_write(t + 1, int_to_cube(b));
  cell_write(t + 2, int_to_cube(c));
  return true;
}

void op_operator() { push_int(store_triple() ? 1 : -1); }

void op_observe_p() {
  store_triple();
  push_int(1);
}

// The thunk is pushed as a cell reference to its record.
void op_lazy_eval() {
  Cube x = pop();
  int64_t h = heap_ptr < THUNK_MIN_HEAP ? -1 : heap_reserve(THUNK_RECORD_CELLS + RECORD_FLOOR_CELLS);
  if (h < 0) return push(x);
  int64_t t = h - THUNK_RECORD_CELLS;
  cell_write(t, int_to_cube(0));
  cell_write(t + 1, integer_cube(x));
  Cube ref = int_to_cube(t);
  ref.t[HDR_TYPE] = VT_CELL;
  push(ref);
}

// Moves the value with its type and kind; the layer byte is not carried over.
Cube block_value(const Cube& x) {
  Cube v = x;
  v.t[HDR_LAYER] = LAYER_PLAIN;
  return v;
}

void op_multi_impl() {
  int64_t n = pop_int();
  int64_t h = heap_ptr;
  if (n >= 1) {
    if (heap_reserve(n) < 0) return push_int(-1);
    for (int64_t i = 0; i < n && sp > 0; ++i) cell_write(h - i, block_value(stack[--sp]));
  }
  push_int(h);
}

void op_ext_prop() {
  Cube v = pop();
  int64_t prop = pop_int();
  int64_t base = pop_int();
  int64_t addr = base - (str_is_handle(prop) ? prop % EXT_PROP_FIELDS : 0);
  cell_write(addr, v);
  push_int(1);
}

// EXTENSION, NESTED_T, NAMED_ARG: the annotation a is dropped.
void op_keep_top() {
  Cube b = pop();
  pop();
  push(b);
}

// VARARGS and KWARGS mark a value for the compiler only.
void op_pass_through() { push(pop()); }

void op_sizeof() {
  int64_t t = pop_int();
  push_int(t == -1 ? 162 : t == 0 ? 0 : t == 1 ? 24 : 27);
}

void op_alignof() { push_int(pop_int() == -1 ? 14 : 1); }

void op_offsetof() {
  int64_t f = pop_int();
  int64_t base = pop_int();
  push_int(f < RECORD_FIELDS ? base + f : base);
}

void op_subscript() {
  int64_t n = pop_int();
  int64_t i = pop_int();
  int64_t j = i - n < 0 ? i : i - n;
  push(mem_get(j));
}

void op_default_v() {
  Cube d = pop();
  Cube x = pop();
  push(cube_to_int(x) == -1 ? d : x);
}

void op_lazy_init() {
  int32_t init = pop_low32();
  int32_t addr = pop_low32();
  Cube cell = mem_get(addr);
  if (cube_to_int(cell) != 0)
    push(cell);
  else
    enter_function(init);
}

void op_monad() {
  int32_t f = pop_low32();
  Cube x = pop();
  push(x);
  if (cube_to_int(x) != -1) enter_function(f);
}

void op_functor() {
  int32_t f = pop_low32();
  Cube x = pop();
  push(x);
  enter_function(f);
}

void op_applicative() {
  Cube x = pop();
  int32_t f = pop_low32();
  push(x);
  enter_function(f);
}

void op_pipe() {
  int64_t f = pop_int();
  Cube x = pop();
  push(x);
  if (f >= 1 && f < MEM_MAX) enter_function(static_cast<int32_t>(f));
}

void op_scope_fn() { enter_function(pop_low32()); }

// The predicate's verdict, when it left one: an element is kept unless the verdict is
// below 1.
bool comprehension_selects(int32_t pred) {
  nested_call(pred);
  if (sp == 0) return true;
  return pop_int() >= 1;
}

// One element of COMPREHENSION: true when it produced a result, now stored at dst.
bool comprehension_element(int64_t src, int32_t pred, int32_t f, int64_t dst) {
  push(cell_read(src));
  if (pred > 0 && !comprehension_selects(pred)) return false;
  push(cell_read(src));
  if (f >= 1) nested_call(f);
  if (sp == 0) return false;
  Cube r = stack[--sp];
  if (heap_reserve(1) < 0) return false;
  cell_write(dst, r);
  return true;
}

// Map and filter over the cells base..base+n-1 into a block below heap_ptr. Cells outside
// memory read as 0; when the heap is exhausted the element's result is dropped. Every
// element runs the functions, so a run that leaves memory is walked only while its whole
// result could be kept (n cells of free heap), else refused as a call nested too deep is:
// nothing runs and the result is empty. A refusal below ends the loop.
bool comprehension_walks(int64_t base, int64_t n) {
  return cell_access::span_in_memory(base, n) || n <= static_cast<int64_t>(heap_ptr) - mem_count;
}

void op_comprehension() {
  int32_t f = pop_low32();
  int32_t pred = pop_low32();
  int64_t n = pop_int();
  int64_t base = pop_int();
  const int64_t h = heap_ptr;
  int64_t k = 0;
  if (n >= 1 && comprehension_walks(base, n) && nested_enter()) {
    for (int64_t i = 0; i < n && !nesting_refused; ++i)
      if (comprehension_element(base + i, pred, f, h - k)) ++k;
    nested_leave();
  }
  push_int(h);
  push_int(k);
}

const OpReg ops[] = {
    {Op::EVAL, op_eval},
    {Op::MACRO, op_eval},
    {Op::PARTIAL_APPLY, op_partial_apply},
    {Op::COMPOSE, op_pair_in_order},
    {Op::CURRY, op_pair_in_order},
    {Op::COMPOSE_V2, op_pair_in_order},
    {Op::JS_PROXY, op_pair_in_order},
    {Op::DELEGATE, op_delegate},
    {Op::OPERATOR, op_operator},
    {Op::OBSERVE_P, op_observe_p},
    {Op::LAZY_EVAL, op_lazy_eval},
    {Op::MULTI_IMPL, op_multi_impl},
    {Op::EXT_PROP, op_ext_prop},
    {Op::EXTENSION, op_keep_top},
    {Op::NESTED_T, op_keep_top},
    {Op::NAMED_ARG, op_keep_top},
    {Op::VARARGS, op_pass_through},
    {Op::KWARGS, op_pass_through},
    {Op::SIZEOF, op_sizeof},
    {Op::ALIGNOF, op_alignof},
    {Op::OFFSETOF, op_offsetof},
    {Op::SUBSCRIPT, op_subscript},
    {Op::DEFAULT_V, op_default_v},
    {Op::LAZY_INIT, op_lazy_init},
    {Op::MONAD, op_monad},
    {Op::FUNCTOR, op_functor},
    {Op::APPLICATIVE, op_applicative},
    {Op::PIPE, op_pipe},
    {Op::SCOPE_FN, op_scope_fn},
    {Op::COMPREHENSION, op_comprehension},
};

}  // namespace

const OpFamily family_functional = make_family("functional", ops);
