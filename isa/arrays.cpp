#include "isa/family.h"

const OpFamily family_arrays = empty_family("arrays");
