#include "engine/repl.h"

// The REPL lands with its own work; until then zorvikc without a command ends at once.
int repl_main() { return 0; }
