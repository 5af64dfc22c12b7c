// One operation at a time on the whole machine: both operations, in every
// process and session, take turns on one lock file, which only SYSTEM and
// the administrators can create, open or hold, while they read and change
// the INF folder and the driver store.
#pragma once

#include "Platform.h"

// Waits for the lock and holds it: 0 with *lock set, WAIT_TIMEOUT (0x102)
// when another operation held it for the whole wait (the table's), or the
// code of a failure to make or open it. The lock is the file
// %SystemRoot%\Velmor\DriverPackage.lock, opened without sharing; a file
// handle closes when its process ends, so a lock whose holder ended without
// releasing it is free again, and a file left behind is simply opened. A
// folder or file that is a link, or that anyone but SYSTEM and the
// Administrators group owns or may do more than look at, gives
// ERROR_INVALID_OWNER and is never used.
DWORD TakeOperationLock(const DifxPlatform &platform, HANDLE *lock);

// Releases a lock that TakeOperationLock gave; NULL does nothing.
void ReleaseOperationLock(const DifxPlatform &platform, HANDLE lock);
