/*
 * Limits repeated reports by kind: the first REPORT_REPEATS may print, the next adds one notice,
 * and the rest are only counted until report_summary prints and clears the count. Kinds are linked
 * in place, so each must outlive the list.
 */
#include "core/reports.h"

#include <cinttypes>
#include <cstdio>

namespace {
// Every kind that reported since the start, the first to report first.
ReportKind* kinds = nullptr;
// Points at the link to fill next, so appending needs no empty-list case.
ReportKind** kinds_end = &kinds;
}  // namespace

bool report_may_print(ReportKind& kind) {
  if (!kind.linked) {
    kind.linked = true;
    *kinds_end = &kind;
    kinds_end = &kind.next;
  }
  if (kind.printed < REPORT_REPEATS) {
    ++kind.printed;
    return true;
  }
  if (!kind.noted) {
    kind.noted = true;
    fprintf(stderr,
            "[3진VM/Orbamach] %s: 같은 보고 %u회 — 이후 생략 (further reports of this kind suppressed)\n",
            kind.name, REPORT_REPEATS);
  }
  ++kind.suppressed;
  return false;
}

void report_summary() {
  for (ReportKind* k = kinds; k; k = k->next) {
    if (k->suppressed == 0) continue;
    fprintf(stderr, "[3진VM/Orbamach] %s: 생략된 보고 %" PRIu64 "회 (reports suppressed)\n", k->name,
            k->suppressed);
    k->suppressed = 0;
  }
}

// Leaves linked set, since the kinds stay in the list and must not be appended twice.
void report_kinds_reset() {
  for (ReportKind* k = kinds; k; k = k->next) {
    k->printed = 0;
    k->suppressed = 0;
    k->noted = false;
  }
}
