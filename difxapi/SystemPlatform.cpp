// The table of the platform's own functions. SetupAPI and the registry are
// imported; newdev, the models-section query, the version query and the
// setup log's functions are looked up, so that a platform without one of
// them still loads the library.
#include "Platform.h"

#include <aclapi.h>

namespace {

DifxPlatform Table;
DWORD TableError = ERROR_SUCCESS;
INIT_ONCE TableOnce = INIT_ONCE_STATIC_INIT;

template <typename Function> Function Lookup(HMODULE module, const char *name)
{
    FARPROC address = module != NULL ? GetProcAddress(module, name) : NULL;
    return reinterpret_cast<Function>(reinterpret_cast<void *>(address));
}

// A DLL of System32 (newdev.dll, cfgmgr32.dll) by its full path, which every
// Windows version takes (the search flags need an update on Windows 7).
HMODULE LoadSystemDll(PCWSTR name)
{
    WCHAR path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + lstrlenW(name) + 1 > MAX_PATH) {
        return NULL;
    }
    lstrcpyW(path + length, name);
    // Never freed: the table points into it until the process ends.
    return LoadLibraryW(path);
}

BOOL CALLBACK FillTable(PINIT_ONCE /*once*/, PVOID /*parameter*/, PVOID * /*context*/)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    HMODULE setupapi = GetModuleHandleW(L"setupapi.dll");
    Table.GetSystemWindowsDirectoryW = GetSystemWindowsDirectoryW;
    Table.RtlGetVersion = Lookup<GetVersionFunction>(ntdll, "RtlGetVersion");
    const bool wine = Lookup<FARPROC>(ntdll, "wine_get_version") != NULL;
    Table.stagedInfKeepsItsName = wine;
    Table.plainUninstallKeepsInf = wine;
    Table.SetupSetNonInteractiveMode = SetupSetNonInteractiveMode;
    Table.SetupOpenInfFileW = SetupOpenInfFileW;
    Table.SetupCloseInfFile = SetupCloseInfFile;
    Table.SetupCopyOEMInfW = SetupCopyOEMInfW;
    Table.SetupUninstallOEMInfW = SetupUninstallOEMInfW;
    Table.SetupDiGetActualModelsSectionW = Lookup<decltype(Table.SetupDiGetActualModelsSectionW)>(
        setupapi, "SetupDiGetActualModelsSectionW");
    Table.SetupDiGetClassDevsW = SetupDiGetClassDevsW;
    Table.SetupDiEnumDeviceInfo = SetupDiEnumDeviceInfo;
    Table.SetupDiGetDeviceRegistryPropertyW = SetupDiGetDeviceRegistryPropertyW;
    Table.SetupDiOpenDevRegKey = SetupDiOpenDevRegKey;
    Table.SetupDiDestroyDeviceInfoList = SetupDiDestroyDeviceInfoList;
    Table.RegQueryValueExW = RegQueryValueExW;
    Table.RegCloseKey = RegCloseKey;
#if defined(_M_ARM64) || defined(__aarch64__)
    Table.processMachine = IMAGE_FILE_MACHINE_ARM64;
#else
    Table.processMachine = IMAGE_FILE_MACHINE_AMD64;
#endif
    // Looked up too: Windows before 10 1709 lacks it.
    Table.IsWow64Process2 =
        Lookup<IsWow64Process2Function>(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2");
    Table.lock = SystemLockPlatform();
    Table.SetupWriteTextLog = Lookup<WriteTextLogFunction>(setupapi, "SetupWriteTextLog");
    Table.SetupGetThreadLogToken =
        Lookup<GetThreadLogTokenFunction>(setupapi, "SetupGetThreadLogToken");
    Table.SetupDiGetDeviceInstanceIdW = SetupDiGetDeviceInstanceIdW;

    // cfgmgr32 is looked up too, so that the library's own operations never
    // depend on it.
    Table.CM_Get_DevNode_Status =
        Lookup<DevNodeStatusFunction>(LoadSystemDll(L"\\cfgmgr32.dll"), "CM_Get_DevNode_Status");
    Table.devNodeStatusUnreported = wine;

    HMODULE newdev = LoadSystemDll(L"\\newdev.dll");
    if (newdev == NULL) {
        TableError = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_MOD_NOT_FOUND;
        return TRUE;
    }
    Table.UpdateDriverForPlugAndPlayDevicesW =
        Lookup<UpdateDriverFunction>(newdev, "UpdateDriverForPlugAndPlayDevicesW");
    // Wine's DiInstallDevice is an unimplemented stub: calling it ends the
    // process, so it is never called there.
    Table.DiInstallDevice = wine ? NULL : Lookup<InstallDeviceFunction>(newdev, "DiInstallDevice");
    Table.DiUninstallDriverW = Lookup<UninstallDriverFunction>(newdev, "DiUninstallDriverW");
    if (Table.RtlGetVersion == NULL || Table.UpdateDriverForPlugAndPlayDevicesW == NULL ||
        (!wine && Table.DiInstallDevice == NULL)) {
        TableError = ERROR_PROC_NOT_FOUND;
    }
    return TRUE;
}

} // namespace

LockPlatform SystemLockPlatform()
{
    LockPlatform lock = {};
    lock.CreateDirectoryW = CreateDirectoryW;
    lock.CreateFileW = CreateFileW;
    lock.GetFileInformationByHandle = GetFileInformationByHandle;
    lock.GetSecurityInfo = GetSecurityInfo;
    lock.CloseHandle = CloseHandle;
    lock.Sleep = Sleep;
    lock.GetTickCount64 = GetTickCount64;
    lock.fileSecurityFromUnix =
        Lookup<FARPROC>(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != NULL;
    // Only a test-only build of the library, which never ships, waits less
    // (tests/CMakeLists.txt).
#ifdef VELMOR_TEST_LOCK_WAIT
    lock.wait = VELMOR_TEST_LOCK_WAIT;
#else
    lock.wait = 10 * 60 * 1000;
#endif
    return lock;
}

const DifxPlatform *SystemPlatform(DWORD *error)
{
    InitOnceExecuteOnce(&TableOnce, FillTable, NULL, NULL);
    *error = TableError;
    return TableError == ERROR_SUCCESS ? &Table : NULL;
}
