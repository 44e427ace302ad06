// Threads, channels and promises on the one interpreter thread: THREAD, SPAWN, SCHEDULE and
// ASYNC call the function at once (it returns through its RET in the main loop), a channel
// is a ring buffer below heap_ptr, a promise a record whose value is read back.
#include "core/machine.h"
#include "isa/calls.h"
#include "isa/family.h"
#include "isa/heap_records.h"

namespace {

// Channel record at ch: head, tail, capacity and item count, then item i at ch - 4 - i.
constexpr int64_t CHANNEL_HEAD = 0, CHANNEL_TAIL = 1, CHANNEL_CAP = 2, CHANNEL_COUNT = 3;
constexpr int64_t CHANNEL_HEADER_CELLS = 4;
constexpr int64_t CHANNEL_DEFAULT_CAP = 16;
// Promise record at p: the state (0 pending, 1 resolved), the value, one cell kept.
constexpr int64_t PROMISE_CELLS = 3;

void op_thread() { enter_function(low32(pop_int())); }

void op_spawn() {
  int64_t f = pop_int();
  push_int(f);
  enter_function(low32(f));
}

// There is no clock to wait on: the delay is dropped.
void op_schedule() {
  int64_t f = pop_int();
  pop();
  push_int(1);
  enter_function(low32(f));
}

// The function finds its promise as the top return word, above the return index. With no room
// for the promise it is not called and -1 stands for the promise.
void op_async() {
  int64_t f = pop_int();
  int64_t p = heap_reserve(PROMISE_CELLS);
  if (p < 0) return push_int(NO_RECORD);
  cell_write(p, int_to_cube(0));
  cell_write(p - 1, int_to_cube(0));
  rpush(pc);
  rpush(low32(p));
  pc = low32(f);
  push_int(p);
}

void op_await() { push(cell_read(pop_int() - 1)); }

// The state cell becomes 1 over the initial 0: its lowest trit and the data header.
void op_promise_resolve() {
  Cube v = pop();
  int64_t p = pop_int();
  Cube state = cell_read(p);
  state.t[0] = 1;
  state.t[HDR_TYPE] = VT_NUMBER;
  state.t[HDR_KIND] = KIND_DATA;
  cell_write(p, state);
  cell_write(p - 1, v);
  push_int(1);
}

void op_channel() {
  int64_t cap = pop_int();
  if (cap < 1) cap = CHANNEL_DEFAULT_CAP;
  int64_t ch = heap_reserve(cap + CHANNEL_HEADER_CELLS);
  if (ch >= 0) {
    cell_write(ch - CHANNEL_HEAD, int_to_cube(0));
    cell_write(ch - CHANNEL_TAIL, int_to_cube(0));
    cell_write(ch - CHANNEL_CAP, int_to_cube(cap));
    cell_write(ch - CHANNEL_COUNT, int_to_cube(0));
  }
  push_int(ch);
}

// The capacity comes from the record; one below 1 (a record overwritten, or no channel at
// all) takes and gives nothing, since the indices wrap by it.
void op_ch_send() {
  Cube v = pop();
  int64_t ch = pop_int();
  int64_t cap = cube_to_int(cell_read(ch - CHANNEL_CAP));
  int64_t count = cube_to_int(cell_read(ch - CHANNEL_COUNT));
  if (cap < 1 || count >= cap) return push_int(-1);
  int64_t tail = cube_to_int(cell_read(ch - CHANNEL_TAIL));
  cell_write(ch - CHANNEL_HEADER_CELLS - tail, v);
  cell_write(ch - CHANNEL_TAIL, int_to_cube((tail + 1) % cap));
  cell_write(ch - CHANNEL_COUNT, int_to_cube(count + 1));
  push_int(1);
}

void op_ch_recv() {
  int64_t ch = pop_int();
  int64_t cap = cube_to_int(cell_read(ch - CHANNEL_CAP));
  int64_t count = cube_to_int(cell_read(ch - CHANNEL_COUNT));
  if (cap < 1 || count < 1) return push_int(-1);
  int64_t head = cube_to_int(cell_read(ch - CHANNEL_HEAD));
  push(cell_read(ch - CHANNEL_HEADER_CELLS - head));
  cell_write(ch - CHANNEL_HEAD, int_to_cube((head + 1) % cap));
  cell_write(ch - CHANNEL_COUNT, int_to_cube(count - 1));
}

const OpReg ops[] = {
    {Op::THREAD, op_thread},   {Op::SPAWN, op_spawn},     {Op::SCHEDULE, op_schedule},
    {Op::ASYNC, op_async},     {Op::AWAIT, op_await},     {Op::PROMISE_RESOLVE, op_promise_resolve},
    {Op::CHANNEL, op_channel}, {Op::CH_SEND, op_ch_send}, {Op::CH_RECV, op_ch_recv},
};

}  // namespace

const OpFamily family_channels = make_family("channels", ops);
