// The map instructions as machine code: lookups and stores against the map index, with the
// register code's helpers behind them.
#include "engine/fast/region_native.h"

#if defined(__x86_64__)
namespace region_code {

void NativeBuilder::map_lookup_inline(int32_t i, const Insn& in) {
  const R map = operand_in(x86::RDI, in.a), key = operand_in(x86::RSI, in.b);
  // map_key_view answers without a call for its map and a key below its table's size.
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_key_view));
  e_.rm_mem({0x3B}, map, x86::RAX, offsetof(MapKeyView, handle));  // cmp map, [handle]
  const size_t other_map = e_.jcc(x86::NE);
  e_.rm_mem({0x3B}, key, x86::RAX, offsetof(MapKeyView, size));  // cmp key, [size]
  const size_t beyond = e_.jcc(x86::AE);                         // negative keys too
  e_.rm_mem({0x8B}, x86::RCX, x86::RAX, offsetof(MapKeyView, mem_max), false);
  cmp_global(x86::RCX, x86::RAX, &map_key_view, &MEM_MAX, x86::RDX, false);
  const size_t resized = e_.jcc(x86::NE);
  e_.load(x86::RDX, x86::RAX, offsetof(MapKeyView, cells));
  // As map_key_cell does, the value cell a few keys on is asked of memory: the table holds
  // that many entries more, 0 past its keys.
  // mov r8d, [rdx + key*4 + ahead]: its key cell, 0 for none
  e_.load32(x86::R8,
            x86::Emitter::at(x86::RDX, key, 2, static_cast<int32_t>(MAP_LOOK_AHEAD * sizeof(uint32_t))));
  bytes({0x4D, 0x6B, 0xC0, 0x1B});  // imul r8, r8, 27
  e_.mov_imm64(x86::R9, reinterpret_cast<uint64_t>(memory) - sizeof(Cube));
  // The value cell below it, both lines when it straddles two: its last bytes are read first.
  bytes({0x43, 0x0F, 0x18, 0x0C, 0x01});                    // prefetcht0 [r9 + r8]
  bytes({0x43, 0x0F, 0x18, 0x4C, 0x01, 0x1A});              // prefetcht0 [r9 + r8 + 26]
  e_.load32(x86::RAX, x86::Emitter::at(x86::RDX, key, 2));  // mov eax, [rdx + key*4]
  bytes({0x85, 0xC0});                                      // test eax, eax
  const size_t absent = e_.jcc(x86::E);
  const size_t looked_up = e_.size();
  bytes({0x8D, 0x70, 0xFF});  // lea esi, [rax - 1]: the value cell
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
    bytes({0x48, 0x85, 0xC0});  // test rax, rax
    e_.bind(e_.jcc(x86::S), *helper);
    const size_t none = e_.jcc(x86::E);
    e_.bind(e_.jmp(), looked_up);
    e_.bind(absent, e_.size());
    e_.bind(none, e_.size());
    bytes({0x48, 0xC7, 0xC2, 0xFF, 0xFF, 0xFF, 0xFF});  // mov rdx, -1
    e_.bind(e_.jmp(), found);
  });
  count(in);
}

