#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Machine code in pages of its own, writable only while it is copied in.
class NativeCode {
 public:
  NativeCode() = default;
  NativeCode(const NativeCode&) = delete;
  NativeCode& operator=(const NativeCode&) = delete;
  NativeCode(NativeCode&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr; }
  NativeCode& operator=(NativeCode&& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    return *this;
  }
  ~NativeCode() {
    if (p_) munmap(p_, n_);
  }
  // Copies the code into fresh pages that are then only executable; false when the system
  // refuses them.
  bool place(const std::vector<uint8_t>& code) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t n = (code.size() + page - 1) / page * page;
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    memcpy(p, code.data(), code.size());
    if (mprotect(p, n, PROT_READ | PROT_EXEC) != 0) {
      munmap(p, n);
      return false;
    }
    p_ = p;
    n_ = n;
    return true;
  }
  const void* entry() const { return p_; }

 private:
  void* p_ = nullptr;
  size_t n_ = 0;
};
