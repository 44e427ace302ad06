#include "isa/family.h"

const OpFamily family_compare = empty_family("compare");
