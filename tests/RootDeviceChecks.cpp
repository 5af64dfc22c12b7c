// The tests' side of the root devices: a device that stays is a failure, and
// the switch that lets the tests change the machine they run on.
#include "RootDevice.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

void RemoveRootDevice(RootDevice *root)
{
    if (root->devices == INVALID_HANDLE_VALUE) {
        return;
    }
    EXPECT_TRUE(RemoveDevice(root->devices, &root->device))
        << "the root device stays: " << GetLastError();
    SetupDiDestroyDeviceInfoList(root->devices);
    root->devices = INVALID_HANDLE_VALUE;
}

bool MayChangeThisMachine()
{
    wchar_t value[4] = {};
    const DWORD length = GetEnvironmentVariableW(L"VELMOR_TESTS_MAY_CHANGE_THIS_MACHINE", value, 4);
    return length == 1 && value[0] == L'1';
}

namespace {

HANDLE InheritableFile(const std::wstring &path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadAndDelete(const std::wstring &path)
{
    std::string bytes = ReadBytes(path);
    DeleteFileW(path.c_str());
    return bytes;
}

} // namespace

DeviceHelperRun RunDeviceHelper(const std::wstring &arguments)
{
    DeviceHelperRun run;
    const std::wstring program = TestsFolder() + L"\\VelmorDevice.exe";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring outputPath = std::wstring(temp) + L"velmor-device-stdout.txt";
    const std::wstring errorsPath = std::wstring(temp) + L"velmor-device-stderr.txt";
    HANDLE input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output = InheritableFile(outputPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE errors = InheritableFile(errorsPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process = {};
    BOOL started = FALSE;
    // Wine now and then fails a start with 1359 under load; that is tried again.
    for (int attempt = 0; attempt < 4 && !started; ++attempt) {
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    const DWORD startError = GetLastError();
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(errors);
    EXPECT_TRUE(started) << "VelmorDevice.exe did not start: " << startError;
    if (started) {
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    run.output = ReadAndDelete(outputPath);
    run.errors = ReadAndDelete(errorsPath);
    return run;
}
