// Installing a driver package: the arguments and the path are checked, the
// package's device IDs for this platform read, the present devices with one
// of them found, the package staged, and then installed on those devices.
// Nothing is staged for a call that is refused.
#include "DriverPackage.h"
#include "PackageDevices.h"
#include "SetupLog.h"
#include "Text.h"

#include <newdev.h>

namespace {

const DWORD KnownInstallFlags = DriverPackageRepair | DriverPackageSilent | DriverPackageForce |
                                DriverPackageOnlyIfDevicePresent | DriverPackageLegacyMode;

// Installs the package with each of the IDs to call. A failure other
// than a device that went away wins, even where another device took the
// package, so that no failure is hidden.
DWORD InstallOnDevices(const DifxPlatform &platform, PCWSTR infPath, const IdList &calls,
                       DWORD installFlags, BOOL *reboot)
{
    DWORD failure = ERROR_SUCCESS;
    bool installed = false;
    bool notBetter = false;
    for (DWORD i = 0; i < calls.count; ++i) {
        BOOL deviceReboot = FALSE;
        SetLastError(ERROR_SUCCESS);
        BOOL done = platform.UpdateDriverForPlugAndPlayDevicesW(NULL, calls.ids[i], infPath,
                                                                installFlags, &deviceReboot);
        DWORD error = done ? ERROR_SUCCESS : PlatformError();
        *reboot = *reboot || deviceReboot;
        LogInstallCall(platform, calls.ids[i], error);
        if (done) {
            installed = true;
        } else if (error == ERROR_NO_MORE_ITEMS) {
            notBetter = true;
        } else if (error != ERROR_NO_SUCH_DEVINST && failure == ERROR_SUCCESS) {
            failure = error;
        }
    }
    if (failure != ERROR_SUCCESS) {
        return failure;
    }
    if (installed) {
        return ERROR_SUCCESS;
    }
    return notBetter ? ERROR_NO_MORE_ITEMS : DIFX_ERROR_NO_SUCH_DEVINST;
}

DWORD Install(const DifxPlatform &platform, PCWSTR infPath, DWORD flags, BOOL *reboot)
{
    HINF inf = INVALID_HANDLE_VALUE;
    DWORD error = OpenPackageInf(platform, infPath, &inf);
    if (error != ERROR_SUCCESS) {
        return FailureBeforeStaging(error);
    }
    IdList ids;
    error = ReadPackageDeviceIds(platform, inf, &ids);
    platform.SetupCloseInfFile(inf);

    IdList calls;
    if (error == ERROR_SUCCESS && ids.count > 0) {
        error = FindPresentDevices(platform, ids, &calls, LogMatchingDevice, LogContext(platform));
    }
    // Until the package is staged, no failure may read as a staged outcome.
    error = FailureBeforeStaging(error);
    if (error == ERROR_SUCCESS && calls.count == 0 && (flags & DriverPackageOnlyIfDevicePresent)) {
        // The one outcome with that code and nothing staged, as the flag asks.
        error = DIFX_ERROR_NO_SUCH_DEVINST;
    } else if (error == ERROR_SUCCESS) {
        // Staged even when the package names no device. The platform answers
        // a package that is there already with its staged copy, so a repair
        // stages it again the same way.
        // Room for any Windows folder, \INF\ and a file name.
        WCHAR staged[2 * MAX_PATH] = {};
        SetLastError(ERROR_SUCCESS);
        BOOL copied = platform.SetupCopyOEMInfW(infPath, NULL, SPOST_PATH, 0, staged,
                                                ARRAYSIZE(staged), NULL, NULL);
        if (copied) {
            // The log keeps the last error.
            LogDecision(platform, TextLogSummary, L"Velmor: staged as %ls: %ls", staged, infPath);
        }
        if (!copied) {
            error = FailureBeforeStaging(PlatformError());
        } else if (ids.count == 0) {
            error = DIFX_ERROR_NO_DEVICE_ID;
        } else if (calls.count == 0) {
            error = DIFX_ERROR_NO_SUCH_DEVINST;
        } else {
            DWORD installFlags = ((flags & DriverPackageForce) ? INSTALLFLAG_FORCE : 0) |
                                 ((flags & DriverPackageSilent) ? INSTALLFLAG_NONINTERACTIVE : 0);
            error = InstallOnDevices(platform, infPath, calls, installFlags, reboot);
        }
    }
    FreeIds(&calls);
    FreeIds(&ids);
    return error;
}

} // namespace

DWORD InstallDriverPackage(const DifxPlatform &platform, PCWSTR infPath, DWORD flags,
                           const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot)
{
    DWORD result = RunOperation(platform, infPath, flags, KnownInstallFlags, installerInfo,
                                needReboot, Install);
    LogResult(platform, L"install", infPath, result);
    return result;
}
