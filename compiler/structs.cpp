/*
 * Keeps the compiler's table of struct types and answers questions about it by linear search.
 * Entries are only appended, so an index handed out by add_struct stays valid as a parent link or
 * as current_method_si.
 */
#include "compiler/structs.h"

#include <cstdio>
#include <cstring>

#include "compiler/diag.h"
#include "compiler/lexer.h"

namespace nurokc {

StructDef* struct_defs = nullptr;
int32_t struct_count = 0;
int32_t current_method_si = -1;

namespace {
// Compares only the bytes a stored name can hold, so an overlong name still matches its shortened
// entry.
bool same_name(const char* a, const char* b) { return strncmp(a, b, NAME_BYTES) == 0; }
}  // namespace

int64_t field_key(const char* name) {
  uint64_t h = 5381;
  // Bytes are read unsigned so that UTF-8 names hash alike on every platform; "a" gives 5381 * 33
  // + 97 = 177670.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = h * 33 + *p;
  return static_cast<int64_t>(h & 2147483647u);
}

int find_struct(const char* name) {
  for (int32_t i = 0; i < struct_count; ++i) {
    if (same_name(struct_defs[i].name, name)) return i;
  }
  return -1;
}

int add_struct(const char* name, int32_t parent) {
  if (!struct_defs) struct_defs = table_alloc<StructDef>(STRUCT_MAX);
  if (struct_count >= STRUCT_MAX) {
    fprintf(stderr, "줄(line) %d: 구조체 테이블 초과 (struct table full): 최대 %d\n", current_line(),
            STRUCT_MAX);
    fatal_stop();
  }
  StructDef& s = struct_defs[struct_count];
  strncpy(s.name, name, NAME_BYTES);
  s.name[NAME_BYTES] = 0;
  s.parent = parent;
  return struct_count++;
}

bool struct_has_method(int si, const char* name) {
  const StructDef& s = struct_defs[si];
  for (int32_t m = 0; m < s.nmethods; ++m) {
    if (same_name(s.method_names[m], name)) return true;
  }
  return false;
}

void warn_private_field(const char* field, int32_t line) {
  for (int32_t si = 0; si < struct_count; ++si) {
    // Outside a method current_method_si is -1, which matches no index, so no struct is skipped.
    if (si == current_method_si) continue;
    const StructDef& s = struct_defs[si];
    for (int32_t f = 0; f < s.nfields; ++f) {
      if (!s.field_private[f] || !same_name(s.field_names[f], field)) continue;
      fprintf(stderr, "[경고/warn] 줄(line) %d: 비공개 필드 (private field) '%s.%s' 접근\n", line, s.name,
              field);
      break;
    }
  }
}

}  // namespace nurokc
