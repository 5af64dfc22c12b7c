// A stand-in for the driver-package library, DIFXAPI.dll, for machines that
// lack the real one. A test directs it for one process through its
// environment:
//   DIFX_STANDIN_INSTALL_RESULT, DIFX_STANDIN_UNINSTALL_RESULT
//       the result code that the operation returns (decimal or 0x hex);
//   DIFX_STANDIN_SET_REBOOT=1
//       the operation sets the reboot-needed flag;
//   DIFX_STANDIN_LOG
//       a file to which each call is appended as one UTF-16 record:
//       "<operation> flags=0x<hex> info=<null|set> reboot=<0|1|null> path=<path>\n",
//       with "path-null" in place of "path=<path>" for a null path.
// An operation whose result is not directed acts on the stand-in's own small
// driver store instead (DriverStore.cpp).
#include "DriverStore.h"

#include <windows.h>

#include <stdio.h>
#include <wchar.h>

struct DriverPackageInstallerInfo;

static bool ReadSetting(PCWSTR name, WCHAR *value, DWORD capacity)
{
    DWORD length = GetEnvironmentVariableW(name, value, capacity);
    return length > 0 && length < capacity;
}

static void AppendToLog(const WCHAR *text, size_t length)
{
    WCHAR logPath[MAX_PATH];
    if (!ReadSetting(L"DIFX_STANDIN_LOG", logPath, MAX_PATH)) {
        return;
    }
    HANDLE log = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written;
    WriteFile(log, text, static_cast<DWORD>(length * sizeof(WCHAR)), &written, NULL);
    CloseHandle(log);
}

static void RecordCall(PCWSTR operation, PCWSTR infPath, DWORD flags,
                       const DriverPackageInstallerInfo *installerInfo, const BOOL *needReboot)
{
    size_t capacity = 128 + wcslen(operation) + (infPath != NULL ? wcslen(infPath) : 0);
    WCHAR *record = static_cast<WCHAR *>(HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(WCHAR)));
    if (record == NULL) {
        return;
    }
    int length = _snwprintf_s(
        record, capacity, _TRUNCATE, L"%ws flags=0x%X info=%ws reboot=%ws %ws%ws\n", operation,
        static_cast<unsigned int>(flags), installerInfo == NULL ? L"null" : L"set",
        needReboot == NULL ? L"null" : (*needReboot ? L"1" : L"0"),
        infPath == NULL ? L"path-null" : L"path=", infPath == NULL ? L"" : infPath);
    if (length > 0) {
        AppendToLog(record, static_cast<size_t>(length));
    }
    HeapFree(GetProcessHeap(), 0, record);
}

static DWORD RunOperation(PCWSTR operation, PCWSTR resultSetting,
                          DWORD (*storeOperation)(PCWSTR infPath), PCWSTR infPath, DWORD flags,
                          const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot)
{
    RecordCall(operation, infPath, flags, installerInfo, needReboot);

    WCHAR value[32];
    if (needReboot != NULL && ReadSetting(L"DIFX_STANDIN_SET_REBOOT", value, 32) &&
        wcscmp(value, L"1") == 0) {
        *needReboot = TRUE;
    }
    if (ReadSetting(resultSetting, value, 32)) {
        return static_cast<DWORD>(wcstoul(value, NULL, 0));
    }
    return storeOperation(infPath);
}

extern "C" __declspec(dllexport) DWORD WINAPI
    DriverPackageInstallW(PCWSTR infPath, DWORD flags,
                          const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot)
{
    return RunOperation(L"DriverPackageInstallW", L"DIFX_STANDIN_INSTALL_RESULT",
                        StoreInstallPackage, infPath, flags, installerInfo, needReboot);
}

extern "C" __declspec(dllexport) DWORD WINAPI
    DriverPackageUninstallW(PCWSTR infPath, DWORD flags,
                            const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot)
{
    return RunOperation(L"DriverPackageUninstallW", L"DIFX_STANDIN_UNINSTALL_RESULT",
                        StoreUninstallPackage, infPath, flags, installerInfo, needReboot);
}
