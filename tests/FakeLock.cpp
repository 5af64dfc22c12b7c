// The fake platform's lock: the file system's own calls on the case's lock
// folder and file, the security that Windows would report of them, a clock
// that moves only when the library sleeps, and what other processes did to
// the lock before the call (FakePlatform.h).
#include "FakePlatform.h"
#include "VelmorRun.h"

#include <sddl.h>

#include <algorithm>

namespace {

std::wstring Sddl(PSECURITY_DESCRIPTOR descriptor)
{
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, nullptr)) {
        return L"(unreadable)";
    }
    std::wstring sddl = text;
    LocalFree(text);
    return sddl;
}

void RecordSecurity(const wchar_t *what, LPSECURITY_ATTRIBUTES security)
{
    Machine->createdWith.push_back(
        std::wstring(what) + L" " +
        (security != nullptr ? Sddl(security->lpSecurityDescriptor) : L"(none)"));
}

BOOL WINAPI FakeCreateLockFolder(PCWSTR path, LPSECURITY_ATTRIBUTES security)
{
    EXPECT_EQ(std::wstring(path), Machine->lockFolder);
    RecordSecurity(L"folder", security);
    return CreateDirectoryW(path, nullptr);
}

// The file system's own answer, with the share modes Wine enforces as
// Windows documents them.
HANDLE WINAPI FakeOpenLockObject(PCWSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE pattern)
{
    const std::wstring name = path;
    EXPECT_TRUE(name == Machine->lockFolder || name == Machine->lockFile) << Narrow(name);
    EXPECT_TRUE(flags & FILE_FLAG_OPEN_REPARSE_POINT) << "a link would be followed";
    if (disposition != OPEN_EXISTING) {
        RecordSecurity(L"file", security);
    }
    HANDLE handle = CreateFileW(path, access, share, nullptr, disposition, flags, pattern);
    if (handle != INVALID_HANDLE_VALUE) {
        Machine->lockHandles.push_back(handle);
    }
    return handle;
}

BOOL WINAPI FakeCloseLockObject(HANDLE handle)
{
    std::vector<HANDLE> &open = Machine->lockHandles;
    auto at = std::find(open.begin(), open.end(), handle);
    EXPECT_NE(at, open.end()) << "a handle the lock did not open";
    if (at != open.end()) {
        open.erase(at);
    }
    return CloseHandle(handle);
}

bool IsLockFolder(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    GetFileInformationByHandle(handle, &information);
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL WINAPI FakeLockInformation(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    if (!GetFileInformationByHandle(handle, information)) {
        return FALSE;
    }
    const LockSquat squat = Machine->c->squat;
    const bool folder = IsLockFolder(handle);
    if ((folder && squat == LockSquat::FolderIsLink) ||
        (!folder && squat == LockSquat::FileIsLink)) {
        information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return TRUE;
}

// What Windows reports of the folder and the file: what the library made
// them with, unless the case says another process or an administrator
// made them otherwise.
DWORD WINAPI FakeLockSecurity(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted,
                              // cppcheck-suppress constParameter ; GetSecurityInfo's signature
                              PSID *owner, PSID *group, PACL *dacl, PACL *sacl,
                              PSECURITY_DESCRIPTOR *descriptor)
{
    EXPECT_EQ(type, SE_FILE_OBJECT);
    const SECURITY_INFORMATION ownerAndDacl =
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    EXPECT_EQ(wanted, ownerAndDacl);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(sacl, nullptr);
    const bool folder = IsLockFolder(handle);
    if (!folder && Machine->c->squat == LockSquat::SecurityUnreadable) {
        return ERROR_NO_MORE_ITEMS;
    }
    const wchar_t *sddl =
        folder ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" : L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
    switch (Machine->c->squat) {
    case LockSquat::FolderReadableByUsers:
        sddl = folder ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)" : sddl;
        break;
    case LockSquat::FolderPassesOnToUsers:
        sddl = folder ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)"
                        L"(A;OICIIO;FA;;;BU)"
                      : sddl;
        break;
    case LockSquat::FolderOfAUser:
        sddl = folder ? L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" : sddl;
        break;
    case LockSquat::FolderAdmitsUsers:
        sddl = folder ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)" : sddl;
        break;
    case LockSquat::FileAdmitsUsers:
    case LockSquat::FileAdmitsOnCondition:
        sddl = folder ? sddl : L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";
        break;
    default:
        break;
    }
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor,
                                                              nullptr)) {
        return GetLastError();
    }
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
    GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
    void *last = nullptr;
    if (!folder && Machine->c->squat == LockSquat::FileAdmitsOnCondition &&
        GetAce(*dacl, (*dacl)->AceCount - 1, &last)) {
        // A callback ACE is laid out as an allowed one, with its condition
        // after the SID; with none, it allows what it names.
        static_cast<ACE_HEADER *>(last)->AceType = ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    }
    return ERROR_SUCCESS;
}

