// What each instruction may leave unwritten (analyse): the variables that may differ from
// their cubes, those read before they are surely written, and what each call writes back and
// reads again.
#include "engine/fast/region_translator.h"

namespace region_code {
namespace {
// What each call writes back (g.fresh): the variables written since the region's start or
// the last instruction that wrote everything back, on any path to the call. The others'
// cubes hold their values, or what a callee or body left there.
void calls_write_back(Region& g, int32_t nv) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  auto bit = [&](int32_t r) { return r >= 0 && r < nv ? 1ull << r : 0ull; };
  std::vector<uint64_t> fresh_in(n, 0);
  std::vector<uint8_t> seen(n, 0);
  std::vector<int32_t> work{0};
  seen[0] = 1;
  while (!work.empty()) {
    const int32_t k = work.back();
    work.pop_back();
    const Insn& in = g.code[k];
    const uint64_t out = (writes_any_cell(in) ? 0 : fresh_in[k]) | (writes_dst(in) ? bit(in.dst) : 0);
    for (int32_t t : successors(in, k, n)) {
      if (t < 0 || (seen[t] && (fresh_in[t] | out) == fresh_in[t])) continue;
      seen[t] = 1;
      fresh_in[t] |= out;
      work.push_back(t);
    }
  }
  g.fresh.assign(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < n; ++k)
    if (has_effect(g.code[k].op, E_CALL)) g.fresh[static_cast<size_t>(k)] = fresh_in[k] & g.code[k].dirty;
}

// The variables each call reads again from their cubes after the callee (its held): those
// whose registers a later instruction may use before it surely writes them, as an operand,
// a value pushed at a way out or a value written back (whatever is dirty where it may leave).
// reads_at holds each instruction's operands and pushed values.
void calls_read_again(Region& g, const std::vector<uint64_t>& reads_at, int32_t nv) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  auto bit = [&](int32_t r) { return r >= 0 && r < nv ? 1ull << r : 0ull; };
  std::vector<uint64_t> live_in(n, 0);
  auto live_out = [&](int32_t k) {
    uint64_t out = 0;
    for (int32_t t : successors(g.code[k], k, n))
      if (t >= 0) out |= live_in[t];
    return out;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t k = n - 1; k >= 0; --k) {
      const Insn& in = g.code[k];
      const uint64_t defs = writes_dst(in) ? bit(in.dst) : 0;
      const uint64_t live = reads_at[k] | in.dirty | (live_out(k) & ~defs);
      if (live != live_in[k]) {
        live_in[k] = live;
        changed = true;
      }
    }
  }
  for (int32_t k = 0; k < n; ++k)
    if (has_effect(g.code[k].op, E_CALL)) g.code[k].held = live_out(k);
}

}  // namespace

// Which variables may differ from their cubes before each instruction (union over the
// paths reaching it since the last write-back), and which are surely written (intersection):
// a variable read where it is not surely written must be read from its cube on entry.
// Regions with more variables than a mask holds write back and read everything.
void analyse(Region& g) {
  const int32_t nv = static_cast<int32_t>(g.vars.size());
  const int32_t n = static_cast<int32_t>(g.code.size());
  if (nv > 64) {
    for (Insn& in : g.code) in.dirty = in.held = ~0ull;
    g.load = ~0ull;
    return;
  }
  const uint64_t all = nv == 64 ? ~0ull : (1ull << nv) - 1;
  auto bit = [&](int32_t r) { return r >= 0 && r < nv ? 1ull << r : 0ull; };
  std::vector<uint64_t> dirty_in(n, 0), sure_in(n, all), reads_at(n, 0);
  std::vector<uint8_t> seen(n, 0);
  std::vector<int32_t> work{0};
  seen[0] = 1;
  sure_in[0] = 0;
  while (!work.empty()) {
    int32_t k = work.back();
    work.pop_back();
    const Insn& in = g.code[k];
    uint64_t dirty = dirty_in[k], sure = sure_in[k];
    if (writes_dst(in)) {
      dirty |= bit(in.dst);
      sure |= bit(in.dst);
    }
    for (int32_t t : successors(in, k, n)) {
      if (t < 0) continue;
      uint64_t d = dirty_in[t] | dirty, su = seen[t] ? (sure_in[t] & sure) : sure;
      if (seen[t] && d == dirty_in[t] && su == sure_in[t]) continue;
      seen[t] = 1;
      dirty_in[t] = d;
      sure_in[t] = su;
      work.push_back(t);
    }
  }
  // Reads: operands, and the registers an exit pushes.
  g.load = 0;
  uint64_t unsure = 0;
  for (int32_t k = 0; k < n; ++k) {
    Insn& in = g.code[k];
    in.dirty = dirty_in[k];
    if (!seen[k]) continue;
    const RegionOpInfo& info = op_info(in.op);
    uint64_t reads = (info.reads & F_A ? bit(in.a) : 0) | (info.reads & F_B ? bit(in.b) : 0) |
                     (info.reads & F_AUX ? bit(in.aux) : 0);
    // An instruction with no way out of its own names stub in.exit too (stub 0, or the one
    // of the read it replaced): its registers count as read there, which keeps regions from
    // entering where the cells have not yet made those variables integers.
    for (int32_t e : {in.exit, info.exits == 2 ? in.exit2 : in.exit}) {
      const Stub& st = g.stubs[e];
      for (int32_t j = 0; j < st.count; ++j) reads |= bit(g.stub_regs[st.first + j]);
    }
    g.load |= reads & ~sure_in[k];
    reads_at[k] = reads;
    unsure |= dirty_in[k] & ~sure_in[k];
  }
  for (int32_t k = 0; k < n; ++k) g.code[k].held = sure_in[k] | g.load;
  calls_read_again(g, reads_at, nv);
  calls_write_back(g, nv);
  // A write-back where a variable may be dirty but is not surely written skips it on the
  // paths that did not write it: its register starts as UNWRITTEN instead of being read.
  for (uint64_t m = unsure & ~g.load; m; m &= m - 1)
    g.regs[static_cast<size_t>(__builtin_ctzll(m))] = UNWRITTEN;
}

}  // namespace region_code
