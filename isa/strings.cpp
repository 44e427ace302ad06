#include "isa/family.h"

const OpFamily family_strings = empty_family("strings");
