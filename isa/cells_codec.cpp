// Cell compression, the tritwise keyed transform, SHA-256 of strings, integer and cube text
// forms, heap snapshots of cell ranges, and file backup with cp. The range opcodes address
// memory directly: a range that leaves memory is refused whole (-1, nothing written), and a
// destination that overlaps its source is written as if the source had been read first.
#include <cstdio>
#include <cstdlib>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/tool_args.h"
#include "platform/sha256.h"
#include "platform/spawn.h"

namespace {

constexpr int64_t RUN_MAX = 127;  // cells one (count, value) pair stands for at most
constexpr size_t BACKUP_CMD_MAX = 2048;
constexpr size_t SERIAL_WORD = 27;  // letters of a cube's text form, one per byte

// Cells a .. a+n-1 all lie in memory.
bool range_in_memory(int64_t a, int64_t n) {
  if (!memory) mem_init();
  return a >= 0 && n >= 0 && a <= MEM_MAX - n;
}

bool overlap(int64_t a, int64_t na, int64_t b, int64_t nb) { return a < b + nb && b < a + na; }

// The values of a source range: read in place, or from a copy taken before any write.
struct Source {
  int64_t base;
  int64_t* copy;
  int64_t at(int64_t i) const { return copy ? copy[i] : cube_to_int(memory[base + i]); }
};

// A copy of the source when the output range [dst, dst+out) covers part of it. False when
// that copy is needed and there is no memory for it.
bool take_source(Source& s, int64_t n, int64_t dst, int64_t out) {
  s.copy = nullptr;
  if (!overlap(s.base, n, dst, out)) return true;
  s.copy = static_cast<int64_t*>(malloc(static_cast<size_t>(n) * sizeof(int64_t)));
  for (int64_t i = 0; s.copy && i < n; ++i) s.copy[i] = cube_to_int(memory[s.base + i]);
  return s.copy != nullptr;
}

int64_t run_at(const Source& s, int64_t i, int64_t n) {
  int64_t v = s.at(i), j = i + 1;
  while (j < n && j - i < RUN_MAX && s.at(j) == v) ++j;
  return j - i;
}

void op_compress() {
  int64_t dst = pop_int();
  int64_t n = pop_int();
  Source in{pop_int(), nullptr};
  if (n < 1) return push_int(0);
  if (!range_in_memory(in.base, n)) return push_int(-1);
  int64_t k = 0;
  for (int64_t i = 0; i < n; i += run_at(in, i, n)) k += 2;
  if (!range_in_memory(dst, k) || !take_source(in, n, dst, k)) return push_int(-1);
  k = 0;
  for (int64_t i = 0, run; i < n; i += run, k += 2) {
    run = run_at(in, i, n);
    mem_put(dst + k, int_to_cube(run));
    mem_put(dst + k + 1, int_to_cube(in.at(i)));
  }
  free(in.copy);
  push_int(k);
}

// Cells the stream expands to, counted up to room (its counts can add up past any memory).
int64_t expanded_size(const Source& s, int64_t m, int64_t room) {
  int64_t total = 0;
  for (int64_t i = 0; i < m - 1 && total < room; i += 2) {
    int64_t count = s.at(i);
    if (count >= 1) total += count < room - total ? count : room - total;
  }
  return total;
}

// The output stops at the end of memory; the count pushed is what was written.
void op_decompress() {
  int64_t dst = pop_int();
  int64_t m = pop_int();
  Source in{pop_int(), nullptr};
  if (m < 2) return push_int(0);
  if (!range_in_memory(in.base, m) || !range_in_memory(dst, 0)) return push_int(-1);
  int64_t out = expanded_size(in, m, MEM_MAX - dst);
  if (!take_source(in, m, dst, out)) return push_int(-1);
  int64_t w = 0;
  for (int64_t i = 0; i < m - 1 && w < out; i += 2) {
    Cube v = int_to_cube(in.at(i + 1));
    for (int64_t c = in.at(i); c >= 1 && w < out; --c) mem_put(dst + w++, v);
  }
  free(in.copy);
  push_int(w);
}

// Obfuscation, not encryption: each trit is multiplied by the trit of key + i + 1 at its
// position. Applied twice it restores every trit where that key trit is not 0.
void op_encrypt() {
  Cube key = pop();
  int64_t n = pop_int();
  int64_t addr = pop_int();
  if (n < 1) return push_int(n);
  if (!range_in_memory(addr, n)) return push_int(-1);
  for (int64_t i = 0; i < n; ++i) {
    Cube s = cube_add(key, int_to_cube(i + 1));
    Cube* c = mem_at(low32(addr + i));
    for (int t = 0; t < VALUE_TRITS; ++t) c->t[t] = static_cast<int8_t>(c->t[t] * s.t[t]);
    cube_set_int_header(*c);
  }
  push_int(n);
}

void op_sha256() {
  int64_t v = pop_int();
  if (!str_is_handle(v)) return push_int(-1);
  char hex[SHA256_HEX_CHARS + 1];
  sha256_hex(str_ptr(v), static_cast<size_t>(str_len(v)), hex);
  push_int(str_new(hex, SHA256_HEX_CHARS));
}

void op_serialize() {
  char text[32];
  snprintf(text, sizeof text, "%ld", static_cast<long>(pop_int()));
  push_int(str_new_cstr(text));
}

// The letters of the bytecode text: T is +1, A is -1, anything else 0.
void op_deserialize() {
  Cube c = pop();
  int64_t v = cube_to_int(c);
  if (v < STR_HANDLE_BASE || !str_is_handle(v) || str_len(v) < static_cast<int32_t>(SERIAL_WORD))
    return push(c);
  const char* p = str_ptr(v);
  for (size_t i = 0; i < SERIAL_WORD; ++i) c.t[i] = p[i] == 'T' ? 1 : p[i] == 'A' ? -1 : 0;
  push(c);
}

void op_backup() {
  int64_t dstv = pop_int();
  int64_t srcv = pop_int();
  char src[TOOL_TEXT_MAX], dst[TOOL_TEXT_MAX];
  if (!tool_text(srcv, src) || !tool_text(dstv, dst) || command_cut(BACKUP_CMD_MAX, "cp '%s' '%s'", src, dst))
    return push_int(-1);
  const char* argv[] = {"cp", "--", src, dst, nullptr};
  SpawnRequest req{argv};
  push_int(zorvik_spawn_run(req) == 0 ? 1 : -1);
}

// Cell addr+k is copied whole into cell h-k of the new block, h being the heap_ptr before.
void op_snapshot() {
  int64_t n = pop_int();
  int64_t addr = pop_int();
  if (n < 1) return push_int(heap_ptr);
  int64_t h = heap_reserve(n);
  if (h < 0) return push_int(-1);
  for (int64_t k = 0; k < n && addr + k < MEM_MAX; ++k) cell_write(h - k, cell_read(addr + k));
  push_int(h);
}

void op_mount() {
  pop();
  pop();
  push_int(-1);
}

void op_umount() {
  pop();
  push_int(-1);
}

const OpReg ops[] = {
    {Op::COMPRESS, op_compress}, {Op::DECOMPRESS, op_decompress}, {Op::ENCRYPT, op_encrypt},
    {Op::SHA256, op_sha256},     {Op::SERIALIZE, op_serialize},   {Op::DESERIALIZE, op_deserialize},
    {Op::BACKUP, op_backup},     {Op::RESTORE, op_backup},        {Op::SNAPSHOT, op_snapshot},
    {Op::MOUNT, op_mount},       {Op::UMOUNT, op_umount},
};

}  // namespace

const OpFamily family_cells_codec = make_family("cells_codec", ops);
