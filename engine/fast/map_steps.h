#pragma once
// The fused runs of map accesses as the fast loop runs them (see fused_steps.h): each does its
// whole run or declines with nothing changed. Included by the fast loop alone. None is
// inlined into the loop: there they cost its other steps a register (the cell loop of
// programs without maps ran some 5 % slower), more than the call costs these.
#include <cstdint>

#include "core/machine.h"
#include "core/maps.h"
#include "engine/exec_loop.h"
#include "engine/fast/fast_tiers.h"
#include "engine/fast/fused_steps.h"
#include "engine/fast/map_runs.h"
#include "isa/calls.h"
#include "isa/int_path.h"

namespace fused {
namespace {

// The integer the last cube converted gave, remembered by its value bytes q, which alone give
// it: convert(v) runs only for other bytes. Inlined at each use: the field runs call it in
// their hottest step.
struct LastValue {
  uint64_t w[3];
  int64_t v;
  bool set;
  template <typename Convert>
  [[gnu::always_inline]] bool read(const CubeValueWords& q, int64_t& out, Convert convert) {
    if (set && q.w[0] == w[0] && q.w[1] == w[1] && q.w[2] == w[2]) {
      out = v;
      return true;
    }
    if (!convert(out)) return false;
    memcpy(w, q.w, sizeof q.w);
    v = out;
    set = true;
    return true;
  }
};

// The integer of a cube that names a block, when it is one. The field reads of a method name
// one struct over and over, a for-each loop one array.
struct LastBlock {
  LastValue last;
  [[gnu::always_inline]] bool read(const Cube& c, int64_t& v) {
    const CubeValueWords q = cube_value_words_fresh(c);  // mostly just stored
    return last.read(q, v, [&](int64_t& out) { return cube_words_valid_int(q, out); });
  }
};
LastBlock last_array{};

// The bytes of a cube in the four pieces its two overlapping stores forward (0..7 and 3..10,
// 11..18 and 16..23, as cube_value_words_fresh reads them): equal pieces are equal value bytes.
struct FreshPieces {
  uint64_t q0, q3, q11, q16;
  [[gnu::always_inline]] explicit FreshPieces(const Cube& c) {
    memcpy(&q0, c.t, 8);
    memcpy(&q3, c.t + 3, 8);
    memcpy(&q11, c.t + 11, 8);
    memcpy(&q16, c.t + 16, 8);
  }
  CubeValueWords words() const { return {{q0, q3 >> 40 | q11 << 24, q16}}; }
};
// The maps that frame cells named, remembered by the four pieces of the cell's value bytes as
// read (a hit costs those loads, a hash and their compares) in a table by a hash of the low
// bytes: a method's self call after call, a loop calling a method on each struct of an array
// a few dozen in turn.
struct LastMap {
  uint64_t q0, q3, q11, q16;
  int64_t m;
  bool set;
};
[[gnu::always_inline]] inline bool same_pieces(const FreshPieces& q, const LastMap& l) {
  return l.set && ((q.q0 ^ l.q0) | (q.q3 ^ l.q3) | (q.q11 ^ l.q11) | (q.q16 ^ l.q16)) == 0;
}
constexpr int MAP_MEMO_BITS = 8;
LastMap map_memo[1 << MAP_MEMO_BITS];
[[gnu::always_inline]] inline LastMap& map_memo_of(const FreshPieces& q) {
  return map_memo[(q.q0 * 0x9E3779B97F4A7C15ULL) >> (64 - MAP_MEMO_BITS)];
}
[[gnu::noinline]] bool local_map_convert(const Cube& c, int64_t& m) {
  const FreshPieces q(c);
  if (!cube_words_valid_int(q.words(), m)) return false;
  map_memo_of(q) = {q.q0, q.q3, q.q11, q.q16, m, true};
  return true;
}
// The integer in the frame cell of slot, when it is one; local is that cell.
[[gnu::always_inline]] inline bool local_map(int32_t slot, int64_t& m, const Cube*& local) {
  int32_t addr;
  if (!frame_cell(slot, addr) || !(local = plain_cell(addr))) return false;
  const FreshPieces q(*local);
  const LastMap& memo = map_memo_of(q);
  if (same_pieces(q, memo)) [[likely]] {
    m = memo.m;
    return true;
  }
  return local_map_convert(*local, m);
}
[[gnu::always_inline]] inline bool local_map(int32_t slot, int64_t& m) {
  const Cube* local;
  return local_map(slot, m, local);
}

// (local load) [k] HASH_GET: the local's map is read from its frame cell and the key from the
// program, neither from the stack cells the reference loop would have just pushed, and a key
// at its home slot is found with one compare.
[[gnu::noinline]] bool run_field_get(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  int64_t m;
  if (sp > STACK_SIZE - 2 || !local_map(e.a, m)) return false;
  store_found(stack[sp++], map_field_lookup(m, e.b, cells[i + e.c]));
  finish_run(e, i, st);
  return true;
}

// The value cell of the field key (home slot hash) in the map of the local at slot, at its
// home slot; nullptr when the run must leave it to the reference loop (no map there, or the key
// elsewhere).
[[gnu::always_inline]] inline Cube* home_value_in(int64_t m, int32_t hash, const Cube& key) {
  const int64_t cell = m - 2 * static_cast<int64_t>(hash);
  if (m >= MEM_MAX || cell < 1 || memcmp(memory[cell].t, key.t, VALUE_TRITS) != 0) return nullptr;
  return &memory[cell - 1];
}
Cube* home_value(int32_t slot, int32_t hash, const Cube& key) {
  int64_t m;
  return local_map(slot, m) ? home_value_in(m, hash, key) : nullptr;
}
// home_value for the fields of a chain of field runs, which mostly name one local: its map is
// read once, and again after a run wrote its frame cell (every write of the chain's runs is
// reported to wrote: nothing else runs between them).
struct RunMaps {
  bool read = false;
  int32_t slot = 0;
  int64_t m = 0;
  const Cube* local = nullptr;
  [[gnu::always_inline]] Cube* home(const FieldRef& f, const Cube* cells) {
    if (!read || f.slot != slot) {
      if (!local_map(f.slot, m, local)) return nullptr;
      read = true;
      slot = f.slot;
    }
    return home_value_in(m, f.hash, cells[f.key_at]);
  }
  [[gnu::always_inline]] void wrote(const Cube* c) {
    if (c == local) read = false;
  }
};
const Cube* home_field(const PrecompEntry& e, const Cube* cells, int32_t i) {
  return home_value(e.a, e.b, cells[i + e.c]);
}

// The integer of an operand that every opcode of the plain integer path takes as it is: a
// number, no float, no string (below the handle floor, so of ten trits at most). Read in the
// pieces its stores forward; bytes 0..7 by the small values' table.
bool plain_operand(const Cube& c, int64_t& v) {
  if (c.t[HDR_TYPE] != VT_NUMBER || c.t[HDR_LAYER] == LAYER_FLOAT_MARK) return false;
  const CubeValueWords q = cube_value_words_fresh(c);
  if (q.w[2] != 0 || (q.w[1] >> 16) != 0) return false;
#if defined(__SSE2__)
  // Bytes 0..15 plus one are the digits when each is at most 2 (bytes 10..15 are zero).
  const __m128i two = _mm_set1_epi8(2);
  const __m128i digits = _mm_add_epi8(
      _mm_set_epi64x(static_cast<int64_t>(q.w[1]), static_cast<int64_t>(q.w[0])), _mm_set1_epi8(1));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(digits, two), two)) != 0xFFFF) return false;
  v = cube_simd::value16(digits);
