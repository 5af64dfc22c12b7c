// VelmorRestart.exe <full path to the inf file>: tells whether a device
// installed from the driver package needs a restart of the machine, which
// the platform asks for where it could not start a device on its new driver.
// Installer recipes and scripts ask it after a successful install. It only
// reads, holding the library's machine-wide lock, as the operations do, so
// that it never reads while one of them installs or removes a package.
//   exit 0 and one line: no device installed from the package needs a
//   restart (none was installed from it, the package not being staged, or
//   every such device's status was read and none asks for one);
//   exit 3010 and a line for each device found to need one, naming it (and
//   the error line where a later device could not be read);
//   exit 2 and one line: cannot tell (no such file, a path the library would
//   refuse, an INF folder, a device list or a device's status that cannot
//   be read, no administrator rights to take the lock, or the lock still
//   held after a minute's wait). It never answers 0 for what it could not
//   read; callers treat "cannot tell" as "a restart is needed".
#include "DriverPackage.h"
#include "Hardening.h"
#include "Message.h"
#include "OperationLock.h"
#include "RestartNeeded.h"
#include "Text.h"

#ifdef __MINGW32__
// The path reaches the helper as typed: the start-up expands no wildcards.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

const int NoRestart = 0;
const int CannotTell = 2;
const int RestartNeeded = 3010;

// How long the helper waits for the lock: long enough for an operation to
// finish, short enough for an installer's last step. Only a test-only build,
// which never ships, waits less (tests/CMakeLists.txt).
#ifdef VELMOR_TEST_RESTART_WAIT
const DWORD LockWait = VELMOR_TEST_RESTART_WAIT;
#else
const DWORD LockWait = 60 * 1000;
#endif

const WCHAR UsageText[] = L"USAGE: VelmorRestart.exe <full path to the inf file>\n";
const WCHAR NoRestartText[] =
    L"NO RESTART: no device installed from the driver package %ws needs a restart.\n";
const WCHAR RestartText[] =
    L"RESTART: the device %ws, installed from the driver package %ws, needs a restart.\n";
const WCHAR ErrorText[] = L"ERROR: Could not tell whether a device installed from the driver "
                          L"package %ws needs a restart. Error code - 0x%X.\n";
const WCHAR StatusErrorText[] =
    L"ERROR: Could not read the status of the device %ws, installed from the driver package "
    L"%ws. Configuration Manager code - 0x%X.\n";

// Under the lock, the path is checked as the library checks a package's
// path, so that the helper answers for the file the library would act on,
// and never for a file inside the INF folder.
DWORD Query(PCWSTR infPath, RestartAnswer *answer)
{
    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *system = SystemPlatform(&error);
    if (system == NULL) {
        return error;
    }
    DifxPlatform platform = *system;
    platform.lock.wait = LockWait;
    HANDLE lock = NULL;
    error = TakeOperationLock(platform, &lock);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    PWSTR path = NULL;
    HeldPackage held;
    PCWSTR reason = NULL;
    error = CheckPackagePath(platform, infPath, &path, &held, &reason);
    PWSTR folder = NULL;
    if (error == ERROR_SUCCESS) {
        folder = InfFolder(platform);
        error = folder != NULL ? FindDevicesNeedingRestart(platform, path, folder, answer)
                               : ERROR_PATH_NOT_FOUND;
    }
    Release(folder);
    Release(path);
    ReleaseHeldPackage(&held);
    ReleaseOperationLock(platform, lock);
    return error;
}

// A device by its instance ID, or a word for one whose ID could not be read.
PCWSTR Named(PCWSTR instanceId)
{
    return instanceId[0] != L'\0' ? instanceId : L"(its instance ID unreadable)";
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    HardenProcess();
    if (argc != 2) {
        PrintMessage(UsageText);
        return CannotTell;
    }
    RestartAnswer answer;
    DWORD error = Query(argv[1], &answer);
    int status = CannotTell;
    // A device found to need a restart is an answer, even where a later one
    // could not be read.
    for (DWORD i = 0; i < answer.devices.count; ++i) {
        PrintMessage(RestartText, Named(answer.devices.ids[i]), argv[1]);
        status = RestartNeeded;
    }
    if (error != ERROR_SUCCESS && answer.unreadDevice != NULL && answer.unreadCode != CR_SUCCESS) {
        PrintMessage(StatusErrorText, Named(answer.unreadDevice), argv[1], answer.unreadCode);
    } else if (error != ERROR_SUCCESS) {
        PrintMessage(ErrorText, argv[1], error);
    } else if (status != RestartNeeded) {
        PrintMessage(NoRestartText, argv[1]);
        status = NoRestart;
    }
    FreeRestartAnswer(&answer);
    return status;
}
