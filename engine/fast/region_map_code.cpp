// The map instructions as machine code: lookups and stores against the map index, with the
// register code's helpers behind them.
#include "core/maps.h"
#include "engine/fast/region_native.h"

#if defined(__x86_64__)
namespace region_code {

void NativeBuilder::map_lookup_inline(int32_t i, const Insn& in) {
  const R map = operand_in(x86::RDI, in.a), key = operand_in(x86::RSI, in.b);
  // map_key_view answers without a call for its map and a key below its table's size.
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_key_view));
  e_.cmp_mem(map, x86::RAX, offsetof(MapKeyView, handle));
  const size_t other_map = e_.jcc(x86::NE);
  e_.cmp_mem(key, x86::RAX, offsetof(MapKeyView, size));
  const size_t beyond = e_.jcc(x86::AE);  // negative keys too
  e_.load32(x86::RCX, x86::Emitter::at(x86::RAX, offsetof(MapKeyView, mem_max)));
  cmp_global(x86::RCX, x86::RAX, &map_key_view, &MEM_MAX, x86::RDX, false);
  const size_t resized = e_.jcc(x86::NE);
  e_.load(x86::RDX, x86::RAX, offsetof(MapKeyView, cells));
  // As map_key_cell does, the value cell a few keys on is asked of memory: the table holds
  // that many entries more, 0 past its keys.
  // mov r8d, [rdx + key*4 + ahead]: its key cell, 0 for none
  e_.load32(x86::R8,
            x86::Emitter::at(x86::RDX, key, 2, static_cast<int32_t>(MAP_LOOK_AHEAD * sizeof(uint32_t))));
  e_.imul_imm8(x86::R8, x86::R8, static_cast<int8_t>(sizeof(Cube)));
  e_.mov_imm64(x86::R9, reinterpret_cast<uint64_t>(memory) - sizeof(Cube));
  // The value cell below it, both lines when it straddles two: its last bytes are read first.
  e_.prefetcht0(x86::Emitter::at_short(x86::R9, x86::R8, 0));
  e_.prefetcht0(x86::Emitter::at_short(x86::R9, x86::R8, 0, sizeof(Cube) - 1));
  e_.load32(x86::RAX, x86::Emitter::at(x86::RDX, key, 2));  // its key cell
  e_.test(x86::RAX, x86::RAX, false);
  const size_t absent = e_.jcc(x86::E);
  const size_t looked_up = e_.size();
  e_.lea32(x86::RSI, x86::Emitter::at_short(x86::RAX, -1));  // the value cell
  // An index holds blocks inside the memory it was made for. The helper's way below takes
  // the value into RDX as the read leaves it.
  const bool screened = screen(i, in);
  read(i, true, screened);
  const size_t found = e_.size();
  put(in.dst, x86::RDX);
  // Where the index cannot answer, the helper's way: its code comes first, so that the call
  // below knows where it starts.
  auto helper = std::make_shared<size_t>();
  by_register_code(NO_JUMP, i, in, reinterpret_cast<const void*>(&run_map_lookup), RESUME_STOP, screened,
                   helper);
  // Out of line: another map or key, which the index is asked for by a call (-1 when it
  // cannot answer), and a key it does not hold.
  later_.push_back([this, other_map, beyond, resized, looked_up, absent, found, helper, map, key] {
    for (size_t at : {other_map, beyond, resized}) e_.bind(at, e_.size());
    if (map != x86::RDI) e_.mov(x86::RDI, map);
    if (key != x86::RSI) e_.mov(x86::RSI, key);
    e_.call(reinterpret_cast<const void*>(&map_key_cell));
    e_.test(x86::RAX, x86::RAX);
    e_.bind(e_.jcc(x86::S), *helper);
    const size_t none = e_.jcc(x86::E);
    e_.bind(e_.jmp(), looked_up);
    e_.bind(absent, e_.size());
    e_.bind(none, e_.size());
    e_.mov_imm_sx(x86::RDX, -1);
    e_.bind(e_.jmp(), found);
  });
  count(in);
}

