// Loading the driver-package library and calling one of its operations.
#pragma once

#include "DifxApi.h"

// Loads DIFXAPI.dll, calls the operation of that name once and returns its
// 32-bit result code. If the library or the operation cannot be found, the
// loader's error code is returned instead; it is never 0. The library stays
// loaded until the process ends.
DWORD CallDriverPackageOperation(const char *operationName, PCWSTR infPath, DWORD flags,
                                 const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot);
