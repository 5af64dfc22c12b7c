// The stand-in's own small driver store, used for every call that a test
// does not direct. The store is the folder DriverStore beside the DLL.
#pragma once

#include "DifxApi.h"

// Checks and reads the INF, stages it, and records it as installed on the
// present devices that match its hardware or compatible IDs.
DWORD StoreInstallPackage(PCWSTR infPath);

// Removes a staged package with its device records.
DWORD StoreUninstallPackage(PCWSTR infPath);
