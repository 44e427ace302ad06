/*
 * Keeps three tables that grow during parsing: function records, placeholder cubes waiting for a
 * callee's address, and calls whose argument count is still to be checked. Fixups refer to records
 * by index, pending calls by name. After parsing, one pass warns about argument counts and another
 * patches addresses or counts undefined functions as errors.
 */
#include "compiler/funcs.h"

#include <cstdio>
#include <cstring>

#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/driver.h"

namespace nurokc {

FuncEntry* funcs = nullptr;
int32_t func_count = 0;
Fixup* fixups = nullptr;
int32_t fixup_count = 0;
PendCall* pend_calls = nullptr;
int32_t pend_call_count = 0;

namespace {

void copy_name(char* dst, const char* name) {
  strncpy(dst, name, NAME_BYTES);
  dst[NAME_BYTES] = 0;
}

// Only the first NAME_BYTES bytes count, the length copy_name keeps, so a longer name still
// matches its stored, cut copy.
bool same_name(const char* a, const char* b) { return strncmp(a, b, NAME_BYTES) == 0; }

// Address of the first record named like r that has one, or -1.
int32_t same_name_addr(const FuncEntry& r) {
  for (int32_t i = 0; i < func_count; ++i) {
    if (funcs[i].addr >= 0 && same_name(funcs[i].name, r.name)) return funcs[i].addr;
  }
  return -1;
}

}  // namespace

int find_func(const char* name) {
  for (int32_t i = 0; i < func_count; ++i) {
    if (same_name(funcs[i].name, name)) return i;
  }
  return -1;
}

int add_func(const char* name, int32_t nparams) {
  if (!funcs) funcs = table_alloc<FuncEntry>(FUNC_MAX);
  if (func_count >= FUNC_MAX) {
    fprintf(stderr, "줄(line) %d: 함수 테이블 초과 (function table full): 최대 %d\n", current_line(),
            FUNC_MAX);
    fatal_stop();
  }
  FuncEntry& f = funcs[func_count];
  copy_name(f.name, name);
  // -1 marks the record as waiting, since 0 is a valid code address.
  f.addr = -1;
  f.nparams = nparams;
  f.defined = 0;
  return func_count++;
}

void emit_fixup_placeholder(int func, int32_t line) {
  if (!fixups) fixups = table_alloc<Fixup>(FIXUP_MAX);
  int32_t at = buf_emit_placeholder();
  fixups[fixup_count++] = Fixup{at, func, line};
}

void add_pend_call(const char* name, int32_t argc, int32_t line) {
  if (!pend_calls) pend_calls = table_alloc<PendCall>(PEND_CALL_MAX);
  // A full table drops the call, which costs a possible warning and leaves the generated code
  // unchanged.
  if (pend_call_count >= PEND_CALL_MAX) return;
  PendCall& p = pend_calls[pend_call_count++];
  copy_name(p.name, name);
  p.argc = argc;
  p.line = line;
}

bool call_site_arity_on() { return strict_mode || !arity_check; }

void warn_arity(const char* name, int32_t expected, int32_t actual, int32_t line) {
  fprintf(stderr, "[경고] 인자수 불일치: %s(기대%d, 실제%d) @%d\n", name, expected, actual, line);
}

void run_arity_pass() {
  if (arity_check) return;
  for (int32_t k = 0; k < pend_call_count; ++k) {
    const PendCall& p = pend_calls[k];
    for (int32_t i = 0; i < func_count; ++i) {
      const FuncEntry& f = funcs[i];
      // Records without a definition are passed over, as their nparams merely repeats a call's
      // argument count; the first defined one decides.
      if (!f.defined || !same_name(f.name, p.name)) continue;
      if (f.nparams != p.argc) warn_arity(p.name, f.nparams, p.argc, p.line);
      break;
    }
  }
}

void run_fixup_pass() {
  for (int32_t k = 0; k < fixup_count; ++k) {
    const Fixup& fx = fixups[k];
    const FuncEntry& r = funcs[fx.func];
    // A name can have several records, so one without an address borrows it from a namesake.
    int32_t addr = r.addr >= 0 ? r.addr : same_name_addr(r);
    if (addr >= 0) {
      buf_patch(fx.pos, addr);
      continue;
    }
    fprintf(stderr, "줄(line) %d: 미정의 함수 (undefined function) '%s'\n", fx.line, r.name);
    // Counted rather than fatal, so one run reports each unresolved call.
    ++error_count;
  }
}

}  // namespace nurokc
