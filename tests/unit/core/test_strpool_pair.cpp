// str_new_pair against str_new of the joined bytes copied out first, and the collector's
// rewrite when more root cells hold handles than it remembers between its passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/strpool.h"

namespace {

void fresh_pool() {
  mem_init();
  sp = 0;
  mem_count = BUMP_BASE;
  heap_ptr = HEAP_TOP_INIT;
  memset(memory, 0, sizeof(Cube) * GC_SCAN_FLOOR);
  str_protect_count = 0;
  str_gc();
  gc_freed = 0;
  gc_runs = 0;
  str_fail_streak = 0;
}

// Where the pool stands before the store.
enum class Before { Roomy, Full, AtHandleLimit };

struct PairCase {
  const char* name;
  std::string a, b;
  bool a_in_pool, b_in_pool;
};

struct Outcome {
  int64_t handle;
  int32_t count, runs;
  int64_t pool_ptr;
  std::string bytes, rooted;
  bool operator==(const Outcome&) const = default;
};

// Sets the pool up, stores the case with store(a, na, b, nb) and reports what it left.
template <typename Store>
Outcome run_case(const PairCase& c, Before before, Store store) {
  fresh_pool();
  str_new_cstr("dropped");
  push_int(str_new_cstr("kept"));
  int64_t ha = str_new(c.a.data(), static_cast<int64_t>(c.a.size()));
  int64_t hb = str_new(c.b.data(), static_cast<int64_t>(c.b.size()));
  // Kept and after the parts: a collection moves it over their bytes.
  std::string mover(200, 'm');
  push_int(str_new(mover.data(), static_cast<int64_t>(mover.size())));
  if (before == Before::Full) {
    int64_t room = str_pool_size - str_pool_ptr;
    std::string filler(static_cast<size_t>(room - 2), 'f');
    str_new(filler.data(), room - 2);
  }
  while (before == Before::AtHandleLimit && str_count < STR_HANDLE_LIMIT) str_new("x", 1);
  const char* pa = c.a_in_pool ? str_ptr(ha) : c.a.data();
  const char* pb = c.b_in_pool ? str_ptr(hb) : c.b.data();
  int64_t h = store(pa, static_cast<int64_t>(c.a.size()), pb, static_cast<int64_t>(c.b.size()));
  Outcome o{h,
            str_count,
            gc_runs,
            str_pool_ptr,
            std::string(str_ptr(h), str_len(h)),
            str_ptr(cube_to_int(stack[0]))};
  sp = 0;
  return o;
}

TEST(StrPoolPair, MatchesStoreOfCopiedJoin) {
  setenv("ZORVIK_NO_STRWARN", "1", 1);
  const std::string long_a(70000, 'a'), long_b(40000, 'b');
  const PairCase cases[] = {
      {"both empty", "", "", false, false},
      {"outside parts", "left", "right", false, false},
      {"pool then outside", "pool", "7", true, false},
      {"outside then pool", "-3", "pool", false, true},
      {"both in pool", "first", "second", true, true},
      {"one empty pool part", "", "only", true, true},
      {"long pool parts", long_a, long_b, true, true},
  };
  auto reference = [](const char* a, int64_t na, const char* b, int64_t nb) {
    std::string joined = std::string(a, static_cast<size_t>(na)) + std::string(b, static_cast<size_t>(nb));
    return str_new(joined.data(), static_cast<int64_t>(joined.size()));
  };
  for (Before before : {Before::Roomy, Before::Full, Before::AtHandleLimit}) {
    for (const PairCase& c : cases) {
      Outcome got = run_case(c, before, str_new_pair);
      Outcome want = run_case(c, before, reference);
      EXPECT_TRUE(got == want) << c.name << " before " << static_cast<int>(before);
      EXPECT_EQ(got.bytes, c.a + c.b) << c.name;
      EXPECT_EQ(got.rooted, "kept") << c.name;
      bool must_collect = before == Before::AtHandleLimit || (before == Before::Full && !(c.a + c.b).empty());
      EXPECT_EQ(got.runs, must_collect ? 1 : 0) << c.name << " before " << static_cast<int>(before);
    }
  }
  unsetenv("ZORVIK_NO_STRWARN");
  fresh_pool();
}

TEST(StrPoolPair, NegativeLengthsCountAsEmpty) {
  fresh_pool();
  int64_t h = str_new_pair("abc", -4, "de", 2);
  EXPECT_EQ(std::string(str_ptr(h), str_len(h)), "de");
  h = str_new_pair("abc", 3, nullptr, -1);
  EXPECT_EQ(std::string(str_ptr(h), str_len(h)), "abc");
}

// More root cells than the collector remembers: the rewrite falls back to a full scan and
// still renumbers every one of them, and cells it never logged stay untouched.
TEST(StrPoolPair, RewriteBeyondRememberedRoots) {
  for (int32_t roots : {1000, 70000, 140000}) {
    fresh_pool();
    str_new_cstr("gap");  // freed, so every kept string moves down by one index
    heap_ptr = HEAP_TOP_INIT - roots;
    for (int32_t i = 0; i < roots; ++i) {
      std::string s = "s" + std::to_string(i);
      memory[heap_ptr + i] = int_to_cube(str_new(s.data(), static_cast<int64_t>(s.size())));
    }
    memory[100] = int_to_cube(12345);
    str_gc();
    ASSERT_EQ(str_count, roots);
    for (int32_t i = 0; i < roots; ++i) {
      int64_t v = cube_to_int(memory[heap_ptr + i]);
      ASSERT_EQ(v, STR_HANDLE_BASE + i) << roots << " cell " << i;
      ASSERT_EQ(std::string(str_ptr(v)), "s" + std::to_string(i));
    }
    EXPECT_EQ(cube_to_int(memory[100]), 12345);
    memset(memory + heap_ptr, 0, sizeof(Cube) * static_cast<size_t>(roots));
    memory[100] = Cube{};
    heap_ptr = HEAP_TOP_INIT;
  }
  fresh_pool();
}

}  // namespace
