#include <cstdio>

#include "core/machine.h"

// Start-up and commands land with the execution loop.
int main(int argc, char** argv) {
  mem_init();
  printf("zorvikc: the run command is not built yet\n");
  return 0;
}
