#pragma once
#include <cstddef>

// Private temporary directories: a fresh name under /tmp, mode 0700, so files with fixed
// names inside it cannot be swapped, read or planted by another user.

// Creates "/tmp/<prefix>XXXXXX" and writes its path to out; false (out empty) on failure.
bool zorvik_tempdir_create(const char* prefix, char* out, size_t cap);
// Removes the entries directly inside dir (files, not subdirectories), then dir itself.
void zorvik_tempdir_remove(const char* dir);
