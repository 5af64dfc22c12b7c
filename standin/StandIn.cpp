// A stand-in for the driver-package library, DIFXAPI.dll, for machines that
// lack the real one. A test directs it for one process through its
// environment:
//   DIFX_STANDIN_INSTALL_RESULT, DIFX_STANDIN_UNINSTALL_RESULT
//       the result code that the operation returns: a whole decimal number or
//       a 0x hexadecimal one that fits 32 bits. Any other value, empty
//       included, makes the call return ERROR_INVALID_PARAMETER (0x57);
//   DIFX_STANDIN_SET_REBOOT=1
//       the operation sets the reboot-needed flag;
//   DIFX_STANDIN_LOAD_BY_NAME=<file name>
//       the operation loads that DLL by bare name, as a library that loads a
//       helper of its own would, and records whether it was found;
//   DIFX_STANDIN_RECORD_PROCESS=1
//       the operation records the process's error mode, and the library
//       records how it is unloaded: at the process's end, or freed before;
//   DIFX_STANDIN_LOG
//       a file to which each call is appended as one UTF-16 record:
//       "<operation> flags=0x<hex> info=<null|set> reboot=<0|1|null> path=<path>\n",
//       with "path-null" in place of "path=<path>" for a null path, followed
//       by "load <name> <loaded|not-found>\n", "errormode=0x<hex>\n" and
//       "detach <process-end|freed>\n" as the settings above ask.
// An operation whose result is not directed acts on the stand-in's own small
// driver store instead (DriverStore.cpp), holding the library's machine-wide
// lock as the library does.
#include "DifxApi.h"
#include "DriverStore.h"
#include "OperationLock.h"
#include "Text.h"

#include <windows.h>

#include <stdio.h>
#include <wchar.h>

namespace {

enum class Setting { Absent, Present, TooLong };

const DWORD SettingCapacity = 64;

Setting ReadSetting(PCWSTR name, WCHAR *value, DWORD capacity)
{
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(name, value, capacity);
    if (length == 0) {
        value[0] = L'\0';
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? Setting::Absent : Setting::Present;
    }
    return length < capacity ? Setting::Present : Setting::TooLong;
}

bool SettingIsOne(PCWSTR name)
{
    WCHAR value[SettingCapacity];
    return ReadSetting(name, value, SettingCapacity) == Setting::Present &&
           wcscmp(value, L"1") == 0;
}

// A result code as the library reads numbers: the whole text must be one.
bool ParseResultCode(PCWSTR text, DWORD *code)
{
    return ParseNumber(&text, L'\0', code);
}

void AppendToLog(const WCHAR *text, size_t length)
{
    WCHAR logPath[MAX_PATH];
    if (ReadSetting(L"DIFX_STANDIN_LOG", logPath, MAX_PATH) != Setting::Present ||
        logPath[0] == L'\0') {
        return;
    }
    HANDLE log = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(log, text, static_cast<DWORD>(length * sizeof(WCHAR)), &written, NULL);
    CloseHandle(log);
}

void AppendToLog(PCWSTR text)
{
    AppendToLog(text, wcslen(text));
}

void RecordCall(PCWSTR operation, PCWSTR infPath, DWORD flags,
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

// What a library sees of the process it was loaded into: whether a DLL named
// without a path is found, and the error mode.
void ProbeProcess()
{
    WCHAR name[MAX_PATH];
    if (ReadSetting(L"DIFX_STANDIN_LOAD_BY_NAME", name, MAX_PATH) == Setting::Present &&
        name[0] != L'\0') {
        HMODULE helper = LoadLibraryW(name);
        WCHAR record[MAX_PATH + 32];
        _snwprintf_s(record, MAX_PATH + 32, _TRUNCATE, L"load %ws %ws\n", name,
                     helper != NULL ? L"loaded" : L"not-found");
        AppendToLog(record);
        if (helper != NULL) {
            FreeLibrary(helper);
        }
    }
    if (SettingIsOne(L"DIFX_STANDIN_RECORD_PROCESS")) {
        WCHAR record[32];
        _snwprintf_s(record, 32, _TRUNCATE, L"errormode=0x%X\n", GetErrorMode());
        AppendToLog(record);
    }
}

// A store operation holding the library's own machine-wide lock, so that
// runs at the same time take turns as they do with the library, and the
// store never sees two changes to one entry at once.
DWORD InStoreTurn(DWORD (*storeOperation)(PCWSTR infPath), PCWSTR infPath)
{
    DifxPlatform platform = {};
    platform.GetSystemWindowsDirectoryW = GetSystemWindowsDirectoryW;
    platform.lock = SystemLockPlatform();
    HANDLE lock = NULL;
    DWORD error = TakeOperationLock(platform, &lock);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    error = storeOperation(infPath);
    ReleaseOperationLock(platform, lock);
    return error;
}

DWORD RunOperation(PCWSTR operation, PCWSTR resultSetting, DWORD (*storeOperation)(PCWSTR infPath),
                   PCWSTR infPath, DWORD flags, const DriverPackageInstallerInfo *installerInfo,
                   BOOL *needReboot)
{
    RecordCall(operation, infPath, flags, installerInfo, needReboot);
    ProbeProcess();

    if (needReboot != NULL && SettingIsOne(L"DIFX_STANDIN_SET_REBOOT")) {
        *needReboot = TRUE;
    }
    WCHAR value[SettingCapacity];
    switch (ReadSetting(resultSetting, value, SettingCapacity)) {
    case Setting::Absent:
        return InStoreTurn(storeOperation, infPath);
    case Setting::Present: {
        DWORD code = 0;
        return ParseResultCode(value, &code) ? code : ERROR_INVALID_PARAMETER;
    }
    case Setting::TooLong:
        break;
    }
    return ERROR_INVALID_PARAMETER;
}

} // namespace

// Exported by DIFXAPI.def, as declared in DifxApi.h.
extern "C" DWORD WINAPI DriverPackageInstallW(PCWSTR infPath, DWORD flags,
                                              const DriverPackageInstallerInfo *installerInfo,
                                              BOOL *needReboot)
{
    return RunOperation(L"DriverPackageInstallW", L"DIFX_STANDIN_INSTALL_RESULT",
                        StoreInstallPackage, infPath, flags, installerInfo, needReboot);
}

extern "C" DWORD WINAPI DriverPackageUninstallW(PCWSTR infPath, DWORD flags,
                                                const DriverPackageInstallerInfo *installerInfo,
                                                BOOL *needReboot)
{
    return RunOperation(L"DriverPackageUninstallW", L"DIFX_STANDIN_UNINSTALL_RESULT",
                        StoreUninstallPackage, infPath, flags, installerInfo, needReboot);
}

// At DLL_PROCESS_DETACH the reserved argument tells a process that is ending
// (not NULL) from a FreeLibrary call (NULL).
// cppcheck-suppress constParameter ; the platform fixes DllMain's signature
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && SettingIsOne(L"DIFX_STANDIN_RECORD_PROCESS")) {
        AppendToLog(reserved != NULL ? L"detach process-end\n" : L"detach freed\n");
    }
    return TRUE;
}