bool NativeBuilder::field_home(const Insn& in, std::vector<size_t>& slow) {
  using x86::Emitter;
  int64_t k;
  if (!constant(in.b, k) || g_.frames_top > INT32_MAX) return false;
  const Cube key = int_to_cube(k);
  const int h = map_field_hash(key);
  if (h < 0) return false;
  uint64_t w[3];
  static_assert(sizeof w == VALUE_TRITS);
  memcpy(w, key.t, sizeof w);
  const R map = operand_in(x86::RSI, in.a);
  // The map inside memory as it was on entry (a negative one fails too), its key cell m - 2h
  // at least 1.
  e_.cmp_mem(map, Emitter::at_short(x86::RSP, MEM_MAX_AT));
  slow.push_back(e_.jcc(x86::AE));
  e_.cmp_imm(map, 2 * h + 1);
  slow.push_back(e_.jcc(x86::L));
  e_.lea32(x86::RSI, Emitter::at_short(map, -2 * h));
  e_.lea(x86::RAX, Emitter::at_short(x86::RSI, x86::RSI, 1));  // 3 cells
  e_.lea(x86::RAX, Emitter::at_short(x86::RAX, x86::RAX, 3));  // 27
  add_memory(x86::RAX);
  for (int k = 0; k < 3; ++k) {
    e_.mov_imm64(x86::RDX, w[k]);
    e_.cmp_mem(x86::RDX, Emitter::at_short(x86::RAX, 8 * k));
    slow.push_back(e_.jcc(x86::NE));
  }
  key_value_clear(slow);  // neither cube a variable's
  // The key cell past the frames: cell - mem_count, unsigned, above frames_top.
  e_.mov_imm64(x86::R8, reinterpret_cast<uint64_t>(&mem_count));
  e_.load_sx32(x86::R8, Emitter::at(x86::R8));
  e_.mov32(x86::R9, x86::RSI);
  e_.sub(x86::R9, x86::R8);
  e_.cmp_imm(x86::R9, static_cast<int32_t>(g_.frames_top));
  slow.push_back(e_.jcc(x86::BE));
  e_.lea32(x86::RSI, Emitter::at_short(x86::RSI, -1));  // the value cell
  return true;
}

void NativeBuilder::field_lookup_inline(int32_t i, const Insn& in) {
  auto slow = std::make_shared<std::vector<size_t>>();
  if (!field_home(in, *slow)) {
    call_or_leave(i, in, reinterpret_cast<const void*>(&run_callee_map_lookup));
    count(in);
    return;
  }
  const bool screened = screen(i, in);
  read(i, true, screened, true);
  put(in.dst, x86::RDX);
  // Anything else: the helper from the start (it writes dst itself), as map_lookup_inline's.
  auto helper = std::make_shared<size_t>();
  by_register_code(NO_JUMP, i, in, reinterpret_cast<const void*>(&run_callee_map_lookup), RESUME_START,
                   screened, helper);
  later_.push_back([this, slow, helper] {
    for (size_t at : *slow) e_.bind(at, *helper);
  });
  count(in);
}

