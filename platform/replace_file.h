#pragma once
#include <climits>
#include <cstddef>
#include <cstdio>

// Writing a file's whole new content so that a failure at any point (a full disk, a file-size
// limit, an I/O error) leaves the old content in place. A regular file, or a name not taken yet,
// gets the content in a fresh file beside it (an exclusive name, so nothing existing is
// followed) that replaces it only once every write and the close succeeded; the replaced file's
// permissions are kept. What cannot be replaced without changing what the name means (a pipe,
// a device such as /dev/stdout, a symbolic link, a file with other hard links) is written in
// place, every write checked.
struct ReplaceFile {
  FILE* f;
  int err;  // errno of the first failure; 0 while none
  char target[PATH_MAX];
  char tmp[PATH_MAX];  // the file beside the target; empty when writing in place
};

// Opens the stream for path's new content. False (errno set) when it cannot be made; nothing
// has changed then.
bool zorvik_replace_open(ReplaceFile& r, const char* path);
// Writes n bytes; false from the first failed write on, and nothing more is written.
bool zorvik_replace_write(ReplaceFile& r, const void* p, size_t n);
// Closes the stream and puts the new content in place. False (errno and r.err set) when any
// write, the close or the rename failed: the temporary file is then removed and a replaced
// target keeps its old content.
bool zorvik_replace_commit(ReplaceFile& r);
