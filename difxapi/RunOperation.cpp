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
                   OperationBody body)
{
    if (needReboot != NULL) {
        *needReboot = FALSE;
    }
    if ((flags & ~knownFlags) != 0) {
        return ERROR_INVALID_FLAGS;
    }
    if (installerInfo != NULL) {
        return ERROR_NOT_SUPPORTED;
    }
    HANDLE lock = NULL;
    DWORD error = FailureBeforeStaging(TakeOperationLock(platform, &lock));
    if (error != ERROR_SUCCESS) {
        return error;
    }
    PWSTR path = NULL;
    HeldPackage held;
    error = FailureBeforeStaging(CheckPackagePath(platform, infPath, &path, &held));
    if (error == ERROR_SUCCESS) {
        BOOL reboot = FALSE;
        bool silent = (flags & DriverPackageSilent) != 0;
        BOOL wasNonInteractive = silent ? platform.SetupSetNonInteractiveMode(TRUE) : FALSE;
        error = body(platform, path, flags, &reboot);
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
