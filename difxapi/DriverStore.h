// The stand-in's own small driver store, used for every call that a test
// does not direct. The store is the folder DriverStore beside the DLL.
#pragma once

#include <windows.h>

#define STANDIN_ERROR_NO_SUCH_DEVINST 0xE000020BUL
#define STANDIN_ERROR_NO_DEVICE_ID 0xE0000301UL
#define STANDIN_ERROR_DRIVER_PACKAGE_NOT_IN_STORE 0xE0000302UL

// Checks and reads the INF, stages it, and records it as installed on the
// present devices that match its hardware or compatible IDs.
DWORD StoreInstallPackage(PCWSTR infPath);

// Removes a staged package with its device records.
DWORD StoreUninstallPackage(PCWSTR infPath);
