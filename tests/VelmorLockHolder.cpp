// VelmorLockHolder.exe <milliseconds>: a test-only program that takes the
// library's machine-wide lock as an operation does, says "held" on standard
// output, holds it for the given time and releases it; so that a test can
// show what a second operation does while another one holds the lock.
#include "OperationLock.h"

#include <stdlib.h>
#include <string.h>

namespace {

bool Say(DWORD handle, const char *text)
{
    DWORD written = 0;
    return WriteFile(GetStdHandle(handle), text, static_cast<DWORD>(strlen(text)), &written,
                     NULL) != FALSE;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        Say(STD_ERROR_HANDLE, "USAGE: VelmorLockHolder.exe <milliseconds>\r\n");
        return 2;
    }
    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *platform = SystemPlatform(&error);
    HANDLE lock = NULL;
    if (platform == NULL || TakeOperationLock(*platform, &lock) != ERROR_SUCCESS) {
        Say(STD_ERROR_HANDLE, "VelmorLockHolder: the lock is not had\r\n");
        return 1;
    }
    if (!Say(STD_OUTPUT_HANDLE, "held\r\n")) {
        ReleaseOperationLock(*platform, lock);
        return 1;
    }
    Sleep(static_cast<DWORD>(wcstoul(argv[1], NULL, 10)));
    ReleaseOperationLock(*platform, lock);
    return 0;
}
