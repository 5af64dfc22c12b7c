// DIFXAPI.dll's two operations on the platform's own functions.
#include "DriverPackage.h"

namespace {

typedef DWORD (*Operation)(const DifxPlatform &platform, PCWSTR infPath, DWORD flags,
                           const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot);

// Runs the operation on the platform's table; a platform without the
// functions that every supported Windows has gives the lookup's code.
DWORD OnSystemPlatform(Operation operation, PCWSTR infPath, DWORD flags,
                       const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot)
{
    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *platform = SystemPlatform(&error);
    if (platform == NULL) {
        return error;
    }
    return operation(*platform, infPath, flags, installerInfo, needReboot);
}

} // namespace

// Exported by DIFXAPI.def, as declared in DifxApi.h.
extern "C" DWORD WINAPI DriverPackageInstallW(PCWSTR infPath, DWORD flags,
                                              const DriverPackageInstallerInfo *installerInfo,
                                              BOOL *needReboot)
{
    return OnSystemPlatform(InstallDriverPackage, infPath, flags, installerInfo, needReboot);
}

extern "C" DWORD WINAPI DriverPackageUninstallW(PCWSTR infPath, DWORD flags,
                                                const DriverPackageInstallerInfo *installerInfo,
                                                BOOL *needReboot)
{
    return OnSystemPlatform(UninstallDriverPackage, infPath, flags, installerInfo, needReboot);
}
