/*
 * Passes input from the host's thread to the opcodes without a lock. A push fills the slot at the
 * tail and then publishes the tail; a take reads the slot at the head and then publishes the head,
 * after which evt_last_taken finds the record one slot behind it. The mouse globals bypass the
 * ring as single relaxed values that sync_mouse_to_memory copies into VM cells.
 */
#include "media/input.h"

#include <atomic>
#include <cstring>

#include "core/machine.h"

extern "C" {
EventRecord evt_queue[EVT_RING_SLOTS];
int32_t evt_head = 0;
int32_t evt_tail = 0;
int32_t mouse_x = 0;
int32_t mouse_y = 0;
int32_t mouse_click = 0;
int32_t mouse_right_click = 0;
int32_t mouse_scroll_dy = 0;
int32_t key_pressed = 0;
}

namespace {

// The indexes stay plain exported int32s for the host; each side publishes its own with
// release and reads the other's with acquire, so a record is complete before it is seen
// and read before its slot is handed back.
int32_t load_acquire(int32_t& index) {
  return std::atomic_ref<int32_t>(index).load(std::memory_order_acquire);
}
void store_release(int32_t& index, int32_t v) {
  std::atomic_ref<int32_t>(index).store(v, std::memory_order_release);
}
int32_t load_own(int32_t& index) { return std::atomic_ref<int32_t>(index).load(std::memory_order_relaxed); }

int32_t next_slot(int32_t i) { return (i + 1) % EVT_RING_SLOTS; }

}  // namespace

void zorvik_evt_push(int32_t type, int32_t x, int32_t y, int32_t data, int32_t aux, const char* text) {
  int32_t tail = load_own(evt_tail), next = next_slot(tail);
  // With head 0 and tail 255 the next slot is 0: filling slot 255 would make tail equal head,
  // which evt_take reads as empty.
  if (next == load_acquire(evt_head)) return;
  EventRecord& e = evt_queue[tail];
  e.type = type, e.x = x, e.y = y, e.data = data, e.aux = aux;
  if (text) {
    strncpy(e.text, text, EVT_TEXT_MAX);
    // strncpy writes no terminator when text has 63 bytes or more.
    e.text[EVT_TEXT_MAX] = '\0';
  } else {
    e.text[0] = '\0';
  }
  store_release(evt_tail, next);
}

bool evt_take(int32_t* type) {
  int32_t head = load_own(evt_head);
  if (head == load_acquire(evt_tail)) return false;
  *type = evt_queue[head].type;
  store_release(evt_head, next_slot(head));
  return true;
}

const EventRecord& evt_last_taken() {
  return evt_queue[(load_own(evt_head) + EVT_RING_SLOTS - 1) % EVT_RING_SLOTS];
}

int32_t input_read(const int32_t& global) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(global)).load(std::memory_order_relaxed);
}

void sync_mouse_to_memory() {
  // The click cell is the highest of the three, so one bound covers them all.
  if (!memory || MEM_MAX <= MOUSE_CLICK_CELL) return;
  int32_t x = input_read(mouse_x), y = input_read(mouse_y), click = input_read(mouse_click);
  mem_note_write(MOUSE_X_CELL);
  mem_note_write(MOUSE_Y_CELL);
  mem_note_write(MOUSE_CLICK_CELL);
  memory[MOUSE_X_CELL] = int_to_cube(x);
  memory[MOUSE_Y_CELL] = int_to_cube(y);
  memory[MOUSE_CLICK_CELL] = int_to_cube(click);
}
