#include "isa/family.h"

const OpFamily family_convert = empty_family("convert");
