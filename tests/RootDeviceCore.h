// Root-enumerated devices of the System class with a hardware ID of their own,
// as an installer's device creation makes them, in plain code (no C++
// library, which the ARM64 build lacks): for the tests (RootDevice.h) and for
// the test-only device helper that every build makes (VelmorDevice.cpp).
#pragma once

#include <windows.h>

#include <setupapi.h>

// One device made by MakeRootDevice; DIF_REMOVE takes it away again.
struct RootDevice {
    HDEVINFO devices = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device = {};
};

// GUID_DEVCLASS_SYSTEM, the class of the devices made here.
extern const GUID SystemClass;

// Makes the device and registers it, so that it is listed as present. False
// with the platform's last error on failure (a hardware ID of 510 characters
// or more: ERROR_INVALID_PARAMETER).
bool MakeRootDevice(const wchar_t *hardwareId, RootDevice *root);

// The device's instance ID (ROOT\...\NNNN) into id, of size characters; false
// where it has none or it does not fit.
bool DeviceInstanceId(HDEVINFO devices, SP_DEVINFO_DATA *device, wchar_t *id, DWORD size);

// Removes the device with DIF_REMOVE, from every hardware profile. False with
// the platform's last error on failure.
bool RemoveDevice(HDEVINFO devices, SP_DEVINFO_DATA *device);

// Calls visit for each root-enumerated device that has hardwareId among its
// hardware IDs (compared whole, ignoring letter case): the present ones
// alone, or every one, present or not. Stops at the first visit that answers
// false and answers false then, with the last error that visit left; false
// with the platform's last error too where the devices cannot be listed.
typedef bool (*RootDeviceVisit)(void *context, HDEVINFO devices, SP_DEVINFO_DATA *device);
bool EachRootDeviceWithHardwareId(const wchar_t *hardwareId, bool presentOnly,
                                  RootDeviceVisit visit, void *context);
