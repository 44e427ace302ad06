#include "isa/family.h"

const OpFamily family_cellnet = empty_family("cellnet");
