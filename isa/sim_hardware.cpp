// Simulated board hardware: pins are memory cells, sensors give fixed readings, the bus and
// peripheral words drop their operands and answer a fixed status. Only PULSE and HOLD touch
// the host, by sleeping.
#include <ctime>

#include "core/cube.h"
#include "core/machine.h"
#include "isa/family.h"
#include "isa/fixed_answer.h"

namespace {

constexpr int64_t PIN_COUNT = 40;
constexpr int32_t PIN_MODE_BASE = PIN_TABLE_BASE;
constexpr int32_t PIN_LEVEL_BASE = PIN_TABLE_BASE + 40;
constexpr int32_t PIN_PULL_BASE = PIN_TABLE_BASE + 120;
constexpr int32_t DUTY_BELOW_TOP = 100;  // duty cycles lie below the top of memory
// The timing words never block the interpreter for longer than this.
constexpr int64_t PULSE_US_MAX = 5000000;
constexpr int64_t HOLD_MS_MAX = 5000;

bool pin_valid(int64_t pin) { return pin >= 0 && pin < PIN_COUNT; }
int32_t pin_cell(int32_t base, int64_t pin) { return base + static_cast<int32_t>(pin); }

void sleep_for(int64_t sec, int64_t nsec) {
  timespec ts{static_cast<time_t>(sec), static_cast<long>(nsec)};
  nanosleep(&ts, nullptr);
}

// ( pin v -- 1 ): the cell of a valid pin in the table at Base becomes v.
template <int32_t Base>
void op_pin_set() {
  int64_t v = pop_int();
  int64_t pin = pop_int();
  if (pin_valid(pin)) mem_put(pin_cell(Base, pin), int_to_cube(v));
  push_int(1);
}

// ( pin -- 1 ): the cell of a valid pin in the table at Base becomes the fixed V.
template <int32_t Base, int64_t V>
void op_pin_fix() {
  int64_t pin = pop_int();
  if (pin_valid(pin)) mem_put(pin_cell(Base, pin), int_to_cube(V));
  push_int(1);
}

// ( pin -- c ): the stored cube of a valid pin, else Invalid.
template <int32_t Base, int64_t Invalid>
void op_pin_get() {
  int64_t pin = pop_int();
  if (!pin_valid(pin)) return push_int(Invalid);
  push(mem_get(pin_cell(Base, pin)));
}

void op_pin_toggle() {
  int64_t pin = pop_int();
  if (!pin_valid(pin)) return push_int(0);
  Cube* cell = mem_at(pin_cell(PIN_LEVEL_BASE, pin));
  int64_t v = cube_to_int(*cell) == 0 ? 1 : 0;
  *cell = int_to_cube(v);
  push_int(v);
}

void op_duty() {
  int64_t duty = pop_int();
  int64_t pin = pop_int();
  if (!pin_valid(pin)) return push_int(-1);
  mem_put(MEM_MAX - DUTY_BELOW_TOP - static_cast<int32_t>(pin), int_to_cube(duty));
  push_int(1);
}

void op_pulse() {
  int64_t us = pop_int();
  pop();
  if (us >= 1 && us <= PULSE_US_MAX) sleep_for(us / 1000000, us % 1000000 * 1000);
  push_int(1);
}

void op_hold() {
  int64_t ms = pop_int();
  if (ms > HOLD_MS_MAX) ms = HOLD_MS_MAX;
  if (ms >= 1) sleep_for(ms / 1000, ms % 1000 * 1000000);
  push_int(1);
}

void op_accel() {
  push_int(0);
  push_int(0);
  push_int(981);
}

void op_gyro() {
  for (int i = 0; i < 3; ++i) push_int(0);
}

const OpReg ops[] = {
    // pins
    {Op::PIN_MODE, op_pin_set<PIN_MODE_BASE>},
    {Op::GPIO_INFO, op_pin_get<PIN_MODE_BASE, -1>},
    {Op::PINMODE_GET, op_pin_get<PIN_MODE_BASE, -1>},
    {Op::DISCONNECT, op_pin_fix<PIN_MODE_BASE, 0>},
    {Op::PIN_WRITE, op_pin_set<PIN_LEVEL_BASE>},
    {Op::LED, op_pin_set<PIN_LEVEL_BASE>},
    {Op::PIN_READ, op_pin_get<PIN_LEVEL_BASE, 0>},
    {Op::PIN_TOGGLE, op_pin_toggle},
    {Op::GND, op_pin_fix<PIN_LEVEL_BASE, 0>},
    {Op::PULLUP, op_pin_fix<PIN_PULL_BASE, 1>},
    {Op::PULLDOWN, op_pin_fix<PIN_PULL_BASE, -1>},
    {Op::HIGHZ, op_pin_fix<PIN_PULL_BASE, 0>},
    {Op::DUTY, op_duty},
    {Op::GPIO_COUNT, op_fixed<0, PIN_COUNT>},
    // timing
    {Op::PULSE, op_pulse},
    {Op::HOLD, op_hold},
    // sensors
    {Op::VOLTAGE, op_fixed<1, 3300>},
    {Op::CURRENT, op_fixed<1, 20>},
    {Op::ADC_READ, op_fixed<1, 2048>},
    {Op::FREQ, op_fixed<1, 0>},
    {Op::MIC_READ, op_fixed<1, 0>},
    {Op::BATTERY, op_fixed<0, 100>},
    {Op::BATTERY2, op_fixed<0, 85>},
    {Op::TEMP_READ, op_fixed<0, 250>},
    {Op::HUMIDITY, op_fixed<0, 60>},
    {Op::DISTANCE, op_fixed<0, 1500>},
    {Op::LIGHT, op_fixed<0, 500>},
    {Op::PRESSURE, op_fixed<0, 101325>},
    {Op::TOUCH, op_fixed<0, 0>},
    {Op::ACCEL, op_accel},
    {Op::GYRO, op_gyro},
    // buses and peripherals
    {Op::PWM, op_fixed<3, 1>},
    {Op::I2C_WRITE, op_fixed<3, 1>},
    {Op::SPI_INIT, op_fixed<3, 1>},
    {Op::MOTOR, op_fixed<3, 1>},
    {Op::LCD_INIT, op_fixed<3, 1>},
    {Op::LCD_WRITE, op_fixed<3, 1>},
    {Op::SPEAKER, op_fixed<3, 1>},
    {Op::SERIAL_INIT, op_fixed<2, 1>},
    {Op::I2C_INIT, op_fixed<2, 1>},
    {Op::UART_INIT, op_fixed<2, 1>},
    {Op::UART_WRITE, op_fixed<2, 1>},
    {Op::SERVO, op_fixed<2, 1>},
    {Op::CAMERA_INIT, op_fixed<2, 1>},
    {Op::I2C_READ, op_fixed<2, 0>},
    {Op::SPI_TRANSFER, op_fixed<2, 0>},
    {Op::UART_READ, op_fixed<2, -1>},
    {Op::CAN_SEND, op_fixed<4, 1>},
    {Op::RISE_EDGE, op_fixed<1, -1>},
    {Op::FALL_EDGE, op_fixed<1, -1>},
};

}  // namespace

const OpFamily family_sim_hardware = make_family("sim_hardware", ops);