void NativeBuilder::field_store_inline(int32_t i, const Insn& in) {
  using x86::Emitter;
  std::vector<size_t> slow;
  if (!field_home(in, slow)) {
    call_or_leave(i, in, reinterpret_cast<const void*>(&run_callee_map_store));
    count(in);
    return;
  }
  e_.mov(x86::RDI, x86::RDX);  // the value's cube
  chunk_plain(slow);
  // Room for the cube it overwrites, which goes to callee_stores[n] with its cell.
  e_.mov_imm64(x86::RDX, reinterpret_cast<uint64_t>(&callee_store_n));
  e_.load32(x86::R8, Emitter::at(x86::RDX));
  e_.cmp32_imm(x86::R8, CALLEE_STORES_MAX);
  slow.push_back(e_.jcc(x86::AE));
  e_.lea32(x86::R9, Emitter::at_short(x86::R8, 1));
  e_.store32(Emitter::at(x86::RDX), x86::R9);
  e_.imul_imm8(x86::R8, x86::R8, static_cast<int8_t>(sizeof(CalleeStore)));
  e_.mov_imm64(x86::R9, reinterpret_cast<uint64_t>(callee_stores));
  e_.add(x86::R8, x86::R9);
  e_.store(Emitter::at_short(x86::R8, offsetof(CalleeStore, at)), x86::RSI);
  // The 27 bytes as two loads of 16, the second from byte 11.
  e_.movdqu_load(0, Emitter::at_short(x86::RDI, 0));
  e_.movdqu_load(1, Emitter::at_short(x86::RDI, sizeof(Cube) - 16));
  e_.movdqu_store(Emitter::at_short(x86::R8, offsetof(CalleeStore, old)), 0);
  e_.movdqu_store(Emitter::at_short(x86::R8, offsetof(CalleeStore, old) + sizeof(Cube) - 16), 1);
  get(x86::RCX, in.aux);
  store_plain();
  const size_t back = e_.size();
  later_.push_back([this, i, &in, slow, back, pending = pending_] {
    pending_ = pending;
    for (size_t at : slow) e_.bind(at, e_.size());
    call_helper(in, reinterpret_cast<const void*>(&run_callee_map_store));
    leave_if(x86::E, i);
    e_.bind(e_.jmp(), back);
  });
  count(in);
}

void NativeBuilder::by_register_code(size_t at, int32_t i, const Insn& in, const void* helper, int32_t resume,
                                     bool screened, std::shared_ptr<size_t> start) {
  const size_t back = e_.size();
  later_.push_back([this, at, i, &in, helper, resume, back, screened, start, pending = pending_] {
    if (start) *start = e_.size();
    if (at != NO_JUMP) e_.bind(at, e_.size());
    call_helper(in, helper);
    to_exit_.push_back({e_.jcc(x86::E), i * 4 + resume, pending});
    if (screened) {
      e_.cmp32_mem_imm(REGS, slot(in.dst), static_cast<int32_t>(STR_HANDLE_BASE));
      to_exit_.push_back({e_.jcc(x86::GE), (i + 1) * 4, pending + in.cells});
      get(x86::RDX, in.dst);
    }
    e_.bind(e_.jmp(), back);
  });
}

void NativeBuilder::map_store_inline(int32_t i, const Insn& in) {
  std::vector<size_t> other;  // to map_store_indexed, nothing written
  const R map = operand_in(x86::RDI, in.a), key = operand_in(x86::RSI, in.b);
  map_store_open(map, key, other);
  map_store_home(other);
  map_store_clear(other);
  map_store_write(in);
  const size_t done = e_.jmp();
  for (size_t at : other) e_.bind(at, e_.size());
  get(x86::RDI, in.a);
  get(x86::RSI, in.b);
  get(x86::RDX, in.aux);
  e_.load(x86::RCX, x86::RSP, LO_AT);
  e_.load(x86::R8, x86::RSP, HI_AT);
  e_.call(reinterpret_cast<const void*>(&map_store_indexed));
  e_.test_al();
  by_register_code(e_.jcc(x86::E), i, in, reinterpret_cast<const void*>(&run_map_store), RESUME_STOP_STORED);
  e_.bind(done, e_.size());
  count(in);
}

