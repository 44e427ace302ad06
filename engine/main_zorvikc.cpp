/*
 * Passes the arguments through; the result of zorvikc_main becomes the exit status.
 */
#include "engine/cli.h"

int main(int argc, char** argv) { return zorvikc_main(argc, argv); }
