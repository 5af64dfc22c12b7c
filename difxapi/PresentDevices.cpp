// Finding the present devices that have one of a package's IDs.
#include "PackageDevices.h"
#include "Text.h"

namespace {

const DWORD IdProperties[] = {SPDRP_HARDWAREID, SPDRP_COMPATIBLEIDS};

// A device's multi-string property as a heap block of whole strings ending
// with two nulls, or NULL where the device has none.
PWSTR ReadMultiText(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                    DWORD property)
{
    DWORD size = 0;
    platform.SetupDiGetDeviceRegistryPropertyW(devices, device, property, NULL, NULL, 0, &size);
    if (size == 0) {
        return NULL;
    }
    // Two more nulls than the platform gives, in case its text lacks them.
    DWORD capacity = size + 2 * sizeof(WCHAR);
    PWSTR text = static_cast<PWSTR>(Allocate(capacity));
    if (text == NULL) {
        return NULL;
    }
    ZeroMemory(text, capacity);
    if (!platform.SetupDiGetDeviceRegistryPropertyW(devices, device, property, NULL,
                                                    reinterpret_cast<PBYTE>(text), size, NULL)) {
        Release(text);
        return NULL;
    }
    return text;
}

} // namespace

DWORD FindPresentDevices(const DifxPlatform &platform, const IdList &ids, IdList *matched,
                         MatchingDeviceFunction onDevice, void *context)
{
    SetLastError(ERROR_SUCCESS);
    HDEVINFO devices =
        platform.SetupDiGetClassDevsW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    DWORD error = ERROR_SUCCESS;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0;
         error == ERROR_SUCCESS && platform.SetupDiEnumDeviceInfo(devices, index, &device);
         ++index) {
        PCWSTR deviceMatch = NULL;
        for (DWORD property : IdProperties) {
            PWSTR text = ReadMultiText(platform, devices, &device, property);
            for (PCWSTR id = text; id != NULL && *id != L'\0'; id += lstrlenW(id) + 1) {
                PCWSTR packageId = FindId(ids, id);
                if (packageId == NULL) {
                    continue;
                }
                if (!AddId(matched, packageId)) {
                    error = ERROR_NOT_ENOUGH_MEMORY;
                }
                if (deviceMatch == NULL) {
                    deviceMatch = packageId;
                }
            }
            Release(text);
        }
        if (deviceMatch != NULL && onDevice != NULL) {
            onDevice(devices, &device, deviceMatch, context);
        }
    }
    platform.SetupDiDestroyDeviceInfoList(devices);
    return error;
}
