#pragma once

#include "shell/setup.h"

namespace kelvaro {

// The desktop's "open" for the core (SetShellOpenFunction in setup.h): a web address goes to
// the desktop's handler; a program given parameters is started with them in ADirectory; any
// other file is opened with the application the desktop associates with it. Failure codes:
// 2 file not found, 3 path not found, 5 a program that cannot be started, 31 nothing
// associated with it.
TShellOpenResult DesktopShellOpen(const QString& AFile, const QString& AParameters, const QString& ADirectory);

} // namespace kelvaro
