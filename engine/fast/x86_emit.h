#pragma once
// A small x86-64 encoder for the fast tiers' machine code: one named function per instruction
// shape they use, each encoding written once here. General registers take 64-bit operands
// unless a function says otherwise (or its `wide` is false: the 32-bit form, which
// zero-extends).
#include <cstdint>
#include <cstring>
#include <initializer_list>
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

// The SSE instructions on xmm registers: legacy prefix, then 0F op, or 0F 38 op where map
// is 0x38.
struct Sse {
  uint8_t prefix, map, op;
};
inline constexpr Sse PADDB{0x66, 0, 0xFC};
inline constexpr Sse PSUBUSB{0x66, 0, 0xD8};
inline constexpr Sse PMADDWD{0x66, 0, 0xF5};
inline constexpr Sse PACKSSDW{0x66, 0, 0x6B};
inline constexpr Sse PMAXUB{0x66, 0, 0xDE};
inline constexpr Sse PCMPEQB{0x66, 0, 0x74};
inline constexpr Sse POR{0x66, 0, 0xEB};
inline constexpr Sse PUNPCKLQDQ{0x66, 0, 0x6C};
inline constexpr Sse MOVDQA{0x66, 0, 0x6F};
inline constexpr Sse PMADDUBSW{0x66, 0x38, 0x04};  // SSSE3
inline constexpr Sse PTEST{0x66, 0x38, 0x17};      // SSE4.1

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

  // Memory operands: [base + index * 2^scale + disp]. at() writes the displacement in 32
  // bits whatever it is, at8() in 8 bits even when it is 0, at_short() in the fewest bytes.
  enum class Disp : uint8_t { D32, D8, SHORTEST };
  struct Mem {
    Reg base;
    Reg index;  // RSP: none
    uint8_t scale;
    int32_t disp;
    Disp form = Disp::D32;
  };
  static Mem at(Reg base, int32_t disp = 0) { return {base, RSP, 0, disp}; }
  static Mem at(Reg base, Reg index, uint8_t scale, int32_t disp = 0) { return {base, index, scale, disp}; }
  static Mem at8(Reg base, int8_t disp) { return {base, RSP, 0, disp, Disp::D8}; }
  static Mem at_short(Reg base, int32_t disp = 0) { return {base, RSP, 0, disp, Disp::SHORTEST}; }
  static Mem at_short(Reg base, Reg index, uint8_t scale, int32_t disp = 0) {
    return {base, index, scale, disp, Disp::SHORTEST};
  }

  // Moves and loads.
  void mov(Reg dst, Reg src) { rm_reg({0x89}, src, dst); }
  void mov32(Reg dst, Reg src) { rm_reg({0x89}, src, dst, false); }
  void mov_imm64(Reg r, uint64_t v) {
    rex(true, 0, 0, r);
    byte(static_cast<uint8_t>(0xB8 | (r & 7)));
    u64(v);
  }
  void mov_imm32(Reg r, uint32_t v) {  // zero-extends
    rex(false, 0, 0, r);
    byte(static_cast<uint8_t>(0xB8 | (r & 7)));
    u32(v);
  }
  void mov_imm_sx(Reg r, int32_t k) {  // sign-extends
    rm_reg({0xC7}, RAX, r);
    u32(static_cast<uint32_t>(k));
  }
  void movsxd(Reg dst, Reg src) { rm_reg({0x63}, dst, src); }
  // dst = the low byte of src, zero-extended (SPL..DIL need a REX prefix to be named).
  void movzx8(Reg dst, Reg src) {
    const uint8_t r = static_cast<uint8_t>(0x40 | (dst & 8) >> 1 | (src & 8) >> 3);
    if (r != 0x40 || src >= RSP) byte(r);
    byte(0x0F);
    byte(0xB6);
    byte(static_cast<uint8_t>(0xC0 | (dst & 7) << 3 | (src & 7)));
  }
  void load(Reg r, Reg base, int32_t disp) { load(r, at(base, disp)); }
  void store(Reg base, int32_t disp, Reg r) { store(at(base, disp), r); }
  void load(Reg r, Mem m) { op_mem(0, {0x8B}, r, m, true); }
  void load32(Reg r, Mem m) { op_mem(0, {0x8B}, r, m, false); }  // zero-extends
  void load_sx32(Reg r, Mem m) { op_mem(0, {0x63}, r, m, true); }
  void movzx16_load(Reg r, Mem m) { op_mem(0, {0x0F, 0xB7}, r, m, false); }
  void store(Mem m, Reg r) { op_mem(0, {0x89}, r, m, true); }
  void store32(Mem m, Reg r) { op_mem(0, {0x89}, r, m, false); }
  void store_imm(Mem m, int32_t k, bool wide) {
    op_mem(0, {0xC7}, 0, m, wide);
    u32(static_cast<uint32_t>(k));
  }
  void store16_imm(Mem m, uint16_t k) {
    op_mem(0x66, {0xC7}, 0, m, false);
    byte(static_cast<uint8_t>(k));
    byte(static_cast<uint8_t>(k >> 8));
  }
  void store8_imm(Mem m, uint8_t k) {
    op_mem(0, {0xC6}, 0, m, false);
    byte(k);
  }
  void lea(Reg r, Reg base, int32_t disp) { lea(r, at(base, disp)); }
  void lea(Reg r, Mem m) { op_mem(0, {0x8D}, r, m, true); }
  void lea32(Reg r, Mem m) { op_mem(0, {0x8D}, r, m, false); }
  void prefetcht0(Mem m) { op_mem(0, {0x0F, 0x18}, 1, m, false); }

  // Arithmetic.
  void add(Reg dst, Reg src) { rm_reg({0x01}, src, dst); }
  void sub(Reg dst, Reg src) { rm_reg({0x29}, src, dst); }
  void or_(Reg dst, Reg src) { rm_reg({0x09}, src, dst); }
  void imul(Reg dst, Reg src) { rm_reg({0x0F, 0xAF}, dst, src); }
  // dst = src when cc holds.
  void cmov(Cond cc, Reg dst, Reg src) { rm_reg({0x0F, static_cast<uint8_t>(0x40 | cc)}, dst, src); }
  void mul(Reg r) { rm_reg({0xF7}, static_cast<Reg>(4), r); }  // rdx:rax = rax * r, unsigned
  void add_mem(Reg r, Reg base, int32_t disp) { op_mem(0, {0x03}, r, at(base, disp), true); }
  void sub_mem(Reg r, Reg base, int32_t disp) { op_mem(0, {0x2B}, r, at(base, disp), true); }
  void imul_mem(Reg r, Reg base, int32_t disp) { op_mem(0, {0x0F, 0xAF}, r, at(base, disp), true); }
  void add16_mem(Reg r, Mem m) { op_mem(0x66, {0x03}, r, m, false); }
  void sub_mem(Reg r, Mem m) { op_mem(0, {0x2B}, r, m, true); }
  void imul_mem(Reg r, Mem m) { op_mem(0, {0x0F, 0xAF}, r, m, true); }
  void imul_imm(Reg dst, Reg src, int32_t k) {
    rm_reg({0x69}, dst, src);
    u32(static_cast<uint32_t>(k));
  }
  void imul_imm8(Reg dst, Reg src, int8_t k) {
    rm_reg({0x6B}, dst, src);
    byte(static_cast<uint8_t>(k));
  }
  void imul_mem_imm(Reg dst, Mem m, int32_t k) {
    op_mem(0, {0x69}, dst, m, true);
    u32(static_cast<uint32_t>(k));
  }
  void add_imm(Reg r, int32_t k, bool wide = true) { alu_imm(0, r, k, wide); }
  void sub_imm(Reg r, int32_t k, bool wide = true) { alu_imm(5, r, k, wide); }
  void add32_imm(Reg r, uint32_t k) { alu_imm(0, r, static_cast<int32_t>(k), false); }
  void add_imm8(Reg r, int8_t k) { alu_imm8(0, r, k); }
  void sub_imm8(Reg r, int8_t k) { alu_imm8(5, r, k); }
  void add_mem_imm8(Mem m, int8_t k, bool wide) {
    op_mem(0, {0x83}, 0, m, wide);
    byte(static_cast<uint8_t>(k));
  }
  void shl_imm(Reg r, uint8_t k, bool wide = true) {
    rm_reg({0xC1}, static_cast<Reg>(4), r, wide);
    byte(k);
  }
  void shr_imm(Reg r, uint8_t k, bool wide = true) {
    rm_reg({0xC1}, static_cast<Reg>(5), r, wide);
    byte(k);
  }
  // dst = the index of src's highest set bit (src not zero).
  void bsr(Reg dst, Reg src) { rm_reg({0x0F, 0xBD}, dst, src); }
  void movzx8_load(Reg r, Mem m) { op_mem(0, {0x0F, 0xB6}, r, m, false); }
  // r >>= CL, unsigned.
  void shr_cl(Reg r) { rm_reg({0xD3}, static_cast<Reg>(5), r); }
  // CF = bit `bit` of r; btr clears it as well.
  void bt(Reg r, Reg bit) { rm_reg({0x0F, 0xA3}, bit, r); }
  void btr(Reg r, Reg bit) { rm_reg({0x0F, 0xB3}, bit, r); }

  // Flags. cmp(a, b) and the other comparisons set the flags of a - b.
  void cmp(Reg a, Reg b) { rm_reg({0x39}, b, a); }
  void test(Reg a, Reg b, bool wide = true) { rm_reg({0x85}, b, a, wide); }
  void test_al() { rm_reg({0x84}, RAX, RAX, false); }
  void cmp_imm(Reg a, int32_t k) { alu_imm(7, a, k); }
  void cmp32_imm(Reg a, int32_t k) { alu_imm(7, a, k, false); }
  void cmp_imm8(Reg a, int8_t k) { alu_imm8(7, a, k); }
  void cmp_eax_imm(uint32_t k) {  // the short form without a ModRM byte
    byte(0x3D);
    u32(k);
  }
  void cmp_mem(Reg r, Reg base, int32_t disp) { cmp_mem(r, at(base, disp)); }
  void cmp_mem(Reg r, Mem m, bool wide = true) { op_mem(0, {0x3B}, r, m, wide); }
  void cmp_mem_imm(Mem m, int32_t k, bool wide) {
    op_mem(0, {0x81}, 7, m, wide);
    u32(static_cast<uint32_t>(k));
  }
  void cmp_mem_imm8(Mem m, int8_t k, bool wide) {
    op_mem(0, {0x83}, 7, m, wide);
    byte(static_cast<uint8_t>(k));
  }
  void cmp_mem_imm8(Reg base, int32_t disp, int8_t k) { cmp_mem_imm8(at(base, disp), k, true); }
  void cmp32_mem_imm(Reg base, int32_t disp, int32_t k) { cmp_mem_imm(at(base, disp), k, false); }
  void cmp16_mem_imm(Mem m, uint16_t k) {
    op_mem(0x66, {0x81}, 7, m, false);
    byte(static_cast<uint8_t>(k));
    byte(static_cast<uint8_t>(k >> 8));
  }
  void cmp8_mem_imm(Mem m, int8_t k) {
    op_mem(0, {0x80}, 7, m, false);
    byte(static_cast<uint8_t>(k));
  }
  // r (below RSP, so no REX is needed for its low byte) = 1 when cc holds, else 0.
  void setcc(Cond cc, Reg r) {
    byte(0x0F);
    byte(static_cast<uint8_t>(0x90 | cc));
    byte(static_cast<uint8_t>(0xC0 | (r & 7)));
  }
  // r = the flag of cc as 1, else -1 (r among RAX..RBX).
  void set_sign(Cond cc, Reg r) {
    setcc(cc, r);
    rm_reg({0x0F, 0xB6}, r, r, false);  // movzx r32, r8
    lea(r, {r, r, 0, -1, Disp::D8});    // r + r - 1
  }

  // Operands in the code's own constants, [rip + disp32]: the returned offset of the
  // displacement is bound once the constants are placed.
  size_t cmp_rip(Reg r) { return op_rip(0, {0x3B}, r, true); }
  size_t add_rip(Reg r) { return op_rip(0, {0x03}, r, true); }

  // Calls, jumps, the stack.
  void call(const void* fn) {
    mov_imm64(RAX, reinterpret_cast<uint64_t>(fn));
    rm_reg({0xFF}, static_cast<Reg>(2), RAX, false);  // call rax
  }
  void push(Reg r) {
    rex(false, 0, 0, r);
    byte(static_cast<uint8_t>(0x50 | (r & 7)));
  }
  void pop(Reg r) {
    rex(false, 0, 0, r);
    byte(static_cast<uint8_t>(0x58 | (r & 7)));
  }
  void ret() { byte(0xC3); }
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
  // Pads with int3 to a multiple of n.
  void align(size_t n) {
    while (size() % n) byte(0xCC);
  }

  // SSE: op xmm, xmm; op xmm, [m]; op xmm, [rip + constant] (the offset to bind returned).
  void sse(Sse o, int dst, int src) {
    byte(o.prefix);
    rex(false, dst, 0, src);
    sse_opcode(o);
    byte(static_cast<uint8_t>(0xC0 | (dst & 7) << 3 | (src & 7)));
  }
  void sse(Sse o, int dst, Mem m) {
    if (o.map)
      op_mem(o.prefix, {0x0F, o.map, o.op}, dst, m, false);
    else
      op_mem(o.prefix, {0x0F, o.op}, dst, m, false);
  }
  size_t sse_const(Sse o, int dst) {
    return o.map ? op_rip(o.prefix, {0x0F, o.map, o.op}, dst, false)
                 : op_rip(o.prefix, {0x0F, o.op}, dst, false);
  }
  void movdqa(int dst, int src) { sse(MOVDQA, dst, src); }
  void pmovmskb(Reg dst, int x) { sse({0x66, 0, 0xD7}, dst, x); }
  void movd(Reg dst, int x) { sse({0x66, 0, 0x7E}, x, dst); }  // dst = the low 32 bits of x
  void movq_load(int x, Mem m) { op_mem(0xF3, {0x0F, 0x7E}, x, m, false); }
  // The same load in its 66 REX.W 0F 6E form.
  void movq_load_w(int x, Mem m) { op_mem(0x66, {0x0F, 0x6E}, x, m, true); }
  void movdqu_load(int x, Mem m) { op_mem(0xF3, {0x0F, 0x6F}, x, m, false); }
  void movdqu_store(Mem m, int x) { op_mem(0xF3, {0x0F, 0x7F}, x, m, false); }
  // Shifts of a whole xmm by imm bytes, towards byte 0 and away from it.
  void psrldq(int x, uint8_t imm) { sse_shift(3, x, imm); }
  void pslldq(int x, uint8_t imm) { sse_shift(7, x, imm); }

  // Signed division and the balanced corrections after it.
  void cqo() {  // rdx:rax = rax sign-extended
    byte(0x48);
    byte(0x99);
  }
  void idiv(Reg r) { rm_reg({0xF7}, static_cast<Reg>(7), r); }  // rax = rdx:rax / r, rdx = the rest
  void neg(Reg r) { rm_reg({0xF7}, static_cast<Reg>(3), r); }
  void sar_imm(Reg r, uint8_t k) {
    rm_reg({0xC1}, static_cast<Reg>(7), r);
    byte(k);
  }

 private:
  // Register forms with an immediate: group 0x81 (ext 0 add, 4 and, 5 sub, 7 cmp), and
  // group 0x83 with a sign-extended byte.
  void alu_imm(int ext, Reg r, int32_t k, bool wide = true) {
    rm_reg({0x81}, static_cast<Reg>(ext), r, wide);
    u32(static_cast<uint32_t>(k));
  }
  void alu_imm8(int ext, Reg r, int8_t k, bool wide = true) {
    rm_reg({0x83}, static_cast<Reg>(ext), r, wide);
    byte(static_cast<uint8_t>(k));
  }
  void rex(bool wide, int reg, int index, int base) {
    const uint8_t r =
        static_cast<uint8_t>((wide ? 0x48 : 0x40) | (reg & 8) >> 1 | (index & 8) >> 2 | (base & 8) >> 3);
    if (r != 0x40) byte(r);
  }
  // op rm, reg with both registers.
  void rm_reg(std::initializer_list<uint8_t> op, Reg reg, Reg rm, bool wide = true) {
    rex(wide, reg, 0, rm);
    for (uint8_t b : op) byte(b);
    byte(static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7)));
  }
  // [prefix] op reg, m; the REX byte sits between a legacy prefix and the opcode.
  void op_mem(uint8_t prefix, std::initializer_list<uint8_t> op, int reg, Mem m, bool wide) {
    if (prefix) byte(prefix);
    rex(wide, reg, m.index, m.base);
    for (uint8_t b : op) byte(b);
    const bool sib = m.index != RSP || (m.base & 7) == RSP;
    uint8_t mod = 2;
    if (m.form == Disp::D8)
      mod = 1;
    else if (m.form == Disp::SHORTEST)
      mod = m.disp == 0 && (m.base & 7) != RBP ? 0 : m.disp >= INT8_MIN && m.disp <= INT8_MAX ? 1 : 2;
    byte(static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | (sib ? 4 : m.base & 7)));
    if (sib) byte(static_cast<uint8_t>(m.scale << 6 | (m.index & 7) << 3 | (m.base & 7)));
    if (mod == 1) byte(static_cast<uint8_t>(m.disp));
    if (mod == 2) u32(static_cast<uint32_t>(m.disp));
  }
  size_t op_rip(uint8_t prefix, std::initializer_list<uint8_t> op, int reg, bool wide) {
    if (prefix) byte(prefix);
    rex(wide, reg, 0, 0);
    for (uint8_t b : op) byte(b);
    byte(static_cast<uint8_t>(0x05 | (reg & 7) << 3));
    u32(0);
    return size() - 4;
  }
  void sse_opcode(Sse o) {
    byte(0x0F);
    if (o.map) byte(o.map);
    byte(o.op);
  }
  // Group 0x73 on a whole xmm (xmm0..xmm7), subcode ext.
  void sse_shift(int ext, int x, uint8_t imm) {
    byte(0x66);
    byte(0x0F);
    byte(0x73);
    byte(static_cast<uint8_t>(0xC0 | ext << 3 | (x & 7)));
    byte(imm);
  }
};

}  // namespace x86