void NativeBuilder::by_register_code(size_t at, int32_t i, const Insn& in, const void* helper, int32_t resume,
                                     bool screened, std::shared_ptr<size_t> start) {
  const size_t back = e_.size();
  later_.push_back([this, at, i, &in, helper, resume, back, screened, start, pending = pending_] {
    if (start) *start = e_.size();
    if (at != NO_JUMP) e_.bind(at, e_.size());
    spill_pins();  // the helper reads and writes the registers in memory
    e_.load(x86::RDI, x86::RSP, ACT_AT);
    e_.mov_imm64(x86::RSI, reinterpret_cast<uint64_t>(&in));
    e_.call(helper);
    reload_pins();
    e_.test_al();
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
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_key_view));
  e_.rm_mem({0x3B}, map, x86::RAX, offsetof(MapKeyView, handle));  // cmp map, [handle]
  other.push_back(e_.jcc(x86::NE));
  e_.rm_mem({0x3B}, key, x86::RAX, offsetof(MapKeyView, size));  // cmp key, [size]
  other.push_back(e_.jcc(x86::AE));                              // negative keys too
  e_.test(key, key);                                             // key 0
  other.push_back(e_.jcc(x86::E));
  e_.rm_mem({0x8B}, x86::RCX, x86::RAX, offsetof(MapKeyView, mem_max), false);
  cmp_global(x86::RCX, x86::RAX, &map_key_view, &MEM_MAX, x86::RDX, false);
  other.push_back(e_.jcc(x86::NE));
  e_.load(x86::R9, x86::RAX, offsetof(MapKeyView, put_block));
  bytes({0x4D, 0x85, 0xC9});  // test r9, r9: no block open
  other.push_back(e_.jcc(x86::E));
  e_.load(x86::R10, x86::RAX, offsetof(MapKeyView, cells));
  e_.lea(x86::R10, x86::Emitter::at(x86::R10, key, 2));  // the key's entry
  bytes({0x41, 0x83, 0x3A, 0x00});                       // cmp dword [r10], 0
  other.push_back(e_.jcc(x86::NE));                      // a key already there
  e_.mov(x86::RDI, x86::RAX);                            // rdi: the view from here on
  // The key's base-6561 digits: its octet words, and the hash's sums from them.
  e_.mov(x86::RCX, key);
  other.push_back(narrow_digits());  // r8, rdx the digits, rax the octet words
  bytes({0x4A, 0x8B, 0x34, 0xC0});   // mov rsi, [rax + r8*8]
  bytes({0x48, 0x8B, 0x0C, 0xD0});   // mov rcx, [rax + rdx*8]
  // The home slot from the digits' base-5 sums.
  e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_hash_digits));
  bytes({0x46, 0x0F, 0xB7, 0x04, 0x40});  // movzx r8d, word [rax + r8*2]: low
  bytes({0x66, 0x44, 0x03, 0x84, 0x50});  // add r8w, [rax + rdx*2 + high]
  e_.u32(static_cast<uint32_t>(offsetof(MapHashDigits, high)));
  bytes({0x46, 0x0F, 0xB7, 0x84, 0x40});  // movzx r8d, word [rax + r8*2 + slot]: h
  e_.u32(static_cast<uint32_t>(offsetof(MapHashDigits, slot)));
  // The home slot must be empty; r11 keeps the address of its word of the empty slots.
  e_.load(x86::R11, x86::RDI, offsetof(MapKeyView, put_empty));
  bytes({0x44, 0x89, 0xC2});         // mov edx, r8d
  bytes({0xC1, 0xEA, 0x06});         // shr edx, 6
  bytes({0x4D, 0x8D, 0x1C, 0xD3});   // lea r11, [r11 + rdx*8]
  bytes({0x49, 0x8B, 0x03});         // mov rax, [r11]
  bytes({0x4C, 0x0F, 0xA3, 0xC0});   // bt rax, r8
  other.push_back(e_.jcc(x86::AE));  // jnc: taken
  // Its key cell, block - 2h, must lie clear of the caller's cells, its value cell too.
  bytes({0x4B, 0x8D, 0x14, 0x00});  // lea rdx, [r8 + r8]
  bytes({0x49, 0x29, 0xD1});        // sub r9, rdx: the key cell
  e_.imul_imm(x86::RAX, x86::R9, static_cast<int32_t>(sizeof(Cube)));
  add_memory(x86::RAX);  // rax: the key cube
  e_.lea(x86::RDX, x86::RAX, -static_cast<int32_t>(sizeof(Cube)));
  e_.rm_mem({0x3B}, x86::RDX, x86::RSP, HI_AT);  // cmp rdx, [hi]: both above them
  const size_t above = e_.jcc(x86::A);
  e_.rm_mem({0x3B}, x86::RAX, x86::RSP, LO_AT);  // cmp rax, [lo]
  other.push_back(e_.jcc(x86::AE));
  e_.bind(above, e_.size());
  // Nothing refuses from here on.
  bytes({0x45, 0x89, 0x0A});  // mov [r10], r9d: the entry
  store_narrow(x86::RAX, x86::RSI, x86::RCX);
  e_.load(x86::RDX, x86::RDI, offsetof(MapKeyView, put_count));
  bytes({0x48, 0x83, 0x02, 0x01});  // add qword [rdx], 1
  bytes({0x49, 0x8B, 0x33});        // mov rsi, [r11]: the slot is empty no more
  bytes({0x4C, 0x0F, 0xB3, 0xC6});  // btr rsi, r8
  bytes({0x49, 0x89, 0x33});        // mov [r11], rsi
  e_.mov(x86::RSI, x86::RDI);       // the view
  e_.lea(x86::RDI, x86::RAX, -static_cast<int32_t>(sizeof(Cube)));
  get(x86::RCX, in.aux);
  store_plain();  // the value
  e_.load(x86::RDX, x86::RSI, offsetof(MapKeyView, put_used));
  bytes({0x83, 0x02, 0x01});  // add dword [rdx], 1
  bytes({0x81, 0x3A});        // cmp dword [rdx], MAP_SLOTS
  e_.u32(static_cast<uint32_t>(MAP_SLOTS));
  const size_t filled = e_.jcc(x86::E);
  const size_t put = e_.size();
  later_.push_back([this, filled, put] {
    e_.bind(filled, e_.size());
    e_.call(reinterpret_cast<const void*>(&map_put_filled));
    e_.bind(e_.jmp(), put);
  });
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

void NativeBuilder::cmp_global(R x, R base, const void* near, const void* at, R scratch, bool wide) {
  const int64_t d = reinterpret_cast<intptr_t>(at) - reinterpret_cast<intptr_t>(near);
  if (d >= INT32_MIN && d <= INT32_MAX) {
    e_.rm_mem({0x3B}, x, base, static_cast<int32_t>(d), wide);
  } else {
    e_.mov_imm64(scratch, reinterpret_cast<uint64_t>(at));
    e_.rm_mem({0x3B}, x, scratch, 0, wide);
  }
}

void NativeBuilder::add_memory(R x) {
  bytes({0x48, 0x03, static_cast<uint8_t>(0x05 | (x & 7) << 3)});  // add x, [rip + MEMORY]
  e_.u32(0);
  use(e_.size() - 4, MEMORY);
}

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

void NativeBuilder::bytes(std::initializer_list<uint8_t> b) {
  for (uint8_t x : b) e_.byte(x);
}

}  // namespace region_code
#endif
