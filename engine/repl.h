#pragma once

// The interactive REPL of zorvikc (no command); returns the exit status.
int repl_main();
