/*
 * Holds the run's trace, profile, debug and JIT switches and counters, and prints the most
 * frequent opcodes to stderr. The report picks the largest count, prints it and zeroes it, row by
 * row, so it uses up opcode_counts and a second call would not repeat the same rows.
 */
#include "core/profile.h"

#include <cinttypes>
#include <cstdio>

#include "core/machine.h"
#include "core/opcode_names.h"
#include "core/strpool.h"

extern "C" {
int32_t trace_mode = 0;
uint8_t profile_mode = 0;
uint8_t debug_mode = 0;
uint64_t opcode_counts[PROFILE_OPS];
uint8_t jit_enabled = 0;
uint64_t jit_call_count[JIT_COUNTERS];
int32_t breakpoints[BREAKPOINT_MAX];
int32_t bp_count = 0;
}

constexpr int PROFILE_ROWS = 10;

void print_profile() {
  if (!profile_mode) return;
  fprintf(stderr, "\n══ 3진VM 프로파일 ══\n");
  fprintf(stderr, "총 실행: %d ops\n", static_cast<int>(total_ops_executed));
  for (int row = 0; row < PROFILE_ROWS; ++row) {
    // The strict comparison below gives ties to the lower opcode number.
    int best = 0;
    for (int op = 1; op < PROFILE_OPS; ++op)
      if (opcode_counts[op] > opcode_counts[best]) best = op;
    uint64_t n = opcode_counts[best];
    // The largest count is zero, so no counted opcode is left to list.
    if (n == 0) break;
    double pct = total_ops_executed < 1 ? 0.0 : static_cast<double>(n) * 100 / total_ops_executed;
    fprintf(stderr, "  %3d %-10s %-8s %8" PRIu64 " (%.1f%%)\n", best, opcode_name(best), opcode_name_kr(best),
            n, pct);
    opcode_counts[best] = 0;
  }
  fprintf(stderr, "  스택 최대깊이: %d\n", sp);
  fprintf(stderr, "  문자열 GC: %d회, 해제 %d개\n", gc_runs, gc_freed);
  fprintf(stderr, "══════════════════\n");
}
