// Program code that reaches for a device of the PC: the build must refuse it.
#include "soundblaster.h"
