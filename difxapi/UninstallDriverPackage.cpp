// Uninstalling a driver package: its staged copy is found by its bytes and
// confirmed by the platform, devices still on it keep it in place unless
// forced, and then it leaves the store. Success is reported only once the
// staged INF is gone.
#include "DriverPackage.h"
#include "StagedCopy.h"
#include "Text.h"

#include <newdev.h>

namespace {

const DWORD KnownUninstallFlags =
    DriverPackageSilent | DriverPackageForce | DriverPackageDeleteFiles;

bool FileExists(PCWSTR path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// The devices, present or not, whose driver was installed from the staged
// INF (their driver key's InfPath names it).
struct DevicesOnPackage {
    HDEVINFO devices = INVALID_HANDLE_VALUE;
    DWORD *indexes = NULL;
    DWORD count = 0;
};

bool DeviceUsesInf(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                   PCWSTR stagedName)
{
    HKEY key = platform.SetupDiOpenDevRegKey(devices, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV,
                                             KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE || key == NULL) {
        return false;
    }
    WCHAR infName[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD size = MAX_PATH * sizeof(WCHAR);
    LONG read = platform.RegQueryValueExW(key, L"InfPath", NULL, &type,
                                          reinterpret_cast<PBYTE>(infName), &size);
    platform.RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ && EqualIgnoringCase(infName, stagedName);
}

DWORD FindDevicesOnPackage(const DifxPlatform &platform, PCWSTR stagedName, DevicesOnPackage *on)
{
    SetLastError(ERROR_SUCCESS);
    on->devices = platform.SetupDiGetClassDevsW(NULL, NULL, NULL, DIGCF_ALLCLASSES);
    if (on->devices == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    DWORD capacity = 0;
    for (DWORD index = 0; platform.SetupDiEnumDeviceInfo(on->devices, index, &device); ++index) {
        if (!DeviceUsesInf(platform, on->devices, &device, stagedName)) {
            continue;
        }
        if (on->count == capacity) {
            capacity = capacity == 0 ? 8 : capacity * 2;
            DWORD *indexes = static_cast<DWORD *>(Allocate(capacity * sizeof(DWORD)));
            if (indexes == NULL) {
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            if (on->count > 0) {
                CopyMemory(indexes, on->indexes, on->count * sizeof(DWORD));
            }
            Release(on->indexes);
            on->indexes = indexes;
        }
        on->indexes[on->count++] = index;
    }
    return ERROR_SUCCESS;
}

// Before DiUninstallDriverW: forced devices move to the null driver first,
// as the platform documents, then the INF leaves the store. The platform
// may answer TRUE and keep the file; where no device was on it, it is asked
// once more to delete it.
DWORD RemoveWithoutDiUninstall(const DifxPlatform &platform, PCWSTR stagedName, PCWSTR stagedPath,
                               const DevicesOnPackage &on, BOOL *reboot)
{
    for (DWORD i = 0; i < on.count; ++i) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        BOOL deviceReboot = FALSE;
        SetLastError(ERROR_SUCCESS);
        if (!platform.SetupDiEnumDeviceInfo(on.devices, on.indexes[i], &device) ||
            !platform.DiInstallDevice(NULL, on.devices, &device, NULL, DIIDFLAG_INSTALLNULLDRIVER,
                                      &deviceReboot)) {
            return PlatformError();
        }
        *reboot = *reboot || deviceReboot;
    }
    SetLastError(ERROR_SUCCESS);
    if (!platform.SetupUninstallOEMInfW(stagedName, 0, NULL)) {
        return PlatformError();
    }
    if (on.count == 0 && FileExists(stagedPath)) {
        SetLastError(ERROR_SUCCESS);
        if (!platform.SetupUninstallOEMInfW(stagedName, SUOI_FORCEDELETE, NULL)) {
            return PlatformError();
        }
    }
    return ERROR_SUCCESS;
}

DWORD Uninstall(const DifxPlatform &platform, PCWSTR infPath, DWORD flags, BOOL *reboot)
{
    const bool force = (flags & DriverPackageForce) != 0;
    PWSTR folder = InfFolder(platform);
    if (folder == NULL) {
        return ERROR_PATH_NOT_FOUND;
    }
    IdList copies;
    DWORD error = FindStagedCopies(platform, infPath, folder, &copies);

    // The platform names the staged copy that is this package (on Windows it
    // also compares the catalog); only a name among the copies found is
    // taken, and nothing else is ever removed.
    WCHAR stagedPath[MAX_PATH] = {};
    PWSTR stagedName = NULL;
    if (error == ERROR_SUCCESS) {
        SetLastError(ERROR_SUCCESS);
        if (!platform.SetupCopyOEMInfW(infPath, NULL, SPOST_NONE, SP_COPY_REPLACEONLY, stagedPath,
                                       MAX_PATH, NULL, &stagedName)) {
            error = PlatformError();
        } else if (stagedName == NULL || FindId(copies, stagedName) == NULL) {
            error = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
        } else {
            PWSTR expected = JoinTexts(folder, L"\\", stagedName, NULL);
            if (expected == NULL || !EqualIgnoringCase(expected, stagedPath)) {
                error = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
            }
            Release(expected);
        }
    }

    DevicesOnPackage on;
    if (error == ERROR_SUCCESS) {
        error = FindDevicesOnPackage(platform, stagedName, &on);
    }
    if (error == ERROR_SUCCESS && on.count > 0 && !force) {
        error = ERROR_INF_IN_USE_BY_DEVICES;
    }
    if (error == ERROR_SUCCESS && platform.DiUninstallDriverW != NULL) {
        // Devices still on the package get the next best driver.
        BOOL uninstallReboot = FALSE;
        SetLastError(ERROR_SUCCESS);
        if (!platform.DiUninstallDriverW(NULL, stagedPath, 0, &uninstallReboot)) {
            error = PlatformError();
        }
        *reboot = *reboot || uninstallReboot;
    } else if (error == ERROR_SUCCESS) {
        error = RemoveWithoutDiUninstall(platform, stagedName, stagedPath, on, reboot);
    }
    // A platform that answered success and kept the INF did not remove it.
    if (error == ERROR_SUCCESS && FileExists(stagedPath)) {
        error = ERROR_INSTALL_FAILURE;
    }

    if (on.devices != INVALID_HANDLE_VALUE) {
        platform.SetupDiDestroyDeviceInfoList(on.devices);
    }
    Release(on.indexes);
    FreeIds(&copies);
    Release(folder);
    return error;
}

} // namespace

DWORD UninstallDriverPackage(const DifxPlatform &platform, PCWSTR infPath, DWORD flags,
                             const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot)
{
    return RunOperation(platform, infPath, flags, KnownUninstallFlags, installerInfo, needReboot,
                        Uninstall);
}