// Time passes only when the library sleeps; another operation that holds the
// lock lets go of it once the clock passes its time.
void WINAPI FakeSleep(DWORD milliseconds)
{
    EXPECT_GT(milliseconds, 0U) << "a wait that spins";
    Machine->clock += milliseconds;
    if (Machine->other != INVALID_HANDLE_VALUE && Machine->clock >= Machine->otherReleasesAt) {
        CloseHandle(Machine->other);
        Machine->other = INVALID_HANDLE_VALUE;
    }
}

ULONGLONG WINAPI FakeTickCount()
{
    return Machine->clock;
}

const wchar_t OldLockName[] = L"Global\\Velmor.DriverPackage";

HANDLE MutexOfOldName(const wchar_t *sddl, BOOL owned)
{
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                         &attributes.lpSecurityDescriptor, nullptr);
    HANDLE mutex = CreateMutexW(&attributes, owned, OldLockName);
    LocalFree(attributes.lpSecurityDescriptor);
    return mutex;
}

} // namespace

void MakeOldNameSquat(OldNameSquat *squat, LockSquat kind)
{
    if (kind == LockSquat::OldNameEvent) {
        squat->object = CreateEventW(nullptr, TRUE, FALSE, OldLockName);
    } else if (kind == LockSquat::OldNameMutexAdmitsNobody) {
        squat->object = MutexOfOldName(L"D:P", FALSE);
    } else if (kind == LockSquat::OldNameMutexHeld) {
        // Held on a thread of its own, as another process would hold it.
        squat->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        squat->holder = std::thread([squat, held] {
            squat->object = MutexOfOldName(L"D:(A;;GA;;;WD)", TRUE);
            SetEvent(held);
            WaitForSingleObject(squat->release, INFINITE);
            ReleaseMutex(squat->object);
        });
        WaitForSingleObject(held, INFINITE);
        CloseHandle(held);
    } else {
        return;
    }
    EXPECT_NE(squat->object, nullptr) << "the squat could not be made: " << GetLastError();
}

void EndOldNameSquat(OldNameSquat *squat)
{
    if (squat->release != nullptr) {
        SetEvent(squat->release);
        squat->holder.join();
        CloseHandle(squat->release);
    }
    if (squat->object != nullptr) {
        CloseHandle(squat->object);
    }
}

void PrepareLock(FakeMachine *machine)
{
    const LockSquat squat = machine->c->squat;
    const bool fileThere = squat == LockSquat::FileLeftBehind || squat == LockSquat::FileLookedAt ||
                           squat == LockSquat::HeldForever || squat == LockSquat::HeldThenReleased;
    if (!fileThere) {
        return;
    }
    CreateDirectoryW(machine->lockFolder.c_str(), nullptr);
    WriteBytes(machine->lockFile, "");
    if (squat == LockSquat::FileLookedAt) {
        machine->other = CreateFileW(machine->lockFile.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    } else if (squat == LockSquat::HeldForever || squat == LockSquat::HeldThenReleased) {
        // Another operation's open, as the lock makes it.
        machine->other = CreateFileW(machine->lockFile.c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (squat == LockSquat::HeldThenReleased) {
            machine->otherReleasesAt = machine->clock + TwoMinutes;
        }
    }
    EXPECT_TRUE(squat == LockSquat::FileLeftBehind || machine->other != INVALID_HANDLE_VALUE);
}

LockPlatform FakeLock()
{
    LockPlatform lock = {};
    lock.CreateDirectoryW = FakeCreateLockFolder;
    lock.CreateFileW = FakeOpenLockObject;
    lock.GetFileInformationByHandle = FakeLockInformation;
    lock.GetSecurityInfo = FakeLockSecurity;
    lock.CloseHandle = FakeCloseLockObject;
    lock.Sleep = FakeSleep;
    lock.GetTickCount64 = FakeTickCount;
    lock.fileSecurityFromUnix = false;
    // The wait that ships: the fake clock runs it out at once.
    lock.wait = SystemLockPlatform().wait;
    return lock;
}
