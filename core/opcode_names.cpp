#include "core/opcode_names.h"

// placeholder until the full table lands
const char* const repl_kw[REPL_KW_COUNT] = {};

static const char* name_entry(int idx) {
  const char* s = repl_kw[idx];
  return s ? s : "???";
}

const char* opcode_name(int n) {
  if (static_cast<unsigned>(n) > OPCODE_NAMED_MAX) return "???";
  return name_entry(REPL_KW_EN_BASE + n);
}

const char* opcode_name_kr(int n) {
  if (static_cast<unsigned>(n) > OPCODE_NAMED_MAX) return "???";
  return name_entry(REPL_KW_KR_BASE + n);
}
