#pragma once
#include <cstdint>

#include "compiler/lexer.h"
#include "compiler/vars.h"

// The function table, the call sites that wait for an address (fixups), the calls compiled
// before their callee was known (pending calls), and the two passes that run after parsing.
namespace nurokc {

constexpr int32_t FUNC_MAX = 8192;
constexpr int32_t FUNC_PARAM_NAMES = 16;
// Every fixup owns one placeholder cube, so a table as large as the code buffer never fills.
constexpr int32_t FIXUP_MAX = 2097152;
constexpr int32_t PEND_CALL_MAX = 8192;

struct FuncEntry {
  char name[NAME_SIZE];
  int32_t addr;  // entry address, -1 until a definition fills the record
  int32_t nparams;
  char params[FUNC_PARAM_NAMES][NAME_SIZE];
  int32_t defined;
  char source[SOURCE_NAME_SIZE];  // unit of the first definition
};

struct Fixup {
  int32_t pos;   // placeholder cube
  int32_t func;  // record of the callee
  int32_t line;
};

struct PendCall {
  char name[NAME_SIZE];
  int32_t argc;
  int32_t line;
};

extern FuncEntry* funcs;
extern int32_t func_count;
extern Fixup* fixups;
extern int32_t fixup_count;
extern PendCall* pend_calls;
extern int32_t pend_call_count;

// Oldest record of the name, or -1.
int find_func(const char* name);
// Appends a record with no address; nparams is the argument count of the call that made it.
int add_func(const char* name, int32_t nparams);
// Appends the placeholder of a call or function reference to record func.
void emit_fixup_placeholder(int func, int32_t line);
// Records a call compiled before any record of its callee existed, for the arity post-pass.
void add_pend_call(const char* name, int32_t argc, int32_t line);

// True when call sites compare argument counts (ZORVIK_STRICT, or ZORVIK_ARITY not "0").
bool call_site_arity_on();
void warn_arity(const char* name, int32_t expected, int32_t actual, int32_t line);

void run_arity_pass();
void run_fixup_pass();

}  // namespace nurokc
