#include "isa/family.h"

const OpFamily family_console = empty_family("console");
