#pragma once
#include <cstddef>
#include <cstdint>

// Failure paths of the compiler. A fatal stop ends the process at once with status 1; a counted
// error lets compilation go on and fails the run at the verdict; nothing reaches standard
// output in either case, because the program is written only by the output stage.
namespace nurokc {

// Number of counted source errors so far; the output stage's verdict reads it.
extern int32_t error_count;

[[noreturn]] void fatal_stop();
// "[nurokc] 메모리 부족", then a fatal stop.
[[noreturn]] void out_of_memory();
// A zero-filled table of count records, taken when it is first needed so that start-up stays
// cheap; stops the compiler when the memory is not there.
void* table_alloc(size_t count, size_t size);

template <typename T>
T* table_alloc(size_t count) {
  return static_cast<T*>(table_alloc(count, sizeof(T)));
}

}  // namespace nurokc
