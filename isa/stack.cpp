#include "isa/family.h"

const OpFamily family_stack = empty_family("stack");
