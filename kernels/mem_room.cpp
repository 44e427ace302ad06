/*
 * Takes MemAvailable from /proc/meminfo, or the free physical pages from sysconf when that gives
 * nothing, then lowers the figure to the room left in the cgroup.
 */
#include "kernels/mem_room.h"

#include <unistd.h>

#include <cstdio>

int64_t available_bytes() {
  int64_t avail = -1;
  if (FILE* f = fopen("/proc/meminfo", "r")) {
    char line[128];
    long long kb;
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "MemAvailable: %lld kB", &kb) == 1) avail = kb * 1024;
    fclose(f);
  }
  if (avail < 0) {
    long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) avail = static_cast<int64_t>(pages) * page;
  }
  long long limit, used;
  FILE* fm = fopen("/sys/fs/cgroup/memory.max", "r");
  FILE* fc = fopen("/sys/fs/cgroup/memory.current", "r");
  // An unlimited group's memory.max holds the word max, which %lld does not match, so the
  // machine-wide figure stands.
  if (fm && fc && fscanf(fm, "%lld", &limit) == 1 && fscanf(fc, "%lld", &used) == 1) {
    int64_t room = limit > used ? limit - used : 0;
    if (avail < 0 || room < avail) avail = room;
  }
  if (fm) fclose(fm);
  if (fc) fclose(fc);
  return avail;
}
