// VelmorStaged.exe <full path to the inf file>: tells whether a staged copy
// of the driver package, with the very bytes of its INF, is in the Windows
// INF folder. Installer recipes and scripts ask it after the tool's uninstall
// error line, which carries no code: a package with no staged copy left is
// gone, one with a copy is still there. It reads the INF folder holding the
// library's machine-wide lock, as the operations do, so that it never reads
// while one of them changes the folder.
//   exit 0 and one line, the staged copy's path: staged;
//   exit 1 and no output: not staged;
//   exit 2 and one line: no answer (no such file, a path the library would
//   refuse, an INF or a folder that cannot be read);
//   exit 3 and one line: cannot tell (a staged name of the package's size
//   that cannot be read, held open by another process, say, where no other
//   has the package's bytes; or the lock still held after a minute's wait);
//   exit 4 and one line: no administrator rights, without which the lock
//   cannot be taken.
// It never answers "not staged" for what it could not read.
// The staged names are those our DIFXAPI.dll takes: oem<digits>.inf, and
// where the platform keeps a staged INF's own name (Wine), that name too.
#include "DriverPackage.h"
#include "Hardening.h"
#include "Message.h"
#include "OperationLock.h"
#include "StagedCopy.h"
#include "Text.h"

#ifdef __MINGW32__
// The path reaches the helper as typed: the start-up expands no wildcards.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

const int Staged = 0;
const int NotStaged = 1;
const int NoAnswer = 2;
const int CannotTell = 3;
const int NoRights = 4;

// How long the helper waits for the lock: long enough for an operation to
// finish, short enough for a management tool's detection. Only a test-only
// build, which never ships, waits less (tests/CMakeLists.txt).
#ifdef VELMOR_TEST_STAGED_WAIT
const DWORD LockWait = VELMOR_TEST_STAGED_WAIT;
#else
const DWORD LockWait = 60 * 1000;
#endif

const WCHAR UsageText[] = L"USAGE: VelmorStaged.exe <full path to the inf file>\n";
const WCHAR StagedText[] = L"STAGED: %ws\\%ws\n";
const WCHAR ErrorText[] =
    L"ERROR: Could not tell whether the driver package %ws is staged. Error code - 0x%X.\n";

// Under the lock, the path is checked as the library checks a package's
// path, so that the helper answers for the file the library would act on,
// and never for a file inside the INF folder. *status is the exit status
// where the answer is not 0 or 1.
DWORD FindCopy(PCWSTR infPath, PWSTR *folder, PWSTR *name, int *status)
{
    *status = NoAnswer;
    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *system = SystemPlatform(&error);
    if (system == NULL) {
        return error;
    }
    DifxPlatform platform = *system;
    platform.lock.wait = LockWait;
    HANDLE lock = NULL;
    error = TakeOperationLock(platform, &lock);
    if (error == WAIT_TIMEOUT) {
        *status = CannotTell;
    } else if (error == ERROR_ACCESS_DENIED) {
        *status = NoRights;
    }
    if (error != ERROR_SUCCESS) {
        return error;
    }
    PWSTR path = NULL;
    HeldPackage held;
    PCWSTR reason = NULL;
    error = CheckPackagePath(platform, infPath, &path, &held, &reason);
    // The library's own search, which the uninstall takes, on the path every
    // platform call gets: it answers "not in the store" only when the whole
    // listing was read and every same-sized staged name compared.
    StagedCopies found;
    if (error == ERROR_SUCCESS) {
        *folder = InfFolder(platform);
        error = *folder != NULL ? FindStagedCopies(platform, path, *folder, &found)
                                : ERROR_PATH_NOT_FOUND;
    }
    if (error == ERROR_SUCCESS) {
        *name = CopyText(found.copies.ids[0]);
        error = *name != NULL ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
    } else if (error == DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE) {
        error = ERROR_SUCCESS;
    } else if (found.unreadable.count > 0) {
        *status = CannotTell;
    }
    FreeStagedCopies(&found);
    Release(path);
    ReleaseHeldPackage(&held);
    ReleaseOperationLock(platform, lock);
    return error;
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    HardenProcess();
    if (argc != 2) {
        PrintMessage(UsageText);
        return NoAnswer;
    }
    PWSTR folder = NULL;
    PWSTR name = NULL;
    int status = NoAnswer;
    DWORD error = FindCopy(argv[1], &folder, &name, &status);
    if (error != ERROR_SUCCESS) {
        PrintMessage(ErrorText, argv[1], error);
    } else if (name != NULL) {
        PrintMessage(StagedText, folder, name);
        status = Staged;
    } else {
        status = NotStaged;
    }
    Release(name);
    Release(folder);
    return status;
}
