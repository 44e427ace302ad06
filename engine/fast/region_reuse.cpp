// The reuse passes: reads, results and lookups that an earlier instruction already made on
// every path, taken again as copies.
#include "engine/fast/region_translator.h"

namespace region_code {
namespace {
// The facts (one bit each, count of them) that hold on every path from the region's start
// into each instruction, after(k, facts into k) giving those out of it; seen: whether any
// path reaches the instruction.
template <class After>
std::vector<uint64_t> facts_on_every_path(const Region& g, size_t count, After after,
                                          std::vector<uint8_t>& seen) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  std::vector<uint64_t> in_of(n, count == 64 ? ~0ull : (1ull << count) - 1);
  seen.assign(n, 0);
  std::vector<int32_t> work{0};
  in_of[0] = 0;
  seen[0] = 1;
  while (!work.empty()) {
    const int32_t k = work.back();
    work.pop_back();
    const uint64_t out = after(k, in_of[k]);
    for (int32_t t : successors(g.code[k], k, n)) {
      if (t < 0) continue;
      const uint64_t h = seen[t] ? in_of[t] & out : out;
      if (seen[t] && h == in_of[t]) continue;
      seen[t] = 1;
      in_of[t] = h;
      work.push_back(t);
    }
  }
  return in_of;
}

}  // namespace

// A read of a cell that registers already hold on every path to it, read there from the
// same address with no store since: a partition's exchange reads again the cells its scans
// stopped at. Such a read becomes copies of those registers. Its cells are the same, and
// the read it repeats would have answered the same or left the same way.
void reuse_reads(Region& g) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  const int32_t first_temp = static_cast<int32_t>(g.vars.size()) + g.nconst;
  // Each fact: R[dst] = the cell at R[aux], and for an indexed read R[aux] = R[a] + R[b]
  // (a and b are -1 for a plain read).
  struct Fact {
    int32_t a, b, aux, dst;
    bool operator==(const Fact&) const = default;
  };
  auto fact = [&](const Insn& in) {
    return in.op == R_LOADX ? Fact{in.a, in.b, in.aux, in.dst} : Fact{-1, -1, in.a, in.dst};
  };
  auto is_read = [](const Insn& in) { return op_info(in.op).reuse == REUSE_READ; };
  std::vector<Fact> facts;
  for (const Insn& in : g.code) {
    if (!is_read(in)) continue;
    const Fact f = fact(in);
    if (f.dst == f.aux || f.dst == f.a || f.dst == f.b ||
        (in.op == R_LOADX && (f.aux < first_temp || f.aux == f.a || f.aux == f.b)))
      continue;
    if (std::find(facts.begin(), facts.end(), f) == facts.end() && facts.size() < 64) facts.push_back(f);
  }
  if (facts.empty()) return;
  auto fact_of = [&](const Insn& in) -> uint64_t {
    auto it = std::find(facts.begin(), facts.end(), fact(in));
    return it == facts.end() ? 0 : 1ull << (it - facts.begin());
  };
  auto naming = [&](int32_t r) {
    uint64_t m = 0;
    for (size_t f = 0; f < facts.size(); ++f)
      if (facts[f].a == r || facts[f].b == r || facts[f].aux == r || facts[f].dst == r) m |= 1ull << f;
    return m;
  };
  auto after = [&](const Insn& in, uint64_t held) {
    if (writes_cells(in)) return uint64_t{0};
    if (!writes_dst(in)) return held;
    held &= ~naming(in.dst);
    if (writes_aux(in)) held &= ~naming(in.aux);
    return is_read(in) ? held | fact_of(in) : held;
  };
  std::vector<uint8_t> seen;
  const std::vector<uint64_t> in_of = facts_on_every_path(
      g, facts.size(), [&](int32_t k, uint64_t held) { return after(g.code[k], held); }, seen);
  for (int32_t k = 0; k < n; ++k) {
    Insn& in = g.code[k];
    if (!seen[k] || !is_read(in)) continue;
    for (uint64_t m = in_of[k]; m; m &= m - 1) {
      const Fact& f = facts[static_cast<size_t>(__builtin_ctzll(m))];
      if (in.op == R_LOADM) {
        if (f.aux != in.a) continue;
        in.op = R_MOV;
        in.a = f.dst;
        break;
      }
      if (f.a < 0 || !((f.a == in.a && f.b == in.b) || (f.a == in.b && f.b == in.a)) || in.dst == f.aux)
        continue;
      in.op = R_MOV2;
      in.a = f.dst;
      in.b = f.aux;
      break;
    }
  }
}

