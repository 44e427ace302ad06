#pragma once
#include <cstdint>

#include "compiler/vars.h"

// What the parsers know of struct types: the struct table, the key under which an instance
// holds each field, and the privacy rule of field reads. Instances are maps of the machine.
namespace nurokc {

constexpr int32_t STRUCT_MAX = 256;
constexpr int32_t STRUCT_FIELD_MAX = 32;
constexpr int32_t STRUCT_METHOD_MAX = 32;
// Key under which every instance holds its struct's index: field_key("__type__").
constexpr int64_t TYPE_TAG_KEY = 1348532163;

struct StructDef {
  char name[NAME_SIZE];
  int32_t nfields;  // inherited fields included
  char field_names[STRUCT_FIELD_MAX][NAME_SIZE];
  int32_t field_private[STRUCT_FIELD_MAX];
  int32_t nmethods;
  char method_names[STRUCT_METHOD_MAX][NAME_SIZE];
  int32_t method_private[STRUCT_METHOD_MAX];
  int32_t parent;  // index in struct_defs, -1 for none
};

extern StructDef* struct_defs;
extern int32_t struct_count;
// Struct whose method body is being compiled, -1 elsewhere.
extern int32_t current_method_si;

// Map key of a field name: djb2 over the bytes, low 31 bits.
int64_t field_key(const char* name);
// First struct of the name, or -1.
int find_struct(const char* name);
// Appends a struct with no fields and no methods and returns its index; stops the compiler
// when the table is full.
int add_struct(const char* name, int32_t parent);
// True when struct si lists the method name.
bool struct_has_method(int si, const char* name);
// Warns once for each struct other than current_method_si that declares field private.
void warn_private_field(const char* field, int32_t line);

}  // namespace nurokc
