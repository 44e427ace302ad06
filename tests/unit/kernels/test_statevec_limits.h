#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// Limits the process's address space to what it maps now plus room bytes, so a larger
// allocation fails the way it does on a machine without the memory. For death-test
// children only: the limit cannot be raised again.
inline void limit_address_space(rlim_t room) {
  long pages = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld", &pages) != 1) pages = 0;
    fclose(f);
  }
  rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
  rlimit lim{cap, cap};
  setrlimit(RLIMIT_AS, &lim);
}
