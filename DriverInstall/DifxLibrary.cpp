// The driver-package library is loaded only when an operation runs, so that a
// machine without it still gets the attempt line and an error line, never a
// loader failure before the tool starts or a modal dialog.
#include "DifxLibrary.h"

static DWORD LoaderError(DWORD fallback)
{
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

DWORD CallDriverPackageOperation(const char *operationName, PCWSTR infPath, DWORD flags,
                                 const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot)
{
    // Installers run this tool elevated: the library is taken only from the
    // tool's own folder or System32, never from the working folder or PATH.
    HMODULE library = LoadLibraryExW(
        L"DIFXAPI.dll", NULL, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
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
