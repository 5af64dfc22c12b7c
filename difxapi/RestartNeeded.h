// Whether a device installed from a driver package needs a restart: the
// platform leaves a device that it could not start on its new driver (a file
// in use, a filter on a running stack) for the next start of the machine,
// marked with the DN_NEED_RESTART status bit or the CM_PROB_NEED_RESTART
// problem code.
#pragma once

#include "IdList.h"
#include "Platform.h"

// What the query found.
struct RestartAnswer {
    // The instance IDs of the devices on the package that need a restart.
    IdList devices;
    // Where a device's status could not be read: that device's instance ID
    // (empty where it has none), and the status call's code.
    PWSTR unreadDevice = NULL;
    CONFIGRET unreadCode = CR_SUCCESS;
};

// Finds the present devices whose driver was installed from one of the
// package's staged copies in infFolder (their driver key's InfPath names the
// copy) and adds to answer->devices those whose status has DN_NEED_RESTART,
// or DN_HAS_PROBLEM with the problem code CM_PROB_NEED_RESTART. 0 when it
// could tell: no copy staged, or every such device's status read (none
// added: none needs a restart). Otherwise it cannot tell, and says why: the
// staged-copy search's code, a device list that ends with any code but
// ERROR_NO_MORE_ITEMS, a driver key or InfPath that cannot be read, or
// ERROR_INVALID_DATA with answer->unreadDevice and answer->unreadCode for a
// status that cannot be read. A device that went away while it was read
// (ERROR_NO_SUCH_DEVINST, CR_NO_SUCH_DEVNODE) is not present, and needs no
// restart. It changes nothing.
DWORD FindDevicesNeedingRestart(const DifxPlatform &platform, PCWSTR infPath, PCWSTR infFolder,
                                RestartAnswer *answer);

void FreeRestartAnswer(RestartAnswer *answer);
