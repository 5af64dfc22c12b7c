// A process that gets in the way of the driver-package lock, for the tests:
// it makes one squat, signals the named ready event, keeps the squat until
// the named done event is set, and exits 0 (or with the code of the failure
// to make the squat, the ready event set all the same).
//   VelmorSquatter event|nobody|held|ended|leftover|lookat <ready event> <done event>
// event, nobody and held make, of the old mutex's name Global\Velmor.DriverPackage,
// an event, a mutex whose DACL admits nobody, and a mutex everyone may open,
// held. ended takes the lock and ends at once without releasing it.
// leftover takes and releases the lock as an operation does, leaving its
// file behind; lookat then also keeps a handle to that file for its
// attributes alone.
#include "OperationLock.h"

#include <windows.h>

#include <sddl.h>

#include <string>

namespace {

const wchar_t OldName[] = L"Global\\Velmor.DriverPackage";

HANDLE MutexWithSecurity(const wchar_t *sddl, BOOL owned)
{
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl, SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
        return nullptr;
    }
    HANDLE mutex = CreateMutexW(&attributes, owned, OldName);
    LocalFree(attributes.lpSecurityDescriptor);
    return mutex;
}

// The lock's file, left behind by an operation that took and released it.
DWORD LeaveLockFile(std::wstring *path)
{
    DifxPlatform platform = {};
    platform.GetSystemWindowsDirectoryW = GetSystemWindowsDirectoryW;
    platform.lock = SystemLockPlatform();
    HANDLE lock = nullptr;
    DWORD error = TakeOperationLock(platform, &lock);
    ReleaseOperationLock(platform, lock);
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    *path = std::wstring(windows) + L"\\Velmor\\DriverPackage.lock";
    return error;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4) {
        return 2;
    }
    const std::wstring kind = argv[1];
    HANDLE object = nullptr;
    DWORD error = ERROR_SUCCESS;
    if (kind == L"event") {
        object = CreateEventW(nullptr, TRUE, FALSE, OldName);
    } else if (kind == L"nobody") {
        object = MutexWithSecurity(L"D:P", FALSE);
    } else if (kind == L"held") {
        object = MutexWithSecurity(L"D:(A;;GA;;;WD)", TRUE);
    } else if (kind == L"ended") {
        // Takes the lock and ends without releasing it, as a crashed
        // operation would.
        DifxPlatform platform = {};
        platform.GetSystemWindowsDirectoryW = GetSystemWindowsDirectoryW;
        platform.lock = SystemLockPlatform();
        HANDLE lock = nullptr;
        error = TakeOperationLock(platform, &lock);
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
        if (ready != nullptr) {
            SetEvent(ready);
        }
        TerminateProcess(GetCurrentProcess(), error);
    } else if (kind == L"leftover" || kind == L"lookat") {
        std::wstring path;
        error = LeaveLockFile(&path);
        HANDLE file = INVALID_HANDLE_VALUE;
        if (error == ERROR_SUCCESS && kind == L"lookat") {
            file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
            error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        }
        // Kept open until the process ends.
        object = file;
    } else {
        return 2;
    }
    if (error == ERROR_SUCCESS && object == nullptr) {
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_FUNCTION;
    }
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (ready != nullptr && done != nullptr) {
        SetEvent(ready);
        if (error == ERROR_SUCCESS) {
            WaitForSingleObject(done, INFINITE);
        }
    } else {
        error = ERROR_INVALID_HANDLE;
    }
    if (ready != nullptr) {
        CloseHandle(ready);
    }
    if (done != nullptr) {
        CloseHandle(done);
    }
    if (object != nullptr && object != INVALID_HANDLE_VALUE) {
        CloseHandle(object);
    }
    return static_cast<int>(error);
}
