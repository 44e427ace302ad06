// Input, events and presentation: the window host's mouse and key globals mirrored into
// their memory cells, events taken one at a time from the host's ring, and the drawn plane
// copied to the shown one. The fixed answers stand where this machine keeps no queue.
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "media/framebuffer.h"
#include "media/input.h"

namespace {

// EVT_WAIT's nap between looks at the ring.
constexpr useconds_t EVT_WAIT_SLEEP_US = 1000;

// Stores v into the cell as an integer and pushes a copy of the cell.
void mirror_push(int32_t cell, int32_t v) {
  mem_put(cell, int_to_cube(v));
  push(mem_get(cell));
}

void op_mouse_pos() {
  int32_t x = input_read(mouse_x), y = input_read(mouse_y);
  mirror_push(MOUSE_X_CELL, x);
  mirror_push(MOUSE_Y_CELL, y);
}

void op_mouse_click() { mirror_push(MOUSE_CLICK_CELL, input_read(mouse_click)); }

// A key is reported once: the global is cleared after it was read.
void op_key_pressed() {
  mirror_push(KEY_CELL, input_read(key_pressed));
  std::atomic_ref<int32_t>(key_pressed).store(0, std::memory_order_relaxed);
}

void op_evt_poll() {
  int32_t type = 0;
  push_int(evt_take(&type) ? type : 0);
}

// No time limit: only the host, on its own thread, can end the wait.
void op_evt_wait() {
  int32_t type = 0;
  while (!evt_take(&type)) usleep(EVT_WAIT_SLEEP_US);
  push_int(type);
}

void op_evt_x() { push_int(evt_last_taken().x); }
void op_evt_y() { push_int(evt_last_taken().y); }
void op_evt_data() { push_int(evt_last_taken().data); }

void op_push_one() { push_int(1); }
void op_push_zero() { push_int(0); }
void op_empty_string() { push_int(str_new("", 0)); }

void op_fb_present() {
  memcpy(fb_present, fb_rgb, sizeof fb_present);
  fb_double_buffered = 1;
  fb_dirty = 1;
  push_int(1);
}

const OpReg ops[] = {
    {Op::MOUSE_POS, op_mouse_pos},   {Op::MOUSE_CLICK, op_mouse_click},   {Op::KEY_PRESSED, op_key_pressed},
    {Op::EVT_POLL, op_evt_poll},     {Op::EVT_WAIT, op_evt_wait},         {Op::EVT_X, op_evt_x},
    {Op::EVT_Y, op_evt_y},           {Op::REDRAW, op_push_one},           {Op::EVT_DATA, op_evt_data},
    {Op::KEY_DEQUEUE, op_push_zero}, {Op::TEXT_DEQUEUE, op_empty_string}, {Op::MARKED_TEXT, op_empty_string},
    {Op::FB_PRESENT, op_fb_present},
};

}  // namespace

const OpFamily family_events = make_family("events", ops);
