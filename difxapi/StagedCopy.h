// Finding where a package is staged.
#pragma once

#include "IdList.h"
#include "Platform.h"

// Whether a file name is oem<digits>.inf, the name Windows gives every
// staged package (letter case ignored).
bool IsOemInfName(PCWSTR name);

// Adds the file names in infFolder that are staged copies of the package:
// oemNN.inf names (and, where the platform keeps a staged INF's own name, the
// package's own) with the very bytes of infPath.
// DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE when there is none. A folder that
// cannot be listed whole, or a same-sized staged name that cannot be read,
// ends it with that call's code: no answer, never "none".
DWORD FindStagedCopies(const DifxPlatform &platform, PCWSTR infPath, PCWSTR infFolder,
                       IdList *names);
