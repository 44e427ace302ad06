#include "isa/family.h"

const OpFamily family_vec729 = empty_family("vec729");
