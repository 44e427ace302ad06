#include "isa/family.h"

const OpFamily family_calls = empty_family("calls");
