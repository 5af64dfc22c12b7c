// The driver-package library is loaded only when an operation runs, so that a
// machine without it still gets the attempt line and an error line, never a
// loader failure before the tool starts or a modal dialog.
#include "DifxLibrary.h"

static DWORD LoaderError(DWORD fallback)
{
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

static const WCHAR LibraryName[] = L"DIFXAPI.dll";

// The library by its full path in a folder (the path ending with a
// backslash, length characters long), or NULL.
static HMODULE LoadFromFolder(WCHAR *path, DWORD length, DWORD capacity)
{
    if (length == 0 || length + ARRAYSIZE(LibraryName) > capacity) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    lstrcpyW(path + length, LibraryName);
    return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The same two places by full path, for a Windows 7 without the update that
// brought the search flags, where LoadLibraryExW refuses them with
// ERROR_INVALID_PARAMETER. System32 is tried only where the tool's folder
// has no library at all.
static HMODULE LoadFromFullPaths()
{
    WCHAR path[MAX_PATH + ARRAYSIZE(LibraryName)] = {};
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    DWORD folder = length < MAX_PATH ? length : 0;
    while (folder > 0 && path[folder - 1] != L'\\') {
        --folder;
    }
    HMODULE library = LoadFromFolder(path, folder, ARRAYSIZE(path));
    if (library != NULL || GetLastError() != ERROR_MOD_NOT_FOUND) {
        return library;
    }
    length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    path[length] = L'\\';
    return LoadFromFolder(path, length + 1, ARRAYSIZE(path));
}

DWORD CallDriverPackageOperation(const char *operationName, PCWSTR infPath, DWORD flags,
                                 const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot)
{
    // Installers run this tool elevated: the library is taken only from the
    // tool's own folder or System32, never from the working folder or PATH.
    HMODULE library = LoadLibraryExW(
        LibraryName, NULL, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == NULL && GetLastError() == ERROR_INVALID_PARAMETER) {
        library = LoadFromFullPaths();
    }
    if (library == NULL) {
        return LoaderError(ERROR_MOD_NOT_FOUND);
    }

    DWORD result;
    FARPROC address = GetProcAddress(library, operationName);
    if (address == NULL) {
        result = LoaderError(ERROR_PROC_NOT_FOUND);
    } else {
        DriverPackageOperation operation =
            reinterpret_cast<DriverPackageOperation>(reinterpret_cast<void *>(address));
        result = operation(infPath, flags, installerInfo, needReboot);
    }
    // Never freed: a library that leaves work running (a thread, a callback)
    // would otherwise run unmapped code before the process ends.
    // cppcheck-suppress resourceLeak
    return result;
}
