// Starting the real Velmor.exe for a test.
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <utility>

namespace {

// Under load, Wine now and then fails to start a process with
// ERROR_INTERNAL_ERROR (1359) although nothing is wrong with it: such a start
// is made again, up to this many times, each retry reported on the test's
// output. Any other failure is the test's result.
const int StartRetries = 3;

std::wstring FolderOf(const std::wstring &path)
{
    return path.substr(0, path.find_last_of(L"\\/"));
}

// A fresh, empty folder for one case, with app, work and path folders inside.
std::wstring MakeCaseFolder(const char *name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder =
        std::wstring(temp) + L"velmor-tests-" + std::wstring(name, name + strlen(name));
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t *sub : {L"\\app", L"\\work", L"\\path"}) {
        CreateDirectoryW((folder + sub).c_str(), nullptr);
    }
    return folder;
}

bool StartsWithInsensitive(const wchar_t *text, const wchar_t *prefix)
{
    size_t length = wcslen(prefix);
    return _wcsnicmp(text, prefix, length) == 0;
}

// The test's own environment without any stand-in setting, PATH or a
// variable that an assignment sets, plus the given assignments, as a block
// for CreateProcessW.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::wstring> &assignments)
{
    std::vector<wchar_t> block;
    wchar_t *inherited = GetEnvironmentStringsW();
    for (const wchar_t *entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
        bool assigned = false;
        for (const std::wstring &assignment : assignments) {
            const std::wstring name = assignment.substr(0, assignment.find(L'=') + 1);
            assigned = assigned || StartsWithInsensitive(entry, name.c_str());
        }
        if (assigned || StartsWithInsensitive(entry, L"DIFX_STANDIN_") ||
            StartsWithInsensitive(entry, L"PATH=")) {
            continue;
        }
        block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(inherited);
    for (const std::wstring &assignment : assignments) {
        block.insert(block.end(), assignment.c_str(), assignment.c_str() + assignment.size() + 1);
    }
    block.push_back(L'\0');
    return block;
}

HANDLE InheritableFile(const std::wstring &path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

std::string Narrow(const std::wstring &text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t unit : text) {
        narrow += static_cast<char>(unit);
    }
    return narrow;
}

std::wstring TestsFolder()
{
    std::vector<wchar_t> path(32768);
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return FolderOf(std::wstring(path.data(), length));
}

bool RunningUnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring VelmorPath()
{
    return FolderOf(TestsFolder()) + L"\\bin\\Velmor.exe";
}

std::string ReadBytes(const std::wstring &path)
{
    std::string bytes;
    // Shared for writing too: a process that runs at the same time as the one
    // that wrote the file may hold it open, having inherited its handle.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

void WriteBytes(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring PrepareCase(const char *name, Library library)
{
    const std::wstring built = TestsFolder();
    std::wstring folder = MakeCaseFolder(name);
    const std::wstring app = folder + L"\\app\\Velmor.exe";
    const std::wstring work = folder + L"\\work";

    CopyFileW(VelmorPath().c_str(), app.c_str(), FALSE);
    const std::wstring standIn = built + L"\\DIFXAPI.dll";
    const std::wstring hollow = built + L"\\DIFXAPI-hollow.dll";
    switch (library) {
    case Library::Ours:
        CopyFileW((FolderOf(VelmorPath()) + L"\\DIFXAPI.dll").c_str(),
                  (folder + L"\\app\\DIFXAPI.dll").c_str(), FALSE);
        break;
    case Library::Beside:
        CopyFileW(standIn.c_str(), (folder + L"\\app\\DIFXAPI.dll").c_str(), FALSE);
        break;
    case Library::Hollow:
        CopyFileW(hollow.c_str(), (folder + L"\\app\\DIFXAPI.dll").c_str(), FALSE);
        break;
    case Library::Corrupt:
        WriteBytes(folder + L"\\app\\DIFXAPI.dll", "MZ, but no image follows\r\n");
        break;
    case Library::WorkingFolder:
        CopyFileW(standIn.c_str(), (work + L"\\DIFXAPI.dll").c_str(), FALSE);
        break;
    case Library::OnPath:
        CopyFileW(standIn.c_str(), (folder + L"\\path\\DIFXAPI.dll").c_str(), FALSE);
        break;
    case Library::None:
        break;
    }
    // A helper DLL that a library might load by bare name: planted in the
    // working folder and on PATH, where it must never be found, and beside
    // the tool under another name, where it may.
    CopyFileW(hollow.c_str(), (work + L"\\VelmorHelper.dll").c_str(), FALSE);
    CopyFileW(hollow.c_str(), (folder + L"\\path\\VelmorHelper.dll").c_str(), FALSE);
    CopyFileW(hollow.c_str(), (folder + L"\\app\\VelmorBeside.dll").c_str(), FALSE);
    // Files that a wildcard in a path would match, if anything expanded it.
    for (const wchar_t *file : {L"\\a.inf", L"\\b.inf", L"\\driver.inf"}) {
        WriteBytes(work + file, "[Version]\r\n");
    }
    return folder;
}

RunResult RunInCase(const std::wstring &folder, const std::wstring &arguments,
                    std::vector<std::wstring> settings)
{
    return RunProgramInCase(folder, folder + L"\\app\\Velmor.exe", arguments, std::move(settings));
}

RunResult RunProgramInCase(const std::wstring &folder, const std::wstring &program,
                           const std::wstring &arguments, std::vector<std::wstring> settings)
{
    RunResult run;
    const std::wstring work = folder + L"\\work";
    const std::wstring logPath = folder + L"\\calls.log";
    DeleteFileW(logPath.c_str());

    settings.push_back(L"DIFX_STANDIN_LOG=" + logPath);
    // The case's path folder comes first on PATH.
    std::vector<wchar_t> path(32768);
    DWORD length = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    settings.push_back(L"PATH=" + folder + L"\\path;" + std::wstring(path.data(), length));
    std::vector<wchar_t> environment = EnvironmentBlock(settings);

    HANDLE input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output = InheritableFile(folder + L"\\stdout.bin", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE errors = InheritableFile(folder + L"\\stderr.bin", GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;

    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    std::vector<wchar_t> mutableCommandLine(commandLine.begin(), commandLine.end());
    mutableCommandLine.push_back(L'\0');
    PROCESS_INFORMATION process = {};
    BOOL started = FALSE;
    DWORD startError = ERROR_SUCCESS;
    for (int attempt = 1;; ++attempt) {
        // Detached: the tool has no console, as under a service or a redirected installer.
        started = CreateProcessW(program.c_str(), mutableCommandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, environment.data(),
                                 work.c_str(), &startup, &process);
        startError = started ? ERROR_SUCCESS : GetLastError();
        if (started || startError != ERROR_INTERNAL_ERROR || attempt > StartRetries) {
            break;
        }
        std::cout << "CreateProcessW failed with " << startError << "; retry " << attempt << " of "
                  << StartRetries << std::endl;
        Sleep(100 * attempt);
    }
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(errors);
    EXPECT_TRUE(started) << "CreateProcessW failed with " << startError;
    if (!started) {
        return run;
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    run.output = ReadBytes(folder + L"\\stdout.bin");
    run.errors = ReadBytes(folder + L"\\stderr.bin");
    std::string calls = ReadBytes(logPath);
    run.calls.assign(reinterpret_cast<const wchar_t *>(calls.data()),
                     calls.size() / sizeof(wchar_t));
    return run;
}

RunResult RunVelmor(const char *name, const std::wstring &arguments, Library library,
                    const std::vector<std::wstring> &settings)
{
    const std::wstring folder = PrepareCase(name, library);
    RunResult run = RunInCase(folder, arguments, settings);
    RemoveTree(folder);
    return run;
}

void ExpectRun(const RunResult &run, const std::string &output, const std::wstring &calls)
{
    EXPECT_EQ(run.exitCode, 0U);
    EXPECT_EQ(run.output, output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.calls, calls);
}