#else
  constexpr uint64_t LOW_BITS = 0x0101010101010101ULL;
  const uint64_t low = q.w[0], nonzero = low & LOW_BITS, negative = (low >> 7) & LOW_BITS;
  if ((negative & ~nonzero) != 0 || low != (nonzero | negative * 0xFE)) return false;
  const int b8 = static_cast<int8_t>(q.w[1]), b9 = static_cast<int8_t>(q.w[1] >> 8);
  if (b8 < -1 || b8 > 1 || b9 < -1 || b9 > 1) return false;
  v = small_places.v[byte_bits(nonzero)] - 2 * small_places.v[byte_bits(negative)] + 6561 * b8 + 19683 * b9;
#endif
  return v > -STR_HANDLE_FLOOR && v < STR_HANDLE_FLOOR;
}

// plain_operand's answer for a number of the plain layer whose value bytes 8..23 are zero (a
// struct's coordinates, counters and flags), converted from bytes 0..7 by the small values'
// table and read in the pieces its stores forward; false for any other cube (byte 26, the
// kind, is not looked at, as plain_operand does not).
[[gnu::always_inline]] inline bool small_operand(const Cube& c, int64_t& v) {
  uint64_t low, q3, q11, q19;
  memcpy(&low, c.t, 8);
  memcpy(&q3, c.t + 3, 8);
  memcpy(&q11, c.t + 11, 8);
  memcpy(&q19, c.t + 19, 8);
  // q19 holds bytes 19..23 low, then the layer (byte 24) and the type (byte 25).
  constexpr uint64_t HEAD_MASK = (uint64_t{1} << 56) - 1;
  constexpr uint64_t HEAD =
      uint64_t{static_cast<uint8_t>(VT_NUMBER)} << 48 | uint64_t{static_cast<uint8_t>(LAYER_PLAIN)} << 40;
  constexpr uint64_t LOW_BITS = 0x0101010101010101ULL;
  const uint64_t nonzero = low & LOW_BITS, negative = (low >> 7) & LOW_BITS;
  // A byte of the bits its low and top bits say (0, 1 or all ones) is a trit.
  if (((q3 >> 40) | q11 | ((q19 & HEAD_MASK) ^ HEAD)) == 0 && low == (nonzero | negative * 0xFF)) [[likely]] {
    v = small_places.v[byte_bits(nonzero)] - 2 * small_places.v[byte_bits(negative)];
    return true;
  }
  return false;
}
// plain_operand for the field runs' operands, inline for the small ones.
[[gnu::always_inline]] inline bool operand_int(const Cube& c, int64_t& v) {
  return small_operand(c, v) || plain_operand(c, v);
}

