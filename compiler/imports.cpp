#include "compiler/stages.h"

namespace nurokc {

// Library imports are not spliced yet: an import statement reaches the parser, which steps over
// the keyword and its path.
void preprocess_imports() {}

}  // namespace nurokc
