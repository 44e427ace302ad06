#include "isa/family.h"

const OpFamily family_audio = empty_family("audio");
