// Root devices of the System class: made with DICD_GENERATE_ID and the
// hardware ID, registered with DIF_REGISTERDEVICE, removed with DIF_REMOVE.
#include "RootDevice.h"

#include <cfgmgr32.h>

#include <cwchar>

const GUID SystemClass = {
    0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

bool MakeRootDevice(const std::wstring &hardwareId, RootDevice *root)
{
    root->devices = SetupDiCreateDeviceInfoList(&SystemClass, nullptr);
    if (root->devices == INVALID_HANDLE_VALUE) {
        return false;
    }
    root->device.cbSize = sizeof root->device;
    std::wstring ids = hardwareId + L'\0' + L'\0';
    return SetupDiCreateDeviceInfoW(root->devices, L"VELMOR_E2E", &SystemClass, nullptr, nullptr,
                                    DICD_GENERATE_ID, &root->device) &&
           SetupDiSetDeviceRegistryPropertyW(root->devices, &root->device, SPDRP_HARDWAREID,
                                             reinterpret_cast<const BYTE *>(ids.data()),
                                             static_cast<DWORD>(ids.size() * sizeof(wchar_t))) &&
           SetupDiCallClassInstaller(DIF_REGISTERDEVICE, root->devices, &root->device);
}

namespace {

std::wstring InstanceId(HDEVINFO devices, SP_DEVINFO_DATA *device)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (!SetupDiGetDeviceInstanceIdW(devices, device, id, MAX_DEVICE_ID_LEN + 1, nullptr)) {
        return std::wstring();
    }
    return id;
}

// Whether the device's hardware IDs (a list of strings) hold the ID.
bool HasHardwareId(HDEVINFO devices, SP_DEVINFO_DATA *device, const std::wstring &hardwareId)
{
    std::vector<wchar_t> ids(4096, L'\0');
    DWORD type = 0;
    // The last two characters stay zero, so the list ends even if cut.
    if (!SetupDiGetDeviceRegistryPropertyW(
            devices, device, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE *>(ids.data()),
            static_cast<DWORD>((ids.size() - 2) * sizeof(wchar_t)), nullptr) ||
        type != REG_MULTI_SZ) {
        return false;
    }
    for (const wchar_t *id = ids.data(); *id != L'\0'; id += wcslen(id) + 1) {
        if (_wcsicmp(id, hardwareId.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

// Calls found for each root-enumerated device with the hardware ID; stops at
// the first false it answers.
template <typename Found>
bool EachRootDevice(const std::wstring &hardwareId, bool presentOnly, Found found)
{
    HDEVINFO devices = SetupDiGetClassDevsW(nullptr, L"ROOT", nullptr,
                                            DIGCF_ALLCLASSES | (presentOnly ? DIGCF_PRESENT : 0));
    if (devices == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ok && SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        if (HasHardwareId(devices, &device, hardwareId)) {
            ok = found(devices, &device);
        }
    }
    const DWORD error = GetLastError();
    SetupDiDestroyDeviceInfoList(devices);
    SetLastError(error);
    return ok;
}

} // namespace

std::wstring RootDeviceInstanceId(const RootDevice &root)
{
    SP_DEVINFO_DATA device = root.device;
    return InstanceId(root.devices, &device);
}

bool RemoveDevice(HDEVINFO devices, SP_DEVINFO_DATA *device)
{
    // With no removal parameters set, DIF_REMOVE removes the device from
    // every hardware profile (Wine refuses SetupDiSetClassInstallParamsW).
    return SetupDiCallClassInstaller(DIF_REMOVE, devices, device);
}

bool RootDevicesWithHardwareId(const std::wstring &hardwareId, bool presentOnly,
                               std::vector<std::wstring> *instanceIds)
{
    return EachRootDevice(hardwareId, presentOnly, [&](HDEVINFO devices, SP_DEVINFO_DATA *device) {
        instanceIds->push_back(InstanceId(devices, device));
        return true;
    });
}

bool RemoveRootDevicesWithHardwareId(const std::wstring &hardwareId,
                                     std::vector<std::wstring> *removed)
{
    return EachRootDevice(hardwareId, false, [&](HDEVINFO devices, SP_DEVINFO_DATA *device) {
        const std::wstring id = InstanceId(devices, device);
        if (!RemoveDevice(devices, device)) {
            return false;
        }
        removed->push_back(id);
        return true;
    });
}
