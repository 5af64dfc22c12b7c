// What the tool needs of the driver-package library, DIFXAPI.dll: its two
// operations and the result codes that the tool and the libraries name. Our
// library and the test stand-in define the operations from these same
// declarations, so no side can disagree on them and still compile.
#pragma once

#include <windows.h>

#define DIFX_ERROR_NO_SUCH_DEVINST 0xE000020BUL
#define DIFX_ERROR_DEPENDENT_APPLICATIONS_EXIST 0xE0000300UL
#define DIFX_ERROR_NO_DEVICE_ID 0xE0000301UL
#define DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE 0xE0000302UL

// The installer-information record. The tool never passes one, so its layout
// stays unknown here.
struct DriverPackageInstallerInfo;

// Declared only: the tool finds them at run time (DifxLibrary.cpp) and never
// imports them.
extern "C" {
DWORD WINAPI DriverPackageInstallW(PCWSTR infPath, DWORD flags,
                                   const DriverPackageInstallerInfo *installerInfo,
                                   BOOL *needReboot);
DWORD WINAPI DriverPackageUninstallW(PCWSTR infPath, DWORD flags,
                                     const DriverPackageInstallerInfo *installerInfo,
                                     BOOL *needReboot);
}

// The shape shared by both operations. The check needs no C++ library, which
// the ARM64 build does not have.
typedef decltype(&DriverPackageInstallW) DriverPackageOperation;
template <typename A, typename B> struct DifxSameType {
    static const bool value = false;
};
template <typename A> struct DifxSameType<A, A> {
    static const bool value = true;
};
static_assert(DifxSameType<decltype(&DriverPackageUninstallW), DriverPackageOperation>::value,
              "both operations have one shape");
