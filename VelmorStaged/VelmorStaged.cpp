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

#include <string.h>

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

// The end of JoinTexts's texts, typed, as a variadic call must pass it.
const PCWSTR EndOfTexts = NULL;

// Each read of a staged file compares this much.
const DWORD ChunkBytes = 65536;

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

PCWSTR FileNameOf(PCWSTR path)
{
    PCWSTR name = path;
    for (PCWSTR at = path; *at != L'\0'; ++at) {
        if (*at == L'\\' || *at == L'/') {
            name = at + 1;
        }
    }
    return name;
}

// The package's INF, read whole. Others may read, change or delete it
// meanwhile, as they may while the library reads it.
struct Package {
    BYTE *bytes = NULL;
    DWORD size = 0;
    PCWSTR ownName = NULL;
    bool ownNameStaged = false;
};

HANDLE OpenShared(PCWSTR path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

// Reads up to size bytes; *got says how many came (fewer only at the end).
bool ReadUpTo(HANDLE file, BYTE *bytes, DWORD size, DWORD *got)
{
    *got = 0;
    while (*got < size) {
        DWORD read = 0;
        if (!ReadFile(file, bytes + *got, size - *got, &read, NULL)) {
            return false;
        }
        if (read == 0) {
            break;
        }
        *got += read;
    }
    return true;
}

DWORD ReadPackage(PCWSTR path, Package *package)
{
    HANDLE file = OpenShared(path);
    if (file == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    LARGE_INTEGER size;
    DWORD error = ERROR_SUCCESS;
    if (!GetFileSizeEx(file, &size)) {
        error = PlatformError();
    } else if (size.QuadPart >= MAXDWORD) {
        error = ERROR_FILE_TOO_LARGE;
    } else {
        package->size = static_cast<DWORD>(size.QuadPart);
        // One byte more, so that a file that grows while read shows.
        package->bytes = static_cast<BYTE *>(Allocate(static_cast<SIZE_T>(package->size) + 1));
        DWORD got = 0;
        if (package->bytes == NULL) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else if (!ReadUpTo(file, package->bytes, package->size + 1, &got)) {
            error = PlatformError();
        } else if (got != package->size) {
            error = ERROR_INVALID_DATA;
        }
    }
    CloseHandle(file);
    return error;
}

// Whether the staged file at path holds the package's very bytes: 0 with
// *same set, or the code of a read that failed. A file that is gone by the
// time it is opened is no copy; one that cannot be opened or read is no
// answer.
DWORD CompareStaged(PCWSTR path, const Package &package, bool *same)
{
    *same = false;
    HANDLE file = OpenShared(path);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = PlatformError();
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    BYTE *chunk = static_cast<BYTE *>(Allocate(ChunkBytes));
    DWORD error = chunk != NULL ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
    DWORD at = 0;
    bool differs = false;
    while (error == ERROR_SUCCESS && !differs) {
        DWORD got = 0;
        if (!ReadUpTo(file, chunk, ChunkBytes, &got)) {
            error = PlatformError();
        } else if (got == 0) {
            break;
        } else if (got > package.size - at || memcmp(chunk, package.bytes + at, got) != 0) {
            differs = true;
        } else {
            at += got;
        }
    }
    *same = error == ERROR_SUCCESS && !differs && at == package.size;
    Release(chunk);
    CloseHandle(file);
    return error;
}

bool IsCandidate(const WIN32_FIND_DATAW &found, const Package &package)
{
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && found.nFileSizeHigh == 0 &&
           found.nFileSizeLow == package.size &&
           (IsOemInfName(found.cFileName) ||
            (package.ownNameStaged && EqualIgnoringCase(found.cFileName, package.ownName)));
}

// The first staged copy in folder, into *name (a new heap text), or NULL
// there when the whole listing holds none.
DWORD FindStaged(PCWSTR folder, const Package &package, PWSTR *name)
{
    *name = NULL;
    PWSTR pattern = JoinTexts(folder, L"\\*", EndOfTexts);
    if (pattern == NULL) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    WIN32_FIND_DATAW found;
    SetLastError(ERROR_SUCCESS);
    HANDLE search = FindFirstFileW(pattern, &found);
    Release(pattern);
    if (search == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        if (IsCandidate(found, package)) {
            PWSTR path = JoinTexts(folder, L"\\", found.cFileName, EndOfTexts);
            bool same = false;
            error = path != NULL ? CompareStaged(path, package, &same) : ERROR_NOT_ENOUGH_MEMORY;
            Release(path);
            if (error == ERROR_SUCCESS && same) {
                *name = CopyText(found.cFileName);
                error = *name != NULL ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
            }
            if (error != ERROR_SUCCESS || same) {
                break;
            }
        }
        SetLastError(ERROR_SUCCESS);
        if (!FindNextFileW(search, &found)) {
            // A listing that ends early is no answer.
            error = GetLastError() == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : PlatformError();
            break;
        }
    }
    FindClose(search);
    return error;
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
    Package package;
    package.ownName = FileNameOf(path);
    package.ownNameStaged = platform->stagedInfKeepsItsName;
    error = ReadPackage(path, &package);
    if (error == ERROR_SUCCESS) {
        *folder = InfFolder(*platform);
        error = *folder != NULL ? FindStaged(*folder, package, name) : ERROR_PATH_NOT_FOUND;
    }
    Release(package.bytes);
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
