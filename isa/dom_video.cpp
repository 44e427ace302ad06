// Document-model words without a document behind them: they drop their operands and answer
// with fresh identifiers or fixed values, so that programs written against them run. The
// video words have no body at all.
#include <cstdint>

#include "core/machine.h"
#include "isa/family.h"
#include "isa/fixed_answer.h"

namespace {

// Live as long as the process; embedded runs share them too.
int32_t dom_next_id = 1000;
int32_t dom_text_id = 2000;

// ( x -- id ): the counter's value, then the counter moves on.
template <int32_t* Counter>
void op_dom_new_id() {
  pop();
  int32_t id = *Counter;
  *Counter = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
  push_int(id);
}

const OpReg ops[] = {
    {Op::DOM_CREATE, op_dom_new_id<&dom_next_id>},
    {Op::DOM_TEXT, op_dom_new_id<&dom_text_id>},
    {Op::DOM_APPEND, op_fixed<2, 1>},
    {Op::DOM_SET_ATTR, op_fixed<3, 1>},
    {Op::DOM_GET_BY_ID, op_fixed<1, -1>},
    {Op::DOM_EVENT, op_fixed<3, 1>},
    {Op::DOM_REMOVE, op_fixed<1, 1>},
    {Op::DOM_SET_TEXT, op_fixed<2, 1>},
    {Op::DOM_SET_HTML, op_fixed<2, 1>},
    {Op::DOM_QUERY, op_fixed<1, -1>},
};

}  // namespace

const OpFamily family_dom_video = make_family("dom_video", ops);
