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
    // The folders above the file, up to its root: C:\ for a drive path, the
    // share and its backslash for a UNC path, the volume for a \\?\ one.
    int root = 3;
    if (folder != NULL && !IsDriveRoot(folder)) {
        int separators = 0;
        for (root = 0; folder[root] != L'\0' && separators < 4; ++root) {
            separators += folder[root] == L'\\' ? 1 : 0;
        }
    }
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

} // namespace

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
                       HANDLE *heldInf)
{
    *platformPath = NULL;
    *heldInf = INVALID_HANDLE_VALUE;
    if (infPath == NULL || infPath[0] == L'\0' || !IsFullyQualified(infPath)) {
        return ERROR_INVALID_PARAMETER;
    }
    // The platform gets one plain spelling of the path, without a \\?\ or
    // \\.\ prefix; that is what is counted, so that every spelling of one
    // file has one limit. SetupAPI takes no longer path, and a path is never
    // cut.
    PWSTR normal = PlatformPath(infPath);
    if (normal == NULL) {
        return ERROR_INVALID_NAME;
    }
    if (lstrlenW(normal) >= MAX_PATH) {
        Release(normal);
        return ERROR_FILENAME_EXCED_RANGE;
    }
    SetLastError(ERROR_SUCCESS);
    DWORD attributes = GetFileAttributesW(infPath);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? PlatformError() : ERROR_ACCESS_DENIED;
        Release(normal);
        return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
    }

    // From here to the end of the operation the file is held open, so that
    // nobody else can write, replace or delete it: the file checked is the
    // file staged or matched. Others may still read it, as SetupAPI does.
    SetLastError(ERROR_SUCCESS);
    HANDLE held = CreateFileW(infPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        DWORD error = PlatformError();
        Release(normal);
        return error;
    }
    // The plain spelling must still name the very file that was given (a
    // \\?\ name that ends in a blank, say, has no such spelling).
    FileIdentity given = {};
    FileIdentity named = {};
    DWORD error = IdentityOfHandle(held, &given);
    if (error == ERROR_SUCCESS &&
        (IdentityOf(normal, &named) != ERROR_SUCCESS || !SameIdentity(given, named))) {
        error = ERROR_INVALID_NAME;
    }
    // A package is never installed from the INF folder itself, where the
    // staged copies live.
    if (error == ERROR_SUCCESS) {
        error = CheckOutsideInfFolder(platform, normal);
    }
    if (error != ERROR_SUCCESS) {
        CloseHandle(held);
        Release(normal);
        return error;
    }
    *platformPath = normal;
    *heldInf = held;
    return ERROR_SUCCESS;
}
