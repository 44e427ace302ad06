#include "isa/family.h"

const OpFamily family_ndict = empty_family("ndict");
