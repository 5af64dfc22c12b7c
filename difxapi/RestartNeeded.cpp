// Whether a device installed from a driver package needs a restart. It only
// reads: the package's staged copies, each present device's driver key and
// the platform's status of the devices on the package.
#include "RestartNeeded.h"
#include "DifxApi.h"
#include "PackageDevices.h"
#include "StagedCopy.h"
#include "Text.h"

namespace {

// What a status call that wrote nothing leaves behind: no status the
// platform gives has every bit set.
const ULONG Unwritten = 0xFFFFFFFF;

// Whether the device's driver came from one of the copies (its driver key's
// InfPath names it). Only a device with no driver key, or a key without
// InfPath, is on none; any other failure to read is the call's code.
DWORD DeviceOnCopies(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                     const IdList &copies, bool *on)
{
    WCHAR infName[MAX_PATH + 1];
    DWORD error = ReadDriverInfName(platform, devices, device, infName);
    *on = error == ERROR_SUCCESS && infName[0] != L'\0' && FindId(copies, infName) != NULL;
    return error;
}

// The device's instance ID as a heap text; empty where it cannot be read,
// since it only names the device.
PWSTR InstanceId(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device)
{
    WCHAR id[MAX_DEVICE_ID_LEN + 1] = {};
    if (!platform.SetupDiGetDeviceInstanceIdW(devices, device, id, ARRAYSIZE(id), NULL)) {
        id[0] = L'\0';
    }
    return CopyText(id);
}

// Reads the status of a device on the package, and adds it to the answer
// where it needs a restart. One that went away meanwhile is not present.
DWORD CheckDevice(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                  RestartAnswer *answer)
{
    ULONG status = Unwritten;
    ULONG problem = Unwritten;
    CONFIGRET read = platform.CM_Get_DevNode_Status(&status, &problem, device->DevInst, 0);
    if (read == CR_NO_SUCH_DEVNODE) {
        return ERROR_SUCCESS;
    }
    // A platform that keeps no device status (Wine) answers success and
    // writes nothing; it never leaves a device for a restart. Anywhere else
    // a status that did not come is no answer.
    const bool unwritten = read == CR_SUCCESS && status == Unwritten;
    if (unwritten && platform.devNodeStatusUnreported) {
        return ERROR_SUCCESS;
    }
    if (read != CR_SUCCESS || unwritten) {
        answer->unreadDevice = InstanceId(platform, devices, device);
        answer->unreadCode = read;
        return answer->unreadDevice != NULL ? ERROR_INVALID_DATA : ERROR_NOT_ENOUGH_MEMORY;
    }
    // The problem code counts only with DN_HAS_PROBLEM, as the platform
    // documents.
    const bool needsRestart = (status & DN_NEED_RESTART) != 0 ||
                              ((status & DN_HAS_PROBLEM) != 0 && problem == CM_PROB_NEED_RESTART);
    if (!needsRestart) {
        return ERROR_SUCCESS;
    }
    PWSTR id = InstanceId(platform, devices, device);
    bool added = id != NULL && AddId(&answer->devices, id);
    Release(id);
    return added ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

} // namespace

DWORD FindDevicesNeedingRestart(const DifxPlatform &platform, PCWSTR infPath, PCWSTR infFolder,
                                RestartAnswer *answer)
{
    StagedCopies found;
    DWORD error = FindStagedCopies(platform, infPath, infFolder, &found);
    if (error == DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE) {
        // No copy staged: no device can have been installed from it.
        FreeStagedCopies(&found);
        return ERROR_SUCCESS;
    }
    // A staged name that could not be read may be a copy too, and a device
    // installed from it would be missed: cannot tell.
    if (error == ERROR_SUCCESS && found.unreadable.count != 0) {
        error = found.readError;
    }
    const IdList &copies = found.copies;
    if (error == ERROR_SUCCESS && platform.CM_Get_DevNode_Status == NULL) {
        error = ERROR_PROC_NOT_FOUND;
    }
    HDEVINFO devices = INVALID_HANDLE_VALUE;
    if (error == ERROR_SUCCESS) {
        SetLastError(ERROR_SUCCESS);
        devices = platform.SetupDiGetClassDevsW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT);
        error = devices == INVALID_HANDLE_VALUE ? PlatformError() : ERROR_SUCCESS;
    }
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; error == ERROR_SUCCESS; ++index) {
        SetLastError(ERROR_SUCCESS);
        if (!platform.SetupDiEnumDeviceInfo(devices, index, &device)) {
            // Only the end of the list ends it: a device after a list that
            // stops early may be one that needs a restart.
            error = PlatformError();
            error = error == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : error;
            break;
        }
        bool on = false;
        error = DeviceOnCopies(platform, devices, &device, copies, &on);
        if (error == ERROR_NO_SUCH_DEVINST) {
            error = ERROR_SUCCESS;
            continue;
        }
        if (error == ERROR_SUCCESS && on) {
            error = CheckDevice(platform, devices, &device, answer);
        }
    }
    if (devices != INVALID_HANDLE_VALUE) {
        platform.SetupDiDestroyDeviceInfoList(devices);
    }
    FreeStagedCopies(&found);
    return error;
}

void FreeRestartAnswer(RestartAnswer *answer)
{
    FreeIds(&answer->devices);
    Release(answer->unreadDevice);
    answer->unreadDevice = NULL;
}
