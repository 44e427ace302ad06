// N-dicts: FNV-1a hashing, linear probing, doubling before the load reaches 70 %.
#include "core/ndict.h"

#include <cstdlib>
#include <cstring>

extern "C" {
NDict* ndicts[NDICT_MAX];
int32_t ndict_count = 0;
}

namespace {

constexpr uint64_t FNV_BASIS = 0x14650fb0739d0383ULL;
constexpr uint64_t FNV_PRIME = 0x100000001b3ULL;

// The unsigned cast keeps bytes from 0x80 up from sign-extending into the high bits of h.
uint64_t nd_hash(const char* key, uint32_t len) {
  uint64_t h = FNV_BASIS;
  for (uint32_t i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(key[i])) * FNV_PRIME;
  return h;
}

// The table grows on the insertion that finds 10 + 10 * count >= 7 * capacity.
bool needs_growth(const NDict* d) { return 10 + 10 * d->count >= 7 * d->capacity; }

bool same_key(const NDictEntry& e, const char* key, uint32_t len) {
  // The length test comes first, so memcmp never reads past the shorter key; an empty key may come
  // with a null pointer.
  return e.key_len == len && (len == 0 || memcmp(e.key, key, len) == 0);
}

// Home slots depend on the capacity, so every used entry is rehashed. If calloc fails, the old
// table stays in use and keeps filling.
void grow(NDict* d) {
  uint64_t cap = d->capacity * 2;
  auto* fresh = static_cast<NDictEntry*>(calloc(cap, sizeof(NDictEntry)));
  if (!fresh) return;
  for (uint64_t i = 0; i < d->capacity; ++i) {
    const NDictEntry& e = d->entries[i];
    if (!e.used) continue;
    uint64_t s = nd_hash(e.key, e.key_len) % cap;
    while (fresh[s].used) s = (s + 1) % cap;
    // Copying the entry hands over its key pointer, so only the old array is freed below, not the
    // keys.
    fresh[s] = e;
  }
  free(d->entries);
  d->entries = fresh;
  d->capacity = cap;
}

}  // namespace

int nd_new() {
  if (ndict_count >= NDICT_MAX) return -1;
  auto* d = static_cast<NDict*>(malloc(sizeof(NDict)));
  if (!d) return -1;
  d->entries = static_cast<NDictEntry*>(calloc(NDICT_INIT_CAP, sizeof(NDictEntry)));
  if (!d->entries) {
    free(d);
    return -1;
  }
  d->capacity = NDICT_INIT_CAP;
  d->count = 0;
  ndicts[ndict_count] = d;
  return ndict_count++;
}

NDict* nd_at(int64_t index) {
  if (index < 0 || index >= ndict_count) return nullptr;
  return ndicts[index];
}

int nd_set(NDict* d, const char* key, uint32_t len, uint64_t value) {
  // Runs before the key is looked up, so replacing a value can grow the table too. At capacity
  // 2048 a count of 1433 triggers it: 10 + 14330 >= 14336.
  if (needs_growth(d)) grow(d);
  uint64_t s = nd_hash(key, len) % d->capacity;
  for (uint64_t probes = 0; probes < d->capacity; ++probes, s = (s + 1) % d->capacity) {
    NDictEntry& e = d->entries[s];
    if (e.used && same_key(e, key, len)) {
      e.value = value;
      return 1;
    }
    if (e.used) continue;
    // malloc(0) may return null, which would read as out of memory, so an empty key gets one byte.
    char* copy = static_cast<char*>(malloc(len > 0 ? len : 1));
    if (!copy) return -1;
    if (len > 0) memcpy(copy, key, len);
    e = NDictEntry{copy, len, value, 1};
    ++d->count;
    return 1;
  }
  return -1;
}

int nd_find(const NDict* d, const char* key, uint32_t len, uint64_t* out) {
  uint64_t s = nd_hash(key, len) % d->capacity;
  for (uint64_t probes = 0; probes <= d->capacity; ++probes, s = (s + 1) % d->capacity) {
    const NDictEntry& e = d->entries[s];
    // Entries are never removed, so the first unused slot proves the key absent.
    if (!e.used) return 0;
    if (!same_key(e, key, len)) continue;
    if (out) *out = e.value;
    return 1;
  }
  return 0;
}
