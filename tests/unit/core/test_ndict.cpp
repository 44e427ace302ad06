/*
 * Tests the core dictionary, whose keys are byte strings with a length and whose values are 64-bit
 * numbers. Tables come from one process-wide pool of NDICT_MAX slots that nd_new hands out by
 * index, so each helper call uses up another slot for the rest of the run.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ndict.h"

namespace {

// When no table is left, nd_new gives -1 and nd_at turns that into null.
NDict* fresh() {
  int i = nd_new();
  EXPECT_GE(i, 0);
  return nd_at(i);
}

int set(NDict* d, const std::string& k, uint64_t v) {
  return nd_set(d, k.data(), static_cast<uint32_t>(k.size()), v);
}

// The value of k, or 0xDEAD when it is absent.
uint64_t find(const NDict* d, const std::string& k) {
  uint64_t v = 0xDEAD;
  return nd_find(d, k.data(), static_cast<uint32_t>(k.size()), &v) ? v : 0xDEAD;
}

TEST(NDict, StoresReplacesAndFindsByBytes) {
  NDict* d = fresh();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->capacity, NDICT_INIT_CAP);
  const std::string zero_a("a\0b", 3), zero_c("a\0c", 3);
  struct Case {
    std::string key;
    uint64_t value;
  } cases[] = {{"apple", 1}, {"", 2}, {zero_a, 3}, {zero_c, 4}, {"a", 5}, {"apple", 6}, {"\xff\xfe", 7}};
  // Storing apple a second time also returns 1 but replaces the value, so seven calls leave six
  // keys and apple reads 6.
  for (const Case& c : cases) EXPECT_EQ(set(d, c.key, c.value), 1);
  EXPECT_EQ(d->count, 6u);
  EXPECT_EQ(find(d, "apple"), 6u);
  EXPECT_EQ(find(d, ""), 2u);
  EXPECT_EQ(find(d, zero_a), 3u);
  EXPECT_EQ(find(d, zero_c), 4u);
  EXPECT_EQ(find(d, "a"), 5u);
  EXPECT_EQ(find(d, std::string("a\0", 2)), 0xDEADu);
  EXPECT_EQ(find(d, "\xff\xfe"), 7u);
  EXPECT_EQ(nd_find(d, "apple", 5, nullptr), 1);
}

TEST(NDict, AbsentKeyInEmptyDictLeavesOutUntouched) {
  NDict* d = fresh();
  uint64_t out = 12345;
  EXPECT_EQ(nd_find(d, "x", 1, &out), 0);
  EXPECT_EQ(out, 12345u);
}

TEST(NDict, GrowsAtSeventyPercentAlsoForAPresentKey) {
  NDict* d = fresh();
  for (int i = 0; i < 1433; ++i) set(d, "k" + std::to_string(i), i);
  // 10 * 1433 = 14330 is still below 7 * 2048 = 14336. One more key would make 14340, so the next
  // set grows the table even though k7 adds nothing.
  EXPECT_EQ(d->capacity, 2048u);
  set(d, "k7", 700);  // present, and still the call that grows
  EXPECT_EQ(d->capacity, 4096u);
  EXPECT_EQ(d->count, 1433u);
  for (int i = 0; i < 1433; ++i)
    ASSERT_EQ(find(d, "k" + std::to_string(i)), i == 7 ? 700u : uint64_t(i)) << i;
  for (int i = 1433; i < 20000; ++i) set(d, "k" + std::to_string(i), i);
  EXPECT_EQ(d->count, 20000u);
  EXPECT_LT(10 * d->count, 7 * d->capacity);
  EXPECT_EQ(find(d, "k19999"), 19999u);
  EXPECT_EQ(find(d, "k20000"), 0xDEADu);
}

TEST(NDict, IndexValidity) {
  int i = nd_new();
  ASSERT_GE(i, 0);
  EXPECT_NE(nd_at(i), nullptr);
  // Cut to 32 bits, 1 << 40 would become 0, a valid index, so the range check has to see all 64
  // bits.
  for (int64_t bad : {int64_t{-1}, int64_t{ndict_count}, int64_t{NDICT_MAX}, int64_t{1} << 40})
    EXPECT_EQ(nd_at(bad), nullptr) << bad;
}

// Last in the file: the tables are never released.
TEST(NDict, NoMoreThan512) {
  while (ndict_count < NDICT_MAX) ASSERT_GE(nd_new(), 0);
  EXPECT_EQ(nd_new(), -1);
  EXPECT_EQ(ndict_count, NDICT_MAX);
}

}  // namespace
