// Installing a driver package: the arguments and the path are checked, the
// package's device IDs for this platform read, the present devices with one
// of them found, the package staged, and then installed on those devices.
// Nothing is staged for a call that is refused.
#include "DriverPackage.h"
#include "ModelsSection.h"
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

// Why the install ended with its code, where the library decided it.
PCWSTR InstallReason(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return L"done";
    case ERROR_NO_MORE_ITEMS:
        return L"staged; every device has a better driver";
    case DIFX_ERROR_NO_SUCH_DEVINST:
        return L"staged; no present device has an ID of the package";
    default:
        return L"installing on the devices failed";
    }
}

DWORD Install(const DifxPlatform &platform, PCWSTR infPath, DWORD flags, BOOL *reboot,
              PCWSTR *reason)
{
    HINF inf = INVALID_HANDLE_VALUE;
    DWORD error = OpenPackageInf(platform, infPath, &inf);
    if (error != ERROR_SUCCESS) {
        *reason = error == ERROR_WRONG_INF_STYLE
                      ? L"refused: the INF has no $Windows NT$ or $Chicago$ signature"
                      : L"the INF could not be read";
        return FailureBeforeStaging(error);
    }
    // The native machine first, so that one the library does not know is
    // told from an INF that cannot be read.
    ModelsMachine machine = {};
    error = NativeModelsMachine(platform, &machine);
    *reason = error == ERROR_NOT_SUPPORTED
                  ? L"refused: the native machine is neither x86-64 nor ARM64"
                  : L"the native machine could not be read";
    IdList ids;
    if (error == ERROR_SUCCESS) {
        error = ReadPackageDeviceIds(platform, inf, &ids);
        *reason = L"the package's device IDs could not be read";
    }
    platform.SetupCloseInfFile(inf);

    IdList calls;
    if (error == ERROR_SUCCESS && ids.count > 0) {
        error = FindPresentDevices(platform, ids, &calls, LogMatchingDevice, LogContext(platform));
        *reason = L"the present devices could not be read";
    }
    // Until the package is staged, no failure may read as a staged outcome.
    error = FailureBeforeStaging(error);
    if (error == ERROR_SUCCESS && calls.count == 0 && (flags & DriverPackageOnlyIfDevicePresent)) {
        // The one outcome with that code and nothing staged, as the flag asks.
        *reason = L"nothing staged: no present device has an ID of the package";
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
            *reason = L"staging failed";
        } else if (ids.count == 0) {
            error = DIFX_ERROR_NO_DEVICE_ID;
            *reason = L"staged; the package names no device for this platform";
        } else if (calls.count == 0) {
            error = DIFX_ERROR_NO_SUCH_DEVINST;
            *reason = L"staged; no present device has an ID of the package";
        } else {
            DWORD installFlags = ((flags & DriverPackageForce) ? INSTALLFLAG_FORCE : 0) |
                                 ((flags & DriverPackageSilent) ? INSTALLFLAG_NONINTERACTIVE : 0);
            error = InstallOnDevices(platform, infPath, calls, installFlags, reboot);
            *reason = InstallReason(error);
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
    PCWSTR reason = NULL;
    DWORD result = RunOperation(platform, infPath, flags, KnownInstallFlags, installerInfo,
                                needReboot, Install, &reason);
    LogResult(platform, L"install", infPath, result, reason);
    return result;
}
