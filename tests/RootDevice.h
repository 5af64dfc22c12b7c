// Root-enumerated devices of the System class with a hardware ID of their own
// (RootDeviceCore.h), for the tests: the same operations on the C++ library's
// strings and lists.
#pragma once

#include "RootDeviceCore.h"

#include <string>
#include <vector>

bool MakeRootDevice(const std::wstring &hardwareId, RootDevice *root);

// The device's instance ID (ROOT\...\NNNN); empty if it has none.
std::wstring RootDeviceInstanceId(const RootDevice &root);

// Removes a device that MakeRootDevice made (nothing where it made none); a
// device that stays is a test failure. Defined with the tests alone.
void RemoveRootDevice(RootDevice *root);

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
