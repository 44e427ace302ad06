#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cube.h"
#include "core/opcodes.h"
#include "core/profile.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "isa/family.h"
#include "isa/int_path.h"

// The single entry of the instruction set: profile count, trace line, range test, body,
// trace listing.
extern "C" void exec_opcode(int32_t op);
inline void exec_opcode(Op op) { exec_opcode(op_num(op)); }

// The frame with nothing to count or trace is the range test and the body; callers that
// know the frame is plain call the body themselves.
inline bool frame_is_plain() { return (trace_mode | profile_mode) == 0; }

// The body registered for op, or nullptr (no body, or out of range).
OpBody op_body(int op);
// What the frame runs for op: its body, or a body that does nothing when op has none or
// lies outside 1..961. Never nullptr.
OpBody op_runner(int op);
// What is wrong with the families' registrations: a number outside 1..OPCODE_MAX, registered
// twice, or flagged as having no body. Empty in a sound build (tested; debug builds stop at
// start-up).
std::vector<std::string> dispatch_problems();
// Writes the trace listing of the stack (also used by TRACE_ON).
void trace_listing();
// The frame's last step, for callers that ran op's body themselves: the listing when
// tracing is on after the body (except after TRACE_ON and TRACE_OFF, which decide it).
void frame_listing(int32_t op);
