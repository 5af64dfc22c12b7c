// One operation at a time on the whole machine: both operations, in every
// process and session, take turns on one named mutex in the global
// namespace while they read and change the INF folder and the driver store.
#pragma once

#include "Platform.h"

// The platform's lock, and how long an operation waits for it: 10 minutes.
// Only a test-only build of the library, which never ships, waits less
// (tests/CMakeLists.txt).
extern const WCHAR OperationLockName[];
#ifdef VELMOR_TEST_LOCK_WAIT
const DWORD OperationLockWait = VELMOR_TEST_LOCK_WAIT;
#else
const DWORD OperationLockWait = 10 * 60 * 1000;
#endif

// Waits for the table's lock and holds it: 0 with *lock set (NULL where the
// table names no lock), WAIT_TIMEOUT (0x102) when another operation held it
// for the whole wait, or the code of a failure to open it. A lock that its
// holder left without releasing it (the holder crashed) is taken over.
DWORD TakeOperationLock(const DifxPlatform &platform, HANDLE *lock);

// Releases a lock that TakeOperationLock gave; NULL does nothing.
void ReleaseOperationLock(HANDLE lock);
