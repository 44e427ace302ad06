#pragma once

// 1 when s may stand between single quotes in a shell command: ASCII letters and digits,
// bytes from 128 up, and " ()+,-./:=@_~". The empty string is safe.
extern "C" int shell_safe(const char* s);
