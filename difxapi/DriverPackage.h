// The library's two operations, on a table of platform functions: the
// exported DIFXAPI.dll functions pass the platform's own, tests pass fakes.
#pragma once

#include "DifxApi.h"
#include "Platform.h"

// The flags that callers pass.
const DWORD DriverPackageRepair = 0x1;
const DWORD DriverPackageSilent = 0x2;
const DWORD DriverPackageForce = 0x4;
const DWORD DriverPackageOnlyIfDevicePresent = 0x8;
const DWORD DriverPackageLegacyMode = 0x10;  // obsolete since Vista, ignored
const DWORD DriverPackageDeleteFiles = 0x20; // ignored: the platform keeps copied files

// Checks the arguments and the path, stages the package and installs it on
// the present devices that match it. 0 only when it was installed on at
// least one device; the three staged outcomes come back as
// ERROR_NO_MORE_ITEMS, DIFX_ERROR_NO_SUCH_DEVINST and DIFX_ERROR_NO_DEVICE_ID.
DWORD InstallDriverPackage(const DifxPlatform &platform, PCWSTR infPath, DWORD flags,
                           const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot);

// A failure before the package is staged, as the code the call gives: one
// of the three staged outcomes' codes, which a platform call may also fail
// with, becomes ERROR_INSTALL_FAILURE, so that it never reads as "staged".
DWORD FailureBeforeStaging(DWORD error);

// Removes the staged copy of the package from the INF folder and the store.
// 0 only when the staged copy is gone afterwards.
DWORD UninstallDriverPackage(const DifxPlatform &platform, PCWSTR infPath, DWORD flags,
                             const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot);

// The body of an operation, called once its arguments are checked, with the
// package's path as every platform call gets it (see CheckPackagePath); it
// ORs into *reboot what the platform's calls report.
// *reason says why it ended as it did, for the setup log; NULL for a
// platform call's own code.
typedef DWORD (*OperationBody)(const DifxPlatform &platform, PCWSTR infPath, DWORD flags,
                               BOOL *reboot, PCWSTR *reason);

// What both operations do around their body: the reboot flag, where given,
// starts false and ends as what the platform reported (the platform always
// gets a flag of the library's own, so it never prompts for a restart
// itself); a flag outside knownFlags gives ERROR_INVALID_FLAGS and an
// installer-information record ERROR_NOT_SUPPORTED, since no application
// references are kept; then the machine-wide lock is taken
// (TakeOperationLock; its code, such as WAIT_TIMEOUT, where it is not had);
// then, holding it, the path is checked (CheckPackagePath) and the INF held
// open; then the body runs, a silent call in SetupAPI's non-interactive mode,
// given back after; then the INF and the lock are let go.
// *reason is the step's or the body's reason.
DWORD RunOperation(const DifxPlatform &platform, PCWSTR infPath, DWORD flags, DWORD knownFlags,
                   const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot,
                   OperationBody body, PCWSTR *reason);

// The package's INF and every folder above it, held open from the checks to
// the end of the operation (a path shorter than MAX_PATH has fewer folders).
struct HeldPackage {
    HANDLE inf = INVALID_HANDLE_VALUE;
    HANDLE folders[MAX_PATH / 2] = {};
    DWORD folderCount = 0;
};

// The checks of a package path that both operations make: 0 for a fully
// qualified path whose plain spelling (the one below, without a \\?\ or a
// \\.\ prefix) is shorter than MAX_PATH, of an existing file outside the
// Windows INF folder, else ERROR_INVALID_PARAMETER,
// ERROR_FILENAME_EXCED_RANGE, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (a
// folder), ERROR_INVALID_NAME (no plain spelling names the same file) or
// ERROR_CANT_ACCESS_FILE (inside the INF folder, compared by the folders'
// identity, however the path spells it). The same checks hold for the held
// file's final path (GetFinalPathNameByHandleW: links, junctions and other
// drive letters resolved). On 0, *platformPath is a new heap text: that final
// path without its \\?\ prefix, the one path that every platform call is
// given; and *held has the file, open for reading and sharing only reading,
// so that nobody can write, replace or delete it, and every folder above it,
// open without delete sharing, so that none can be renamed, until the caller
// lets them go (ReleaseHeldPackage). *reason says why a failure came, for
// the setup log (SetupLog.h).
DWORD CheckPackagePath(const DifxPlatform &platform, PCWSTR infPath, PWSTR *platformPath,
                       HeldPackage *held, PCWSTR *reason);

void ReleaseHeldPackage(HeldPackage *held);

PWSTR InfFolder(const DifxPlatform &platform);
