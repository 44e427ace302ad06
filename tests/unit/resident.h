#pragma once
// Shared by the tests that watch how memory's pages come in.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Pages of the span [from, from + len) that are resident.
inline size_t resident_pages(const void* from, size_t len) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t lo = reinterpret_cast<uintptr_t>(from) & ~(page - 1);
  const size_t n = (reinterpret_cast<uintptr_t>(from) + len - lo + page - 1) / page;
  std::vector<unsigned char> in(n);
  if (mincore(reinterpret_cast<void*>(lo), n * page, in.data()) != 0) return 0;
  size_t k = 0;
  for (unsigned char c : in) k += c & 1;
  return k;
}

// Why pages cannot be watched coming in here ("" when they can): a kernel without the advice
// that faults a range in, or one that gives huge pages to every fault and so brings in more
// than the page written.
inline std::string pages_unwatchable(void* writable_page) {
  if (madvise(writable_page, static_cast<size_t>(sysconf(_SC_PAGESIZE)), 23 /* MADV_POPULATE_WRITE */) != 0)
    return "the kernel has no such advice";
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string modes((std::istreambuf_iterator<char>(thp)), std::istreambuf_iterator<char>());
  if (modes.find("[always]") != std::string::npos) return "every fault takes a huge page here";
  return "";
}
