#include <cstdio>

#include "compiler/stages.h"

namespace nurokc {

// The hand-off to the virtual machine is not built yet: an RPN-mode source is refused.
int rpn_handoff(const char* input_path) {
  fprintf(stderr, "[nurokc] RPN 모드는 아직 지원되지 않음 (RPN mode not available yet): %s\n", input_path);
  return 1;
}

}  // namespace nurokc
