#include "OperationLock.h"
#include "Text.h"

#include <sddl.h>

const WCHAR OperationLockName[] = L"Global\\Velmor.DriverPackage";

namespace {

// Full access for SYSTEM and the Administrators group alone, so that an
// installer running as a service and one running elevated both open the
// mutex whichever of them created it; the creator's default would admit
// only its own kind. No privilege is needed to create a mutex in the global
// namespace (only file mappings and symbolic links need one).
const WCHAR LockSecurity[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)";

} // namespace

DWORD TakeOperationLock(const DifxPlatform &platform, HANDLE *lock)
{
    *lock = NULL;
    if (platform.operationLockName == NULL) {
        return ERROR_SUCCESS;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, FALSE};
    SetLastError(ERROR_SUCCESS);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            LockSecurity, SDDL_REVISION_1, &attributes.lpSecurityDescriptor, NULL)) {
        return PlatformError();
    }
    SetLastError(ERROR_SUCCESS);
    HANDLE mutex = CreateMutexExW(&attributes, platform.operationLockName, 0,
                                  SYNCHRONIZE | MUTEX_MODIFY_STATE);
    DWORD error = mutex == NULL ? PlatformError() : ERROR_SUCCESS;
    LocalFree(attributes.lpSecurityDescriptor);
    if (mutex == NULL) {
        return error;
    }
    SetLastError(ERROR_SUCCESS);
    switch (WaitForSingleObject(mutex, platform.operationLockWait)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        *lock = mutex;
        return ERROR_SUCCESS;
    case WAIT_TIMEOUT:
        error = WAIT_TIMEOUT;
        break;
    default:
        error = PlatformError();
        break;
    }
    CloseHandle(mutex);
    return error;
}

void ReleaseOperationLock(HANDLE lock)
{
    if (lock != NULL) {
        ReleaseMutex(lock);
        CloseHandle(lock);
    }
}
