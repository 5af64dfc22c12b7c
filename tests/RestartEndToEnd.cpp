// VelmorRestart.exe, the helper that ships beside Velmor.exe, end to end on
// Wine's own SetupAPI: after the release pair installs a package on a
// present root device, the device's driver is the package's and the helper
// answers 0, "no restart"; after the device and the package are gone it
// answers 0 again. What it cannot tell it answers with 2 and an error line,
// never 0: a bad argument, and the library's lock held by another process
// for longer than the helper waits (a test-only build that waits 2 seconds
// where the shipped one waits a minute). On Windows these cases would change
// the machine's driver store, and no device there is left for a restart on
// demand, so they run under Wine only.
#include "RootDevice.h"
#include "ToolLines.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const wchar_t DeviceId[] = L"ROOT\\VELMOR_RESTART_E2E";

// A full device INF, which Wine's SetupAPI installs on a present device for
// real, writing the device's driver key. Bytes of its own: Wine stages
// packages with the same bytes as one copy.
const char DevicePackage[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n"
    "ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}\r\nProvider=%M%\r\n"
    "DriverVer=01/02/2027,1.1.0.0\r\n[Manufacturer]\r\n%M%=Models,NTamd64\r\n"
    "[Models.NTamd64]\r\n%D%=Install,ROOT\\VELMOR_RESTART_E2E\r\n"
    "[Install.NTamd64]\r\n[Install.NTamd64.Services]\r\nAddService = ,2\r\n"
    "[Strings]\r\nM=\"Velmor\"\r\nD=\"Velmor restart test device\"\r\n";

std::wstring BinFolder()
{
    const std::wstring exe = VelmorPath();
    return exe.substr(0, exe.find_last_of(L'\\'));
}

std::wstring InfFolder()
{
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\INF";
}

// The staged copy that Wine makes under the INF's own name, and its .pnf.
void RemoveStagedCopy(const std::wstring &fileName)
{
    const std::wstring staged = InfFolder() + L"\\" + fileName;
    DeleteFileW(staged.c_str());
    DeleteFileW((staged.substr(0, staged.size() - 4) + L".pnf").c_str());
}

std::wstring DriverInfPath(const RootDevice &root)
{
    SP_DEVINFO_DATA device = root.device;
    HKEY key =
        SetupDiOpenDevRegKey(root.devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return L"";
    }
    wchar_t path[MAX_PATH] = {};
    DWORD size = sizeof path - sizeof path[0];
    DWORD type = 0;
    if (RegQueryValueExW(key, L"InfPath", nullptr, &type, reinterpret_cast<BYTE *>(path), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        path[0] = L'\0';
    }
    RegCloseKey(key);
    return path;
}

// The lines with the package's path in place of <inf>.
std::string Lines(std::string lines, const std::string &path)
{
    for (size_t at = lines.find("<inf>"); at != std::string::npos;
         at = lines.find("<inf>", at + path.size())) {
        lines.replace(at, 5, path);
    }
    return lines;
}

std::string NoRestartLine(const std::wstring &inf)
{
    return "NO RESTART: no device installed from the driver package " + Narrow(inf) +
           " needs a restart.\r\n";
}

TEST(RestartEndToEnd, InstalledOnAPresentDeviceNeedsNoRestart)
{
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "would change this machine's driver store";
    }
    const std::wstring folder = PrepareCase("RestartInstalled", Library::Ours);
    const std::wstring fileName = L"velmor-restart-installed.inf";
    const std::wstring inf = folder + L"\\work\\" + fileName;
    const std::wstring helper = BinFolder() + L"\\VelmorRestart.exe";
    std::vector<std::wstring> removed;
    ASSERT_TRUE(RemoveRootDevicesWithHardwareId(DeviceId, &removed)) << GetLastError();
    RemoveStagedCopy(fileName);
    WriteBytes(inf, DevicePackage);
    RootDevice root;
    ASSERT_TRUE(MakeRootDevice(DeviceId, &root)) << "no root device: " << GetLastError();

    const std::string path = Narrow(inf);
    RunResult install = RunInCase(folder, L"/i " + inf, {});
    EXPECT_EQ(install.output, Lines(INSTALL_ATTEMPT("<inf>") INSTALLED("<inf>"), path));
    // The device is on the package, so the helper read its status.
    EXPECT_EQ(_wcsicmp(DriverInfPath(root).c_str(), fileName.c_str()), 0)
        << Narrow(DriverInfPath(root));

    RunResult query = RunProgramInCase(folder, helper, L"\"" + inf + L"\"", {});
    EXPECT_EQ(query.exitCode, 0U);
    EXPECT_EQ(query.output, NoRestartLine(inf));
    EXPECT_EQ(query.errors, "");

    // Once the device and the package are gone, nothing is on it.
    RemoveRootDevice(&root);
    RunResult uninstall = RunInCase(folder, L"/u " + inf, {});
    EXPECT_EQ(uninstall.output, Lines(UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), path));
    query = RunProgramInCase(folder, helper, L"\"" + inf + L"\"", {});
    EXPECT_EQ(query.exitCode, 0U);
    EXPECT_EQ(query.output, NoRestartLine(inf));

    RemoveStagedCopy(fileName);
    RemoveTree(folder);
}

