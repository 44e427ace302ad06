#pragma once
#include <cstdint>

// The table of the variables visible at the current point of the parse: a name mapped to a
// global memory cell or to a slot of the running function's frame.
namespace nurokc {

// Stored names keep at most this many bytes; lookups compare the same prefix.
constexpr int NAME_BYTES = 255;
constexpr int NAME_SIZE = NAME_BYTES + 1;

struct VarEntry {
  char name[NAME_SIZE];
  int32_t addr;         // global cell, or frame slot of a local
  int32_t kind;         // 0 declared or hidden, 1 parameter or method receiver
  int32_t is_local;     // declared while a function body was compiled
  int32_t scope_depth;  // scope_depth at the declaration
};

constexpr int32_t VAR_MAX = 16384;
constexpr int32_t GLOBAL_VAR_BASE = 1000;
// The virtual machine's bump region (frames, arrays) begins at this cell, so compiled globals
// must stay below it.
constexpr int32_t GLOBAL_VAR_LIMIT = 10000;

enum VarKind : int32_t { VAR_DECLARED = 0, VAR_PARAM = 1 };

extern VarEntry* vars;
extern int32_t var_count;
extern int32_t scope_depth;
extern bool in_function;
extern int32_t next_addr;
extern int32_t frame_offset;

// Declares name in the current scope with a fresh cell or frame slot; returns its index.
int add_var(const char* name, int32_t kind = VAR_DECLARED);
// Newest entry of the name, or -1.
int find_var(const char* name);
void emit_var_load(int index);
void emit_var_store(int index);

// Opens a block scope and returns its depth.
int32_t open_scope();
// Closes the scope opened at depth and drops the entries declared in it.
void close_scope(int32_t depth);

// "줄(line) %d: 미정의 변수 (undefined variable) '%s'", counted.
void report_undefined_var(int32_t line, const char* name);

}  // namespace nurokc
