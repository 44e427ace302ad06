#include "isa/family.h"

const OpFamily family_statevec = empty_family("statevec");
