#pragma once
#include <cstdint>
#include <vector>

#include "isa/family.h"

constexpr int OPCODE_MAX = 961;

// The single entry of the instruction set: profile count, trace line, range test, body,
// trace listing.
extern "C" void exec_opcode(int32_t op);

// The body registered for op, or nullptr (no body, or out of range).
OpBody op_body(int op);
// The numbers that deliberately have no body: they leave the stack untouched.
bool op_is_no_body(int op);
// Numbers registered by more than one family (a build mistake; tested).
std::vector<int> dispatch_duplicates();
// Writes the trace listing of the stack (also used by TRACE_ON).
void trace_listing();
