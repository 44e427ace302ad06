// str_new_pair against str_new of the joined bytes copied out first, str_new_join against
// str_new_pair of the left string's bytes, and the collector's rewrite when more root cells
// hold handles than it remembers between its passes.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <random>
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

// Everything a program or a later store can see of the pool: every string's place and bytes
// (read through str_ptr), the counters, and the stack.
struct PoolView {
  std::vector<std::string> strings;
  std::vector<int64_t> stack_values;
  int64_t pool_ptr;
  int32_t count, runs, freed;
  bool operator==(const PoolView&) const = default;
};

PoolView view_pool() {
  PoolView v{{}, {}, str_pool_ptr, str_count, gc_runs, gc_freed};
  for (int32_t i = 0; i < str_count; ++i)
    v.strings.push_back(std::to_string(str_offsets[i]) + ":" +
                        std::string(str_ptr(STR_HANDLE_BASE + i), str_lengths[i]));
  for (int32_t i = 0; i < sp; ++i) v.stack_values.push_back(cube_to_int(stack[i]));
  return v;
}

// A program of joins onto long and short strings, new or old, chained past the links a read
// follows, with reads in any order, collections keeping some strings (stack roots), rewinds
// and pool growth on the way; run with str_new_join and with the copying join it stands for,
// the pool must look the same after every step.
std::vector<PoolView> run_joins(uint32_t seed, bool lazy, int steps) {
  fresh_pool();
  std::mt19937 rng(seed);
  std::vector<PoolView> views;
  const std::string piece(300, 'p');
  std::vector<int64_t> made{str_new_cstr("seed")};
  for (int step = 0; step < steps; ++step) {
    const uint32_t r = rng() % 100;
    const int64_t left = r < 60 ? made.back() : made[rng() % made.size()];
    if (r < 85) {
      if (!str_is_handle(left)) continue;
      const int64_t nb = rng() % 4 == 0 ? static_cast<int64_t>(rng() % 300) : static_cast<int64_t>(rng() % 4);
      const bool pool_part = rng() % 8 == 0;
      const char* b = pool_part ? str_ptr(made[rng() % made.size()]) : piece.data();
      const int64_t room = pool_part ? str_len(made[0]) : nb;  // a pool part: only bytes it has
      const int64_t n = pool_part ? std::min<int64_t>(nb, room) : nb;
      const int32_t idx = str_index(left);
      const int64_t h = lazy ? str_new_join(idx, b, n) : str_new_pair(str_ptr(left), str_len(left), b, n);
      made.push_back(h);
    } else if (r < 92) {
      (void)str_ptr(made[rng() % made.size()]);  // a read copies the bytes in for that string alone
    } else if (r < 97) {
      sp = 0;
      for (size_t k = 0; k < 3; ++k) push_int(made[rng() % made.size()]);
      push_int(made.back());
      str_gc();
      made.clear();
      for (int32_t i = 0; i < sp; ++i) made.push_back(cube_to_int(stack[i]));
    } else if (str_count > 2) {
      // Rewind as the opcode does: the strings above the mark go, their bytes with them.
      const int32_t k = str_count - 1 - static_cast<int32_t>(rng() % 3);
      str_count = k;
      str_pool_ptr = k == 0 ? 0 : str_offsets[k - 1] + str_lengths[k - 1] + 1;
      std::vector<int64_t> kept;
      for (int64_t h : made)
        if (str_is_handle(h)) kept.push_back(h);
      if (kept.empty()) kept.push_back(str_new_cstr("again"));
      made = kept;
    }
    if (step % 50 == 0 || step + 1 == steps) views.push_back(view_pool());
  }
  sp = 0;
  return views;
}

TEST(StrPoolJoin, MatchesTheCopyingJoin) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    const std::vector<PoolView> got = run_joins(seed, true, 3000);
    const std::vector<PoolView> want = run_joins(seed, false, 3000);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_TRUE(got[i] == want[i]) << "seed " << seed << " view " << i;
  }
  fresh_pool();
}

// A join onto a string whose first bytes are not copied yet, when the pool is full, at the
// handle limit or meets its growth limit: the store path that may collect takes the left
// bytes as they read, and the result equals the copying join's.
TEST(StrPoolJoin, OntoPendingStringAtThePoolsLimits) {
  setenv("ZORVIK_NO_STRWARN", "1", 1);
  setenv("ZORVIK_NO_STREXIT", "1", 1);
  const std::string line(500, 'l');
  enum Limit { Roomy, Full, AtHandleLimit, Refused };
  for (Limit limit : {Roomy, Full, AtHandleLimit, Refused}) {
    PoolView views[2];
    int64_t handles[2];
    for (bool lazy : {true, false}) {
      fresh_pool();
      const int64_t base = str_new(line.data(), static_cast<int64_t>(line.size()));
      push_int(str_new_join(str_index(base), "-1", 2));  // kept by the stack, bytes pending
      int64_t left = cube_to_int(stack[0]);
      if (limit == Full || limit == Refused) {
        const int64_t room = str_pool_size - str_pool_ptr;
        std::string filler(static_cast<size_t>(room - 2), 'f');
        str_new(filler.data(), room - 2);
      }
      while (limit == AtHandleLimit && str_count < STR_HANDLE_LIMIT) str_new("x", 1);
      const int64_t saved_size = str_pool_size;
      // Refused: a pool already at its largest cannot grow, so the store fails after collecting
      // (the part, untouched zero pages, is never copied).
      const int64_t big = limit == Refused ? STR_POOL_MAX : 3;
      void* zeros = limit == Refused
                        ? mmap(nullptr, STR_POOL_MAX, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                        : nullptr;
      const char* tail = limit == Refused ? static_cast<const char*>(zeros) : "ttt";
      if (limit == Refused) str_pool_size = STR_POOL_MAX;
      const int32_t idx = str_index(left);
      handles[lazy] =
          lazy ? str_new_join(idx, tail, big) : str_new_pair(str_ptr(left), str_len(left), tail, big);
      str_pool_size = saved_size;
      if (zeros) munmap(zeros, STR_POOL_MAX);
      views[lazy] = view_pool();
      EXPECT_EQ(std::string(str_ptr(cube_to_int(stack[0]))), line + "-1") << limit;
      sp = 0;
    }
    EXPECT_EQ(handles[0], handles[1]) << limit;
    EXPECT_TRUE(views[0] == views[1]) << limit;
    if (limit == Refused) {
      EXPECT_EQ(handles[1], -1);
    }
  }
  unsetenv("ZORVIK_NO_STRWARN");
  unsetenv("ZORVIK_NO_STREXIT");
  fresh_pool();
}

}  // namespace
