#include "isa/family.h"

const OpFamily family_logic = empty_family("logic");
