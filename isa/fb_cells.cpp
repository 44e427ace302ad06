#include "isa/family.h"

const OpFamily family_fb_cells = empty_family("fb_cells");
