// What both operations do around their own work, in the order it is done:
// the arguments, the machine-wide lock, the checks of the package path
// (which hold the INF open from then on), the non-interactive mode and the
// reboot flag.
#include "DriverPackage.h"
#include "OperationLock.h"
#include "Text.h"

DWORD FailureBeforeStaging(DWORD error)
{
    bool readsAsStaged = error == ERROR_NO_MORE_ITEMS || error == DIFX_ERROR_NO_SUCH_DEVINST ||
                         error == DIFX_ERROR_NO_DEVICE_ID;
    return readsAsStaged ? ERROR_INSTALL_FAILURE : error;
}

DWORD RunOperation(const DifxPlatform &platform, PCWSTR infPath, DWORD flags, DWORD knownFlags,
                   const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot,
                   OperationBody body, PCWSTR *reason)
{
    *reason = NULL;
    if (needReboot != NULL) {
        *needReboot = FALSE;
    }
    if ((flags & ~knownFlags) != 0) {
        *reason = L"refused: a flag the operation does not know";
        return ERROR_INVALID_FLAGS;
    }
    if (installerInfo != NULL) {
        *reason = L"refused: installer information is not supported";
        return ERROR_NOT_SUPPORTED;
    }
    HANDLE lock = NULL;
    DWORD taken = TakeOperationLock(platform, &lock);
    DWORD error = FailureBeforeStaging(taken);
    if (error != ERROR_SUCCESS) {
        if (taken == WAIT_TIMEOUT) {
            *reason = L"refused: another operation held the lock for the whole wait";
        } else if (taken == ERROR_INVALID_OWNER) {
            *reason = L"refused: the lock's folder or file is a link or open to others";
        } else {
            *reason = L"the lock could not be taken";
        }
        return error;
    }
    PWSTR path = NULL;
    HeldPackage held;
    error = FailureBeforeStaging(CheckPackagePath(platform, infPath, &path, &held, reason));
    if (error == ERROR_SUCCESS) {
        BOOL reboot = FALSE;
        bool silent = (flags & DriverPackageSilent) != 0;
        BOOL wasNonInteractive = silent ? platform.SetupSetNonInteractiveMode(TRUE) : FALSE;
        error = body(platform, path, flags, &reboot, reason);
        if (silent) {
            platform.SetupSetNonInteractiveMode(wasNonInteractive);
        }
        ReleaseHeldPackage(&held);
        Release(path);
        if (needReboot != NULL) {
            *needReboot = reboot;
        }
    }
    ReleaseOperationLock(platform, lock);
    return error;
}
