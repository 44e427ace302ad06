#pragma once

// Framebuffer planes and pixel primitives (grown by the picture work).
extern "C" {
// Writes the coverage line under ZORVIK_FB_STAT; nothing otherwise.
void zorvik_fb_stat();
}