void NativeBuilder::map_store_open(R map, R key, std::vector<size_t>& other) {
  using x86::Emitter;
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_key_view));
  e_.cmp_mem(map, x86::RAX, offsetof(MapKeyView, handle));
  other.push_back(e_.jcc(x86::NE));
  e_.cmp_mem(key, x86::RAX, offsetof(MapKeyView, size));
  other.push_back(e_.jcc(x86::AE));  // negative keys too
  e_.test(key, key);                 // key 0
  other.push_back(e_.jcc(x86::E));
  e_.load32(x86::RCX, Emitter::at(x86::RAX, offsetof(MapKeyView, mem_max)));
  cmp_global(x86::RCX, x86::RAX, &map_key_view, &MEM_MAX, x86::RDX, false);
  other.push_back(e_.jcc(x86::NE));
  e_.load(x86::R9, x86::RAX, offsetof(MapKeyView, put_block));
  e_.test(x86::R9, x86::R9);  // no block open
  other.push_back(e_.jcc(x86::E));
  e_.load(x86::R10, x86::RAX, offsetof(MapKeyView, cells));
  e_.lea(x86::R10, Emitter::at(x86::R10, key, 2));  // the key's entry
  e_.cmp_mem_imm8(Emitter::at_short(x86::R10), 0, false);
  other.push_back(e_.jcc(x86::NE));  // a key already there
  e_.mov(x86::RDI, x86::RAX);        // rdi: the view from here on
  // The key's base-6561 digits: its octet words, and the hash's sums from them.
  e_.mov(x86::RCX, key);
  other.push_back(narrow_digits());  // r8, rdx the digits, rax the octet words
  e_.load(x86::RSI, Emitter::at_short(x86::RAX, x86::R8, 3));
  e_.load(x86::RCX, Emitter::at_short(x86::RAX, x86::RDX, 3));
}

void NativeBuilder::map_store_home(std::vector<size_t>& other) {
  using x86::Emitter;
  // The home slot from the digits' base-5 sums.
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_hash_digits));
  e_.movzx16_load(x86::R8, Emitter::at_short(x86::RAX, x86::R8, 1));  // low
  e_.add16_mem(x86::R8, Emitter::at(x86::RAX, x86::RDX, 1, offsetof(MapHashDigits, high)));
  e_.movzx16_load(x86::R8, Emitter::at(x86::RAX, x86::R8, 1, offsetof(MapHashDigits, slot)));  // h
  // The home slot must be empty; r11 keeps the address of its word of the empty slots.
  e_.load(x86::R11, x86::RDI, offsetof(MapKeyView, put_empty));
  e_.mov32(x86::RDX, x86::R8);
  e_.shr_imm(x86::RDX, 6, false);
  e_.lea(x86::R11, Emitter::at_short(x86::R11, x86::RDX, 3));
  e_.load(x86::RAX, Emitter::at_short(x86::R11));
  e_.bt(x86::RAX, x86::R8);
  other.push_back(e_.jcc(x86::AE));  // jnc: taken
}

void NativeBuilder::map_store_clear(std::vector<size_t>& other) {
  // Its key cell, block - 2h, must lie clear of the caller's cells, its value cell too.
  e_.lea(x86::RDX, x86::Emitter::at_short(x86::R8, x86::R8, 0));
  e_.sub(x86::R9, x86::RDX);  // the key cell
  e_.imul_imm(x86::RAX, x86::R9, static_cast<int32_t>(sizeof(Cube)));
  add_memory(x86::RAX);  // rax: the key cube
  key_value_clear(other);
}

void NativeBuilder::key_value_clear(std::vector<size_t>& slow) {
  // Both above the highest bound cube, or both below the lowest.
  e_.lea(x86::RDX, x86::Emitter::at_short(x86::RAX, -static_cast<int32_t>(sizeof(Cube))));
  e_.cmp_mem(x86::RDX, x86::Emitter::at_short(x86::RSP, HI_AT));
  const size_t above = e_.jcc(x86::A);
  e_.cmp_mem(x86::RAX, x86::Emitter::at_short(x86::RSP, LO_AT));
  slow.push_back(e_.jcc(x86::AE));
  e_.bind(above, e_.size());
}

