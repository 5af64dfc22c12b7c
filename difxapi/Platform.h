// The platform functions that the library's decisions reach, as one table.
// The library calls SetupAPI, newdev and the version query only through it,
// so that tests can put fakes in their place and drive every answer.
#pragma once

#include <windows.h>

#include <accctrl.h>
#include <cfgmgr32.h>
#include <setupapi.h>

typedef BOOL(WINAPI *UpdateDriverFunction)(HWND parent, PCWSTR hardwareId, PCWSTR fullInfPath,
                                           DWORD installFlags, PBOOL needReboot);
typedef BOOL(WINAPI *InstallDeviceFunction)(HWND parent, HDEVINFO devices, PSP_DEVINFO_DATA device,
                                            PSP_DRVINFO_DATA driver, DWORD flags, PBOOL needReboot);
typedef BOOL(WINAPI *UninstallDriverFunction)(HWND parent, PCWSTR infPath, DWORD flags,
                                              PBOOL needReboot);
typedef LONG(WINAPI *GetVersionFunction)(RTL_OSVERSIONINFOEXW *version);
typedef BOOL(WINAPI *IsWow64Process2Function)(HANDLE process, USHORT *processMachine,
                                              USHORT *nativeMachine);
// The setup log's functions, which take a narrow printf format.
typedef VOID (*WriteTextLogFunction)(DWORDLONG logToken, DWORD category, DWORD flags, PCSTR format,
                                     ...);
typedef DWORDLONG(WINAPI *GetThreadLogTokenFunction)();
typedef CONFIGRET(WINAPI *DevNodeStatusFunction)(PULONG status, PULONG problem, DEVINST device,
                                                 ULONG flags);

// The file calls of the machine-wide lock, so that tests can model what
// other processes do to its folder and file.
struct LockPlatform {
    BOOL(WINAPI *CreateDirectoryW)(PCWSTR path, LPSECURITY_ATTRIBUTES security);
    HANDLE(WINAPI *CreateFileW)
    (PCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
     DWORD flags, HANDLE pattern);
    BOOL(WINAPI *GetFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
    DWORD(WINAPI *GetSecurityInfo)
    (HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID *owner, PSID *group,
     PACL *dacl, PACL *sacl, PSECURITY_DESCRIPTOR *descriptor);
    BOOL(WINAPI *CloseHandle)(HANDLE object);
    void(WINAPI *Sleep)(DWORD milliseconds);
    ULONGLONG(WINAPI *GetTickCount64)();
    // True where a file's owner and DACL are made from its Unix owner and
    // modes (Wine): every file then belongs to the process's own user, whom
    // the lock trusts as it trusts the administrators.
    bool fileSecurityFromUnix;
    // How long an operation waits for the lock, in milliseconds.
    DWORD wait;
};

struct DifxPlatform {
    // The Windows folder, whose INF folder holds the staged packages.
    UINT(WINAPI *GetSystemWindowsDirectoryW)(LPWSTR buffer, UINT size);
    GetVersionFunction RtlGetVersion;
    // True where a staged INF keeps its own file name (Wine); Windows names
    // every staged package oemNN.inf.
    bool stagedInfKeepsItsName;
    // True where SetupUninstallOEMInfW without SUOI_FORCEDELETE answers TRUE
    // and keeps every INF, used or not (Wine); Windows removes an INF that no
    // device was installed with.
    bool plainUninstallKeepsInf;

    BOOL(WINAPI *SetupSetNonInteractiveMode)(BOOL nonInteractive);
    HINF(WINAPI *SetupOpenInfFileW)
    (PCWSTR fileName, PCWSTR infClass, DWORD infStyle, PUINT errorLine);
    void(WINAPI *SetupCloseInfFile)(HINF inf);
    BOOL(WINAPI *SetupCopyOEMInfW)
    (PCWSTR sourceInf, PCWSTR mediaLocation, DWORD mediaType, DWORD copyStyle, PWSTR destination,
     DWORD destinationSize, PDWORD requiredSize, PWSTR *destinationComponent);
    BOOL(WINAPI *SetupUninstallOEMInfW)(PCWSTR infName, DWORD flags, PVOID reserved);
    // NULL where the platform lacks it.
    BOOL(WINAPI *SetupDiGetActualModelsSectionW)
    (PINFCONTEXT context, PSP_ALTPLATFORM_INFO alternatePlatform, PWSTR section, DWORD sectionSize,
     PDWORD requiredSize, PVOID reserved);

    HDEVINFO(WINAPI *SetupDiGetClassDevsW)
    (const GUID *classGuid, PCWSTR enumerator, HWND parent, DWORD flags);
    BOOL(WINAPI *SetupDiEnumDeviceInfo)(HDEVINFO devices, DWORD index, PSP_DEVINFO_DATA device);
    BOOL(WINAPI *SetupDiGetDeviceRegistryPropertyW)
    (HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD property, PDWORD type, PBYTE buffer,
     DWORD size, PDWORD requiredSize);
    HKEY(WINAPI *SetupDiOpenDevRegKey)
    (HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD scope, DWORD profile, DWORD keyType,
     REGSAM access);
    BOOL(WINAPI *SetupDiDestroyDeviceInfoList)(HDEVINFO devices);
    LONG(WINAPI *RegQueryValueExW)
    (HKEY key, PCWSTR name, PDWORD reserved, PDWORD type, PBYTE data, PDWORD size);
    LONG(WINAPI *RegCloseKey)(HKEY key);

    // newdev, looked up at run time.
    UpdateDriverFunction UpdateDriverForPlugAndPlayDevicesW;
    // NULL where the platform cannot move a device to the null driver (Wine
    // exports it as a stub that ends the calling process).
    InstallDeviceFunction DiInstallDevice;
    // NULL before Windows 10 1703.
    UninstallDriverFunction DiUninstallDriverW;

    // The machine the library was built for (IMAGE_FILE_MACHINE_AMD64 or
    // IMAGE_FILE_MACHINE_ARM64), and kernel32's IsWow64Process2, which tells
    // the native machine: NULL before Windows 10 1709, which runs on no ARM64
    // machine, so the native machine is then the library's own.
    USHORT processMachine;
    IsWow64Process2Function IsWow64Process2;

    // The machine-wide lock that makes the operations take turns
    // (OperationLock.h).
    LockPlatform lock;

    // The platform's setup log, looked up at run time: NULL where the
    // platform lacks them (Wine), and then nothing is logged (SetupLog.h).
    WriteTextLogFunction SetupWriteTextLog;
    GetThreadLogTokenFunction SetupGetThreadLogToken;
    // A device's instance ID, by which the log names it.
    BOOL(WINAPI *SetupDiGetDeviceInstanceIdW)
    (HDEVINFO devices, PSP_DEVINFO_DATA device, PWSTR id, DWORD size, PDWORD requiredSize);

    // A present device's status bits (DN_*) and problem code (CM_PROB_*),
    // cfgmgr32's CM_Get_DevNode_Status, looked up at run time: NULL where the
    // platform lacks it.
    DevNodeStatusFunction CM_Get_DevNode_Status;
    // True where that call answers CR_SUCCESS and writes neither the status
    // nor the problem code, for any device (Wine, which keeps no device
    // status and never leaves a device for a restart).
    bool devNodeStatusUnreported;
};

// The platform's own functions, looked up once. NULL if a function that
// every supported Windows has cannot be found; *error then says why.
const DifxPlatform *SystemPlatform(DWORD *error);

// The platform's own file calls for the lock, with its 10-minute wait.
LockPlatform SystemLockPlatform();
