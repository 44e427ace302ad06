#include "isa/family.h"

const OpFamily family_math = empty_family("math");
