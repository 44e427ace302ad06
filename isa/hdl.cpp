// Hardware-description opcodes: signals and parameters are memory cells, whole cubes.
#include <ctime>

#include "core/cube.h"
#include "core/machine.h"
#include "isa/family.h"

namespace {

constexpr int64_t HDL_TASK_TRUE = 2;  // the system task that answers 1
constexpr int64_t HDL_TASK_TIME = 3;  // the system task that answers the wall clock

// HDL_FORCE ( addr v -- 1 ); an address outside memory is not written.
void op_hdl_force() {
  Cube v = pop();
  cell_write(pop_int(), v);
  push_int(1);
}

// HDL_DEFPARAM ( base i v -- 1 )
void op_hdl_defparam() {
  Cube v = pop();
  int64_t i = pop_int();
  int64_t base = pop_int();
  cell_write(base + i, v);
  push_int(1);
}

// HDL_SYSTASK ( task -- r )
void op_hdl_systask() {
  int64_t task = pop_int();
  push_int(task == HDL_TASK_TRUE ? 1 : task == HDL_TASK_TIME ? static_cast<int64_t>(time(nullptr)) : 0);
}

// HDL_INOUT ( addr -- v ): outside memory the integer 0.
void op_hdl_inout() { push(cell_read(pop_int())); }

// HDL_CASEX ( value pattern -- r ): a pattern byte of 0 matches anything, header included.
void op_hdl_casex() {
  Cube pattern = pop();
  Cube value = pop();
  for (int k = 0; k < CUBE_TRITS; ++k)
    if (pattern.t[k] && pattern.t[k] != value.t[k]) return push_int(-1);
  push_int(1);
}

// HDL_GENFOR ( start end step x -- n ): trips of for (i = start; i < end (or > end); i += step).
void op_hdl_genfor() {
  pop();
  int64_t step = pop_int();
  int64_t end = pop_int();
  int64_t start = pop_int();
  int64_t span = step > 0 ? end - start : start - end;
  int64_t stride = step > 0 ? step : -step;
  push_int(step == 0 || span <= 0 ? 0 : (span + stride - 1) / stride);
}

const OpReg ops[] = {
    {Op::HDL_FORCE, op_hdl_force}, {Op::HDL_SYSTASK, op_hdl_systask},   {Op::HDL_INOUT, op_hdl_inout},
    {Op::HDL_CASEX, op_hdl_casex}, {Op::HDL_DEFPARAM, op_hdl_defparam}, {Op::HDL_GENFOR, op_hdl_genfor},
};

}  // namespace

const OpFamily family_hdl = make_family("hdl", ops);
