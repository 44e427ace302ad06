#pragma once
#include <cstdint>

// Opt-in check (ZORVIK_JIT) that the platform C compiler builds a library whose balanced
// division agrees bit for bit with the VM's. It translates no program code: a pass only
// arms the per-target call counters.

#include "core/profile.h"  // jit_enabled, jit_call_count

extern "C" {
extern uint8_t jit_selftest_done;
}

// Runs the self-test once per process when ZORVIK_JIT is set; does nothing otherwise.
void zj_init();
// The self-test itself with the compiler at cc_path; writes the PASS or FAIL line and sets
// jit_enabled. Returns whether it passed.
bool zj_selftest(const char* cc_path);
// The sum the compiled library must reproduce, computed here.
int64_t zj_expected_sum();
