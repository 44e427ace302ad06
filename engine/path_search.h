#pragma once
#include <cstddef>

// Finds the first executable "dir/name" over the directories of PATH (empty entries are
// skipped) and writes it to out; candidates that do not fit in cap bytes are passed over.
bool path_search(const char* name, char* out, size_t cap);
