// Uninstalling a driver package: its staged copy is found by its bytes and
// confirmed by the platform, and every device on it is found, all before the
// first call that changes the machine. Devices still on it keep it in place
// unless forced, and then it leaves the store. Success is reported only once
// the staged INF is gone.
#include "DriverPackage.h"
#include "PackageDevices.h"
#include "SetupLog.h"
#include "StagedCopy.h"
#include "Text.h"

#include <newdev.h>

namespace {

const DWORD KnownUninstallFlags =
    DriverPackageSilent | DriverPackageForce | DriverPackageDeleteFiles;

// Whether the staged INF is gone: only "not found" says so. Any other
// failure to look counts as the INF still there, so that success is never
// reported on a guess.
bool FileGone(PCWSTR path)
{
    SetLastError(ERROR_SUCCESS);
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The devices of one device list whose driver was installed from the staged
// INF (their driver key's InfPath names it).
struct DevicesOnPackage {
    HDEVINFO devices = INVALID_HANDLE_VALUE;
    DWORD *indexes = NULL;
    DWORD count = 0;
    DWORD capacity = 0;
};

void FreeDevices(const DifxPlatform &platform, DevicesOnPackage *on)
{
    if (on->devices != INVALID_HANDLE_VALUE) {
        platform.SetupDiDestroyDeviceInfoList(on->devices);
    }
    Release(on->indexes);
}

// Whether the device's driver came from the staged INF. Only a device with
// no driver key, or a key without InfPath, is not on it; any other failure
// to read is the call's code, so that a device is never taken off a package
// it may be on.
DWORD DeviceUsesInf(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                    PCWSTR stagedName, bool *uses)
{
    WCHAR infName[MAX_PATH + 1];
    DWORD error = ReadDriverInfName(platform, devices, device, infName);
    *uses = error == ERROR_SUCCESS && infName[0] != L'\0' && EqualIgnoringCase(infName, stagedName);
    return error;
}

// The devices on the package: all of them (present or not) for the in-use
// check, or the present ones alone, which are the ones the platform can move
// to the null driver. A list that ends with any code but ERROR_NO_MORE_ITEMS
// ends the call with that code.
DWORD FindDevicesOnPackage(const DifxPlatform &platform, DWORD listFlags, PCWSTR stagedName,
                           DevicesOnPackage *on)
{
    SetLastError(ERROR_SUCCESS);
    on->devices = platform.SetupDiGetClassDevsW(NULL, NULL, NULL, DIGCF_ALLCLASSES | listFlags);
    if (on->devices == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0;; ++index) {
        SetLastError(ERROR_SUCCESS);
        if (!platform.SetupDiEnumDeviceInfo(on->devices, index, &device)) {
            DWORD error = PlatformError();
            return error == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : error;
        }
        bool uses = false;
        DWORD error = DeviceUsesInf(platform, on->devices, &device, stagedName, &uses);
        if (error != ERROR_SUCCESS) {
            return error;
        }
        if (!uses) {
            continue;
        }
        if (listFlags == 0) {
            LogDeviceOnPackage(platform, on->devices, &device, stagedName);
        }
        if (on->count == on->capacity) {
            DWORD capacity = on->capacity == 0 ? 8 : on->capacity * 2;
            DWORD *indexes = static_cast<DWORD *>(Allocate(capacity * sizeof(DWORD)));
            if (indexes == NULL) {
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            if (on->count > 0) {
                CopyMemory(indexes, on->indexes, on->count * sizeof(DWORD));
            }
            Release(on->indexes);
            on->indexes = indexes;
            on->capacity = capacity;
        }
        on->indexes[on->count++] = index;
    }
}

// The platform names the staged copy that is this package.
// SP_COPY_NOOVERWRITE with SP_COPY_REPLACEONLY copies nothing: a package that
// is there fails with ERROR_FILE_EXISTS and its name, one that is not is not
// copied. It runs without any UI, whatever the caller's flags. Only a name
// among the copies found is taken; a name that could not be read is no
// answer (readError), since its bytes were never compared.
DWORD ConfirmStagedCopy(const DifxPlatform &platform, PCWSTR infPath, PCWSTR folder,
                        const StagedCopies &found, PWSTR stagedPath, PCWSTR *stagedName)
{
    PWSTR name = NULL;
    BOOL wasNonInteractive = platform.SetupSetNonInteractiveMode(TRUE);
    SetLastError(ERROR_SUCCESS);
    BOOL copied = platform.SetupCopyOEMInfW(infPath, NULL, SPOST_NONE,
                                            SP_COPY_NOOVERWRITE | SP_COPY_REPLACEONLY, stagedPath,
                                            MAX_PATH, NULL, &name);
    DWORD error = copied ? ERROR_SUCCESS : PlatformError();
    platform.SetupSetNonInteractiveMode(wasNonInteractive);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    }
    if (error != ERROR_SUCCESS && error != ERROR_FILE_EXISTS) {
        return error;
    }
    if (name != NULL && FindId(found.unreadable, name) != NULL) {
        return found.readError;
    }
    if (name == NULL || FindId(found.copies, name) == NULL) {
        return DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    }
    PWSTR expected = JoinTexts(folder, L"\\", name, NULL);
    bool inFolder = expected != NULL && EqualIgnoringCase(expected, stagedPath);
    Release(expected);
    if (!inFolder) {
        return DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    }
    *stagedName = name;
    return ERROR_SUCCESS;
}

// Not forced: the platform removes the INF only where no device, present or
// not, was installed with it. Where it keeps the INF all the same, it is in
// use; only a platform that keeps every INF so (Wine) is asked again to
// delete it, and only because no device was found on it.
DWORD RemoveUnused(const DifxPlatform &platform, PCWSTR stagedName, PCWSTR stagedPath)
{
    SetLastError(ERROR_SUCCESS);
    if (!platform.SetupUninstallOEMInfW(stagedName, 0, NULL)) {
        return PlatformError();
    }
    if (FileGone(stagedPath)) {
        return ERROR_SUCCESS;
    }
    if (!platform.plainUninstallKeepsInf) {
        return ERROR_INF_IN_USE_BY_DEVICES;
    }
    SetLastError(ERROR_SUCCESS);
    return platform.SetupUninstallOEMInfW(stagedName, SUOI_FORCEDELETE, NULL) ? ERROR_SUCCESS
                                                                              : PlatformError();
}

// Forced, before DiUninstallDriverW: the present devices on the package
// move to the null driver, as the platform documents (it acts on present
// devices alone), then the INF is deleted whatever still names it. Where
// the platform cannot move a device, the devices stay as they are and the
// INF is deleted all the same. A device that fails to move ends the call
// with its code: the devices before it are on the null driver, the package
// stays staged.
DWORD RemoveForced(const DifxPlatform &platform, PCWSTR stagedName, const DevicesOnPackage &present,
                   BOOL *reboot)
{
    for (DWORD i = 0; i < present.count && platform.DiInstallDevice != NULL; ++i) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        BOOL deviceReboot = FALSE;
        SetLastError(ERROR_SUCCESS);
        if (!platform.SetupDiEnumDeviceInfo(present.devices, present.indexes[i], &device) ||
            !platform.DiInstallDevice(NULL, present.devices, &device, NULL,
                                      DIIDFLAG_INSTALLNULLDRIVER, &deviceReboot)) {
            return PlatformError();
        }
        *reboot = *reboot || deviceReboot;
    }
    SetLastError(ERROR_SUCCESS);
    return platform.SetupUninstallOEMInfW(stagedName, SUOI_FORCEDELETE, NULL) ? ERROR_SUCCESS
                                                                              : PlatformError();
}

// Clears the read-only attribute of the confirmed staged copy where it is
// set; *attributes then holds the attributes it had, to be given back where
// the copy stays, and is INVALID_FILE_ATTRIBUTES where nothing was changed.
DWORD ClearReadOnly(PCWSTR stagedPath, DWORD *attributes)
{
    *attributes = INVALID_FILE_ATTRIBUTES;
    SetLastError(ERROR_SUCCESS);
    DWORD had = GetFileAttributesW(stagedPath);
    if (had == INVALID_FILE_ATTRIBUTES) {
        return PlatformError();
    }
    if ((had & FILE_ATTRIBUTE_READONLY) == 0) {
        return ERROR_SUCCESS;
    }
    // No attribute left is given as FILE_ATTRIBUTE_NORMAL, as the call asks.
    const DWORD cleared = had & ~FILE_ATTRIBUTE_READONLY;
    SetLastError(ERROR_SUCCESS);
    if (!SetFileAttributesW(stagedPath, cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL)) {
        return PlatformError();
    }
    *attributes = had;
    return ERROR_SUCCESS;
}

// The staged copy found by its bytes (FindStagedCopies) and confirmed by
// the platform (ConfirmStagedCopy), with why where there is none.
DWORD FindConfirmedCopy(const DifxPlatform &platform, PCWSTR infPath, PCWSTR folder,
                        StagedCopies *found, PWSTR stagedPath, PCWSTR *stagedName, PCWSTR *reason)
{
    DWORD error = FindStagedCopies(platform, infPath, folder, found);
    if (error == DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE) {
        *reason = L"no staged copy with the package's bytes is in the INF folder";
        return error;
    }
    if (error != ERROR_SUCCESS) {
        *reason = found->unreadable.count > 0
                      ? L"cannot tell: a staged INF of the package's size could not be read"
                      : L"the package or the INF folder could not be read whole";
        return error;
    }
    error = ConfirmStagedCopy(platform, infPath, folder, *found, stagedPath, stagedName);
    if (error == DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE) {
        *reason = L"the platform names no staged copy found with the package's bytes";
    } else if (error != ERROR_SUCCESS && error == found->readError) {
        *reason = L"cannot tell: the staged copy the platform names could not be read";
    } else if (error != ERROR_SUCCESS) {
        *reason = L"the platform's query for the staged copy failed";
    }
    return error;
}

DWORD Uninstall(const DifxPlatform &platform, PCWSTR infPath, DWORD flags, BOOL *reboot,
                PCWSTR *reason)
{
    const bool force = (flags & DriverPackageForce) != 0;
    PWSTR folder = InfFolder(platform);
    if (folder == NULL) {
        *reason = L"the Windows folder could not be read";
        return ERROR_PATH_NOT_FOUND;
    }
    // Everything is read first: the copies, the platform's confirmation,
    // and the devices on the package.
    StagedCopies found;
    WCHAR stagedPath[MAX_PATH] = {};
    PCWSTR stagedName = NULL;
    DWORD error =
        FindConfirmedCopy(platform, infPath, folder, &found, stagedPath, &stagedName, reason);
    if (error == ERROR_SUCCESS) {
        LogDecision(platform, TextLogSummary, L"Velmor: the staged copy is %ls: %ls", stagedPath,
                    infPath);
    }
    DevicesOnPackage all;
    if (error == ERROR_SUCCESS) {
        error = FindDevicesOnPackage(platform, 0, stagedName, &all);
        *reason = L"the devices on the package could not be read";
    }
    if (error == ERROR_SUCCESS && all.count > 0 && !force) {
        error = ERROR_INF_IN_USE_BY_DEVICES;
        *reason = L"refused: devices are still installed from the staged copy";
    }
    DevicesOnPackage present;
    const bool byNullDriver = force && platform.DiUninstallDriverW == NULL;
    if (error == ERROR_SUCCESS && byNullDriver && all.count > 0) {
        error = FindDevicesOnPackage(platform, DIGCF_PRESENT, stagedName, &present);
        *reason = L"the devices on the package could not be read";
    }

    // A copy staged from a read-only package (one from a CD, say) may keep
    // the attribute, and then cannot be deleted: once it is confirmed as the
    // package's and nothing refuses its removal, that copy alone loses it,
    // and gets it back where it stays.
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (error == ERROR_SUCCESS) {
        error = ClearReadOnly(stagedPath, &attributes);
        *reason = L"the staged copy's read-only attribute could not be cleared";
    }

    if (error == ERROR_SUCCESS) {
        *reason = L"removing the staged copy failed";
    }
    if (error == ERROR_SUCCESS && !force) {
        error = RemoveUnused(platform, stagedName, stagedPath);
        if (error == ERROR_INF_IN_USE_BY_DEVICES) {
            *reason = L"refused: the platform keeps the staged copy in use";
        }
    } else if (error == ERROR_SUCCESS && !byNullDriver) {
        // Devices still on the package get the next best driver.
        BOOL uninstallReboot = FALSE;
        SetLastError(ERROR_SUCCESS);
        if (!platform.DiUninstallDriverW(NULL, stagedPath, 0, &uninstallReboot)) {
            error = PlatformError();
        }
        *reboot = *reboot || uninstallReboot;
    } else if (error == ERROR_SUCCESS) {
        error = RemoveForced(platform, stagedName, present, reboot);
    }
    // A platform that answered success and kept the INF did not remove it.
    const bool kept = !FileGone(stagedPath);
    if (error == ERROR_SUCCESS && kept) {
        error = ERROR_INSTALL_FAILURE;
        *reason = L"the platform answered success and kept the staged copy";
    } else if (error == ERROR_SUCCESS) {
        *reason = L"done";
    }
    if (kept && attributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(stagedPath, attributes);
    }

    FreeDevices(platform, &present);
    FreeDevices(platform, &all);
    FreeStagedCopies(&found);
    Release(folder);
    return error;
}

} // namespace

DWORD UninstallDriverPackage(const DifxPlatform &platform, PCWSTR infPath, DWORD flags,
                             const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot)
{
    PCWSTR reason = NULL;
    DWORD result = RunOperation(platform, infPath, flags, KnownUninstallFlags, installerInfo,
                                needReboot, Uninstall, &reason);
    LogResult(platform, L"uninstall", infPath, result, reason);
    return result;
}
