#include "windows/sysex/sysex_dialogs.h"
