// The checks of a package path that both operations make, and the one
// spelling of it that every platform call is given.
#include "DriverPackage.h"
#include "Text.h"

namespace {

const WCHAR LongPathPrefix[] = L"\\\\?\\";
const WCHAR DevicePathPrefix[] = L"\\\\.\\";
const DWORD PrefixLength = ARRAYSIZE(LongPathPrefix) - 1;

bool IsSeparator(WCHAR c)
{
    return c == L'\\' || c == L'/';
}

bool IsDriveRoot(PCWSTR path)
{
    return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[1] == L':' && IsSeparator(path[2]);
}

// A drive letter with a root, a UNC path, or a \\?\ or \\.\ path.
bool IsFullyQualified(PCWSTR path)
{
    bool unc =
        IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] != L'\0' && !IsSeparator(path[2]);
    return IsDriveRoot(path) || unc;
}

// A file or folder as the file system knows it: the same identity is the
// same file, however a path spells it (links, junctions, other drive letters
// and prefixes included).
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

DWORD IdentityOfHandle(HANDLE file, FileIdentity *identity)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    SetLastError(ERROR_SUCCESS);
    DWORD error = GetFileInformationByHandle(file, &information) ? ERROR_SUCCESS : PlatformError();
    identity->volume = information.dwVolumeSerialNumber;
    identity->indexHigh = information.nFileIndexHigh;
    identity->indexLow = information.nFileIndexLow;
    return error;
}

// Opened for its attributes alone, the file or folder neither blocks nor is
// blocked by any other open.
DWORD IdentityOf(PCWSTR path, FileIdentity *identity)
{
    SetLastError(ERROR_SUCCESS);
    HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    DWORD error = IdentityOfHandle(file, identity);
    CloseHandle(file);
    return error;
}

bool SameIdentity(const FileIdentity &a, const FileIdentity &b)
{
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// The path without a \\?\ or \\.\ prefix where one is left a drive or UNC
// path (\\?\UNC\server\share becomes \\server\share); other prefixed paths,
// such as volume GUID paths, as they are.
PWSTR WithoutPrefix(PCWSTR path)
{
    if (!StartsWithIgnoringCase(path, LongPathPrefix) &&
        !StartsWithIgnoringCase(path, DevicePathPrefix)) {
        return CopyText(path);
    }
    PCWSTR rest = path + PrefixLength;
    if (StartsWithIgnoringCase(rest, L"UNC\\")) {
        return JoinTexts(L"\\\\", rest + 4, NULL);
    }
    return CopyText(IsDriveRoot(rest) ? rest : path);
}

// The full path that every platform call gets, as a new heap text: made
// absolute by GetFullPathNameW (which also turns / into \ and drops a final
// blank or full stop), without a \\?\ prefix, and in its long form.
PWSTR PlatformPath(PCWSTR path)
{
    PWSTR plain = WithoutPrefix(path);
    if (plain == NULL) {
        return NULL;
    }
    DWORD size = GetFullPathNameW(plain, 0, NULL, NULL);
    PWSTR full = size > 0 ? static_cast<PWSTR>(Allocate(size * sizeof(WCHAR))) : NULL;
    DWORD length = full != NULL ? GetFullPathNameW(plain, size, full, NULL) : 0;
    Release(plain);
    if (length == 0 || length >= size) {
        Release(full);
        return NULL;
    }
    DWORD longSize = GetLongPathNameW(full, NULL, 0);
    PWSTR longPath = longSize > 0 ? static_cast<PWSTR>(Allocate(longSize * sizeof(WCHAR))) : NULL;
    DWORD longLength = longPath != NULL ? GetLongPathNameW(full, longPath, longSize) : 0;
    if (longLength > 0 && longLength < longSize) {
        Release(full);
        return longPath;
    }
    Release(longPath);
    return full;
}

// The length of a path's root: C:\ for a drive path, the share and its
// backslash for a UNC path, the volume for a \\?\ one.
int RootLength(PCWSTR path)
{
    if (IsDriveRoot(path)) {
        return 3;
    }
    int root = 0;
    for (int separators = 0; path[root] != L'\0' && separators < 4; ++root) {
        separators += path[root] == L'\\' ? 1 : 0;
    }
    return root;
}

// Whether the file's folder, or a folder above it, is the INF folder itself.
// Every folder is compared by identity, so a link or another spelling of the
// INF folder counts too; a folder that cannot be looked at refuses the call.
DWORD CheckOutsideInfFolder(const DifxPlatform &platform, PCWSTR path)
{
    PWSTR infFolder = InfFolder(platform);
    if (infFolder == NULL) {
        return ERROR_PATH_NOT_FOUND;
    }
    FileIdentity inf = {};
    DWORD error = IdentityOf(infFolder, &inf);
    Release(infFolder);
    PWSTR folder = error == ERROR_SUCCESS ? CopyText(path) : NULL;
    if (error == ERROR_SUCCESS && folder == NULL) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    const int root = folder != NULL ? RootLength(folder) : 0;
    while (error == ERROR_SUCCESS) {
        int cut = lstrlenW(folder) - 1;
        while (cut >= 0 && folder[cut] != L'\\') {
            --cut;
        }
        if (cut < 0) {
            break;
        }
        bool atRoot = cut < root;
        folder[atRoot ? root : cut] = L'\0';
        FileIdentity identity = {};
        error = IdentityOf(folder, &identity);
        if (error == ERROR_SUCCESS && SameIdentity(identity, inf)) {
            error = ERROR_CANT_ACCESS_FILE;
        }
        if (atRoot) {
            break;
        }
    }
    Release(folder);
    return error;
}

// The held file's own final path, as a new heap text without the prefix
// that the platform gives it (\\?\ or \\?\UNC\): every link, junction,
// mapped drive and other spelling on the way resolved. A path with no drive
// or share to name it (a volume without a drive letter) gives
// ERROR_INVALID_NAME.
DWORD FinalPathOf(HANDLE held, PWSTR *finalPath)
{
    *finalPath = NULL;
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetFinalPathNameByHandleW(held, NULL, 0, flags);
    if (size == 0) {
        return PlatformError();
    }
    PWSTR prefixed = static_cast<PWSTR>(Allocate(static_cast<SIZE_T>(size) * sizeof(WCHAR)));
    if (prefixed == NULL) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetFinalPathNameByHandleW(held, prefixed, size, flags);
    DWORD error = length == 0 ? PlatformError() : ERROR_SUCCESS;
    if (error == ERROR_SUCCESS && length >= size) {
        error = ERROR_INVALID_NAME; // the path changed between the two calls
    }
    PWSTR plain = error == ERROR_SUCCESS ? WithoutPrefix(prefixed) : NULL;
    Release(prefixed);
    if (error == ERROR_SUCCESS && plain == NULL) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error == ERROR_SUCCESS && !IsFullyQualified(plain)) {
        error = ERROR_INVALID_NAME;
    }
    if (error != ERROR_SUCCESS || StartsWithIgnoringCase(plain, LongPathPrefix)) {
        Release(plain);
        return error != ERROR_SUCCESS ? error : ERROR_INVALID_NAME;
    }
    *finalPath = plain;
    return ERROR_SUCCESS;
}

