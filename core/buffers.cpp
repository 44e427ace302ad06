// Byte buffers. Growth doubles the capacity in 64-bit arithmetic so that no request can
// wrap the 32-bit sizes; a buffer that cannot grow is left exactly as it was.
#include "core/buffers.h"

#include <cstdlib>
#include <cstring>

extern "C" {
uint8_t* buf_data[BUF_SLOTS];
uint32_t buf_len[BUF_SLOTS];
uint32_t buf_cap[BUF_SLOTS];
uint8_t buf_init_done = 0;
}

namespace {

// A null buf_data entry marks a free slot, so the tables are cleared once, before the first
// search.
void buf_init() {
  if (buf_init_done) return;
  buf_init_done = 1;
  memset(buf_data, 0, sizeof buf_data);
  memset(buf_len, 0, sizeof buf_len);
  memset(buf_cap, 0, sizeof buf_cap);
}

uint64_t doubled_cap(uint64_t cap, uint64_t need) {
  // Doubling zero would never reach need. Otherwise 4096 with a need of 10000 goes to 8192, then
  // 16384; the final clamp still covers need, which buf_ensure has already limited.
  if (cap == 0) return need;
  while (cap < need) cap *= 2;
  return cap < BUF_MAX_BYTES ? cap : BUF_MAX_BYTES;
}

}  // namespace

int buf_alloc(int64_t cap) {
  buf_init();
  uint64_t bytes = cap < 1 ? BUF_DEFAULT_CAP : static_cast<uint64_t>(cap);
  if (bytes > BUF_MAX_BYTES) return -1;
  for (int slot = 0; slot < BUF_SLOTS; ++slot) {
    if (buf_data[slot]) continue;
    // calloc supplies the zero bytes that must lie beyond the length.
    auto* p = static_cast<uint8_t*>(calloc(bytes, 1));
    if (!p) return -1;
    buf_data[slot] = p;
    buf_len[slot] = 0;
    buf_cap[slot] = static_cast<uint32_t>(bytes);
    return slot;
  }
  return -1;
}

int buf_slot_of(int64_t handle) {
  int64_t slot = handle - BUF_HANDLE_BASE;
  if (slot < 0 || slot >= BUF_SLOTS || !buf_data[slot]) return -1;
  return static_cast<int>(slot);
}

void buf_free(int64_t handle) {
  int slot = buf_slot_of(handle);
  if (slot < 0) return;
  free(buf_data[slot]);
  // Clearing the pointer both frees the slot for buf_alloc and makes buf_slot_of reject the
  // handle.
  buf_data[slot] = nullptr;
  buf_len[slot] = 0;
  buf_cap[slot] = 0;
}

int buf_ensure(int slot, uint64_t need) {
  if (slot < 0 || slot >= BUF_SLOTS || !buf_data[slot]) return -1;
  if (need > BUF_MAX_BYTES) return -1;
  uint64_t cap = buf_cap[slot];
  if (cap >= need) return 0;
  uint64_t grown = doubled_cap(cap, need);
  auto* p = static_cast<uint8_t*>(realloc(buf_data[slot], grown));
  // On failure realloc leaves the old block alive, so the tables must not change before this test.
  // On success the block may have moved: callers must read buf_data[slot] again after growing.
  if (!p) return -1;
  memset(p + cap, 0, grown - cap);
  buf_data[slot] = p;
  buf_cap[slot] = static_cast<uint32_t>(grown);
  return 0;
}
