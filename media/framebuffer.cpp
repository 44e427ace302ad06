#include "media/framebuffer.h"

// Until the framebuffer planes land there is nothing to report.
void zorvik_fb_stat() {}
