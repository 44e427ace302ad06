/*
 * Checks the simulated pin, sensor and bus words: how many operands each takes, what it returns,
 * which fixed memory cell it writes and how long it sleeps. The tests drive one global machine, so
 * the fixture resets it first and empties the cells afterwards. Cases are mostly tables run
 * through two helpers that clear the stack, push the operands and execute a single opcode; one of
 * them puts a sentinel underneath to expose a word that pops too much. Cells are filled with 55
 * beforehand where a missing or stray write has to show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

// Each table has one cell per pin 0 to 39: modes in 48000 to 48039, levels in 48040 to 48079,
// pulls in 48120 to 48159. TABLE_END is one past the last pull cell.
constexpr int64_t MODE = 48000, LEVEL = 48040, PULL = 48120;
constexpr int64_t TABLE_END = 48160;
constexpr int64_t SENTINEL = 4242;  // lies below the operands: the words must leave it

class SimHardware : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  void TearDown() override {
    std::fill(memory + MODE, memory + TABLE_END, Cube{});
    // This covers the duty cells, which sit near the top of memory (pin 2 at MEM_MAX - 102). Both
    // fills write memory directly, so the write is then reported by hand, over the whole of
    // memory.
    std::fill(memory + MEM_MAX - 140, memory + MEM_MAX, Cube{});
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
  }
  static std::vector<int64_t> run(Op op, const std::vector<int64_t>& operands) {
    sp = 0;
    for (int64_t v : operands) push_int(v);
    exec_opcode(op);
    return stack_ints();
  }
  static std::vector<int64_t> with_sentinel(Op op, std::vector<int64_t> operands) {
    sp = 0;
    push_int(SENTINEL);
    for (int64_t v : operands) push_int(v);
    exec_opcode(op);
    return stack_ints();
  }
};

TEST_F(SimHardware, FixedReadingsAndStubsTakeTheirOperands) {
  using V = std::vector<int64_t>;
  struct Case {
    Op op;
    V operands, left;  // left: what lies above the sentinel afterwards
  } cases[] = {
      {Op::GPIO_COUNT, {}, {40}},      {Op::VOLTAGE, {9}, {3300}},     {Op::CURRENT, {9}, {20}},
      {Op::ADC_READ, {9}, {2048}},     {Op::FREQ, {9}, {0}},           {Op::MIC_READ, {9}, {0}},
      {Op::BATTERY, {}, {100}},        {Op::BATTERY2, {}, {85}},       {Op::TEMP_READ, {}, {250}},
      {Op::HUMIDITY, {}, {60}},        {Op::DISTANCE, {}, {1500}},     {Op::LIGHT, {}, {500}},
      {Op::PRESSURE, {}, {101325}},    {Op::TOUCH, {}, {0}},           {Op::ACCEL, {}, {0, 0, 981}},
      {Op::GYRO, {}, {0, 0, 0}},       {Op::PWM, {1, 2, 3}, {1}},      {Op::I2C_WRITE, {1, 2, 3}, {1}},
      {Op::SPI_INIT, {1, 2, 3}, {1}},  {Op::MOTOR, {1, 2, 3}, {1}},    {Op::LCD_INIT, {1, 2, 3}, {1}},
      {Op::LCD_WRITE, {1, 2, 3}, {1}}, {Op::SPEAKER, {1, 2, 3}, {1}},  {Op::SERIAL_INIT, {1, 2}, {1}},
      {Op::I2C_INIT, {1, 2}, {1}},     {Op::UART_INIT, {1, 2}, {1}},   {Op::UART_WRITE, {1, 2}, {1}},
      {Op::SERVO, {1, 2}, {1}},        {Op::CAMERA_INIT, {1, 2}, {1}}, {Op::I2C_READ, {1, 2}, {0}},
      {Op::SPI_TRANSFER, {1, 2}, {0}}, {Op::UART_READ, {1, 2}, {-1}},  {Op::CAN_SEND, {1, 2, 3, 4}, {1}},
      {Op::RISE_EDGE, {1}, {-1}},      {Op::FALL_EDGE, {1}, {-1}},
  };
  for (const Case& c : cases) {
    // A word that pops one operand too many takes 4242 without any underflow, and one that pops
    // too few leaves an operand above it; both break this comparison. PWM with 1, 2, 3 must leave
    // 4242, 1.
    V want{SENTINEL};
    want.insert(want.end(), c.left.begin(), c.left.end());
    EXPECT_EQ(with_sentinel(c.op, c.operands), want) << c.op;
  }
  EXPECT_EQ(stack_underflow_count, 0);
}

TEST_F(SimHardware, PinWordsWriteTheirFixedCells) {
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    int64_t cell, value;
  } cases[] = {
      {Op::PIN_MODE, {3, 7}, MODE + 3, 7},      {Op::DISCONNECT, {3}, MODE + 3, 0},
      {Op::PIN_WRITE, {5, 9}, LEVEL + 5, 9},    {Op::LED, {39, 4}, LEVEL + 39, 4},
      {Op::GND, {39}, LEVEL + 39, 0},           {Op::PULLUP, {0}, PULL + 0, 1},
      {Op::PULLDOWN, {0}, PULL + 0, -1},        {Op::HIGHZ, {0}, PULL + 0, 0},
      {Op::DUTY, {2, 128}, MEM_MAX - 102, 128},
  };
  for (const Case& c : cases) {
    // The 55 makes words that store 0, such as GND and HIGHZ, prove that they really wrote.
    memory[c.cell] = int_to_cube(55);
    EXPECT_EQ(run(c.op, c.operands), std::vector<int64_t>{1}) << c.op;
    EXPECT_EQ(int_at(c.cell), c.value) << c.op;
  }
}

TEST_F(SimHardware, ReadsAndTogglesOfAPin) {
  EXPECT_EQ(run_on(Op::PIN_READ, {5}), std::vector<int64_t>{0});  // never written
  run_on(Op::PIN_WRITE, {5, 1});
  EXPECT_EQ(run_on(Op::PIN_READ, {5}), std::vector<int64_t>{1});
  EXPECT_EQ(run_on(Op::PIN_TOGGLE, {5}), std::vector<int64_t>{0});
  EXPECT_EQ(run_on(Op::PIN_READ, {5}), std::vector<int64_t>{0});
  EXPECT_EQ(run_on(Op::PIN_TOGGLE, {5}), std::vector<int64_t>{1});
  run_on(Op::PIN_WRITE, {5, -3});  // any value but 0 toggles to 0
  EXPECT_EQ(run_on(Op::PIN_TOGGLE, {5}), std::vector<int64_t>{0});
  EXPECT_EQ(int_at(LEVEL + 5), 0);

  // The readers give the stored cube itself, header included.
  Cube odd = int_to_cube(12);
  // The type differs from a plain number's, so a reader that rebuilt the cube from its integer 12
  // would fail the byte comparison.
  odd.t[HDR_TYPE] = VT_CHAR;
  memory[MODE + 8] = odd;
  for (Op reader : {Op::GPIO_INFO, Op::PINMODE_GET}) {
    sp = 0;
    push_int(8);
    exec_opcode(reader);
    ASSERT_EQ(sp, 1);
    EXPECT_EQ(memcmp(&stack[0], &odd, sizeof(Cube)), 0) << reader;
  }
}

TEST_F(SimHardware, PinsOutsideTheTableChangeNothing) {
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    int64_t result;
  } cases[] = {
      {Op::PIN_MODE, {40, 7}, 1},  {Op::PIN_MODE, {-1, 7}, 1}, {Op::DISCONNECT, {40}, 1},
      {Op::PIN_WRITE, {40, 7}, 1}, {Op::LED, {-1, 7}, 1},      {Op::GND, {40}, 1},
      {Op::PULLUP, {40}, 1},       {Op::PULLDOWN, {-1}, 1},    {Op::HIGHZ, {40}, 1},
      {Op::PIN_TOGGLE, {40}, 0},   {Op::PIN_TOGGLE, {-1}, 0},  {Op::DUTY, {40, 7}, -1},
      {Op::DUTY, {-1, 7}, -1},     {Op::GPIO_INFO, {40}, -1},  {Op::PINMODE_GET, {-1}, -1},
      {Op::PIN_READ, {40}, 0},     {Op::PIN_READ, {-1}, 0},
  };
  // Every table cell holds 55, so a stray write or a read of a neighbour shows.
  std::fill(memory + MODE - 1, memory + TABLE_END + 1, int_to_cube(55));
  std::fill(memory + MEM_MAX - 140, memory + MEM_MAX, int_to_cube(55));
  // MODE + 40 is the same cell as LEVEL + 0, so a word without a range check would touch another
  // pin's cell.
  for (const Case& c : cases) EXPECT_EQ(run(c.op, c.operands), std::vector<int64_t>{c.result}) << c.op;
  for (int64_t a = MODE - 1; a <= TABLE_END; ++a) EXPECT_EQ(int_at(a), 55) << a;
  for (int64_t a = MEM_MAX - 140; a < MEM_MAX; ++a) EXPECT_EQ(int_at(a), 55) << a;
  // The two guard cells, MODE - 1 and TABLE_END, lie outside what TearDown empties, so they are
  // cleared here.
  std::fill(memory + MODE - 1, memory + TABLE_END + 1, Cube{});
}

TEST_F(SimHardware, TimingWordsSleepOnlyInTheirRange) {
  using clock = std::chrono::steady_clock;
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    // HOLD counts milliseconds and PULSE's upper operand microseconds, so 30000 means 30 ms. HOLD
    // with -9 and PULSE with 5000001 must return without a long sleep, while HOLD's 100000 is cut
    // to 5000 ms.
    int64_t min_ms, max_ms;
  } cases[] = {
      {Op::HOLD, {40}, 40, 1000},        {Op::PULSE, {1, 30000}, 30, 1000}, {Op::HOLD, {-9}, 0, 500},
      {Op::PULSE, {1, 5000001}, 0, 500}, {Op::HOLD, {100000}, 5000, 6500},  // at most five seconds
  };
  for (const Case& c : cases) {
    auto t0 = clock::now();
    EXPECT_EQ(run(c.op, c.operands), std::vector<int64_t>{1}) << c.op;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t0).count();
    EXPECT_GE(ms, c.min_ms) << c.op << " " << c.operands.back();
    EXPECT_LE(ms, c.max_ms) << c.op << " " << c.operands.back();
  }
}

}  // namespace
