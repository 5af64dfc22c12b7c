// Test-only: holds a file open with no sharing for a while, as any process
// that can open a file may, so that a test can show what a writer does
// meanwhile.
// Usage: VelmorFileHolder.exe <file> <milliseconds>
// Prints "held" once the file is held; exits 0 when it let go, 1 with the
// reason on standard error when the file cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

// The exit status carries the failure even where the message cannot be written.
int Fail(const char *message)
{
    static_cast<void>(std::fputs(message, stderr));
    return 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3 || !std::iswdigit(argv[2][0])) {
        return Fail("usage: VelmorFileHolder.exe <file> <milliseconds>\n");
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return Fail("VelmorFileHolder: the file cannot be opened\n");
    }
    // The test waits for this line: without it, the file is let go at once.
    if (std::puts("held") < 0 || std::fflush(stdout) != 0) {
        CloseHandle(file);
        return 1;
    }
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], NULL, 10)));
    CloseHandle(file);
    return 0;
}
