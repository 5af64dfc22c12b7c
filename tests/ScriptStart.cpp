// Test-only: starts a command line exactly as written, as a management tool
// starts a program (CreateProcess, no shell in between), waits for it and
// writes its whole exit code to a file: Wine hands a Linux caller only the
// low 8 bits of it. The command line comes through the environment so that
// no quoting of this program's own arguments changes it.
// Usage: VelmorScriptStart.exe <file for the exit code>   (VELMOR_START_LINE)
// Exit status: 0 once the code is written; 1 with the reason on standard
// error when the program cannot be started or the code not written.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

int Fail(const wchar_t *what, DWORD error)
{
    static_cast<void>(fwprintf(stderr, L"VelmorScriptStart: %ls failed with 0x%lX\n", what, error));
    return 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        return Fail(L"the command line (one file name)", ERROR_BAD_ARGUMENTS);
    }
    const DWORD length = GetEnvironmentVariableW(L"VELMOR_START_LINE", NULL, 0);
    if (length == 0) {
        return Fail(L"reading VELMOR_START_LINE", GetLastError());
    }
    std::vector<wchar_t> line(length);
    if (GetEnvironmentVariableW(L"VELMOR_START_LINE", line.data(), length) != length - 1) {
        return Fail(L"reading VELMOR_START_LINE", GetLastError());
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(NULL, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        return Fail(L"starting the command line", GetLastError());
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL read = GetExitCodeProcess(process.hProcess, &code);
    const DWORD error = GetLastError();
    CloseHandle(process.hProcess);
    if (!read) {
        return Fail(L"reading the exit code", error);
    }
    FILE *file = _wfopen(argv[1], L"w");
    if (file == NULL) {
        return Fail(L"opening the file for the exit code", ERROR_OPEN_FAILED);
    }
    const bool written = fprintf(file, "%lu\n", code) > 0;
    return fclose(file) == 0 && written ? 0 : Fail(L"writing the exit code", ERROR_WRITE_FAULT);
}
