#include "isa/family.h"

const OpFamily family_functional = empty_family("functional");
