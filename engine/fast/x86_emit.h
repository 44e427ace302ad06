#pragma once
// A small x86-64 encoder for the register code's native form: the few instruction shapes it
// needs, 64-bit operands, memory operands as base + 32-bit displacement.
#include <cstdint>
#include <cstring>
#include <vector>

namespace x86 {

enum Reg : uint8_t { RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9, R10, R11, R12, R13, R14, R15 };

// Condition codes of Jcc and SETcc.
enum Cond : uint8_t {
  O = 0x0,
  B = 0x2,
  AE = 0x3,
  E = 0x4,
  NE = 0x5,
  BE = 0x6,
  A = 0x7,
  S = 0x8,
  L = 0xC,
  GE = 0xD,
  LE = 0xE,
  G = 0xF
};

class Emitter {
 public:
  std::vector<uint8_t> code;

  size_t size() const { return code.size(); }
  void byte(uint8_t b) { code.push_back(b); }
  void u32(uint32_t v) {
    for (int k = 0; k < 4; ++k) byte(static_cast<uint8_t>(v >> (8 * k)));
  }
  void u64(uint64_t v) {
    for (int k = 0; k < 8; ++k) byte(static_cast<uint8_t>(v >> (8 * k)));
  }

  // op r64, [base + disp] (or the reverse direction, as the opcode says).
  void rm_mem(std::initializer_list<uint8_t> op, Reg reg, Reg base, int32_t disp, bool wide = true) {
    rex(wide, reg, base);
    for (uint8_t b : op) byte(b);
    byte(static_cast<uint8_t>(0x80 | (reg & 7) << 3 | (base & 7)));
    if ((base & 7) == RSP) byte(0x24);
    u32(static_cast<uint32_t>(disp));
  }
  // op rm, reg with both registers.
  void rm_reg(std::initializer_list<uint8_t> op, Reg reg, Reg rm, bool wide = true) {
    rex(wide, reg, rm);
    for (uint8_t b : op) byte(b);
    byte(static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7)));
  }

  void load(Reg r, Reg base, int32_t disp) { rm_mem({0x8B}, r, base, disp); }
  void store(Reg base, int32_t disp, Reg r) { rm_mem({0x89}, r, base, disp); }
  void add_mem(Reg r, Reg base, int32_t disp) { rm_mem({0x03}, r, base, disp); }
  void sub_mem(Reg r, Reg base, int32_t disp) { rm_mem({0x2B}, r, base, disp); }
  void imul_mem(Reg r, Reg base, int32_t disp) { rm_mem({0x0F, 0xAF}, r, base, disp); }
  // Flags of r - [base + disp].
  void cmp_mem(Reg r, Reg base, int32_t disp) { rm_mem({0x3B}, r, base, disp); }
  void lea(Reg r, Reg base, int32_t disp) { rm_mem({0x8D}, r, base, disp); }
  void mov(Reg dst, Reg src) { rm_reg({0x89}, src, dst); }
  void mov32(Reg dst, Reg src) { rm_reg({0x89}, src, dst, false); }
  void add(Reg dst, Reg src) { rm_reg({0x01}, src, dst); }
  // Flags of a - b.
  void cmp(Reg a, Reg b) { rm_reg({0x39}, b, a); }
  void cmp_imm(Reg a, int32_t k) {
    rm_reg({0x81}, static_cast<Reg>(7), a);
    u32(static_cast<uint32_t>(k));
  }
  void cmp32_imm(Reg a, int32_t k) {
    rm_reg({0x81}, static_cast<Reg>(7), a, false);
    u32(static_cast<uint32_t>(k));
  }
  void cmp_mem_imm8(Reg base, int32_t disp, int8_t k) {
    rm_mem({0x83}, static_cast<Reg>(7), base, disp);
    byte(static_cast<uint8_t>(k));
  }
  // Flags of the low 32 bits at [base + disp] - k.
  void cmp32_mem_imm(Reg base, int32_t disp, int32_t k) {
    rm_mem({0x81}, static_cast<Reg>(7), base, disp, false);
    u32(static_cast<uint32_t>(k));
  }
  void add32_imm(Reg r, uint32_t k) {
    rm_reg({0x81}, static_cast<Reg>(0), r, false);
    u32(k);
  }
  void mov_imm64(Reg r, uint64_t v) {
    rex(true, RAX, r);
    byte(static_cast<uint8_t>(0xB8 | (r & 7)));
    u64(v);
  }
  void mov_imm32(Reg r, uint32_t v) {
    if (r & 8) byte(0x41);
    byte(static_cast<uint8_t>(0xB8 | (r & 7)));
    u32(v);
  }
  // dst = the low byte of src, zero-extended (SPL..DIL need a REX prefix to be named).
  void movzx8(Reg dst, Reg src) {
    const uint8_t r = static_cast<uint8_t>(0x40 | (dst & 8) >> 1 | (src & 8) >> 3);
    if (r != 0x40 || src >= RSP) byte(r);
    byte(0x0F);
    byte(0xB6);
    byte(static_cast<uint8_t>(0xC0 | (dst & 7) << 3 | (src & 7)));
  }
  // r = the flag of cc as 1, else -1 (r among RAX..RBX, so no REX is needed for its low byte).
  void set_sign(Cond cc, Reg r) {
    byte(0x0F);
    byte(static_cast<uint8_t>(0x90 | cc));
    byte(static_cast<uint8_t>(0xC0 | (r & 7)));
    rm_reg({0x0F, 0xB6}, r, r, false);  // movzx r32, r8
    // lea r, [r + r - 1]
    rex(true, r, r);
    byte(0x8D);
    byte(static_cast<uint8_t>(0x44 | (r & 7) << 3));
    byte(static_cast<uint8_t>((r & 7) << 3 | (r & 7)));
    byte(0xFF);
  }
  void test_al() {
    byte(0x84);
    byte(0xC0);
  }
  void call(const void* fn) {
    mov_imm64(RAX, reinterpret_cast<uint64_t>(fn));
    byte(0xFF);
    byte(0xD0);
  }
  void push(Reg r) {
    if (r & 8) byte(0x41);
    byte(static_cast<uint8_t>(0x50 | (r & 7)));
  }
  void pop(Reg r) {
    if (r & 8) byte(0x41);
    byte(static_cast<uint8_t>(0x58 | (r & 7)));
  }
  void ret() { byte(0xC3); }

  // SSE2 on xmm0..xmm7: op xmm, xmm.
  void sse_rr(uint8_t prefix, uint8_t op, int dst, int src) {
    byte(prefix);
    byte(0x0F);
    byte(op);
    byte(static_cast<uint8_t>(0xC0 | (dst & 7) << 3 | (src & 7)));
  }
  // op xmm, [base + disp8] (base among RAX..RDI but RSP and RBP).
  void sse_mem(uint8_t prefix, uint8_t op, int dst, Reg base, int8_t disp) {
    byte(prefix);
    byte(0x0F);
    byte(op);
    byte(static_cast<uint8_t>(0x40 | (dst & 7) << 3 | (base & 7)));
    byte(static_cast<uint8_t>(disp));
  }
  // op xmm, [rip + constant]: the constant's offset is patched by bind_data.
  size_t sse_const(uint8_t prefix, uint8_t op, int dst) {
    byte(prefix);
    byte(0x0F);
    byte(op);
    byte(static_cast<uint8_t>(0x05 | (dst & 7) << 3));
    u32(0);
    return size() - 4;
  }
  // The same for the three-byte opcodes 0F 38 op (SSSE3).
  size_t sse38_const(uint8_t prefix, uint8_t op, int dst) {
    byte(prefix);
    byte(0x0F);
    byte(0x38);
    byte(op);
    byte(static_cast<uint8_t>(0x05 | (dst & 7) << 3));
    u32(0);
    return size() - 4;
  }
  // 0F 38 op xmm, xmm (SSSE3 and SSE4.1).
  void sse38_rr(uint8_t prefix, uint8_t op, int dst, int src) {
    byte(prefix);
    byte(0x0F);
    byte(0x38);
    byte(op);
    byte(static_cast<uint8_t>(0xC0 | (dst & 7) << 3 | (src & 7)));
  }
  // Shifts of a whole xmm by imm8: group opcode 0x71 (words) or 0x73 (bytes), subcode ext.
  void sse_shift(uint8_t op, int ext, int x, uint8_t imm) {
    byte(0x66);
    byte(0x0F);
    byte(op);
    byte(static_cast<uint8_t>(0xC0 | ext << 3 | (x & 7)));
    byte(imm);
  }
  // Memory operands with an index: [base + index * 2^scale + disp].
  struct Mem {
    Reg base;
    Reg index;
    uint8_t scale;
    int32_t disp;
  };
  static Mem at(Reg base, int32_t disp = 0) { return {base, RSP, 0, disp}; }  // RSP: no index
  static Mem at(Reg base, Reg index, uint8_t scale, int32_t disp = 0) { return {base, index, scale, disp}; }
  // [prefix] op reg, m; the REX byte sits between a legacy prefix and the opcode.
  void op_mem(uint8_t prefix, std::initializer_list<uint8_t> op, int reg, Mem m, bool wide) {
    if (prefix) byte(prefix);
    const uint8_t r =
        static_cast<uint8_t>((wide ? 0x48 : 0x40) | (reg & 8) >> 1 | (m.index & 8) >> 2 | (m.base & 8) >> 3);
    if (r != 0x40) byte(r);
    for (uint8_t b : op) byte(b);
    if (m.index != RSP) {
      byte(static_cast<uint8_t>(0x84 | (reg & 7) << 3));
      byte(static_cast<uint8_t>(m.scale << 6 | (m.index & 7) << 3 | (m.base & 7)));
    } else {
      byte(static_cast<uint8_t>(0x80 | (reg & 7) << 3 | (m.base & 7)));
      if ((m.base & 7) == RSP) byte(0x24);
    }
    u32(static_cast<uint32_t>(m.disp));
  }
  void load(Reg r, Mem m) { op_mem(0, {0x8B}, r, m, true); }
  void load32(Reg r, Mem m) { op_mem(0, {0x8B}, r, m, false); }  // zero-extends
  void load_sx32(Reg r, Mem m) { op_mem(0, {0x63}, r, m, true); }
  void store(Mem m, Reg r) { op_mem(0, {0x89}, r, m, true); }
  void store32(Mem m, Reg r) { op_mem(0, {0x89}, r, m, false); }
  void store_imm(Mem m, int32_t k, bool wide) {
    op_mem(0, {0xC7}, 0, m, wide);
    u32(static_cast<uint32_t>(k));
  }
  void cmp_mem(Reg r, Mem m) { op_mem(0, {0x3B}, r, m, true); }  // flags of r - [m]
  void lea(Reg r, Mem m) { op_mem(0, {0x8D}, r, m, true); }
  void movq_load(int x, Mem m) { op_mem(0xF3, {0x0F, 0x7E}, x, m, false); }
  void movdqu_load(int x, Mem m) { op_mem(0xF3, {0x0F, 0x6F}, x, m, false); }
  void movdqu_store(Mem m, int x) { op_mem(0xF3, {0x0F, 0x7F}, x, m, false); }
  // Register forms with an immediate: group 0x81 (ext 0 add, 4 and, 5 sub, 7 cmp).
  void alu_imm(int ext, Reg r, int32_t k, bool wide = true) {
    rm_reg({0x81}, static_cast<Reg>(ext), r, wide);
    u32(static_cast<uint32_t>(k));
  }
  void imul_imm(Reg dst, Reg src, int32_t k) {
    rm_reg({0x69}, dst, src);
    u32(static_cast<uint32_t>(k));
  }
  void imul(Reg dst, Reg src) { rm_reg({0x0F, 0xAF}, dst, src); }
  void sub(Reg dst, Reg src) { rm_reg({0x29}, src, dst); }
  void or_(Reg dst, Reg src) { rm_reg({0x09}, src, dst); }
  void shl_imm(Reg r, uint8_t k, bool wide = true) {
    rm_reg({0xC1}, static_cast<Reg>(4), r, wide);
    byte(k);
  }

  // prefix 0F op reg, rm on any registers (xmm or general, as the opcode takes them).
  void sse_rr_any(uint8_t prefix, uint8_t op, int reg, int rm) {
    byte(prefix);
    const uint8_t r = static_cast<uint8_t>(0x40 | (reg & 8) >> 1 | (rm & 8) >> 3);
    if (r != 0x40) byte(r);
    byte(0x0F);
    byte(op);
    byte(static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7)));
  }
  void movdqa(int dst, int src) { sse_rr_any(0x66, 0x6F, dst, src); }
  void pcmpeqb(int dst, int src) { sse_rr_any(0x66, 0x74, dst, src); }
  void pxor(int dst, int src) { sse_rr_any(0x66, 0xEF, dst, src); }
  void pmovmskb(Reg dst, int x) { sse_rr_any(0x66, 0xD7, dst, x); }
  void cmp8_mem_imm(Mem m, int8_t k) {
    op_mem(0, {0x80}, 7, m, false);
    byte(static_cast<uint8_t>(k));
  }
  void shr_imm(Reg r, uint8_t k) {
    rm_reg({0xC1}, static_cast<Reg>(5), r);
    byte(k);
  }
  void test(Reg a, Reg b) { rm_reg({0x85}, b, a); }

  // Pads with int3 to a multiple of n.
  void align(size_t n) {
    while (size() % n) byte(0xCC);
  }

  // Jumps with a 32-bit displacement; the returned offset is patched by bind.
  size_t jcc(Cond cc) {
    byte(0x0F);
    byte(static_cast<uint8_t>(0x80 | cc));
    u32(0);
    return size() - 4;
  }
  size_t jmp() {
    byte(0xE9);
    u32(0);
    return size() - 4;
  }
  void bind(size_t at, size_t target) {
    int32_t rel = static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(at + 4));
    memcpy(&code[at], &rel, 4);
  }

 private:
  void rex(bool wide, Reg reg, Reg rm) {
    uint8_t r = static_cast<uint8_t>((wide ? 0x48 : 0x40) | (reg & 8) >> 1 | (rm & 8) >> 3);
    if (r != 0x40) byte(r);
  }
};

}  // namespace x86