// plain_operand of a local, which a method mostly gets as the same argument call after call:
// the small ones are read as operand_int reads them, the last other one taken is remembered by
// its value bytes (its header tested first).
LastValue last_plain_local{};
[[gnu::noinline]] bool plain_local_other(const Cube& c, int64_t& v) {
  if (c.t[HDR_TYPE] != VT_NUMBER || c.t[HDR_LAYER] == LAYER_FLOAT_MARK) return false;
  return last_plain_local.read(cube_value_words_fresh(c), v,
                               [&](int64_t& out) { return plain_operand(c, out); });
}
[[gnu::always_inline]] inline bool plain_local(const Cube& c, int64_t& v) {
  return small_operand(c, v) || plain_local_other(c, v);
}

// ADD, SUB, MUL or a relation on two plain operands: their squares stay inside the range.
[[gnu::always_inline]] inline int64_t field_binop(int op, int64_t x, int64_t y) {
  if (op == int_path::ADD) return x + y;
  if (op == int_path::SUB) return x - y;
  if (op == int_path::MUL) return x * y;
  return int_path::relation_holds(op, x, y) ? 1 : -1;
}
// field_binop out of line, for the runs outside the field runs' chain.
[[gnu::noinline]] int64_t plain_binop(int op, int64_t x, int64_t y) { return field_binop(op, x, y); }