void NativeBuilder::map_store_write(const Insn& in) {
  using x86::Emitter;
  // Nothing refuses from here on.
  e_.store32(Emitter::at_short(x86::R10), x86::R9);  // the entry
  store_narrow(x86::RAX, x86::RSI, x86::RCX);
  e_.load(x86::RDX, x86::RDI, offsetof(MapKeyView, put_count));
  e_.add_mem_imm8(Emitter::at_short(x86::RDX), 1, true);
  e_.load(x86::RSI, Emitter::at_short(x86::R11));  // the slot is empty no more
  e_.btr(x86::RSI, x86::R8);
  e_.store(Emitter::at_short(x86::R11), x86::RSI);
  e_.mov(x86::RSI, x86::RDI);  // the view
  e_.lea(x86::RDI, x86::RAX, -static_cast<int32_t>(sizeof(Cube)));
  get(x86::RCX, in.aux);
  store_plain();  // the value
  e_.load(x86::RDX, x86::RSI, offsetof(MapKeyView, put_used));
  e_.add_mem_imm8(Emitter::at_short(x86::RDX), 1, false);
  e_.cmp_mem_imm(Emitter::at_short(x86::RDX), static_cast<int32_t>(MAP_SLOTS), false);
  const size_t filled = e_.jcc(x86::E);
  const size_t put = e_.size();
  later_.push_back([this, filled, put] {
    e_.bind(filled, e_.size());
    e_.call(reinterpret_cast<const void*>(&map_put_filled));
    e_.bind(e_.jmp(), put);
  });
}

void NativeBuilder::cmp_global(R x, R base, const void* near, const void* at, R scratch, bool wide) {
  const int64_t d = reinterpret_cast<intptr_t>(at) - reinterpret_cast<intptr_t>(near);
  if (d >= INT32_MIN && d <= INT32_MAX) {
    e_.cmp_mem(x, x86::Emitter::at(base, static_cast<int32_t>(d)), wide);
  } else {
    e_.mov_imm64(scratch, reinterpret_cast<uint64_t>(at));
    e_.cmp_mem(x, x86::Emitter::at(scratch), wide);
  }
}

void NativeBuilder::add_memory(R x) { use(e_.add_rip(x), MEMORY); }

void NativeBuilder::place_constants() {
  e_.align(16);
  const size_t base = e_.size();
  // BY_OCTET's 16-bit lanes: 1, 6561, 1, 0 (the fourth octet is the header's). HEADER_HIGH:
  // the integer header where bytes 24..26 fall in a cube's high half (bytes 11..26). SPAN:
  // the cube range's width, 2 CUBE_INT_MAX, as a 64-bit word. BOTTOM: -CUBE_INT_MAX.
  static constexpr uint8_t row[MEMORY][16] = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
      {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
      {1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3},
      {1, 0, 9, 0, 1, 0, 9, 0, 1, 0, 9, 0, 1, 0, 9, 0},
      {1, 0, 81, 0, 1, 0, 81, 0, 1, 0, 81, 0, 1, 0, 81, 0},
      {1, 0, 0xA1, 0x19, 1, 0, 0, 0, 1, 0, 0xA1, 0x19, 1, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, LAYER_PLAIN, VT_NUMBER, KIND_DATA},
      {span(0), span(1), span(2), span(3), span(4), span(5), span(6), span(7)},
      {bottom(0), bottom(1), bottom(2), bottom(3), bottom(4), bottom(5), bottom(6), bottom(7)}};
  static_assert(HDR_LAYER - 11 == 13 && HDR_TYPE - 11 == 14, "the header's place in the high half");
  for (const auto& r : row)
    for (uint8_t b : r) e_.byte(b);
  e_.u64(reinterpret_cast<uint64_t>(memory));
  e_.u64(0);
  for (auto [at, k] : const_refs_) e_.bind(at, base + 16 * static_cast<size_t>(k));
}

}  // namespace region_code
#endif
