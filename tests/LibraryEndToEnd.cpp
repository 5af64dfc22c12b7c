// Velmor.exe with our DIFXAPI.dll, as they ship, on Wine's own SetupAPI:
// each case runs its steps in order and checks the exact lines and how many
// copies of the package the Windows INF folder holds afterwards. A case may
// make a root-enumerated device with a hardware ID of its own for its steps,
// and removes it afterwards. On Windows these cases would change the
// machine's driver store, so they run under Wine only.
#include "ToolLines.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct LibraryStep {
    // "<inf>" stands for the full path of the case's package, "<work>" for
    // the working folder, "<long>" for a package path of 260 characters,
    // "<in-inf>" for a copy of it in the INF folder (and
    // "<in-inf-other-case>" for that path in upper case).
    const wchar_t *arguments;
    const char *output;
    size_t copiesAfter; // files in C:\windows\inf with the package's bytes
};

struct LibraryCase {
    const char *name;
    std::string inf;  // "<id>" stands for the case's device ID, in lower case
    bool makesDevice; // a root device with that ID in upper case is made for the steps
    std::vector<LibraryStep> steps;
    // The Windows version that the prefix reports for the steps (winecfg's
    // name for it); a new prefix reports Windows 7.
    const wchar_t *windowsVersion = nullptr;
};

#define PACKAGE(manufacturer, models)                                                              \
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n"                                  \
    "ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}\r\nProvider=%M%\r\n"                         \
    "DriverVer=12/18/2026,1.1.0.0\r\n[Manufacturer]\r\n%M%=" manufacturer "\r\n" models            \
    "[Install.NTamd64]\r\n[Strings]\r\nM=\"Velmor\"\r\nD=\"Velmor test device\"\r\n"

#define DEVICE_PACKAGE PACKAGE("Models,NTamd64", "[Models.NTamd64]\r\n%D%=Install,<id>\r\n")
#define BUILD_PACKAGE                                                                              \
    PACKAGE("Models,NTamd64,NTamd64.10.0...14310",                                                 \
            "[Models.NTamd64]\r\n[Models.NTamd64.10.0...14310]\r\n%D%=Install,<id>\r\n")

const LibraryCase LibraryCases[] = {
    // No device has the ID: staged once, however often installed; uninstall
    // removes it, and a second uninstall stages nothing.
    {"NoMatchingDevice",
     DEVICE_PACKAGE,
     false,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES, 1},
      {L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES, 1},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), 0},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALL_ERROR("<inf>"), 0}}},
    // The device reports its ID in other letter case.
    {"MatchingRootDevice",
     DEVICE_PACKAGE,
     true,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALLED("<inf>"), 1},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), 0}}},
    {"X86OnlyModels",
     PACKAGE("Models", "[Models]\r\n%D%=Install,root\\winebus\r\n"),
     false,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVICE_IDS("<inf>"), 1},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), 0}}},

    // A models section decorated with a build number is for Windows 10 build
    // 14310 and later alone; on Windows 7 the plain NTamd64 one, empty here,
    // is chosen.
    {"BuildDecorationOnWindows7",
     BUILD_PACKAGE,
     true,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVICE_IDS("<inf>"), 1},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), 0}}},
    {"BuildDecorationOnWindows10",
     BUILD_PACKAGE,
     true,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALLED("<inf>"), 1},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), 0}},
     L"win10"},

    // Refused paths and files: an error line with a code, and nothing staged.
    {"MissingFile",
     DEVICE_PACKAGE,
     false,
     {{L"/i <work>\\missing.inf",
       INSTALL_ATTEMPT("<work>\\missing.inf") INSTALL_ERROR("<work>\\missing.inf", "0x2"), 0},
      {L"/u <work>\\missing.inf",
       UNINSTALL_ATTEMPT("<work>\\missing.inf") UNINSTALL_ERROR("<work>\\missing.inf"), 0}}},
    {"RelativePath",
     DEVICE_PACKAGE,
     false,
     {{L"/i LibraryEndToEnd.inf",
       INSTALL_ATTEMPT("LibraryEndToEnd.inf") INSTALL_ERROR("LibraryEndToEnd.inf", "0x57"), 0}}},
    {"NotAnInf",
     "[fonts]\r\n[extensions]\r\n[mci extensions]\r\n",
     false,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALL_ERROR("<inf>", "0xE0000100"), 0}}},
    {"Folder",
     DEVICE_PACKAGE,
     false,
     {{L"/i <work>", INSTALL_ATTEMPT("<work>") INSTALL_ERROR("<work>", "0x5"), 0}}},
    {"EmptyPath",
     DEVICE_PACKAGE,
     false,
     {{L"/i \"\"", INSTALL_ATTEMPT("") INSTALL_ERROR("", "0x57"), 0}}},
    // The package is put into the INF folder itself by the test.
    {"InsideInfFolder",
     DEVICE_PACKAGE,
     false,
     {{L"/i <in-inf>", INSTALL_ATTEMPT("<in-inf>") INSTALL_ERROR("<in-inf>", "0x780"), 1},
      {L"/u <in-inf-other-case>",
       UNINSTALL_ATTEMPT("<in-inf-other-case>") UNINSTALL_ERROR("<in-inf-other-case>"), 1}}},
    {"PathOf260Characters",
     DEVICE_PACKAGE,
     false,
     {{L"/i <long>", INSTALL_ATTEMPT("<long>") INSTALL_ERROR("<long>", "0xCE"), 0}}},
};

