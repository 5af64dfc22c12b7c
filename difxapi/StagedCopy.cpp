// Finding the staged copies of a package: the INFs in the Windows INF folder
// with the same bytes as the package's own. Only staged names are candidates,
// so an INF that the platform shipped is never taken, and only those of the
// same size are read.
#include "StagedCopy.h"
#include "DifxApi.h"
#include "Text.h"

#include <string.h>

// oem<digits>.inf, the name Windows gives every staged package.
bool IsOemInfName(PCWSTR name)
{
    if (!StartsWithIgnoringCase(name, L"oem")) {
        return false;
    }
    PCWSTR at = name + 3;
    PCWSTR digits = at;
    while (*at >= L'0' && *at <= L'9') {
        ++at;
    }
    return at > digits && EqualIgnoringCase(at, L".inf");
}

namespace {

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

// The whole file, of the size given, into *bytes (a heap block); NULL there
// when the file is no longer of that size, and ERROR_FILE_NOT_FOUND when it
// is gone. The file is read without keeping others from changing or
// deleting it meanwhile. Any other failure (a file that cannot be opened or
// read) is returned as it came.
DWORD ReadWholeFile(PCWSTR path, DWORD size, BYTE **bytes)
{
    *bytes = NULL;
    if (size == MAXDWORD) {
        return ERROR_FILE_TOO_LARGE;
    }
    SetLastError(ERROR_SUCCESS);
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    // One byte more than the size is asked for, so that a file that grew
    // shows.
    BYTE *read = static_cast<BYTE *>(Allocate(static_cast<SIZE_T>(size) + 1));
    DWORD got = 0;
    DWORD error = ERROR_SUCCESS;
    SetLastError(ERROR_SUCCESS);
    if (read == NULL) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } else if (!ReadUpTo(file, read, size + 1, &got)) {
        error = PlatformError();
    }
    CloseHandle(file);
    if (error == ERROR_SUCCESS && got == size) {
        *bytes = read;
    } else {
        Release(read);
    }
    return error;
}

// The package's bytes, as one staged copy must hold them.
struct PackageBytes {
    const BYTE *bytes;
    DWORD size;
    PCWSTR ownName;
};

// Adds the found file's name where it is a staged copy of the package: a
// staged name, the same size and the very bytes. A file that goes or
// changes its size while it is read is no copy; one that cannot be read is
// noted as such, with the first such read's code. Only a failure to note a
// name ends the search.
DWORD AddIfCopy(const DifxPlatform &platform, PCWSTR infFolder, const WIN32_FIND_DATAW &found,
                const PackageBytes &package, StagedCopies *names)
{
    bool candidate =
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && found.nFileSizeHigh == 0 &&
        found.nFileSizeLow == package.size &&
        (IsOemInfName(found.cFileName) ||
         (platform.stagedInfKeepsItsName && EqualIgnoringCase(found.cFileName, package.ownName)));
    if (!candidate) {
        return ERROR_SUCCESS;
    }
    PWSTR path = JoinTexts(infFolder, L"\\", found.cFileName, NULL);
    BYTE *staged = NULL;
    DWORD error =
        path != NULL ? ReadWholeFile(path, package.size, &staged) : ERROR_NOT_ENOUGH_MEMORY;
    bool same =
        staged != NULL && (package.size == 0 || memcmp(staged, package.bytes, package.size) == 0);
    Release(staged);
    Release(path);
    if (error == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS;
    }
    if (error != ERROR_SUCCESS) {
        if (names->readError == ERROR_SUCCESS) {
            names->readError = error;
        }
        return AddId(&names->unreadable, found.cFileName) ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
    }
    if (same && !AddId(&names->copies, found.cFileName)) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

} // namespace

void FreeStagedCopies(StagedCopies *found)
{
    FreeIds(&found->copies);
    FreeIds(&found->unreadable);
    found->readError = ERROR_SUCCESS;
}

DWORD FindStagedCopies(const DifxPlatform &platform, PCWSTR infPath, PCWSTR infFolder,
                       StagedCopies *names)
{
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    SetLastError(ERROR_SUCCESS);
    if (!GetFileAttributesExW(infPath, GetFileExInfoStandard, &attributes)) {
        return PlatformError();
    }
    // An INF of 4 GB or more cannot be compared: no answer.
    if (attributes.nFileSizeHigh != 0) {
        return ERROR_FILE_TOO_LARGE;
    }
    // The package's own INF must be read whole: gone or changed meanwhile
    // is no answer.
    BYTE *bytes = NULL;
    DWORD error = ReadWholeFile(infPath, attributes.nFileSizeLow, &bytes);
    if (bytes == NULL) {
        return error != ERROR_SUCCESS ? error : ERROR_INVALID_DATA;
    }
    const PackageBytes package = {bytes, attributes.nFileSizeLow, FileNameOf(infPath)};
    PWSTR pattern = JoinTexts(infFolder, L"\\*", NULL);
    WIN32_FIND_DATAW found;
    SetLastError(ERROR_SUCCESS);
    HANDLE search = pattern != NULL ? FindFirstFileW(pattern, &found) : INVALID_HANDLE_VALUE;
    // A folder that cannot be listed, or a listing that ends early, is no
    // answer: the call ends with its code rather than "not in the store".
    error = pattern == NULL ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS;
    if (pattern != NULL && search == INVALID_HANDLE_VALUE &&
        GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = PlatformError();
    }
    bool more = search != INVALID_HANDLE_VALUE;
    while (more && error == ERROR_SUCCESS) {
        error = AddIfCopy(platform, infFolder, found, package, names);
        if (error != ERROR_SUCCESS) {
            break;
        }
        SetLastError(ERROR_SUCCESS);
        if (!FindNextFileW(search, &found)) {
            more = false;
            error = GetLastError() == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : PlatformError();
        }
    }
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }
    Release(pattern);
    Release(bytes);
    if (error != ERROR_SUCCESS) {
        // A listing cut short is no answer, whatever was read before it.
        FreeStagedCopies(names);
    } else if (names->copies.count == 0) {
        // A name that could not be read may be the package's copy.
        error = names->readError != ERROR_SUCCESS ? names->readError
                                                  : DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    }
    return error;
}
