#include <cstdio>

#include "compiler/stages.h"

namespace nurokc {

// The document writer is not built yet; the run goes on as when the document cannot be created.
void write_three_layer(const char* input_path) {
  fprintf(stderr, "[nurokc] 3레이어 문서는 아직 지원되지 않음 (three-layer document not available yet): %s\n",
          input_path);
}

}  // namespace nurokc
