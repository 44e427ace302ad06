/*
 * Hands the command line to compiler_main, whose result becomes the process exit status.
 */
#include "compiler/driver.h"

int main(int argc, char** argv) { return nurokc::compiler_main(argc, argv); }
