// Reports that repeat: the first hundred of a kind print, then one suppression line, and the
// end of the run counts the rest.
#include <gtest/gtest.h>

#include <string>

#include "core/reports.h"

namespace {

// How many of n occurrences of kind were let through, and what was written meanwhile.
struct Occurrences {
  int printed;
  std::string err;
};

Occurrences occur(ReportKind& kind, int n) {
  testing::internal::CaptureStderr();
  int printed = 0;
  for (int i = 0; i < n; ++i) printed += report_may_print(kind);
  return {printed, testing::internal::GetCapturedStderr()};
}

std::string summary() {
  testing::internal::CaptureStderr();
  report_summary();
  return testing::internal::GetCapturedStderr();
}

const char SUPPRESSED[] =
    "[3진VM/Orbamach] 나눗셈: 같은 보고 100회 — 이후 생략 (further reports of this kind suppressed)\n";

TEST(Reports, AKindPrintsAHundredThenOneLineAndTheEndCountsTheRest) {
  // Kinds live as long as the process, as the reporters' own do: the list keeps them.
  static ReportKind div{"나눗셈"}, other{"다른 것"};
  report_kinds_reset();
  Occurrences first = occur(div, 100);
  EXPECT_EQ(first.printed, 100);
  EXPECT_EQ(first.err, "");
  Occurrences more = occur(div, 250);
  EXPECT_EQ(more.printed, 0);
  EXPECT_EQ(more.err, SUPPRESSED);
  // Another kind has a count of its own.
  EXPECT_EQ(occur(other, 3).printed, 3);
  EXPECT_EQ(summary(), "[3진VM/Orbamach] 나눗셈: 생략된 보고 250회 (reports suppressed)\n");
  // A later run (no reset) stays suppressed, says so no more and counts only its own.
  Occurrences later = occur(div, 7);
  EXPECT_EQ(later.printed, 0);
  EXPECT_EQ(later.err, "");
  EXPECT_EQ(summary(), "[3진VM/Orbamach] 나눗셈: 생략된 보고 7회 (reports suppressed)\n");
  EXPECT_EQ(summary(), "");
  // After the reset each kind prints its first hundred again.
  report_kinds_reset();
  EXPECT_EQ(occur(div, 101).err, SUPPRESSED);
  EXPECT_EQ(occur(other, 100).printed, 100);
  report_kinds_reset();
}

}  // namespace
