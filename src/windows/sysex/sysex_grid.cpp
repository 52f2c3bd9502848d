#include "windows/sysex/sysex_grid.h"
