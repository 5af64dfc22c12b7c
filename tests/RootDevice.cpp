// The root-device operations of RootDeviceCore.cpp on std::wstring and
// std::vector, for the tests.
#include "RootDevice.h"

#include <cfgmgr32.h>

bool MakeRootDevice(const std::wstring &hardwareId, RootDevice *root)
{
    return MakeRootDevice(hardwareId.c_str(), root);
}

namespace {

std::wstring InstanceId(HDEVINFO devices, SP_DEVINFO_DATA *device)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    return DeviceInstanceId(devices, device, id, MAX_DEVICE_ID_LEN + 1) ? id : std::wstring();
}

bool ListInstanceId(void *context, HDEVINFO devices, SP_DEVINFO_DATA *device)
{
    static_cast<std::vector<std::wstring> *>(context)->push_back(InstanceId(devices, device));
    return true;
}

bool RemoveListingInstanceId(void *context, HDEVINFO devices, SP_DEVINFO_DATA *device)
{
    const std::wstring id = InstanceId(devices, device);
    if (!RemoveDevice(devices, device)) {
        return false;
    }
    static_cast<std::vector<std::wstring> *>(context)->push_back(id);
    return true;
}

} // namespace

std::wstring RootDeviceInstanceId(const RootDevice &root)
{
    SP_DEVINFO_DATA device = root.device;
    return InstanceId(root.devices, &device);
}

bool RootDevicesWithHardwareId(const std::wstring &hardwareId, bool presentOnly,
                               std::vector<std::wstring> *instanceIds)
{
    return EachRootDeviceWithHardwareId(hardwareId.c_str(), presentOnly, ListInstanceId,
                                        instanceIds);
}

bool RemoveRootDevicesWithHardwareId(const std::wstring &hardwareId,
                                     std::vector<std::wstring> *removed)
{
    return EachRootDeviceWithHardwareId(hardwareId.c_str(), false, RemoveListingInstanceId,
                                        removed);
}
