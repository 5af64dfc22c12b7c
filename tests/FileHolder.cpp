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

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3 || !std::iswdigit(argv[2][0])) {
        std::fputs("usage: VelmorFileHolder.exe <file> <milliseconds>\n", stderr);
        return 1;
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "VelmorFileHolder: opening the file failed with %lu\n", GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], NULL, 10)));
    CloseHandle(file);
    return 0;
}
