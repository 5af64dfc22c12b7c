// The machine-wide lock that both operations take first (difxapi/
// OperationLock.cpp): what other processes may have made or hold, what is
// refused, and how long it is waited for; on the fake lock, and then on the
// platform's own file calls.
#include "DecisionCase.h"
#include "FakePlatform.h"
#include "OperationLock.h"
#include "VelmorRun.h"

#include <thread>

namespace {

const DecisionCase OperationLockCases[] = {
    // The lock: whatever was made first of the old mutex's name changes
    // nothing; a lock file that its holder left, or that another process
    // only looks at, is taken; a folder or file that others could use is
    // refused; another operation's hold is waited for.
    {.name = "LockOldNameEvent",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::OldNameEvent},
    {.name = "LockOldNameMutexAdmitsNobody",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::OldNameMutexAdmitsNobody},
    {.name = "LockOldNameMutexHeld",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::OldNameMutexHeld},
    {.name = "LockFileLeftBehind",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::FileLeftBehind},
    {.name = "LockFileLookedAt",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::FileLookedAt},
    {.name = "LockFolderReadableByUsers",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::FolderReadableByUsers},
    // The lock file is made with a DACL of its own, so what the folder only
    // passes on is no way in.
    {.name = "LockFolderPassesOnToUsers",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::FolderPassesOnToUsers},
    {.name = "LockHeldThenReleased",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::HeldThenReleased},
    {.name = "LockFolderOfAUser",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FolderOfAUser},
    // Where file security comes from Unix owners (Wine), the process's own
    // user is trusted, and no one else.
    {.name = "WineLockFolderOfAnotherUser",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .wine = true,
     .squat = LockSquat::FolderOfAUser},
    {.name = "LockFolderAdmitsUsers",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FolderAdmitsUsers},
    {.name = "LockFileAdmitsUsers",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FileAdmitsUsers},
    {.name = "LockFileAdmitsOnCondition",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FileAdmitsOnCondition},
    {.name = "LockFolderIsLink",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FolderIsLink},
    {.name = "LockFileIsLink",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FileIsLink},
    {.name = "LockHeldForever",
     .path = L"<pkg>",
     .expected = WAIT_TIMEOUT,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::HeldForever},
    {.name = "UninstallLockOldNameMutexHeld",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .infFolder = {StagedAsOem3[0]},
     .squat = LockSquat::OldNameMutexHeld},
    {.name = "UninstallLockHeldForever",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = WAIT_TIMEOUT,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .squat = LockSquat::HeldForever},
};

INSTANTIATE_TEST_SUITE_P(Library, LibraryDecisions, testing::ValuesIn(OperationLockCases),
                         CaseName);

// ---- One operation at a time ----------------------------------------------

// The lock on the platform's own file calls, in a Windows folder of the
// test's own, with a short wait: another operation on a thread of the test
// holds it through the same code.
const wchar_t *LockTestWindows()
{
    static wchar_t windows[MAX_PATH];
    if (windows[0] == L'\0') {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        lstrcpyW(windows, (std::wstring(temp) + L"velmor-decisions-lock\\Windows").c_str());
    }
    return windows;
}

UINT WINAPI LockTestWindowsDirectory(LPWSTR buffer, UINT size)
{
    const std::wstring windows = LockTestWindows();
    if (windows.size() + 1 > size) {
        return static_cast<UINT>(windows.size() + 1);
    }
    CopyTo(buffer, windows);
    return static_cast<UINT>(windows.size());
}

DifxPlatform LockTestPlatform(DWORD wait)
{
    DifxPlatform platform = {};
    platform.GetSystemWindowsDirectoryW = LockTestWindowsDirectory;
    platform.lock = SystemLockPlatform();
    platform.lock.wait = wait;
    return platform;
}

// Another operation: takes the lock on its own thread and holds it until
// released.
struct LockHolder {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD taken = ~0U; // what TakeOperationLock gave the holder
    std::thread thread;
};

void TakeLock(LockHolder *holder)
{
    ResetEvent(holder->held);
    ResetEvent(holder->release);
    holder->thread = std::thread([holder] {
        const DifxPlatform platform = LockTestPlatform(0);
        HANDLE lock = nullptr;
        holder->taken = TakeOperationLock(platform, &lock);
        SetEvent(holder->held);
        WaitForSingleObject(holder->release, INFINITE);
        ReleaseOperationLock(platform, lock);
    });
    WaitForSingleObject(holder->held, INFINITE);
    EXPECT_EQ(holder->taken, 0U) << "the holder did not get the lock";
}

void ReleaseLock(LockHolder *holder)
{
    SetEvent(holder->release);
    holder->thread.join();
}

struct LockRun {
    DWORD result;
    Texts calls;
    Texts infFolderAfter;
    DWORD milliseconds;
};

// An install of a package that no device has, on the fake platform with the
// platform's own lock, waiting for it at most wait milliseconds.
LockRun InstallWithLock(DWORD wait)
{
    static const DecisionCase c{"OperationLock", false, 0, L"<pkg>", 0, {}, {}};
    const std::wstring windows = LockTestWindows();
    const std::wstring folder = windows.substr(0, windows.find_last_of(L'\\'));
    FakeMachine machine;
    machine.c = &c;
    machine.windows = windows;
    machine.infFolder = machine.windows + L"\\INF";
    RemoveTree(machine.infFolder);
    RemoveTree(folder + L"\\pkg");
    for (const std::wstring &sub :
         {folder, folder + L"\\pkg", machine.windows, machine.infFolder}) {
        CreateDirectoryW(sub.c_str(), nullptr);
    }
    machine.platformPath = folder + L"\\pkg\\package.inf";
    WriteBytes(machine.platformPath, c.inf);
    Machine = &machine;
    DifxPlatform platform = FakePlatform(c);
    platform.lock = LockTestPlatform(wait).lock;
    const ULONGLONG start = GetTickCount64();
    LockRun run;
    run.result = InstallDriverPackage(platform, machine.platformPath.c_str(), 0, nullptr, nullptr);
    run.milliseconds = static_cast<DWORD>(GetTickCount64() - start);
    Machine = nullptr;
    run.calls = machine.calls;
    run.infFolderAfter = FilesIn(machine.infFolder);
    return run;
}

// While another operation holds the lock, an operation waits for it: past
// the wait it gives WAIT_TIMEOUT having changed nothing; released within the
// wait, it runs once the holder is done; the file that a released lock
// leaves behind, as a holder that ended leaves it, is taken at once. The
// platform's own calls, on a folder of the test's own (under Wine, file
// security comes from Unix owners and modes, and the lock trusts the
// prefix's user).
TEST(OperationLock, SecondOperationWaitsForTheFirst)
{
    const Texts staged = {STAGE};
    const Texts oem7 = {L"oem7.inf"};
    const std::wstring windows = LockTestWindows();
    RemoveTree(windows.substr(0, windows.find_last_of(L'\\')));
    CreateDirectoryW(windows.substr(0, windows.find_last_of(L'\\')).c_str(), nullptr);
    CreateDirectoryW(windows.c_str(), nullptr);
    LockHolder holder;

    TakeLock(&holder);
    LockRun timedOut = InstallWithLock(200);
    EXPECT_EQ(timedOut.result, 0x102U) << "WAIT_TIMEOUT";
    EXPECT_EQ(timedOut.calls, Texts{});
    EXPECT_EQ(timedOut.infFolderAfter, Texts{});
    EXPECT_GE(timedOut.milliseconds, 150U);
    ReleaseLock(&holder);

    TakeLock(&holder);
    std::thread releaser([&holder] {
        Sleep(300);
        ReleaseLock(&holder);
    });
    LockRun waited = InstallWithLock(30000);
    releaser.join();
    EXPECT_EQ(waited.result, static_cast<DWORD>(DIFX_ERROR_NO_SUCH_DEVINST));
    EXPECT_EQ(waited.calls, staged);
    EXPECT_EQ(waited.infFolderAfter, oem7);
    EXPECT_GE(waited.milliseconds, 250U) << "ran while the lock was held";

    ASSERT_NE(GetFileAttributesW((windows + L"\\Velmor\\DriverPackage.lock").c_str()),
              INVALID_FILE_ATTRIBUTES);
    LockRun leftBehind = InstallWithLock(0);
    EXPECT_EQ(leftBehind.result, static_cast<DWORD>(DIFX_ERROR_NO_SUCH_DEVINST));
    EXPECT_EQ(leftBehind.calls, staged);
    CloseHandle(holder.held);
    CloseHandle(holder.release);
    RemoveTree(windows.substr(0, windows.find_last_of(L'\\')));
}

} // namespace