// Starts VelmorLockHolder.exe, which takes the library's lock and holds it
// for the given time, and waits until it says it holds it.
HANDLE StartLockHolder(const std::wstring &folder, DWORD milliseconds)
{
    const std::wstring said = folder + L"\\holder.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(said.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process = {};
    std::wstring commandLine =
        L"\"" + TestsFolder() + L"\\VelmorLockHolder.exe\" " + std::to_wstring(milliseconds);
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(output);
    if (!started) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    for (int tries = 0; tries < 300 && ReadBytes(said).find("held") == std::string::npos; ++tries) {
        if (WaitForSingleObject(process.hProcess, 100) != WAIT_TIMEOUT) {
            break;
        }
    }
    if (ReadBytes(said).find("held") == std::string::npos) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        return nullptr;
    }
    return process.hProcess;
}

// What the helper cannot tell.
enum class Argument {
    Nothing,  // no argument
    Relative, // the package INF's name alone
    Package,  // the package INF's full path, while another process holds the lock
};

struct CannotTellCase {
    const char *name;
    Argument argument;
    // The error line's code, or nullptr for the usage line.
    const char *code;
};

void PrintTo(const CannotTellCase &c, std::ostream *out)
{
    *out << c.name;
}

const CannotTellCase CannotTellCases[] = {
    {"NoArgument", Argument::Nothing, nullptr},
    {"RelativePath", Argument::Relative, "0x57"},
    {"LockHeld", Argument::Package, "0x102"},
};

class RestartCannotTell : public testing::TestWithParam<CannotTellCase> {};

TEST_P(RestartCannotTell, AnswersTwoAndSaysWhy)
{
    const CannotTellCase &c = GetParam();
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "takes the machine's driver-package lock";
    }
    const std::wstring folder =
        PrepareCase((std::string("RestartCannotTell") + c.name).c_str(), Library::Ours);
    const std::wstring inf = folder + L"\\work\\velmor-restart-cannot-tell.inf";
    WriteBytes(inf, DevicePackage);
    std::wstring arguments;
    std::string shown;
    HANDLE holder = nullptr;
    switch (c.argument) {
    case Argument::Nothing:
        break;
    case Argument::Relative:
        arguments = L"velmor-restart-cannot-tell.inf";
        shown = "velmor-restart-cannot-tell.inf";
        break;
    case Argument::Package:
        arguments = L"\"" + inf + L"\"";
        shown = Narrow(inf);
        holder = StartLockHolder(folder, 30000);
        ASSERT_NE(holder, nullptr) << "the lock holder did not start";
        break;
    }
    RunResult run =
        RunProgramInCase(folder, TestsFolder() + L"\\VelmorRestartShortWait.exe", arguments, {});
    if (holder != nullptr) {
        TerminateProcess(holder, 0);
        WaitForSingleObject(holder, INFINITE);
        CloseHandle(holder);
    }
    EXPECT_EQ(run.exitCode, 2U);
    EXPECT_EQ(run.output,
              c.code == nullptr
                  ? std::string("USAGE: VelmorRestart.exe <full path to the inf file>\r\n")
                  : "ERROR: Could not tell whether a device installed from the driver package " +
                        shown + " needs a restart. Error code - " + c.code + ".\r\n");
    EXPECT_EQ(run.errors, "");
    RemoveTree(folder);
}

INSTANTIATE_TEST_SUITE_P(Restart, RestartCannotTell, testing::ValuesIn(CannotTellCases),
                         [](const testing::TestParamInfo<CannotTellCase> &info) {
                             return info.param.name;
                         });

} // namespace
