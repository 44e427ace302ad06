#pragma once
#include <cstdint>

// Reports that a program can set off at every pass of a loop (a division by zero, a bound
// fault, an exhausted memory) print as they always do the first REPORT_REPEATS times. The
// next one of a kind is replaced by one line saying that further reports of that kind are
// suppressed, and the end of the run counts them, so an error loop cannot fill a disk with
// standard error. Each kind is one static ReportKind beside its reporter; every tier of
// the loop reaches the reporters, so all print the same lines.

constexpr uint32_t REPORT_REPEATS = 100;

struct ReportKind {
  const char* name;  // names the kind in the suppression lines
  uint32_t printed = 0;
  uint64_t suppressed = 0;  // since the last summary
  bool noted = false;       // the suppression line was printed
  bool linked = false;      // on the list of the kinds that reported, in order of their first
  ReportKind* next = nullptr;
};

// True when this occurrence of the kind is to be printed. Counts it either way, and prints
// the suppression line in place of the first occurrence past REPORT_REPEATS.
bool report_may_print(ReportKind& kind);
// At the end of a run: one line per kind with reports suppressed since the last summary,
// whose counts then start again from 0 (each kind stays suppressed).
void report_summary();
// Every kind prints its first REPORT_REPEATS reports again (the embedding's reset).
void report_kinds_reset();
