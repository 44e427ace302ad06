#pragma once
#include <cstddef>

// The system clipboard through the tools Linux desktops offer: wl-copy and wl-paste under
// Wayland (WAYLAND_DISPLAY set), else xclip or xsel under X (DISPLAY set). The tools are
// started directly from PATH, without a shell, with their messages sent to /dev/null.

// Puts n bytes on the clipboard. 0 when a tool took them all and ended with status 0; -1
// when no tool could be started, the bytes could not be written or the tool failed.
int zorvik_clip_copy(const char* text, size_t n);
// Reads the clipboard's text into buf, at most cap bytes. Returns the byte count, or -1 when
// no tool could be started.
long zorvik_clip_paste(char* buf, size_t cap);