// (local load) [k] HASH_GET OP: the value below OP the field, in place of the value.
[[gnu::noinline]] bool run_field_op(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  if (sp < 1 || sp > STACK_SIZE - 2) return false;
  const Cube* f = home_field(e, cells, i);
  if (!f) return false;
  int64_t x, y, r;
  Cube& a = stack[sp - 1];
  if (operand_int(a, x) && operand_int(*f, y))
    r = plain_binop(e.super_op, x, y);
  else if (!int_path::binop(e.super_op, a, *f, r))
    return false;
  cube_store_int_near(a, r);
  finish_run(e, i, st);
  return true;
}

// (local load) [k] HASH_GET [c] OP, c a plain immediate: the field OP c, pushed.
[[gnu::noinline]] bool run_field_imm_op(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  if (sp > STACK_SIZE - 2) return false;
  const Cube* f = home_field(e, cells, i);
  if (!f) return false;
  int64_t x, r;
  if (operand_int(*f, x))
    r = plain_binop(e.super_op, x, e.k);
  else if (!int_path::binop_imm(e.super_op, *f, e.k, r))
    return false;
  cube_store_int_near(stack[sp++], r);
  finish_run(e, i, st);
  return true;
}

// (local load) [k] HASH_GET (local load) OP: the field OP the local, pushed. The local's
// load pushes three cells above the stack on the way.
[[gnu::noinline]] bool run_field_local_op(const PrecompEntry& e, const Cube* cells, int32_t i,
                                          FastState& st) {
  int32_t addr;
  const Cube* local;
  if (sp > STACK_SIZE - 3 || !frame_cell(e.d, addr) || !(local = plain_cell(addr))) return false;
  const Cube* f = home_field(e, cells, i);
  if (!f) return false;
  int64_t x, y, r;
  if (operand_int(*f, x) && plain_local(*local, y))
    r = plain_binop(e.super_op, x, y);
  else if (!int_path::binop(e.super_op, *f, *local, r))
    return false;
  cube_store_int_near(stack[sp++], r);
  finish_run(e, i, st);
  return true;
}

// A field assigned from fields (map_runs.h). The reference loop pushes at most five cells
// above the stack on the way (the target's map and key, a field, a local's address and the
// other field's key); the assignment is made only once every operand is read and plain.
[[gnu::always_inline]] inline bool field_store_step(const PrecompEntry& e, const Cube* cells, int32_t i,
                                                    FastState& st, RunMaps& maps) {
  const FieldStorePlan& p = field_store_plans[static_cast<size_t>(e.c)];
  if (sp > STACK_SIZE - 5) return false;
  Cube* target = maps.home(p.target, cells);
  const Cube* first = !target || p.first_is_target ? target : maps.home(p.first, cells);
  int64_t x, y = p.k;
  if (!first || !operand_int(*first, x)) return false;
  if (p.two_fields) {
    const Cube* second = maps.home(p.second, cells);
    if (!second || !operand_int(*second, y)) return false;
  }
  const int64_t r = p.k_first ? field_binop(p.op, p.k, x) : field_binop(p.op, x, y);
  mem_note_write(target - memory);
  store_int(*target, r);
  maps.wrote(target);
  finish_run(e, i, st);
  return true;
}

// A field's value cell, and its integer when it is a plain operand.
struct FieldValue {
  const Cube* v;
  bool plain;
  int64_t x;
};
[[gnu::always_inline]] inline bool field_value(const FieldRef& f, const Cube* cells, RunMaps& maps,
                                               FieldValue& fv) {
  if (!(fv.v = maps.home(f, cells))) return false;
  fv.plain = operand_int(*fv.v, fv.x);
  return true;
}

// The answer of a field relation, +1 or -1; false when an operand is not on the integer path.
[[gnu::always_inline]] inline bool field_relation_truth(const FieldRelation& f, const FieldValue& fv,
                                                        int& truth) {
  int64_t y = f.k, r;
  if (f.imm) {
    if (fv.plain)
      r = int_path::relation_holds(f.op, fv.x, y) ? 1 : -1;
    else if (!int_path::binop_imm(f.op, *fv.v, y, r))
      return false;
  } else {
    int32_t addr;
    const Cube* local;
    if (!frame_cell(f.local, addr) || !(local = plain_cell(addr))) return false;
    if (fv.plain && plain_local(*local, y))
      r = int_path::relation_holds(f.op, fv.x, y) ? 1 : -1;
    else if (!int_path::binop(f.op, *fv.v, *local, r))
      return false;
  }
  truth = static_cast<int>(r);
  return true;
}

