// A small caller of a DIFXAPI.dll for the tests: it loads the library by its
// full path and calls one operation with the flags given, as installers
// other than Velmor.exe do, and prints each result. Between repeated calls
// the last error is cleared, so that an answer taken from it would show.
//   VelmorCaller <library> install|uninstall <flags> <inf path> [<calls>]
// Prints "0x<result> reboot=<0|1>" for each call; exits 0, 1 where the
// library cannot be used, 2 for a wrong command line.
#include "DifxApi.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// The status, or 3 where even the message could not be written.
int Report(const char *message, int status)
{
    return std::fputs(message, stderr) < 0 ? 3 : status;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 5 || argc > 6 ||
        (wcscmp(argv[2], L"install") != 0 && wcscmp(argv[2], L"uninstall") != 0)) {
        return Report(
            "usage: VelmorCaller <library> install|uninstall <flags> <inf path> [<calls>]\n", 2);
    }
    HMODULE library = LoadLibraryExW(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        return std::fprintf(stderr, "the library did not load: %lu\n", GetLastError()) < 0 ? 3 : 1;
    }
    const bool install = wcscmp(argv[2], L"install") == 0;
    FARPROC found =
        GetProcAddress(library, install ? "DriverPackageInstallW" : "DriverPackageUninstallW");
    if (found == nullptr) {
        FreeLibrary(library);
        return Report("the library lacks the operation\n", 1);
    }
    auto operation = reinterpret_cast<DriverPackageOperation>(reinterpret_cast<void *>(found));
    const DWORD flags = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 16));
    const long calls = argc == 6 ? std::wcstol(argv[5], nullptr, 10) : 1;
    for (long call = 0; call < calls; ++call) {
        BOOL reboot = FALSE;
        SetLastError(ERROR_SUCCESS);
        DWORD result = operation(argv[4], flags, nullptr, &reboot);
        if (std::printf("0x%lX reboot=%d\n", result, reboot ? 1 : 0) < 0 ||
            std::fflush(stdout) != 0) {
            FreeLibrary(library);
            return 3;
        }
    }
    FreeLibrary(library);
    return 0;
}
