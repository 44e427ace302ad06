#pragma once
#include <cstdint>

// Input from the window host: an event ring with one producer (the host, through
// zorvik_evt_push) and one consumer (the event opcodes), and the mouse and key globals,
// which the host overwrites and sync_mouse_to_memory mirrors into VM memory.

// One input event. The host chooses what type and the values mean.
struct EventRecord {
  int32_t type;
  int32_t x;
  int32_t y;
  int32_t data;
  int32_t aux;
  char text[64];
};

// 256 slots hold at most 255 unread records: a full ring stops one short of the record
// taken last, so that record stays readable until the next take.
constexpr int32_t EVT_RING_SLOTS = 256;
constexpr int EVT_TEXT_MAX = 63;
// Cells that sync_mouse_to_memory fills: mouse x, mouse y, click (49995, the last key, is
// the key opcode's).
constexpr int32_t MOUSE_X_CELL = 49992;
constexpr int32_t MOUSE_Y_CELL = 49993;
constexpr int32_t MOUSE_CLICK_CELL = 49994;
constexpr int32_t KEY_CELL = 49995;

extern "C" {
extern EventRecord evt_queue[EVT_RING_SLOTS];
extern int32_t evt_head;  // oldest unread slot; moved only by the consumer
extern int32_t evt_tail;  // slot the next push fills; moved only by the producer
extern int32_t mouse_x;
extern int32_t mouse_y;
extern int32_t mouse_click;
extern int32_t mouse_right_click;
extern int32_t mouse_scroll_dy;
extern int32_t key_pressed;

// Appends one event; a push into a full ring is dropped silently. text may be null; at
// most 63 of its bytes are kept.
void zorvik_evt_push(int32_t type, int32_t x, int32_t y, int32_t data, int32_t aux, const char* text);
// Writes mouse_x, mouse_y and mouse_click as integer cubes into their cells, when the VM
// memory exists and reaches them.
void sync_mouse_to_memory();
}

// Consumer side. Takes the oldest unread record: stores its type and returns true, or
// returns false when the ring is empty.
bool evt_take(int32_t* type);
// The record taken last (all zeros before the first take).
const EventRecord& evt_last_taken();
// Reads an input global the host may be writing from its own thread.
int32_t input_read(const int32_t& global);
