#include <cstdio>

#include "compiler/diag.h"
#include "compiler/stages.h"

namespace nurokc {

// The RPN text writer is not built yet; refusing is better than an empty program reported as
// written.
void write_rpn_text() {
  fprintf(stderr, "[nurokc] RPN 텍스트 출력은 아직 지원되지 않음 (RPN text output not available yet)\n");
  fatal_stop();
}

}  // namespace nurokc
