#include "isa/family.h"

const OpFamily family_maps = empty_family("maps");
