#include "isa/family.h"

const OpFamily family_arith = empty_family("arith");
