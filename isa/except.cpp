#include "isa/family.h"

const OpFamily family_except = empty_family("except");
