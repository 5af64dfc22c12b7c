// Finding where a package is staged.
#pragma once

#include "IdList.h"
#include "Platform.h"

// Whether a file name is oem<digits>.inf, the name Windows gives every
// staged package (letter case ignored).
bool IsOemInfName(PCWSTR name);

// What a search of the INF folder found: the file names that are staged
// copies of the package (oemNN.inf names, and where the platform keeps a
// staged INF's own name, the package's own, with the very bytes of its INF);
// the same-sized staged names that could not be read (held open by another
// process, say), any one of which may be the package's copy; and the first
// such read's code.
struct StagedCopies {
    IdList copies;
    IdList unreadable;
    DWORD readError = ERROR_SUCCESS;
};

// Fills *names from infFolder. 0 where a copy was found, whatever could not
// be read beside it. DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE only where every
// same-sized staged name was read and none is a copy. Where none is a copy
// but one could not be read, that read's code, with names->unreadable not
// empty: cannot tell. A folder that cannot be listed whole, or a package INF
// that cannot be read whole, gives that call's code with names->unreadable
// empty: no answer.
DWORD FindStagedCopies(const DifxPlatform &platform, PCWSTR infPath, PCWSTR infFolder,
                       StagedCopies *names);

void FreeStagedCopies(StagedCopies *found);