// Two field relations joined by AND or OR and branched on (map_runs.h). The reference loop
// pushes at most four cells above the stack on the way (the first answer, the field and a
// local's address; the truth, its copy and the store's address); only the kept truth is
// written, once both answers are known.
[[gnu::always_inline]] inline bool field_test_step(const PrecompEntry& e, const Cube* cells, int32_t i,
                                                   FastState& st, RunMaps& maps) {
  const FieldTestPlan& p = field_test_plans[static_cast<size_t>(e.c)];
  // The second side reads the first's value when both read one field, not a copy of it: a
  // copy through memory of what was just stored piecewise waited for those stores.
  FieldValue x, other;
  int a, b;
  int32_t addr = p.store;
  if (sp > STACK_SIZE - 4 || !field_value(p.side[0].field, cells, maps, x)) return false;
  if (!p.same_field && !field_value(p.side[1].field, cells, maps, other)) return false;
  const FieldValue& y = p.same_field ? x : other;
  if (!field_relation_truth(p.side[0], x, a) || !field_relation_truth(p.side[1], y, b) ||
      (p.store_local && !frame_cell(p.store, addr)))
    return false;
  const int t = p.truth_op == int_path::OR ? std::max(a, b) : std::min(a, b);
  if (p.keep) {
    Cube* kept = mem_at(addr);
    store_int(*kept, t);
    maps.wrote(kept);
  }
  finish_run(e, i, st);
  if (branch_taken(p.branch_op, t)) st.next = p.target;
  return true;
}

// A field run and the field runs that follow it (a method's statements on its struct's
// fields), run here as the loop would run them but without its dispatch: each counted as its
// cell, the first that declines left to the loop at its cell with nothing changed. At most
// FIELD_CHAIN_MAX in a row, so that a loop made of field runs alone still comes back to the
// loop. One function for both kinds, so that each step is inlined once.
constexpr int FIELD_CHAIN_MAX = 64;
[[gnu::noinline]] bool run_field_chain(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  const PrecompEntry* f = &e;
  RunMaps maps;
  for (int n = 0;; ++n) {
    if (!(f->super == SUPER_FIELD_STORE ? field_store_step(*f, cells, i, st, maps)
                                        : field_test_step(*f, cells, i, st, maps))) {
      if (n == 0) return false;
      --st.ops;
      st.next = i;
      return true;
    }
    i = st.next;
    if (n + 1 == FIELD_CHAIN_MAX || static_cast<uint32_t>(i) >= static_cast<uint32_t>(prog_len)) return true;
    f = &precomp[i];
    if (f->super != SUPER_FIELD_STORE && f->super != SUPER_FIELD_TEST) return true;
    ++st.ops;
    st.next = i + 1;
  }
}
// Entered from the loop as two runs of their own, as before the chain, so that the loop's own
// code stays as it was.
[[gnu::noinline]] bool run_field_store(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  return run_field_chain(e, cells, i, st);
}
[[gnu::noinline]] bool run_field_test(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  return run_field_chain(e, cells, i, st);
}

// A cube held in the two overlapping halves its usual copy loads and stores (bytes 0..15 and
// 11..26), so that a copy stored and then copied again is forwarded from the registers' stores:
// a cube kept on the machine's own stack between its copies waited for them to leave the store
// buffer.
struct HeldCube {
#if defined(__SSE2__)
  __m128i lo, hi;
  void load(const Cube& c) {
    lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t));
    hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t + 11));
  }
  void store(Cube& c) const { cube_simd::store(c, lo, hi); }