// Opens every folder above the file, up to its root, for reading and
// sharing reading and writing alone: nobody can rename, move or delete one
// of them (each needs delete access) until they are let go of, so the path
// names the held file for the whole operation.
DWORD HoldFolders(PCWSTR path, HeldPackage *held)
{
    PWSTR folder = CopyText(path);
    if (folder == NULL) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const int root = RootLength(folder);
    DWORD error = ERROR_SUCCESS;
    for (int cut = lstrlenW(folder) - 1; cut >= root && error == ERROR_SUCCESS; --cut) {
        if (folder[cut] != L'\\') {
            continue;
        }
        folder[cut] = L'\0';
        if (held->folderCount == ARRAYSIZE(held->folders)) {
            error = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        SetLastError(ERROR_SUCCESS);
        HANDLE opened = CreateFileW(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        if (opened == INVALID_HANDLE_VALUE) {
            error = PlatformError();
        } else {
            held->folders[held->folderCount++] = opened;
        }
    }
    Release(folder);
    return error;
}

// An existing file, not a folder.
DWORD CheckIsFile(PCWSTR infPath, PCWSTR *reason)
{
    SetLastError(ERROR_SUCCESS);
    DWORD attributes = GetFileAttributesW(infPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return ERROR_SUCCESS;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        *reason = L"refused: the path names a folder";
        return ERROR_ACCESS_DENIED;
    }
    DWORD error = PlatformError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        *reason = L"refused: no such file";
        return ERROR_FILE_NOT_FOUND;
    }
    return error;
}

// The held file's final path (*finalPath, a new heap text, also where a
// check fails), with every folder in it held: shorter than MAX_PATH, naming
// the held file, outside the INF folder.
DWORD CheckFinalPath(const DifxPlatform &platform, const FileIdentity &given, HeldPackage *held,
                     PWSTR *finalPath, PCWSTR *reason)
{
    DWORD error = FinalPathOf(held->inf, finalPath);
    if (error == ERROR_SUCCESS && lstrlenW(*finalPath) >= MAX_PATH) {
        *reason = L"refused: the file's final path is too long";
        error = ERROR_FILENAME_EXCED_RANGE;
    }
    if (error == ERROR_SUCCESS) {
        error = HoldFolders(*finalPath, held);
    }
    FileIdentity named = {};
    if (error == ERROR_SUCCESS &&
        (IdentityOf(*finalPath, &named) != ERROR_SUCCESS || !SameIdentity(given, named))) {
        *reason = L"refused: the file's final path names another file";
        error = ERROR_INVALID_NAME;
    }
    if (error == ERROR_SUCCESS) {
        error = CheckOutsideInfFolder(platform, *finalPath);
    }
    return error;
}

} // namespace

