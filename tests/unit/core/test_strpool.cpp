#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "core/strpool.h"

namespace {

// Starts each case with an empty pool and a clean root set.
void fresh_pool() {
  mem_init();
  sp = 0;
  mem_count = BUMP_BASE;
  heap_ptr = HEAP_TOP_INIT;
  int32_t n = GC_SCAN_FLOOR;
  memset(memory, 0, sizeof(Cube) * n);
  str_protect_count = 0;
  str_gc();  // nothing is rooted: everything goes
  gc_freed = 0;
  gc_runs = 0;
}

TEST(StrPool, EmptyStringTakesOneByte) {
  fresh_pool();
  int64_t before = str_pool_ptr;
  int64_t h = str_new("", 0);
  EXPECT_TRUE(str_is_handle(h));
  EXPECT_EQ(str_len(h), 0);
  EXPECT_STREQ(str_ptr(h), "");
  EXPECT_EQ(str_pool_ptr, before + 1);
}

TEST(StrPool, InvalidHandlesGiveEmpty) {
  fresh_pool();
  str_new_cstr("x");
  for (int64_t h : {int64_t{5}, int64_t{-1}, STR_HANDLE_BASE + str_count}) {
    EXPECT_STREQ(str_ptr(h), "") << h;
    EXPECT_FALSE(str_is_handle(h)) << h;
  }
  // Only the low 32 bits count for the plain test; the strict test rejects small values.
  int64_t neg = static_cast<int64_t>(static_cast<int32_t>(STR_HANDLE_BASE)) - (int64_t{1} << 32);
  EXPECT_TRUE(str_is_handle(neg));
  EXPECT_FALSE(str_is_handle_strict(neg));
}

TEST(StrPool, CollectKeepsReachableAndRewrites) {
  for (int protect : {0, 1}) {
    fresh_pool();
    str_new_cstr("zero");
    str_new_cstr("one");
    int64_t h2 = str_new_cstr("two!");
    str_protect_count = protect;
    Cube root = int_to_cube(h2);
    root.t[HDR_TYPE] = VT_CHAR;  // rewriting replaces the header too
    push(root);
    str_gc();
    EXPECT_EQ(str_count, 1 + protect);
    EXPECT_EQ(gc_freed, 2 - protect);
    EXPECT_EQ(cube_to_int(stack[0]), STR_HANDLE_BASE + protect);
    EXPECT_EQ(stack[0].t[HDR_TYPE], VT_NUMBER);
    EXPECT_STREQ(str_ptr(STR_HANDLE_BASE + protect), "two!");
    if (protect == 0) {
      EXPECT_EQ(str_offsets[0], 0);
    } else {
      EXPECT_STREQ(str_ptr(STR_HANDLE_BASE), "zero");
    }
    sp = 0;
  }
}

TEST(StrPool, RootsInMemoryAndHeap) {
  fresh_pool();
  int64_t lost = str_new_cstr("lost");
  int64_t low = str_new_cstr("low");
  int64_t heap = str_new_cstr("heap");
  memory[100] = int_to_cube(low);
  memory[70000] = int_to_cube(lost);  // between the scan limit and heap_ptr: not a root
  heap_ptr = HEAP_TOP_INIT - 10;
  memory[HEAP_TOP_INIT - 5] = int_to_cube(heap);
  str_gc();
  EXPECT_EQ(str_count, 2);
  EXPECT_STREQ(str_ptr(cube_to_int(memory[100])), "low");
  EXPECT_STREQ(str_ptr(cube_to_int(memory[HEAP_TOP_INIT - 5])), "heap");
  memory[70000] = Cube{};
  memory[100] = Cube{};
  memory[HEAP_TOP_INIT - 5] = Cube{};
  heap_ptr = HEAP_TOP_INIT;
}

TEST(StrPool, CollectFreeingNothingLeavesHeaders) {
  fresh_pool();
  int64_t h = str_new_cstr("keep");
  Cube c = int_to_cube(h);
  c.t[HDR_TYPE] = VT_CHAR;
  push(c);
  str_gc();
  EXPECT_EQ(stack[0].t[HDR_TYPE], VT_CHAR);
  sp = 0;
}

TEST(StrPool, SourceInsidePoolSurvivesCollection) {
  fresh_pool();
  // Fill the pool to its end so the next store must collect and compact first.
  int64_t junk = str_new(nullptr, 0);
  (void)junk;
  std::string big(1000, 'q');
  int64_t keep = str_new(big.data(), static_cast<int64_t>(big.size()));
  push_int(keep);
  int64_t pad = str_pool_size - str_pool_ptr - 10;
  std::string filler(static_cast<size_t>(pad), 'f');
  str_new(filler.data(), pad);  // unreferenced: the next collection frees it
  const char* src = str_ptr(keep);
  int64_t copy = str_new(src, 1000);
  ASSERT_TRUE(str_is_handle(copy));
  EXPECT_EQ(std::string(str_ptr(copy), 1000), big);
  sp = 0;
}

TEST(StrPool, ToCstrCuts) {
  fresh_pool();
  int64_t h = str_new_cstr("0123456789");
  char buf[4];
  str_to_cstr(h, buf, 4);
  EXPECT_STREQ(buf, "012");
  str_to_cstr(7, buf, 4);
  EXPECT_STREQ(buf, "");
}

TEST(StrPool, EarlyWarningOnceAndSuppressed) {
  fresh_pool();
  str_warn90_fired = 0;
  setenv("ZORVIK_NO_STRWARN", "1", 1);
  while (str_count <= STR_HANDLE_WARN) str_new("a", 1);
  EXPECT_EQ(str_warn90_fired, 0);
  unsetenv("ZORVIK_NO_STRWARN");
  testing::internal::CaptureStderr();
  str_new("a", 1);
  str_new("a", 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[STR] 조기경고: 문자열 핸들 432001/480000 (90% 도달) — 곧 상한(exit43) 위험, 누수/대용량 생존셋 "
            "점검\n");
  fresh_pool();
}

TEST(StrPoolDeath, HandleLimitExits43) {
  EXPECT_EXIT(
      {
        fresh_pool();
        setenv("ZORVIK_NO_STRWARN", "1", 1);
        // Keep every handle alive on the heap so the collector cannot bring the count down.
        heap_ptr = HEAP_TOP_INIT - STR_HANDLE_LIMIT - 10;
        for (int i = 0; i < STR_HANDLE_LIMIT + 1; ++i)
          memory[heap_ptr + 1 + i] = int_to_cube(str_new("x", 1));
      },
      testing::ExitedWithCode(43), "GC 후에도 480000 생존");
}

// A store the pool cannot take even at its largest fails with -1; the fiftieth failure in a row
// ends the process with 42 unless ZORVIK_NO_STREXIT is set, and a success starts the count again.
TEST(StrPoolDeath, FiftyRefusedStoresInARowExit42) {
  static const char byte = 'x';
  fresh_pool();
  setenv("ZORVIK_NO_STREXIT", "1", 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < STR_FAIL_STREAK_EXIT + 10; ++i) ASSERT_EQ(str_new(&byte, STR_POOL_MAX), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(str_is_handle(str_new(&byte, 1)));
  EXPECT_EQ(str_fail_streak, 0);
  unsetenv("ZORVIK_NO_STREXIT");
  EXPECT_EXIT(
      {
        for (int i = 0; i < STR_FAIL_STREAK_EXIT - 1; ++i)
          if (str_new(&byte, STR_POOL_MAX) != -1) exit(1);
        str_new(&byte, STR_POOL_MAX);
        exit(0);
      },
      testing::ExitedWithCode(42), "풀고갈 지속\\(50회\\)");
  fresh_pool();
}

}  // namespace
