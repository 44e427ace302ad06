// Patterns through the regex cache: the input is pattern NUL subject.
#include <cstring>
#include <string>

#include "media/regex_cache.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\0');
  std::string pattern = in.substr(0, cut);
  std::string subject = cut == std::string::npos ? std::string("abc") : in.substr(cut + 1);
  regmatch_t m;
  regex_cache_exec(pattern.c_str(), subject.c_str(), &m);
  return 0;
}
