#pragma once
#include <cstdint>

// The opcodes' names, expanded from the opcode table (core/opcode_table.def), read by the
// trace line, the profile and the REPL completion.
//
// Layout of repl_kw: entries 0..64 are the REPL keywords (the first 64 are the
// completion words), entry 65 + n is the English name of opcode n and entry
// 1015 + n its Korean name, for n in 0..949. Unnamed entries hold "???".
constexpr int OPCODE_NAMED_MAX = 949;
constexpr int REPL_KW_WORDS = 64;
constexpr int REPL_KW_EN_BASE = 65;
constexpr int REPL_KW_KR_BASE = 1015;
constexpr int REPL_KW_COUNT = REPL_KW_KR_BASE + OPCODE_NAMED_MAX + 1;

extern const char* const repl_kw[REPL_KW_COUNT];

extern "C" const char* opcode_name(int n);
extern "C" const char* opcode_name_kr(int n);

// The opcode whose English or Korean name is exactly `name` (the lowest
// number when a name is shared), or -1. "???" and a null pointer never match.
extern "C" int opcode_by_name(const char* name);

// What opcode n does, in one line, and its stack effect as "( a b -- r )" (b on top), from the
// opcode table; "" for a number outside 0..OPCODE_MAX.
const char* opcode_summary(int n);
const char* opcode_effect_text(int n);

// How many values an effect text "( a b -- r )" names before "--" (after it, with `after`):
// -1 when they include a run whose count is among them ("v1 .. vn n"), -2 when the text has
// no "( ... -- ... )" form.
int effect_text_values(const char* text, bool after);
