#pragma once
#include <cstdint>
#include <cstdio>

// The picture viewer: our own small layer for converting a dump to PNG and showing it on
// the desktop, and for the fixed files in /tmp that the dumps use.

// Largest picture converted to PNG: the encoder keeps the picture and its compressed
// copy in memory, so bigger dumps stay PPM only.
constexpr int64_t VIEWER_MAX_PIXELS = 16777216;

// Opens a file at a fixed path in a shared directory for writing without following a
// symbolic link. An existing file is reused only when it is a regular file of our own with
// no other name (truncated, mode 0600); a new one is created with mode 0600. Null when
// neither holds.
FILE* fixed_tmp_open(const char* path);

// Writes rgb (three bytes per pixel, rows top to bottom) as a PNG at png_path and, when a
// display is present ($DISPLAY or $WAYLAND_DISPLAY), hands the file to xdg-open without
// waiting for the viewer. Returns whether the PNG was written.
bool viewer_show(const uint8_t* rgb, int32_t w, int32_t h, const char* png_path);