void PrintTo(const LibraryCase &c, std::ostream *out)
{
    *out << c.name;
}

template <typename Text> void ReplaceAll(Text &text, const Text &token, const Text &value)
{
    for (size_t at = text.find(token); at != Text::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

// The paths here are ASCII, which every code page keeps as it is.
std::string Narrow(const std::wstring &text)
{
    return std::string(text.begin(), text.end());
}

struct Places {
    std::wstring inf;
    std::wstring work;
    std::wstring longPath;
    std::wstring inInfFolder;
};

std::wstring Upper(std::wstring text)
{
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring Expand(const wchar_t *text, const Places &places)
{
    std::wstring expanded = text;
    ReplaceAll<std::wstring>(expanded, L"<inf>", places.inf);
    ReplaceAll<std::wstring>(expanded, L"<work>", places.work);
    ReplaceAll<std::wstring>(expanded, L"<long>", places.longPath);
    ReplaceAll<std::wstring>(expanded, L"<in-inf-other-case>", Upper(places.inInfFolder));
    ReplaceAll<std::wstring>(expanded, L"<in-inf>", places.inInfFolder);
    return expanded;
}

std::string Expand(const char *text, const Places &places)
{
    std::string expanded = text;
    ReplaceAll<std::string>(expanded, "<inf>", Narrow(places.inf));
    ReplaceAll<std::string>(expanded, "<work>", Narrow(places.work));
    ReplaceAll<std::string>(expanded, "<long>", Narrow(places.longPath));
    ReplaceAll<std::string>(expanded, "<in-inf-other-case>", Narrow(Upper(places.inInfFolder)));
    ReplaceAll<std::string>(expanded, "<in-inf>", Narrow(places.inInfFolder));
    return expanded;
}

std::wstring WindowsInfFolder()
{
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\inf";
}

size_t CopiesInInfFolder(const std::string &bytes)
{
    const std::wstring folder = WindowsInfFolder();
    size_t copies = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            ReadBytes(folder + L"\\" + found.cFileName) == bytes) {
            ++copies;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return copies;
}

// A root-enumerated device of the System class with one hardware ID, as an
// installer's device creation makes it; DIF_REMOVE takes it away again.
struct RootDevice {
    HDEVINFO devices = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device = {};
};

const GUID SystemClass = {
    0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

bool MakeRootDevice(const std::wstring &hardwareId, RootDevice *root)
{
    root->devices = SetupDiCreateDeviceInfoList(&SystemClass, nullptr);
    if (root->devices == INVALID_HANDLE_VALUE) {
        return false;
    }
    root->device.cbSize = sizeof root->device;
    std::wstring ids = hardwareId + L'\0' + L'\0';
    return SetupDiCreateDeviceInfoW(root->devices, L"VELMOR_E2E", &SystemClass, nullptr, nullptr,
                                    DICD_GENERATE_ID, &root->device) &&
           SetupDiSetDeviceRegistryPropertyW(root->devices, &root->device, SPDRP_HARDWAREID,
                                             reinterpret_cast<const BYTE *>(ids.data()),
                                             static_cast<DWORD>(ids.size() * sizeof(wchar_t))) &&
           SetupDiCallClassInstaller(DIF_REGISTERDEVICE, root->devices, &root->device);
}

void RemoveRootDevice(RootDevice *root)
{
    if (root->devices == INVALID_HANDLE_VALUE) {
        return;
    }
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, root->devices, &root->device))
        << "the root device stays: " << GetLastError();
    SetupDiDestroyDeviceInfoList(root->devices);
}

// Switches the Windows version that the prefix reports, as winecfg -v does.
void SetWindowsVersion(const wchar_t *version)
{
    std::wstring command = std::wstring(L"winecfg.exe -v ") + version;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    BOOL started = FALSE;
    // Wine now and then fails a start with 1359 under load; that is tried
    // again, and each retry said.
    for (int attempt = 0; attempt < 4 && !started; ++attempt) {
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                                 nullptr, nullptr, &startup, &process);
        if (!started && GetLastError() != 1359) {
            break;
        }
        if (!started) {
            std::cout << "winecfg did not start (1359); retry " << attempt + 1 << std::endl;
        }
    }
    ASSERT_TRUE(started) << "winecfg did not start: " << GetLastError();
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(status, 0U) << "winecfg -v " << std::string(version, version + wcslen(version));
}

class LibraryEndToEnd : public testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryEndToEnd, StagesInstallsAndRemovesWithWinesSetupApi)
{
    const LibraryCase &c = GetParam();
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "would change this machine's driver store";
    }
    const std::wstring folder = PrepareCase(c.name, Library::Ours);
    Places places;
    places.work = folder + L"\\work";
    // A file name of the case's own, since Wine stages an INF under its name.
    const std::wstring fileName =
        L"velmor-" + std::wstring(c.name, c.name + strlen(c.name)) + L".inf";
    places.inf = places.work + L"\\" + fileName;
    places.inInfFolder = WindowsInfFolder() + L"\\" + fileName;
    places.longPath =
        places.work + L"\\" + std::wstring(260 - places.work.size() - 5, L'l') + L".inf";
    ASSERT_EQ(places.longPath.size(), 260U);

    std::string id = "root\\velmor_e2e_" + std::string(c.name);
    std::transform(id.begin(), id.end(), id.begin(),
                   [](char l) { return static_cast<char>(tolower(l)); });
    std::string inf = c.inf;
    ReplaceAll<std::string>(inf, "<id>", id);
    WriteBytes(places.inf, inf);
    WriteBytes(L"\\\\?\\" + places.longPath, inf);
    DeleteFileW(places.inInfFolder.c_str());
    ASSERT_EQ(CopiesInInfFolder(inf), 0U) << "left over from an earlier run";
    bool inInfFolder = false;
    for (const LibraryStep &step : c.steps) {
        inInfFolder = inInfFolder || wcsstr(step.arguments, L"<in-inf") != nullptr;
    }
    if (inInfFolder) {
        WriteBytes(places.inInfFolder, inf);
    }

    RootDevice root;
    if (c.makesDevice) {
        std::wstring deviceId(id.begin(), id.end());
        CharUpperW(deviceId.data());
        ASSERT_TRUE(MakeRootDevice(deviceId, &root)) << "no root device: " << GetLastError();
    }
    if (c.windowsVersion != nullptr) {
        SetWindowsVersion(c.windowsVersion);
    }
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const LibraryStep &step = c.steps[i];
        RunResult run = RunInCase(folder, Expand(step.arguments, places), {});
        EXPECT_EQ(run.exitCode, 0U);
        EXPECT_EQ(run.output, Expand(step.output, places));
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(CopiesInInfFolder(inf), step.copiesAfter);
    }
    if (c.windowsVersion != nullptr) {
        SetWindowsVersion(L"win7");
    }
    RemoveRootDevice(&root);
    DeleteFileW(places.inInfFolder.c_str());
    RemoveTree(folder);
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryEndToEnd, testing::ValuesIn(LibraryCases),
                         [](const testing::TestParamInfo<LibraryCase> &info) {
                             return info.param.name;
                         });

} // namespace
