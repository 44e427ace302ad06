#include "compiler/stages.h"

namespace nurokc {

// Interpolations are not rewritten yet: a ${...} stays literal text of its string.
void preprocess_interpolation() {}

}  // namespace nurokc
