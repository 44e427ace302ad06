#include "isa/family.h"

const OpFamily family_jump = empty_family("jump");
