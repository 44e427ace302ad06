#pragma once
#include <cstdint>

constexpr int PROFILE_OPS = 729;  // opcodes 0..728 are counted

extern "C" {
extern int32_t trace_mode;
extern uint8_t profile_mode;
extern uint8_t debug_mode;
extern uint64_t opcode_counts[PROFILE_OPS];
void print_profile();
}
