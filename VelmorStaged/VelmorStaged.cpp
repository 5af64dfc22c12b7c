// VelmorStaged.exe <full path to the inf file>: tells whether a staged copy
// of the driver package, with the very bytes of its INF, is in the Windows
// INF folder. Installer recipes and scripts ask it after the tool's uninstall
// error line, which carries no code: a package with no staged copy left is
// gone, one with a copy is still there.
//   exit 0 and one line, the staged copy's path: staged;
//   exit 1 and no output: not staged;
//   exit 2 and one line: no answer (no such file, a path the library would
//   refuse, an INF, a folder or a staged name that cannot be read). It
//   never answers "not staged" for what it could not read.
// The staged names are those our DIFXAPI.dll takes: oem<digits>.inf, and
// where the platform keeps a staged INF's own name (Wine), that name too.
#include "DriverPackage.h"
#include "Message.h"
#include "StagedCopy.h"
#include "Text.h"

#ifdef __MINGW32__
// The path reaches the helper as typed: the start-up expands no wildcards.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

const int Staged = 0;
const int NotStaged = 1;
const int NoAnswer = 2;

const WCHAR UsageText[] = L"USAGE: VelmorStaged.exe <full path to the inf file>\n";
const WCHAR StagedText[] = L"STAGED: %ws\\%ws\n";
const WCHAR ErrorText[] =
    L"ERROR: Could not tell whether the driver package %ws is staged. Error code - 0x%X.\n";

// As the tool does: DLLs only from the helper's folder or System32, and no
// critical-error dialog to block an unattended run.
void HardenProcess()
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD directoryFlags);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC address =
        kernel32 != NULL ? GetProcAddress(kernel32, "SetDefaultDllDirectories") : NULL;
    if (address != NULL) {
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void *>(address))(
            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// The path is checked as the library checks a package's path, so that the
// helper answers for the file the library would act on, and never for a
// file inside the INF folder.
DWORD FindCopy(PCWSTR infPath, PWSTR *folder, PWSTR *name)
{
    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *platform = SystemPlatform(&error);
    if (platform == NULL) {
        return error;
    }
    PWSTR path = NULL;
    HANDLE held = INVALID_HANDLE_VALUE;
    error = CheckPackagePath(*platform, infPath, &path, &held);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    // The library's own search, which the uninstall takes: it answers "not
    // in the store" only when the whole listing was read and every
    // same-sized staged name compared.
    *folder = InfFolder(*platform);
    IdList copies;
    error = *folder != NULL ? FindStagedCopies(*platform, path, *folder, &copies)
                            : ERROR_PATH_NOT_FOUND;
    if (error == ERROR_SUCCESS) {
        *name = CopyText(copies.ids[0]);
        error = *name != NULL ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
    } else if (error == DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE) {
        error = ERROR_SUCCESS;
    }
    FreeIds(&copies);
    Release(path);
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }
    return error;
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    HardenProcess();
    if (argc != 2) {
        PrintMessage(UsageText);
        return NoAnswer;
    }
    PWSTR folder = NULL;
    PWSTR name = NULL;
    DWORD error = FindCopy(argv[1], &folder, &name);
    int status = NoAnswer;
    if (error != ERROR_SUCCESS) {
        PrintMessage(ErrorText, argv[1], error);
    } else if (name != NULL) {
        PrintMessage(StagedText, folder, name);
        status = Staged;
    } else {
        status = NotStaged;
    }
    Release(name);
    Release(folder);
    return status;
}
