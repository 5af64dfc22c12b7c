// DIFXAPI.dll's two operations on the platform's own functions.
#include "DriverPackage.h"

// Exported by DIFXAPI.def, as declared in DifxApi.h.
extern "C" DWORD WINAPI DriverPackageInstallW(PCWSTR infPath, DWORD flags,
                                              const DriverPackageInstallerInfo *installerInfo,
                                              BOOL *needReboot)
{
    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *platform = SystemPlatform(&error);
    if (platform == NULL) {
        return error;
    }
    return InstallDriverPackage(*platform, infPath, flags, installerInfo, needReboot);
}

extern "C" DWORD WINAPI DriverPackageUninstallW(PCWSTR infPath, DWORD flags,
                                                const DriverPackageInstallerInfo *installerInfo,
                                                BOOL *needReboot)
{
    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *platform = SystemPlatform(&error);
    if (platform == NULL) {
        return error;
    }
    return UninstallDriverPackage(*platform, infPath, flags, installerInfo, needReboot);
}
