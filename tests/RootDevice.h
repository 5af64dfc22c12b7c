// Root-enumerated devices of the System class with a hardware ID of their own,
// as an installer's device creation makes them: for the tests, and for the
// test-only VelmorDevice.exe, which the Windows proof uses.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <string>
#include <vector>

// One device made by MakeRootDevice; DIF_REMOVE takes it away again.
struct RootDevice {
    HDEVINFO devices = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device = {};
};

// GUID_DEVCLASS_SYSTEM, the class of the devices made here.
extern const GUID SystemClass;

// Makes the device and registers it, so that it is listed as present. False
// with the platform's last error on failure.
bool MakeRootDevice(const std::wstring &hardwareId, RootDevice *root);

// The device's instance ID (ROOT\...\NNNN); empty if it has none.
std::wstring RootDeviceInstanceId(const RootDevice &root);

// Removes a device that MakeRootDevice made (nothing where it made none); a
// device that stays is a test failure. Defined with the tests alone.
void RemoveRootDevice(RootDevice *root);

// Removes the device with DIF_REMOVE, from every hardware profile. False with
// the platform's last error on failure.
bool RemoveDevice(HDEVINFO devices, SP_DEVINFO_DATA *device);

// The instance IDs of the root-enumerated devices that have hardwareId among
// their hardware IDs (compared whole, ignoring letter case): the present ones
// alone, or every one, present or not. False with the platform's last error
// where the devices cannot be listed.
bool RootDevicesWithHardwareId(const std::wstring &hardwareId, bool presentOnly,
                               std::vector<std::wstring> *instanceIds);

// Removes every root-enumerated device, present or not, with hardwareId among
// its hardware IDs, and gives the instance IDs it removed. False with the
// platform's last error at the first that stays.
bool RemoveRootDevicesWithHardwareId(const std::wstring &hardwareId,
                                     std::vector<std::wstring> *removed);

// VELMOR_TESTS_MAY_CHANGE_THIS_MACHINE=1: the tests that stage packages and
// make devices, which run under Wine, also run natively, as on a CI runner
// that is thrown away after the job. Defined with the tests alone.
bool MayChangeThisMachine();

// What a run of the built VelmorDevice.exe gave. Defined with the tests alone.
struct DeviceHelperRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
    std::string errors;
};
DeviceHelperRun RunDeviceHelper(const std::wstring &arguments);
