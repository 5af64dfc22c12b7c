// What both operations do before and after their own work: the checks of
// the arguments and the package path, made before any platform call that
// could change the machine, the reboot flag and the non-interactive mode.
#include "DriverPackage.h"
#include "OperationLock.h"
#include "Text.h"

namespace {

const WCHAR LongPathPrefix[] = L"\\\\?\\";

bool IsSeparator(WCHAR c)
{
    return c == L'\\' || c == L'/';
}

// A drive letter with a root, a UNC path, or a \\?\ path.
bool IsFullyQualified(PCWSTR path)
{
    bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                 path[1] == L':' && IsSeparator(path[2]);
    bool unc =
        IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] != L'\0' && !IsSeparator(path[2]);
    return drive || unc;
}

// The path made absolute and in its long form, as a new heap text.
PWSTR NormalPath(PCWSTR path)
{
    DWORD length = GetFullPathNameW(path, 0, NULL, NULL);
    if (length == 0) {
        return NULL;
    }
    PWSTR full = static_cast<PWSTR>(Allocate(length * sizeof(WCHAR)));
    if (full == NULL || GetFullPathNameW(path, length, full, NULL) == 0) {
        Release(full);
        return NULL;
    }
    DWORD longLength = GetLongPathNameW(full, NULL, 0);
    PWSTR longPath =
        longLength > 0 ? static_cast<PWSTR>(Allocate(longLength * sizeof(WCHAR))) : NULL;
    if (longPath != NULL && GetLongPathNameW(full, longPath, longLength) > 0) {
        Release(full);
        return longPath;
    }
    Release(longPath);
    return full;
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

DWORD CheckPackagePath(const DifxPlatform &platform, PCWSTR infPath)
{
    if (infPath == NULL || infPath[0] == L'\0' || !IsFullyQualified(infPath)) {
        return ERROR_INVALID_PARAMETER;
    }
    PCWSTR plain = infPath;
    if (StartsWithIgnoringCase(infPath, LongPathPrefix)) {
        plain += ARRAYSIZE(LongPathPrefix) - 1;
    }
    // SetupAPI takes no longer path, and a path is never cut.
    if (lstrlenW(plain) >= MAX_PATH) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    SetLastError(ERROR_SUCCESS);
    DWORD attributes = GetFileAttributesW(infPath);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = PlatformError();
        return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return ERROR_ACCESS_DENIED;
    }

    // A package is never installed from the INF folder itself, where the
    // staged copies live; a path that only spells it otherwise counts too.
    PWSTR folder = InfFolder(platform);
    PWSTR normalFolder = folder != NULL ? NormalPath(folder) : NULL;
    PWSTR inside = normalFolder != NULL ? JoinTexts(normalFolder, L"\\", NULL) : NULL;
    PWSTR normal = NormalPath(plain);
    DWORD error = ERROR_SUCCESS;
    if (inside == NULL || normal == NULL) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } else if (StartsWithIgnoringCase(normal, inside)) {
        error = ERROR_CANT_ACCESS_FILE;
    }
    Release(normal);
    Release(inside);
    Release(normalFolder);
    Release(folder);
    return error;
}

DWORD RunOperation(const DifxPlatform &platform, PCWSTR infPath, DWORD flags, DWORD knownFlags,
                   const DriverPackageInstallerInfo *installerInfo, BOOL *needReboot,
                   OperationBody body)
{
    if (needReboot != NULL) {
        *needReboot = FALSE;
    }
    if ((flags & ~knownFlags) != 0) {
        return ERROR_INVALID_FLAGS;
    }
    if (installerInfo != NULL) {
        return ERROR_NOT_SUPPORTED;
    }
    DWORD error = CheckPackagePath(platform, infPath);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    HANDLE lock = NULL;
    error = TakeOperationLock(platform, &lock);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    BOOL reboot = FALSE;
    bool silent = (flags & DriverPackageSilent) != 0;
    BOOL wasNonInteractive = silent ? platform.SetupSetNonInteractiveMode(TRUE) : FALSE;
    error = body(platform, infPath, flags, &reboot);
    ReleaseOperationLock(lock);
    if (silent) {
        platform.SetupSetNonInteractiveMode(wasNonInteractive);
    }
    if (needReboot != NULL) {
        *needReboot = reboot;
    }
    return error;
}
