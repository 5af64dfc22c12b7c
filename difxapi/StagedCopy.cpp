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

// The whole file, or NULL where it is not of that size. The file is read
// without keeping others from changing or deleting it meanwhile: one that
// goes, or changes its size, while read is simply not a match.
BYTE *ReadWholeFile(PCWSTR path, DWORD size)
{
    if (size == MAXDWORD) {
        return NULL;
    }
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return NULL;
    }
    // One byte more than the size is asked for, so that a file that grew
    // shows.
    BYTE *bytes = static_cast<BYTE *>(Allocate(static_cast<SIZE_T>(size) + 1));
    DWORD got = 0;
    bool whole = bytes != NULL && ReadFile(file, bytes, size + 1, &got, NULL) && got == size;
    CloseHandle(file);
    if (!whole) {
        Release(bytes);
        return NULL;
    }
    return bytes;
}

// The package's bytes, as one staged copy must hold them.
struct PackageBytes {
    const BYTE *bytes;
    DWORD size;
    PCWSTR ownName;
};

// Adds the found file's name where it is a staged copy of the package: a
// staged name, the same size and the very bytes. A file that goes or
// changes while it is read is no copy.
bool AddIfCopy(const DifxPlatform &platform, PCWSTR infFolder, const WIN32_FIND_DATAW &found,
               const PackageBytes &package, IdList *names)
{
    bool candidate =
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && found.nFileSizeHigh == 0 &&
        found.nFileSizeLow == package.size &&
        (IsOemInfName(found.cFileName) ||
         (platform.stagedInfKeepsItsName && EqualIgnoringCase(found.cFileName, package.ownName)));
    if (!candidate) {
        return true;
    }
    PWSTR path = JoinTexts(infFolder, L"\\", found.cFileName, NULL);
    BYTE *staged = path != NULL ? ReadWholeFile(path, package.size) : NULL;
    bool same =
        staged != NULL && (package.size == 0 || memcmp(staged, package.bytes, package.size) == 0);
    Release(staged);
    Release(path);
    return !same || AddId(names, found.cFileName);
}

} // namespace

DWORD FindStagedCopies(const DifxPlatform &platform, PCWSTR infPath, PCWSTR infFolder,
                       IdList *names)
{
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    SetLastError(ERROR_SUCCESS);
    if (!GetFileAttributesExW(infPath, GetFileExInfoStandard, &attributes)) {
        return PlatformError();
    }
    // An INF of 4 GB or more is no package.
    if (attributes.nFileSizeHigh != 0) {
        return DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    }
    BYTE *bytes = ReadWholeFile(infPath, attributes.nFileSizeLow);
    if (bytes == NULL) {
        return PlatformError();
    }
    const PackageBytes package = {bytes, attributes.nFileSizeLow, FileNameOf(infPath)};
    PWSTR pattern = JoinTexts(infFolder, L"\\*", NULL);
    WIN32_FIND_DATAW found;
    SetLastError(ERROR_SUCCESS);
    HANDLE search = pattern != NULL ? FindFirstFileW(pattern, &found) : INVALID_HANDLE_VALUE;
    // A folder that cannot be listed, or a listing that ends early, is no
    // answer: the call ends with its code rather than "not in the store".
    DWORD error = pattern == NULL ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS;
    if (pattern != NULL && search == INVALID_HANDLE_VALUE &&
        GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = PlatformError();
    }
    bool more = search != INVALID_HANDLE_VALUE;
    while (more && error == ERROR_SUCCESS) {
        if (!AddIfCopy(platform, infFolder, found, package, names)) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else if (!FindNextFileW(search, &found)) {
            more = false;
            error = GetLastError() == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : PlatformError();
        }
    }
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }
    Release(pattern);
    Release(bytes);
    if (error == ERROR_SUCCESS && names->count == 0) {
        error = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    }
    return error;
}
