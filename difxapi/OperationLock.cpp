// The machine-wide lock as a file that no process without administrator
// rights can create, open or keep open. Creating a file needs the right to
// add files to its folder, which %SystemRoot% grants only to SYSTEM and the
// administrators; the folder and the file get a DACL of SYSTEM and the
// Administrators group alone. A handle opened without sharing keeps every
// other open that asks for reading, writing or deleting out until it is
// closed, and the system closes it when its process ends. A named kernel
// object would not do: anyone may create one in the global namespace first,
// of any type and with any DACL.
#include "OperationLock.h"
#include "Text.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

const WCHAR LockFolderName[] = L"\\Velmor";
const WCHAR LockFileName[] = L"\\DriverPackage.lock";
// Owned by the Administrators group (never by the creating user, which a
// policy can make the default owner), full access for SYSTEM and the
// Administrators group alone, nothing inherited from the Windows folder.
const WCHAR FolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
const WCHAR FileSecurity[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
// How long a waiting operation sleeps before it tries again.
const DWORD RetryInterval = 50;

// What anyone may be allowed on the folder or the file without being able
// to add, remove or rename a file in it, or to hold the file open.
const ACCESS_MASK HarmlessOnFile = SYNCHRONIZE | READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_READ_EA;
const ACCESS_MASK HarmlessOnFolder =
    HarmlessOnFile | FILE_LIST_DIRECTORY | FILE_TRAVERSE | GENERIC_READ | GENERIC_EXECUTE;

// The process's own user, which the lock trusts only where the platform
// makes every file's owner that user (LockPlatform::fileSecurityFromUnix).
PSID ProcessUser(BYTE *buffer, DWORD size)
{
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return NULL;
    }
    DWORD needed = 0;
    BOOL read = GetTokenInformation(token, TokenUser, buffer, size, &needed);
    CloseHandle(token);
    return read ? reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid : NULL;
}

bool Trusted(const LockPlatform &lock, PSID sid, PSID processUser)
{
    return IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           (lock.fileSecurityFromUnix && processUser != NULL && EqualSid(sid, processUser));
}

// Whether the folder or file is a plain one of SYSTEM and the
// administrators alone: no link, an owner of theirs, and a DACL that lets
// nobody else do more than look. What cannot be read is refused.
DWORD CheckAdminsAlone(const LockPlatform &lock, HANDLE object, bool folder)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    SetLastError(ERROR_SUCCESS);
    if (!lock.GetFileInformationByHandle(object, &information)) {
        return PlatformError();
    }
    const bool isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || isFolder != folder) {
        return ERROR_INVALID_OWNER;
    }
    PSID owner = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    DWORD error = lock.GetSecurityInfo(object, SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, NULL, &dacl, NULL, &descriptor);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    BYTE userBuffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    PSID user = lock.fileSecurityFromUnix ? ProcessUser(userBuffer, sizeof userBuffer) : NULL;
    // No DACL at all lets everyone in.
    bool alone = owner != NULL && dacl != NULL && Trusted(lock, owner, user);
    const ACCESS_MASK harmless = folder ? HarmlessOnFolder : HarmlessOnFile;
    for (DWORD i = 0; alone && i < dacl->AceCount; ++i) {
        void *entry = NULL;
        if (!GetAce(dacl, i, &entry)) {
            alone = false;
            break;
        }
        const ACE_HEADER *header = static_cast<const ACE_HEADER *>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            alone = false;
            break;
        }
        const ACCESS_ALLOWED_ACE *allowed = static_cast<const ACCESS_ALLOWED_ACE *>(entry);
        PSID sid = const_cast<DWORD *>(&allowed->SidStart);
        alone = Trusted(lock, sid, user) || (allowed->Mask & ~harmless) == 0;
    }
    LocalFree(descriptor);
    return alone ? ERROR_SUCCESS : ERROR_INVALID_OWNER;
}

PWSTR LockFolder(const DifxPlatform &platform)
{
    WCHAR windows[MAX_PATH];
    UINT length = platform.GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return NULL;
    }
    if (windows[length - 1] == L'\\') {
        windows[length - 1] = L'\0';
    }
    return JoinTexts(windows, LockFolderName, NULL);
}

// Makes the lock's folder where it is missing, and checks the one that is
// there.
DWORD PrepareFolder(const LockPlatform &lock, PCWSTR folder)
{
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, FALSE};
    SetLastError(ERROR_SUCCESS);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            FolderSecurity, SDDL_REVISION_1, &attributes.lpSecurityDescriptor, NULL)) {
        return PlatformError();
    }
    SetLastError(ERROR_SUCCESS);
    BOOL made = lock.CreateDirectoryW(folder, &attributes);
    DWORD error = made ? ERROR_SUCCESS : PlatformError();
    LocalFree(attributes.lpSecurityDescriptor);
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
        return error;
    }
    SetLastError(ERROR_SUCCESS);
    HANDLE handle = lock.CreateFileW(
        folder, READ_CONTROL | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    error = CheckAdminsAlone(lock, handle, true);
    lock.CloseHandle(handle);
    return error;
}

// One try at the lock file: 0 with *file, ERROR_SHARING_VIOLATION while
// another operation holds it, or a failure's code.
DWORD TryLockFile(const LockPlatform &lock, PCWSTR path, HANDLE *file)
{
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, FALSE};
    SetLastError(ERROR_SUCCESS);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            FileSecurity, SDDL_REVISION_1, &attributes.lpSecurityDescriptor, NULL)) {
        return PlatformError();
    }
    // Reading is asked for so that the share mode applies: an open for
    // nothing but attributes or security neither blocks nor is blocked.
    SetLastError(ERROR_SUCCESS);
    HANDLE opened = lock.CreateFileW(path, GENERIC_READ, 0, &attributes, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    DWORD error = opened == INVALID_HANDLE_VALUE ? PlatformError() : ERROR_SUCCESS;
    LocalFree(attributes.lpSecurityDescriptor);
    if (error == ERROR_SUCCESS) {
        error = CheckAdminsAlone(lock, opened, false);
        if (error != ERROR_SUCCESS) {
            lock.CloseHandle(opened);
            opened = NULL;
        }
    }
    *file = error == ERROR_SUCCESS ? opened : NULL;
    return error;
}

} // namespace

DWORD TakeOperationLock(const DifxPlatform &platform, HANDLE *lock)
{
    *lock = NULL;
    const LockPlatform &calls = platform.lock;
    const ULONGLONG start = calls.GetTickCount64();
    PWSTR folder = LockFolder(platform);
    PWSTR path = folder != NULL ? JoinTexts(folder, LockFileName, NULL) : NULL;
    DWORD error = path == NULL ? ERROR_NOT_ENOUGH_MEMORY : PrepareFolder(calls, folder);
    while (error == ERROR_SUCCESS) {
        error = TryLockFile(calls, path, lock);
        if (error != ERROR_SHARING_VIOLATION) {
            break;
        }
        ULONGLONG waited = calls.GetTickCount64() - start;
        if (waited >= calls.wait) {
            error = WAIT_TIMEOUT;
            break;
        }
        ULONGLONG left = calls.wait - waited;
        calls.Sleep(left < RetryInterval ? static_cast<DWORD>(left) : RetryInterval);
        error = ERROR_SUCCESS;
    }
    Release(path);
    Release(folder);
    return error;
}

void ReleaseOperationLock(const DifxPlatform &platform, HANDLE lock)
{
    if (lock != NULL) {
        platform.lock.CloseHandle(lock);
    }
}