#else
  Cube v;
  void load(const Cube& c) { v = c; }
  void store(Cube& c) const { c = v; }
#endif
};

// An array's length cell, mostly of eight trits.
[[gnu::always_inline]] inline bool length_int(const Cube& c, int64_t& v) {
  return small_value(c, v) || cube_valid_int(c, v);
}

// [a] LOAD [b] LOAD INDEX ([c] STORE [c] LOAD)...: the cells' own steps without their
// dispatch, INDEX as its fused run takes it. When that declines, the run ends before INDEX,
// whose cell then runs its body.
// known: the index global's cube is a plain integer of value at (a loop's step just stored it).
[[gnu::always_inline]] inline bool globals_index_stores(const PrecompEntry& e, int32_t i, FastState& st,
                                                        bool known, int64_t at) {
  if (sp > STACK_SIZE - 2) return false;
  const Cube *block = plain_cell(e.a), *index = plain_cell(e.b);
  int64_t base, len;
  HeldCube v;
  // Globals and an array inside memory, a plain index within its length, as run_index takes them.
  if (block && index && !tfloat_is_float(*block) && last_array.read(*block, base) &&
      (known || operand_int(*index, at)) && base >= 0 && base + ARRAY_LEN_CELL < MEM_MAX &&
      length_int(memory[base + ARRAY_LEN_CELL], len) && at >= 0 && at < len && base + at < MEM_MAX) {
    v.load(memory[base + at]);
  } else {
    stack[sp++] = *mem_read(e.a);
    stack[sp++] = *mem_read(e.b);
    PrecompEntry single = e;
    single.span = 1;
    st.next = i + 4;
    st.ops += 3;
    if (!run_index(single, i + 4, st)) return true;
    st.ops -= 3;
    v.load(stack[--sp]);
  }
  // The element goes to the stack once: a cube read back just after its store would wait for it.
  // A cell inside memory reads back as stored.
  for (int32_t k = 0, to = e.c; k < e.super_op; ++k, to = e.d) {
    v.store(*mem_at_fixed(to));
    if (!plain_cell(to)) v.load(*mem_read(to));
  }
  v.store(stack[sp++]);
  finish_run(e, i, st);
  return true;
}
[[gnu::noinline]] bool run_globals_index_stores(const PrecompEntry& e, int32_t i, FastState& st) {
  return globals_index_stores(e, i, st, false, 0);
}

// The next run of a chain at cell j, counted as the loop counts a run it dispatches.
void enter_next_run(int32_t j, FastState& st) {
  ++st.ops;
  st.next = j + 1;
}
// A run of the chain declined at j: the loop dispatches it itself.
bool leave_at(int32_t j, FastState& st) {
  --st.ops;
  st.next = j;
  return true;
}

