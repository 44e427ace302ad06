// A translation resolved: its jumps to instructions and stubs, the final register numbers,
// the jumps rotated and the counted loops' steps fused, then the passes.
#include "engine/fast/region_translator.h"

namespace region_code {

// Turns jumps to cells into instruction indices, appending an exit for each jump that leaves the
// region, and packs variables, constants and temporaries into one run of register numbers. The
// later steps work on those indices and numbers. Rotation then replaces a jump to a short test
// with a copy of it, which can put a counter's step right beside its test for fusing. The reuse
// passes, the analysis and the float check see the code in that shape.
bool Translator::resolve() {
  for (const Fixup& f : fixups) {
    int32_t to;
    if (inside(f.cell)) {
      to = at_cell[rel_cell(f.cell)];
      if (to < 0) return false;
    } else {
      int32_t s = stub(f.cell);
      Insn out;
      out.op = R_EXIT;
      out.exit = s;
      g.code.push_back(out);
      to = static_cast<int32_t>(g.code.size() - 1);
    }
    g.code[f.insn].target = to;
  }
  g.has_maps =
      std::any_of(g.code.begin(), g.code.end(), [](const Insn& in) { return has_effect(in.op, E_MAPS); });
  // Where maps are, a tested frame keeps the watched cells it was tested with.
  if (g.has_maps)
    for (InlineFrame& f : g.inlines) {
      // Taken before the renumbering and before regs is sized from temps, so both get a final
      // number and a slot.
      f.watch_lo = temp();
      f.watch_len = temp();
    }
  int32_t nv = static_cast<int32_t>(g.vars.size());
  g.nconst = static_cast<int32_t>(consts.size());
  // Variables keep their index, constants follow, then temporaries: with nv 5 and nconst 3,
  // REG_CONST + 2 becomes 7 and REG_TEMP becomes 8.
  auto number = [&](int32_t r) {
    if (r >= REG_TEMP) return nv + g.nconst + (r - REG_TEMP);
    if (r >= REG_CONST) return nv + (r - REG_CONST);
    return r;
  };
  for (Insn& in : g.code) {
    in.dst = number(in.dst);
    in.a = number(in.a);
    in.b = number(in.b);
    in.aux = number(in.aux);
  }
  for (int32_t& r : g.stub_regs) r = number(r);
  for (InlineFrame& f : g.inlines) {
    g.frames_top = std::max(g.frames_top, f.base + f.size);
    f.mark = number(f.mark);
    f.ok = number(f.ok);
    if (f.value.first >= 0) f.value.first = number(f.value.first);
    if (g.has_maps) {
      f.watch_lo = number(f.watch_lo);
      f.watch_len = number(f.watch_len);
    }
    for (auto& [at, r] : f.locals) r = number(r);
    for (int32_t& r : f.unset) r = number(r);
  }
  g.regs.assign(static_cast<size_t>(nv + g.nconst + temps), 0);
  for (int32_t v = 0; v < nv; ++v) {
    const Var& var = g.vars[v];
    (var.local ? g.locals : g.globals).push_back(v);
    if (!var.local) continue;
    // The local just pushed is the first when the size is 1, and it seeds both bounds.
    if (g.locals.size() == 1 || var.where < g.slot_lo) g.slot_lo = var.where;
    if (g.locals.size() == 1 || var.where > g.slot_hi) g.slot_hi = var.where;
  }
  for (int32_t c = 0; c < g.nconst; ++c) g.regs[nv + c] = consts[c];
  rotate_jumps();
  fuse_step_tests();
  reuse_reads(g);
  reuse_results(g);
  if (g.has_maps) reuse_lookups(g);
  analyse(g);
  // Joined in the order number() lays registers out, so an index into kinds is a register number.
  std::vector<uint8_t> kinds = var_float;
  kinds.insert(kinds.end(), const_float.begin(), const_float.end());
  kinds.insert(kinds.end(), temp_float.begin(), temp_float.end());
  if (!float_kinds_hold(g, kinds, why)) return declined(g.head, why);
  for (int32_t k : g.locals) {
    g.local_cells.push_back({k, g.vars[k].where});
    if (loads(g, k)) g.local_reads.push_back({k, g.vars[k].where});
  }
  return true;
}

int32_t Translator::block_branch(const std::vector<Insn>& code, int32_t k) {
  constexpr int32_t COPY_MAX = 8;
  // Looks at no more than eight instructions, the branch included: from k = 10 it stops after 17.
  for (int32_t j = k; j < k + COPY_MAX && j < static_cast<int32_t>(code.size()); ++j) {
    const RegionFlow flow = op_info(code[j].op).flow;
    if (flow == FLOW_BRANCH) return j;
    // A callee in place branches to its call made as a call: its copy would go on in the
    // original, not in the copy.
    if (flow != FLOW_NEXT) return -1;
  }
  return -1;
}

void Translator::fuse_step_tests() {
  for (size_t k = 0; k + 1 < g.code.size(); ++k) {
    Insn& add = g.code[k];
    const Insn br = g.code[k + 1];
    if (add.op != R_ADDK || add.dst != add.a || add.dst >= static_cast<int32_t>(g.vars.size()) ||
        op_info(br.op).orders == 0 || br.a != add.dst || br.b == add.dst)
      continue;
    // The branch stays in its slot, so indices hold and other jumps to it still work.
    add.op = R_ADDK_BR;
    add.rel = br.rel;
    add.aux = br.b;
    add.target = br.target;
    add.next = br.next;
    add.exit2 = br.exit;
    // Must read add.cells before the branch's are added: cells 3 with br.pre 1 and br.cells 4 give
    // pre2 4, then cells 7.
    add.pre2 = add.cells + br.pre;
    add.cells += br.cells;
  }
}

void Translator::rotate_jumps() {
  const std::vector<Insn> old = std::move(g.code);
  std::vector<int32_t> map(old.size());
  std::vector<int32_t> next_old;  // the old instruction after each new one's branch
  g.code.clear();
  for (size_t k = 0; k < old.size(); ++k) {
    map[k] = static_cast<int32_t>(g.code.size());
    int32_t br = op_info(old[k].op).flow == FLOW_JUMP ? block_branch(old, old[k].target) : -1;
    if (br < 0) {
      g.code.push_back(old[k]);
      next_old.push_back(static_cast<int32_t>(k + 1));
      continue;
    }
    for (int32_t j = old[k].target; j <= br; ++j) {
      Insn c = old[j];
      if (j == old[k].target) {
        // The jump itself is dropped, so the first copy carries its cells.
        c.pre += old[k].cells;
        c.pre2 += old[k].cells;
        c.cells += old[k].cells;
      }
      g.code.push_back(c);
      next_old.push_back(j + 1);
    }
  }
  for (InlineFrame& f : g.inlines) f.fallback = map[f.fallback];
  // Targets stay old indices until here, since a forward target has no map entry while copying. If
  // old 4 jumps to a test at 1 and 2, the copied branch goes on at map[3].
  for (size_t k = 0; k < g.code.size(); ++k) {
    Insn& in = g.code[k];
    if (has_target(in.op)) in.target = map[in.target];
    // Past the last old instruction there is no map entry, so next is 0.
    in.next = next_old[k] < static_cast<int32_t>(map.size()) ? map[next_old[k]] : 0;
  }
}

}  // namespace region_code
