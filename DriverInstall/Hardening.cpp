#include "Hardening.h"

#include <windows.h>

typedef BOOL(WINAPI *SetDefaultDllDirectoriesFunction)(DWORD directoryFlags);

// Installers start these programs elevated, often from folders users can
// write, and may name a removable or network drive. So every DLL that any
// library loads later, by bare name included, comes only from the program's
// folder or System32, never from the working folder or PATH; and no
// critical-error or open-file dialog can block an unattended run: the
// failure comes back as a result code instead. SetDefaultDllDirectories is
// looked up, so the programs still start on a Windows 7 without it, and go
// on as before there.
void HardenProcess()
{
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC address =
        kernel32 != NULL ? GetProcAddress(kernel32, "SetDefaultDllDirectories") : NULL;
    if (address != NULL) {
        SetDefaultDllDirectoriesFunction setDefaultDllDirectories =
            reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void *>(address));
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                 LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}