// A loop's step of global a by one (`[a] LOAD [1] ADD [a] STORE`), its closing jump, the test
// of a at the head the jump reaches, and the body's element read by a when the test stays in
// the loop: one dispatch instead of four, the stepped index carried as an integer into the
// test and the read when it is a small one. Each run is taken as its own run takes it; where
// one declines (or the head is a region now) the loop goes on at its cell.
[[gnu::noinline]] bool run_loop_step(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  const Cube* x = plain_cell(e.a);
  if (sp > STACK_SIZE - 2 || !x) return false;
  int64_t v = 0;
  bool known = small_operand(*x, v);
  v += e.super_op == int_path::SUB ? -e.k : e.k;
  if (known && v >= -OCTET_MAX && v <= OCTET_MAX) [[likely]] {
    // Bytes 8..23 stay zero and the header stays, as the step leaves them.
    memcpy(mem_at_fixed(e.a)->t, &cube_octet_words.w[v + OCTET_MAX], 8);
    finish_run(e, i, st);
  } else if (known = false; !run_global_imm_store(e, cells, i, st)) {
    return false;
  }
  const int32_t j = st.next;
  const PrecompEntry& jmp = precomp[j];
  if (jmp.super != SUPER_JMP) return true;
  enter_next_run(j, st);
  if (!run_jmp(jmp, j, st)) return leave_at(j, st);
  const int32_t h = st.next;
  if (static_cast<uint32_t>(h) >= static_cast<uint32_t>(prog_len)) return true;
  const PrecompEntry& head = precomp[h];
  if (head.super != SUPER_GLOBALS_REL_BRANCH || head.a != e.a) return true;
  enter_next_run(h, st);
  // The head's run as run_globals_rel_branch takes it, on the integers when both are small.
  const Cube* bound = plain_cell(head.b);
  int64_t w, r;
  if (!bound) return leave_at(h, st);
  if (known && small_operand(*bound, w))
    r = int_path::relation_holds(head.super_op, v, w) ? 1 : -1;
  else if (!int_path::relation_binop(head.super_op, *x, *bound, r))
    return leave_at(h, st);
  finish_run(head, h, st);
  if (branch_taken(static_cast<int>(head.k), static_cast<int>(r))) st.next = head.c;
  const int32_t b = st.next;
  if (b != h + head.span || static_cast<uint32_t>(b) >= static_cast<uint32_t>(prog_len)) return true;
  const PrecompEntry& body = precomp[b];
  if (body.super != SUPER_GLOBALS_INDEX_STORES || body.b != e.a) return true;
  enter_next_run(b, st);
  if (!globals_index_stores(body, b, st, known, v)) return leave_at(b, st);
  return true;
}

// HASH_GET and HASH_HAS as their bodies run them on a stack that holds their operands, without
// the call of a body; HASH_HAS is reached through MACRO, whose nesting level it takes and gives
// back, so a run at the nesting limit leaves it to the reference loop.
[[gnu::noinline]] bool run_map_get(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 2) return false;
  hash_get_in_place(stack + sp);
  sp -= 1;
  finish_run(e, i, st);
  return true;
}
[[gnu::noinline]] bool run_map_has(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 2 || sp >= STACK_SIZE || nested_depth >= NESTED_DEPTH_LIMIT || nesting_refused) return false;
  Cube* top = stack + sp;
  const bool found = map_lookup(cube_to_int_fresh(top[-2]), top[-1]) != nullptr;
  cube_store_int_near(top[-2], found ? 1 : -1);
  sp -= 1;
  finish_run(e, i, st);
  return true;
}

// HASH_SET POP: a store made as a statement (a struct's field assignment) drops the map HASH_SET
// leaves, so it is never written.
[[gnu::noinline]] bool run_map_set_pop(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 3) return false;
  const Cube* top = stack + sp;
  map_store(cube_to_int_fresh(top[-3]), top[-2], top[-1]);
  sp -= 3;
  finish_run(e, i, st);
  return true;
}

// The map and the key of a map run from the globals a and b, copied: the map's store may
// write any cell, the globals' included, and the reference loop would have them on the stack.
struct GlobalsMapKey {
  int64_t m;
  Cube key;
};
// A word count names one map round after round: its integer is remembered as a block's is.
LastBlock last_map{};
bool globals_map_key(const PrecompEntry& e, int32_t room, GlobalsMapKey& g) {
  const Cube *map = plain_cell(e.a), *key = plain_cell(e.b);
  if (sp > STACK_SIZE - room || !map || !key) return false;
  if (!last_map.read(*map, g.m)) g.m = cube_to_int_fresh(*map);
  g.key = *key;
  return true;
}

