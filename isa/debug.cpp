#include "isa/family.h"

const OpFamily family_debug = empty_family("debug");
