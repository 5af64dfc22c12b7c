// Loading the driver-package library and calling one of its operations.
#pragma once

#include <windows.h>

// Result codes of the driver-package library that the operations tell apart.
#define VELMOR_ERROR_NO_SUCH_DEVINST 0xE000020BUL
#define VELMOR_ERROR_DEPENDENT_APPLICATIONS_EXIST 0xE0000300UL
#define VELMOR_ERROR_NO_DEVICE_ID 0xE0000301UL

// The installer-information record. The tool never passes one, so its layout
// stays unknown here.
struct DriverPackageInstallerInfo;

// The shape shared by DriverPackageInstallW and DriverPackageUninstallW.
typedef DWORD(WINAPI *DriverPackageOperation)(PCWSTR infPath, DWORD flags,
                                              const DriverPackageInstallerInfo *installerInfo,
                                              BOOL *needReboot);

// Loads DIFXAPI.dll, calls the operation of that name once and returns its
// 32-bit result code. If the library or the operation cannot be found, the
// loader's error code is returned instead; it is never 0.
DWORD CallDriverPackageOperation(const char *operationName, PCWSTR infPath, DWORD flags,
                                 const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot);
