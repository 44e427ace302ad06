#include "isa/family.h"

const OpFamily family_buffers = empty_family("buffers");