// A product, sum or difference of the same registers computed on every path to it, with
// none of them written since: an escape test's x*x read again in the loop's body. It becomes
// a copy of the earlier result. Those operations read only their operands, so the earlier
// one would have left where this one would, and this one never leaves. ADD is not taken:
// two joins of the same strings make two strings.
void reuse_results(Region& g) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  struct Fact {
    uint8_t op;
    int32_t a, b, dst;
    bool operator==(const Fact&) const = default;
  };
  auto fact = [](const Insn& in) {
    const bool swap = op_info(in.op).reuse == REUSE_EITHER_WAY && in.a > in.b;
    return Fact{in.op, swap ? in.b : in.a, swap ? in.a : in.b, in.dst};
  };
  // A callee in place's field lookup reads only the map's cells, which nothing but stores,
  // calls, bodies and joins (a collection renumbers the strings cells hold) changes.
  auto can_reuse = [](const Insn& in) {
    const RegionReuse r = op_info(in.op).reuse;
    return r == REUSE_RESULT || r == REUSE_EITHER_WAY || (r == REUSE_FIELD && in.rel);
  };
  std::vector<Fact> facts;
  bool repeated = false;  // some operation of the same operands comes twice
  for (const Insn& in : g.code) {
    if (!can_reuse(in) || in.dst == in.a || in.dst == in.b) continue;
    const Fact f = fact(in);
    bool known = false;
    for (const Fact& e : facts)
      if (e.op == f.op && e.a == f.a && e.b == f.b) {
        repeated = true;
        known |= e.dst == f.dst;
      }
    if (!known && facts.size() < 64) facts.push_back(f);
  }
  if (!repeated) return;
  std::vector<uint64_t> named(g.regs.size(), 0);  // by register: the facts naming it
  for (size_t f = 0; f < facts.size(); ++f)
    for (const int32_t r : {facts[f].a, facts[f].b, facts[f].dst}) named[static_cast<size_t>(r)] |= 1ull << f;
  auto naming = [&](int32_t r) { return r >= 0 && r < static_cast<int32_t>(named.size()) ? named[r] : 0; };
  // By instruction: the fact it makes and the facts it ends (whatever writes cells or reads
  // the variables again, or sets registers besides dst and aux, ends every one).
  uint64_t lookups = 0;
  for (size_t f = 0; f < facts.size(); ++f)
    if (op_info(facts[f].op).reuse == REUSE_FIELD) lookups |= 1ull << f;
  std::vector<uint64_t> gen(n, 0), kill(n, 0);
  for (int32_t k = 0; k < n; ++k) {
    const Insn& in = g.code[k];
    if (may_join(in)) kill[k] = lookups;
    if (ends_results(in)) {
      kill[k] = ~0ull;
      continue;
    }
    if (!writes_dst(in)) continue;
    kill[k] |= naming(in.dst) | (names_aux(in) ? naming(in.aux) : 0);
    if (can_reuse(in))
      if (auto it = std::find(facts.begin(), facts.end(), fact(in)); it != facts.end())
        gen[k] = 1ull << (it - facts.begin());
  }
  std::vector<uint8_t> seen;
  const std::vector<uint64_t> in_of = facts_on_every_path(
      g, facts.size(), [&](int32_t k, uint64_t held) { return (held & ~kill[k]) | gen[k]; }, seen);
  for (int32_t k = 0; k < n; ++k) {
    Insn& in = g.code[k];
    if (!seen[k] || !can_reuse(in)) continue;
    const Fact f = fact(in);
    for (uint64_t m = in_of[k]; m; m &= m - 1) {
      const Fact& e = facts[static_cast<size_t>(__builtin_ctzll(m))];
      if (e.op != f.op || e.a != f.a || e.b != f.b) continue;
      in.op = R_MOV;
      in.a = e.dst;
      in.b = 0;
      in.takes = 0;
      in.rel = 0;
      ++region_results_reused;
      break;
    }
  }
}

// A counted update of the key a HASH_HAS asked on every path to it, with neither register
// written nor any cell or string changed since (no store, call, body, join or callee's
// frame), takes the value cell the HASH_HAS found (its aux register, -1 for none or a walk
// over the cubes) instead of looking the key up again: the update's dst names that register.
void reuse_lookups(Region& g) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  // One fact per map, key and found register: the copies of a block (rotate_jumps) ask with
  // the same registers.
  struct Ask {
    int32_t a, b, aux;
    bool operator==(const Ask&) const = default;
  };
  std::vector<Ask> asks;
  for (const Insn& in : g.code)
    if (op_info(in.op).reuse == REUSE_ASK && in.dst != in.a && in.dst != in.b && asks.size() < 64 &&
        std::find(asks.begin(), asks.end(), Ask{in.a, in.b, in.aux}) == asks.end())
      asks.push_back({in.a, in.b, in.aux});
  if (asks.empty()) return;
  auto naming = [&](int32_t r) {
    uint64_t m = 0;
    for (size_t f = 0; f < asks.size(); ++f)
      if (asks[f].a == r || asks[f].b == r || asks[f].aux == r) m |= 1ull << f;
    return m;
  };
  auto after = [&](int32_t k, uint64_t held) -> uint64_t {
    const Insn& in = g.code[k];
    if (ends_results(in) || has_effect(in.op, E_JOINS))
      return 0;  // a join even where it is left to the cells
    if (writes_dst(in)) held &= ~naming(in.dst);
    if (names_aux(in)) held &= ~naming(in.aux);
    if (op_info(in.op).reuse == REUSE_ASK)
      if (auto it = std::find(asks.begin(), asks.end(), Ask{in.a, in.b, in.aux}); it != asks.end())
        held |= 1ull << (it - asks.begin());
    return held;
  };
  std::vector<uint8_t> seen;
  const std::vector<uint64_t> in_of = facts_on_every_path(g, asks.size(), after, seen);
  for (int32_t k = 0; k < n; ++k) {
    Insn& in = g.code[k];
    if (!seen[k] || op_info(in.op).reuse != REUSE_TAKES_ASK) continue;
    for (uint64_t m = in_of[k]; m; m &= m - 1) {
      const Ask& h = asks[static_cast<size_t>(__builtin_ctzll(m))];
      if (h.a != in.a || h.b != in.b) continue;
      in.dst = h.aux;
      break;
    }
  }
}

}  // namespace region_code