void ReleaseHeldPackage(HeldPackage *held)
{
    if (held->inf != INVALID_HANDLE_VALUE) {
        CloseHandle(held->inf);
        held->inf = INVALID_HANDLE_VALUE;
    }
    while (held->folderCount > 0) {
        CloseHandle(held->folders[--held->folderCount]);
    }
}

PWSTR InfFolder(const DifxPlatform &platform)
{
    WCHAR windows[MAX_PATH];
    UINT length = platform.GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return NULL;
    }
    if (IsSeparator(windows[length - 1])) {
        windows[length - 1] = L'\0';
    }
    return JoinTexts(windows, L"\\INF", NULL);
}

DWORD CheckPackagePath(const DifxPlatform &platform, PCWSTR infPath, PWSTR *platformPath,
                       HeldPackage *heldPackage, PCWSTR *reason)
{
    *platformPath = NULL;
    *reason = L"the package's path could not be checked";
    if (infPath == NULL || infPath[0] == L'\0' || !IsFullyQualified(infPath)) {
        *reason = L"refused: no full path";
        return ERROR_INVALID_PARAMETER;
    }
    // The platform gets one plain spelling of the path, without a \\?\ or
    // \\.\ prefix; that is what is counted, so that every spelling of one
    // file has one limit. SetupAPI takes no longer path, and a path is never
    // cut.
    PWSTR normal = PlatformPath(infPath);
    if (normal == NULL) {
        *reason = L"refused: the path has no plain spelling";
        return ERROR_INVALID_NAME;
    }
    if (lstrlenW(normal) >= MAX_PATH) {
        Release(normal);
        *reason = L"refused: the path is too long";
        return ERROR_FILENAME_EXCED_RANGE;
    }
    DWORD error = CheckIsFile(infPath, reason);
    if (error != ERROR_SUCCESS) {
        Release(normal);
        return error;
    }

    // From here to the end of the operation the file is held open, so that
    // nobody else can write, replace or delete it: the file checked is the
    // file staged or matched. Others may still read it, as SetupAPI does.
    SetLastError(ERROR_SUCCESS);
    HeldPackage held;
    held.inf = CreateFileW(infPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (held.inf == INVALID_HANDLE_VALUE) {
        error = PlatformError();
        Release(normal);
        return error;
    }
    // The plain spelling must still name the very file that was given (a
    // \\?\ name that ends in a blank, say, has no such spelling).
    FileIdentity given = {};
    FileIdentity named = {};
    error = IdentityOfHandle(held.inf, &given);
    if (error == ERROR_SUCCESS &&
        (IdentityOf(normal, &named) != ERROR_SUCCESS || !SameIdentity(given, named))) {
        *reason = L"refused: no plain spelling of the path names the file";
        error = ERROR_INVALID_NAME;
    }
    // A package is never installed from the INF folder itself, where the
    // staged copies live.
    if (error == ERROR_SUCCESS) {
        error = CheckOutsideInfFolder(platform, normal);
    }
    // The platform calls open the package again by name: they get the held
    // file's own final path, in which no link or junction is left that
    // anyone could point elsewhere, with every folder in it held so that
    // none can be renamed meanwhile; the checks hold for it too.
    PWSTR finalPath = NULL;
    if (error == ERROR_SUCCESS) {
        error = CheckFinalPath(platform, given, &held, &finalPath, reason);
    }
    if (error == ERROR_CANT_ACCESS_FILE) {
        *reason = L"refused: the path is inside the INF folder";
    }
    Release(normal);
    if (error != ERROR_SUCCESS) {
        Release(finalPath);
        ReleaseHeldPackage(&held);
        return error;
    }
    *platformPath = finalPath;
    *heldPackage = held;
    *reason = NULL;
    return ERROR_SUCCESS;
}
