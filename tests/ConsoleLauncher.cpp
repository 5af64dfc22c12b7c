// Test-only: starts a program from this process's console with only the
// console's output code page set, and the program's standard output
// redirected to a file. The input code page must stay a different one, so
// that a program taking the code page of its redirected output from the wrong
// one of the two shows it.
// Usage: VelmorConsoleLauncher.exe <output code page> <output file> <command line>
// Exit status: the program's; 1 with the reason on standard error when the
// console or the program cannot be set up.
#include <windows.h>

#include <wchar.h>

#include <iostream>
#include <vector>

static int Fail(PCWSTR reason, unsigned long number)
{
    std::wcerr << reason << number << L"\n";
    return 1;
}

int wmain(int argc, wchar_t *argv[])
{
    if (argc != 4) {
        std::wcerr << L"usage: VelmorConsoleLauncher <output code page> <output file> "
                      L"<command line>\n";
        return 1;
    }
    const UINT outputCodePage = wcstoul(argv[1], nullptr, 10);
    if (!SetConsoleOutputCP(outputCodePage)) {
        return Fail(L"SetConsoleOutputCP failed with ", GetLastError());
    }
    const UINT inputCodePage = GetConsoleCP();
    if (inputCodePage == outputCodePage) {
        return Fail(L"the console's input code page must differ from its output one; both are ",
                    inputCodePage);
    }

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return Fail(L"the output file cannot be created: ", GetLastError());
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::vector<wchar_t> commandLine(argv[3], argv[3] + wcslen(argv[3]) + 1);
    PROCESS_INFORMATION process = {};
    // The program shares this console, and so its two code pages.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    CloseHandle(output);
    if (!started) {
        return Fail(L"CreateProcessW failed with ", startError);
    }
    DWORD exitCode = 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
