#pragma once
#include <cstdint>

// Byte buffers: growable byte arrays outside VM memory in a fixed table of slots. The
// opcodes name a buffer by BUF_HANDLE_BASE plus its slot. Bytes between a buffer's length
// and its capacity are always zero.

constexpr int BUF_SLOTS = 128;
constexpr int64_t BUF_HANDLE_BASE = 30000;
constexpr uint32_t BUF_DEFAULT_CAP = 4096;  // for a request of less than one byte
// Length and capacity are 32-bit: no buffer grows past this many bytes.
constexpr uint64_t BUF_MAX_BYTES = UINT32_MAX;

extern "C" {
extern uint8_t* buf_data[BUF_SLOTS];
extern uint32_t buf_len[BUF_SLOTS];
extern uint32_t buf_cap[BUF_SLOTS];
extern uint8_t buf_init_done;
}

// A new zero-filled buffer of cap bytes (BUF_DEFAULT_CAP when cap < 1) and length 0 in
// the lowest free slot. Returns the slot, or -1 when every slot is taken, cap exceeds
// BUF_MAX_BYTES or the bytes cannot be allocated.
int buf_alloc(int64_t cap);
// Releases the buffer of a handle; anything that is not a live handle is ignored.
void buf_free(int64_t handle);
// Grows the capacity of the buffer in slot by doubling until it holds need bytes, zeroing
// the added bytes; the length stays. Returns 0, or -1 when the slot holds no buffer, need
// exceeds BUF_MAX_BYTES or the memory cannot be had (the buffer is then as it was).
int buf_ensure(int slot, uint64_t need);
// The slot of a live buffer handle, or -1.
int buf_slot_of(int64_t handle);
