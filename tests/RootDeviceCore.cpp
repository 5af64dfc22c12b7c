// Root devices of the System class: made with DICD_GENERATE_ID and the
// hardware ID, registered with DIF_REGISTERDEVICE, found by their hardware
// IDs, removed with DIF_REMOVE.
#include "RootDeviceCore.h"

#include <cfgmgr32.h>
#include <wchar.h>

const GUID SystemClass = {
    0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

bool MakeRootDevice(const wchar_t *hardwareId, RootDevice *root)
{
    // The hardware IDs are a list of strings: this one, then an empty one.
    wchar_t ids[512] = {};
    const size_t length = wcslen(hardwareId);
    if (length + 2 > ARRAYSIZE(ids)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    wmemcpy(ids, hardwareId, length + 1);
    root->devices = SetupDiCreateDeviceInfoList(&SystemClass, nullptr);
    if (root->devices == INVALID_HANDLE_VALUE) {
        return false;
    }
    root->device.cbSize = sizeof root->device;
    return SetupDiCreateDeviceInfoW(root->devices, L"VELMOR_E2E", &SystemClass, nullptr, nullptr,
                                    DICD_GENERATE_ID, &root->device) &&
           SetupDiSetDeviceRegistryPropertyW(root->devices, &root->device, SPDRP_HARDWAREID,
                                             reinterpret_cast<const BYTE *>(ids),
                                             static_cast<DWORD>((length + 2) * sizeof(wchar_t))) &&
           SetupDiCallClassInstaller(DIF_REGISTERDEVICE, root->devices, &root->device);
}

bool DeviceInstanceId(HDEVINFO devices, SP_DEVINFO_DATA *device, wchar_t *id, DWORD size)
{
    return SetupDiGetDeviceInstanceIdW(devices, device, id, size, nullptr) != FALSE;
}

bool RemoveDevice(HDEVINFO devices, SP_DEVINFO_DATA *device)
{
    // With no removal parameters set, DIF_REMOVE removes the device from
    // every hardware profile (Wine refuses SetupDiSetClassInstallParamsW).
    return SetupDiCallClassInstaller(DIF_REMOVE, devices, device) != FALSE;
}

namespace {

// Whether the device's hardware IDs (a list of strings) hold the ID. The list
// is read into the heap: a large stack frame is what arm64 Wine's small
// stacks cannot take.
bool HasHardwareId(HDEVINFO devices, SP_DEVINFO_DATA *device, const wchar_t *hardwareId)
{
    const DWORD characters = 4096;
    wchar_t *ids = static_cast<wchar_t *>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, characters * sizeof(wchar_t)));
    if (ids == nullptr) {
        return false;
    }
    DWORD type = 0;
    bool found = false;
    // The last two characters stay zero, so the list ends even if cut.
    if (SetupDiGetDeviceRegistryPropertyW(devices, device, SPDRP_HARDWAREID, &type,
                                          reinterpret_cast<BYTE *>(ids),
                                          (characters - 2) * sizeof(wchar_t), nullptr) &&
        type == REG_MULTI_SZ) {
        for (const wchar_t *id = ids; !found && *id != L'\0'; id += wcslen(id) + 1) {
            found = _wcsicmp(id, hardwareId) == 0;
        }
    }
    HeapFree(GetProcessHeap(), 0, ids);
    return found;
}

} // namespace

bool EachRootDeviceWithHardwareId(const wchar_t *hardwareId, bool presentOnly,
                                  RootDeviceVisit visit, void *context)
{
    HDEVINFO devices = SetupDiGetClassDevsW(nullptr, L"ROOT", nullptr,
                                            DIGCF_ALLCLASSES | (presentOnly ? DIGCF_PRESENT : 0));
    if (devices == INVALID_HANDLE_VALUE) {
        return false;
    }
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    DWORD index = 0;
    bool ok = true;
    for (; ok && SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        if (HasHardwareId(devices, &device, hardwareId)) {
            ok = visit(context, devices, &device);
        }
    }
    // The listing ends with ERROR_NO_MORE_ITEMS; any other end is a failure.
    DWORD error = GetLastError();
    if (ok && error != ERROR_NO_MORE_ITEMS) {
        ok = false;
    }
    SetupDiDestroyDeviceInfoList(devices);
    SetLastError(error);
    return ok;
}
