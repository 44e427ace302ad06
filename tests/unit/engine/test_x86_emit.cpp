// The emitter's instructions against their encodings as the processor reads them: the REX
// bits of R8..R15, the SIB byte RSP and R12 need as a base, the displacement RBP and R13 need
// even when it is 0, the three displacement forms, RIP-relative constants and the 0F 38 map.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/fast/x86_emit.h"

using namespace x86;

namespace {

// One row of the table: a label, a call that emits into a given Emitter, and the bytes that call
// must leave in it. The rows are aggregates filled in member order, so reordering the fields means
// rewriting every row of the table.
struct Case {
  // Reaches the output only through a failure message. It may name several instructions, as in the
  // setg row, whose single emitter call has to produce three.
  const char* what;
  // Each row's lambda has its own type; std::function gives them a common one so that they fit in
  // one vector. The Emitter is passed by reference because the test reads the code from it after
  // the call.
  std::function<void(Emitter&)> emit;
  // The whole expected code, not a prefix. Values stand in braces, where a constant outside 0..255
  // does not compile, so a displacement of -1 is written as its byte 0xFF.
  std::vector<uint8_t> bytes;
};

// Gives each byte as two upper-case digits and a space, so {0x48, 0x99} becomes "48 99 " and an
// empty vector an empty string. Both sides of a comparison go through it, so the trailing space
// cancels out and a mismatch is printed as readable bytes.
std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  // Exactly two digits, the space and the terminating NUL; a uint8_t never needs a third digit, so
  // nothing is cut off.
  char buf[4];
  for (uint8_t x : b) {
    // The padding keeps the byte boundaries visible: 7 is written as "07 ", not "7 ".
    snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

using E = Emitter;

// Reading a row: in 49 89 D1, 49 is REX with W (64 bits) and B (the high bit of r9), 89 stores a
// register into r/m, and D1 is 11 010 001: register form, rdx as source, the low bits of r9 as
// destination. Immediates and displacements are little-endian, so 6561 (0x19A1) appears as A1 19
// 00 00. The same address can have several valid encodings, and a row accepts just one: E::at
// spends four displacement bytes even on 8, while E::at_short takes one for 8 and four for 200.
const std::vector<Case> cases = {
    {"mov r9, rdx", [](E& e) { e.mov(R9, RDX); }, {0x49, 0x89, 0xD1}},
    {"mov edx, r8d", [](E& e) { e.mov32(RDX, R8); }, {0x44, 0x89, 0xC2}},
    {"mov rdx, -1 (sign-extended)",
     [](E& e) { e.mov_imm_sx(RDX, -1); },
     {0x48, 0xC7, 0xC2, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"mov r10d, 7", [](E& e) { e.mov_imm32(R10, 7); }, {0x41, 0xBA, 7, 0, 0, 0}},
    {"movsxd rax, eax", [](E& e) { e.movsxd(RAX, RAX); }, {0x48, 0x63, 0xC0}},
    {"movzx esi, sil needs a REX", [](E& e) { e.movzx8(RSI, RSI); }, {0x40, 0x0F, 0xB6, 0xF6}},
    {"push r12", [](E& e) { e.push(R12); }, {0x41, 0x54}},
    {"sub rsp, 40", [](E& e) { e.sub_imm8(RSP, 40); }, {0x48, 0x83, 0xEC, 40}},
    {"cmp r8, imm32", [](E& e) { e.cmp_imm(R8, 0x01020304); }, {0x49, 0x81, 0xF8, 4, 3, 2, 1}},
    {"cmp eax, 0xFFFF (short form)", [](E& e) { e.cmp_eax_imm(0xFFFF); }, {0x3D, 0xFF, 0xFF, 0, 0}},
    {"mul r8", [](E& e) { e.mul(R8); }, {0x49, 0xF7, 0xE0}},
    {"imul rax, r9, 6561", [](E& e) { e.imul_imm(RAX, R9, 6561); }, {0x49, 0x69, 0xC1, 0xA1, 0x19, 0, 0}},
    {"imul r8, r8, 27", [](E& e) { e.imul_imm8(R8, R8, 27); }, {0x4D, 0x6B, 0xC0, 0x1B}},
    {"sub rdx, r13", [](E& e) { e.sub(RDX, R13); }, {0x4C, 0x29, 0xEA}},
    {"shr edx, 6", [](E& e) { e.shr_imm(RDX, 6, false); }, {0xC1, 0xEA, 6}},
    {"bt rax, r8", [](E& e) { e.bt(RAX, R8); }, {0x4C, 0x0F, 0xA3, 0xC0}},
    {"btr rsi, r8", [](E& e) { e.btr(RSI, R8); }, {0x4C, 0x0F, 0xB3, 0xC6}},
    {"cmovg rcx, rdx", [](E& e) { e.cmov(G, RCX, RDX); }, {0x48, 0x0F, 0x4F, 0xCA}},
    {"cmovl r9, rax", [](E& e) { e.cmov(L, R9, RAX); }, {0x4C, 0x0F, 0x4C, 0xC8}},
    {"cqo", [](E& e) { e.cqo(); }, {0x48, 0x99}},
    {"idiv rcx", [](E& e) { e.idiv(RCX); }, {0x48, 0xF7, 0xF9}},
    {"idiv r11", [](E& e) { e.idiv(R11); }, {0x49, 0xF7, 0xFB}},
    {"neg rsi", [](E& e) { e.neg(RSI); }, {0x48, 0xF7, 0xDE}},
    {"sar r11, 63", [](E& e) { e.sar_imm(R11, 63); }, {0x49, 0xC1, 0xFB, 63}},
    {"test eax, eax", [](E& e) { e.test(RAX, RAX, false); }, {0x85, 0xC0}},
    {"test r9, r9", [](E& e) { e.test(R9, R9); }, {0x4D, 0x85, 0xC9}},
    {"call rax after its address",
     [](E& e) { e.call(nullptr); },
     {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xD0}},
    {"setg al; movzx eax, al; lea rax, [rax + rax - 1]",
     [](E& e) { e.set_sign(G, RAX); },
     {0x0F, 0x9F, 0xC0, 0x0F, 0xB6, 0xC0, 0x48, 0x8D, 0x44, 0x00, 0xFF}},
    // Memory operands.
    {"mov rax, [rbx + 8] (disp32 form)", [](E& e) { e.load(RAX, RBX, 8); }, {0x48, 0x8B, 0x83, 8, 0, 0, 0}},
    {"mov [rsp + 16], rsi needs a SIB",
     [](E& e) { e.store(RSP, 16, RSI); },
     {0x48, 0x89, 0xB4, 0x24, 16, 0, 0, 0}},
    {"mov [r12], r12d needs a SIB", [](E& e) { e.store32(E::at_short(R12), R12); }, {0x45, 0x89, 0x24, 0x24}},
    {"mov rax, [r11] (no displacement)", [](E& e) { e.load(RAX, E::at_short(R11)); }, {0x49, 0x8B, 0x03}},
    {"mov rax, [r13]: R13 keeps a zero disp8",
     [](E& e) { e.load(RAX, E::at_short(R13)); },
     {0x49, 0x8B, 0x45, 0x00}},
    {"mov [rdi + 8], r9", [](E& e) { e.store(E::at_short(RDI, 8), R9); }, {0x4C, 0x89, 0x4F, 0x08}},
    {"lea esi, [rax - 1]", [](E& e) { e.lea32(RSI, E::at_short(RAX, -1)); }, {0x8D, 0x70, 0xFF}},
    {"lea r8, [rcx + 200] (shortest is disp32)",
     [](E& e) { e.lea(R8, E::at_short(RCX, 200)); },
     {0x4C, 0x8D, 0x81, 200, 0, 0, 0}},
    {"lea r8, [rcx + r13]", [](E& e) { e.lea(R8, E::at_short(RCX, R13, 0)); }, {0x4E, 0x8D, 0x04, 0x29}},
    {"mov r8, [rax + r8*8]", [](E& e) { e.load(R8, E::at_short(RAX, R8, 3)); }, {0x4E, 0x8B, 0x04, 0xC0}},
    {"mov r8d, [rdx + rsi*4 + 12] (disp32 form)",
     [](E& e) { e.load32(R8, E::at(RDX, RSI, 2, 12)); },
     {0x44, 0x8B, 0x84, 0xB2, 12, 0, 0, 0}},
    {"movzx r8d, word [rax + r8*2]",
     [](E& e) { e.movzx16_load(R8, E::at_short(RAX, R8, 1)); },
     {0x46, 0x0F, 0xB7, 0x04, 0x40}},
    {"add r8w, [rax + rdx*2 + 4]",
     [](E& e) { e.add16_mem(R8, E::at(RAX, RDX, 1, 4)); },
     {0x66, 0x44, 0x03, 0x84, 0x50, 4, 0, 0, 0}},
    {"prefetcht0 [r9 + r8 + 26]",
     [](E& e) { e.prefetcht0(E::at_short(R9, R8, 0, 26)); },
     {0x43, 0x0F, 0x18, 0x4C, 0x01, 0x1A}},
    {"cmp qword [rdx + 16], 0",
     [](E& e) { e.cmp_mem_imm8(E::at_short(RDX, 16), 0, true); },
     {0x48, 0x83, 0x7A, 0x10, 0x00}},
    {"cmp dword [r10], 0",
     [](E& e) { e.cmp_mem_imm8(E::at_short(R10), 0, false); },
     {0x41, 0x83, 0x3A, 0x00}},
    {"cmp byte [rax + rdx], 0",
     [](E& e) { e.cmp8_mem_imm(E::at_short(RAX, RDX, 0), 0); },
     {0x80, 0x3C, 0x10, 0x00}},
    {"cmp word [rdx + 25], 0x0101",
     [](E& e) { e.cmp16_mem_imm(E::at_short(RDX, 25), 0x0101); },
     {0x66, 0x81, 0x7A, 0x19, 0x01, 0x01}},
    {"mov word [rdi + 25], 0x0101",
     [](E& e) { e.store16_imm(E::at_short(RDI, 25), 0x0101); },
     {0x66, 0xC7, 0x47, 0x19, 0x01, 0x01}},
    {"mov byte [rdi + 24], 0", [](E& e) { e.store8_imm(E::at_short(RDI, 24), 0); }, {0xC6, 0x47, 0x18, 0x00}},
    {"add qword [rdx], 1", [](E& e) { e.add_mem_imm8(E::at_short(RDX), 1, true); }, {0x48, 0x83, 0x02, 0x01}},
    {"cmp esi, [rsp + 40]",
     [](E& e) { e.cmp_mem(RSI, E::at_short(RSP, 40), false); },
     {0x3B, 0x74, 0x24, 40}},
    {"imul rax, [rbx + 8], 3",
     [](E& e) { e.imul_mem_imm(RAX, E::at(RBX, 8), 3); },
     {0x48, 0x69, 0x83, 8, 0, 0, 0, 3, 0, 0, 0}},
    // RIP-relative constants: the displacement is left 0 for binding.
    {"cmp r11, [rip + k]", [](E& e) { e.cmp_rip(R11); }, {0x4C, 0x3B, 0x1D, 0, 0, 0, 0}},
    {"add rdi, [rip + k]", [](E& e) { e.add_rip(RDI); }, {0x48, 0x03, 0x3D, 0, 0, 0, 0}},
    {"paddb xmm1, [rip + k]", [](E& e) { e.sse_const(PADDB, 1); }, {0x66, 0x0F, 0xFC, 0x0D, 0, 0, 0, 0}},
    {"pmaddubsw xmm0, [rip + k]",
     [](E& e) { e.sse_const(PMADDUBSW, 0); },
     {0x66, 0x0F, 0x38, 0x04, 0x05, 0, 0, 0, 0}},
    // SSE.
    {"ptest xmm1, xmm1", [](E& e) { e.sse(PTEST, 1, 1); }, {0x66, 0x0F, 0x38, 0x17, 0xC9}},
    {"paddb xmm0, xmm9", [](E& e) { e.sse(PADDB, 0, 9); }, {0x66, 0x41, 0x0F, 0xFC, 0xC1}},
    {"psubusb xmm2, [rbx + 64]",
     [](E& e) { e.sse(PSUBUSB, 2, E::at(RBX, 64)); },
     {0x66, 0x0F, 0xD8, 0x93, 64, 0, 0, 0}},
    {"movd r10d, xmm0", [](E& e) { e.movd(R10, 0); }, {0x66, 0x41, 0x0F, 0x7E, 0xC2}},
    {"pmovmskb eax, xmm2", [](E& e) { e.pmovmskb(RAX, 2); }, {0x66, 0x0F, 0xD7, 0xC2}},
    {"movdqu xmm0, [rdx] (disp8 form)",
     [](E& e) { e.movdqu_load(0, E::at8(RDX, 0)); },
     {0xF3, 0x0F, 0x6F, 0x42, 0x00}},
    {"movdqu [rdi + 11], xmm0",
     [](E& e) { e.movdqu_store(E::at_short(RDI, 11), 0); },
     {0xF3, 0x0F, 0x7F, 0x47, 0x0B}},
    {"movq xmm1, [rax + r9*8] (66 REX.W 0F 6E)",
     [](E& e) { e.movq_load_w(1, E::at_short(RAX, R9, 3)); },
     {0x66, 0x4A, 0x0F, 0x6E, 0x0C, 0xC8}},
    {"psrldq xmm1, 5", [](E& e) { e.psrldq(1, 5); }, {0x66, 0x0F, 0x73, 0xD9, 5}},
    {"pslldq xmm1, 5", [](E& e) { e.pslldq(1, 5); }, {0x66, 0x0F, 0x73, 0xF9, 5}},
};

}  // namespace

// Runs every row and compares complete byte strings, so a missing prefix, a superfluous one or a
// longer displacement form fails even where the processor would do the same work.
TEST(X86Emit, InstructionsEncodeAsTheProcessorReadsThem) {
  for (const Case& c : cases) {
    // Created anew for each row, so that its code holds only that row's bytes and not those of the
    // rows before.
    Emitter e;
    c.emit(e);
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all the
    // wrong rows, each by its label.
    EXPECT_EQ(hex(e.code), hex(c.bytes)) << c.what;
  }
}

// Checks one jump forward and one backward. The layout is jcc at 0..5, ret at 6 and jmp at 7..11,
// 12 bytes in all. A rel32 counts from the end of its own instruction, which gives 12 - 6 = 6 for
// the first and 0 - 12 = -12 for the second.
TEST(X86Emit, JumpsBindToTheirTargets) {
  Emitter e;
  // The target is not known yet; the returned value is kept to tell bind which jump to complete.
  const size_t forward = e.jcc(NE);  // 0F 85 rel32
  e.ret();
  const size_t back = e.jmp();  // E9 rel32
  // Must come after the jmp is emitted: only then is size() 12, the offset just past the last
  // instruction.
  e.bind(forward, e.size());
  e.bind(back, 0);
  // -12 is 0xFFFFFFF4 in two's complement, stored low byte first as F4 FF FF FF. The opcodes and
  // the ret between the jumps must come through binding unchanged.
  EXPECT_EQ(hex(e.code), hex({0x0F, 0x85, 6, 0, 0, 0, 0xC3, 0xE9, 0xF4, 0xFF, 0xFF, 0xFF}));
}
