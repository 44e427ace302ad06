#pragma once
#include <cstdint>

// N-dicts: native hash tables from byte-string keys to 64-bit integers, for lookup tables
// too large for the map blocks. They are named by their index and never released.

constexpr int NDICT_MAX = 512;
constexpr uint64_t NDICT_INIT_CAP = 2048;

struct NDictEntry {
  char* key;  // private copy of the key bytes
  uint32_t key_len;
  uint64_t value;
  uint32_t used;  // 1 when the entry holds a key
};

struct NDict {
  NDictEntry* entries;
  uint64_t capacity;
  uint64_t count;
};

extern "C" {
extern NDict* ndicts[NDICT_MAX];
extern int32_t ndict_count;
}

// A new empty n-dict; its index, or -1 when NDICT_MAX exist or memory runs out.
int nd_new();
// The n-dict of a valid index, or nullptr.
NDict* nd_at(int64_t index);
// Inserts the key with the value or replaces the value of a present key. Returns 1, or -1
// when the key could not be stored (no memory for its copy, or a full table that cannot
// grow).
int nd_set(NDict* d, const char* key, uint32_t len, uint64_t value);
// 1 and the value in *out (when out is given) when the key is present; 0 otherwise.
int nd_find(const NDict* d, const char* key, uint32_t len, uint64_t* out);