// The three runs below push at most four cells above the stack on the way, as their cells
// would. HASH_HAS takes and gives back a nesting level through MACRO, as in run_map_has.
[[gnu::noinline]] bool run_globals_map_has(const PrecompEntry& e, int32_t i, FastState& st) {
  GlobalsMapKey g;
  if (nested_depth >= NESTED_DEPTH_LIMIT || nesting_refused || !globals_map_key(e, 3, g)) return false;
  cube_store_int_near(stack[sp++], map_lookup(g.m, g.key) ? 1 : -1);
  finish_run(e, i, st);
  return true;
}
[[gnu::noinline]] bool run_globals_map_get(const PrecompEntry& e, int32_t i, FastState& st) {
  GlobalsMapKey g;
  if (!globals_map_key(e, 2, g)) return false;
  store_found(stack[sp++], map_lookup(g.m, g.key));
  finish_run(e, i, st);
  return true;
}
// The value found (or HASH_GET's -1 for none) OP k by ADD's or SUB's plain integer path, stored
// back under the key: into the cell found, which the store would find again, or as a new key.
// v is the lookup's answer for g. Any other value (a float, a string to join) is left to the
// cells: false, with nothing changed.
bool update_found(const PrecompEntry& e, const GlobalsMapKey& g, const Cube* v) {
  int64_t x = -1;
  if (v && !plain_operand(*v, x)) return false;
  Cube value;
  cube_store_int_near(value, plain_binop(e.super_op, x, e.k));  // counts mostly have sixteen trits
  if (v) {
    const int64_t cell = v - memory;
    mem_note_write(cell);
    cube_copy_fresh(memory[cell], value);
  } else {
    map_store(g.m, g.key, value);
  }
  return true;
}
[[gnu::noinline]] bool run_globals_map_update(const PrecompEntry& e, int32_t i, FastState& st) {
  GlobalsMapKey g;
  if (!globals_map_key(e, 4, g) || !update_found(e, g, map_lookup(g.m, g.key))) return false;
  finish_run(e, i, st);
  return true;
}

// The most blocks of a chain the test run looks through for its truth cell.
constexpr int MAP_TEST_CHAIN_MAX = 8;
// Whether writing cell a leaves what a lookup in map m finds as it was: a lies in none of the
// chain's blocks (their key, value and link cells), which a short chain shows.
bool outside_chain(int64_t m, int64_t a) {
  static constexpr Cube none{};
  int64_t b = m;
  for (int n = 0; n < MAP_TEST_CHAIN_MAX && b != 0; ++n, b = map_chain_next(b)) {
    if (a >= b - MAP_LINK_OFFSET && a <= b) return false;
    // A link cell of zeros ends the chain, as map_chain_next reads it.
    const int64_t link = b - MAP_LINK_OFFSET;
    if (memory && link >= 0 && link < MEM_MAX && memcmp(memory[link].t, none.t, VALUE_TRITS) == 0)
      return true;
  }
  return b == 0;
}

// HAS of the global key in the global map, tested against the immediate k, the truth kept in
// cell d and branched on to c: one lookup. When the test goes on into the counted update of
// the same globals (a word found is counted), the update writes the cell that lookup found
// unless the truth's cell is one the update reads (the globals, the map's blocks).
[[gnu::noinline]] bool run_globals_map_test(const PrecompEntry& e, int32_t i, FastState& st) {
  GlobalsMapKey g;
  int32_t dst = e.d;
  if (nested_depth >= NESTED_DEPTH_LIMIT || nesting_refused || (e.local && !frame_cell(e.d, dst)) ||
      !globals_map_key(e, 4, g))
    return false;
  const Cube* v = map_lookup(g.m, g.key);
  const int64_t has = v ? 1 : -1;
  keep_order(e, i, dst, (has > e.k) - (has < e.k), e.c, st);
  const int32_t j = st.next;
  if (static_cast<uint32_t>(j) >= static_cast<uint32_t>(prog_len)) return true;
  const PrecompEntry& u = precomp[j];
  if (u.super != SUPER_GLOBALS_MAP_UPDATE || u.a != e.a || u.b != e.b || !v || dst == e.a || dst == e.b ||
      static_cast<uint32_t>(dst) >= static_cast<uint32_t>(MEM_MAX) || !outside_chain(g.m, dst) ||
      !update_found(u, g, v))
    return true;
  ++st.ops;
  finish_run(u, j, st);
  return true;
}

}  // namespace
}  // namespace fused
