// Velmor.exe with our DIFXAPI.dll, as they ship, on Wine's own SetupAPI:
// each case runs its steps in order and checks the exact lines and how many
// copies of the package the Windows INF folder holds afterwards. A case may
// make a root-enumerated device with a hardware ID of its own for its steps,
// and removes it afterwards (or in a step of its own). A case that needs a
// Windows version sets it, and puts the prefix back to the version it had
// (a new Wine 8 prefix reports Windows 7, a new Wine 10 one Windows 10). On
// Windows these cases would change the machine's driver store, so they run
// there only where the machine may be changed
// (VELMOR_TESTS_MAY_CHANGE_THIS_MACHINE=1), and then only the cases that do
// not depend on Wine.
#include "RootDevice.h"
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
    // "<in-inf-other-case>" for that path in upper case, "<in-inf-z>" for it
    // on Wine's Z: drive, "<in-inf-device>" for it after \\.\ and
    // "<in-inf-link>" for it through a folder that is a symbolic link to the
    // INF folder).
    // nullptr: the step removes the case's device instead of running the tool.
    const wchar_t *arguments;
    const char *output;
    size_t copiesAfter; // files in C:\windows\inf with the package's bytes
    // The device's driver key names the staged copy afterwards (InfPath).
    bool driverFromPackage = false;
    // The arguments are VelmorCaller's after the library's path, and its
    // lines the output: a caller with flags of its own.
    bool byCaller = false;
    // A DLL that Wine's per-program override takes away from VelmorCaller
    // for the step (an override in the environment of a process started from
    // inside Wine is not read).
    const wchar_t *disabledDll = nullptr;
};

// The fields follow the order in which the rows read best; the padding that
// costs is nothing in a test table.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct LibraryCase {
    const char *name;
    // "<id>" stands for the case's device ID in lower case, "<ID>" in upper case
    std::string inf;
    bool makesDevice; // a root device with that ID in upper case is made for the steps
    std::vector<LibraryStep> steps;
    // The Windows version that the prefix reports for the steps (winecfg's
    // name for it); nullptr keeps the prefix's own.
    const wchar_t *windowsVersion = nullptr;
    // An oemNN.inf with the package's bytes is put into the INF folder too,
    // and the folder must end as it began.
    bool plantsStagedCopy = false;
    // The package's INF has its read-only attribute set, as a file copied
    // from a CD or an ISO has it.
    bool readOnlyPackage = false;
    // Another oemNN.inf of the package's size, with other bytes, is held
    // open with no sharing through the steps, as any process may hold it.
    bool holdsOtherStagedName = false;
};

#define PACKAGE(manufacturer, models)                                                              \
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n"                                  \
    "ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}\r\nProvider=%M%\r\n"                         \
    "DriverVer=12/18/2026,1.1.0.0\r\n[Manufacturer]\r\n%M%=" manufacturer "\r\n" models            \
    "[Install.NTamd64]\r\n[Install.NTarm64]\r\n[Strings]\r\nM=\"Velmor\"\r\n"                      \
    "D=\"Velmor test device\"\r\n"

// The device packages list the device for x86-64 and for ARM64 alike, so that
// the cases that run on Windows have the same outcome on either machine.
#define DEVICE_PACKAGE                                                                             \
    PACKAGE("Models,NTamd64,NTarm64",                                                              \
            "[Models.NTamd64]\r\n%D%=Install,<id>\r\n[Models.NTarm64]\r\n%D%=Install,<id>\r\n")
// With a service section as well, Wine's SetupAPI installs the driver on a
// present device for real, and writes the device's driver key; only for an
// ID in the device's own letter case, where Windows ignores the case.
#define FULL_DEVICE_PACKAGE                                                                        \
    PACKAGE("Models,NTamd64,NTarm64",                                                              \
            "[Models.NTamd64]\r\n%D%=Install,<ID>\r\n[Models.NTarm64]\r\n%D%=Install,<ID>\r\n")    \
    "[Install.NTamd64.Services]\r\nAddService = ,2\r\n[Install.NTarm64.Services]\r\n"              \
    "AddService = ,2\r\n"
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
    // A device installed from the package keeps it: uninstall refuses and
    // changes nothing until the device is gone.
    {"DeviceOnPackage",
     FULL_DEVICE_PACKAGE,
     true,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALLED("<inf>"), 1, true},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALL_ERROR("<inf>"), 1, true},
      {nullptr, nullptr, 1},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), 0}}},
    // Another installer may ask for force. Where the platform cannot move a
    // device to the null driver (on Wine it would end the caller), the
    // package leaves the store and the device keeps its driver as it is.
    {"ForcedWithDeviceOnPackage",
     FULL_DEVICE_PACKAGE,
     true,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALLED("<inf>"), 1, true},
      {L"uninstall 4 \"<inf>\"", "0x0 reboot=0\r\n", 0, false, true},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALL_ERROR("<inf>"), 0}}},
    // A library that cannot fill its table answers every call with the
    // lookup's code, also a second call in the same process.
    {"NoNewdevEveryCall",
     DEVICE_PACKAGE,
     false,
     {{L"install 0 \"<inf>\" 2", "0x7E reboot=0\r\n0x7E reboot=0\r\n", 0, false, true, L"newdev"},
      {L"uninstall 0 \"<inf>\" 2", "0x7E reboot=0\r\n0x7E reboot=0\r\n", 0, false, true,
       L"newdev"}}},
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
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), 0}},
     L"win7"},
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
    // Other spellings of the INF folder, the Z: drive, a device path and a
    // symbolic link to it, are the INF folder all the same: nothing is
    // staged or removed, a copy under an oemNN.inf name included.
    {"InsideInfFolderOtherSpellings",
     DEVICE_PACKAGE,
     false,
     {{L"/i <in-inf-z>", INSTALL_ATTEMPT("<in-inf-z>") INSTALL_ERROR("<in-inf-z>", "0x780"), 2},
      {L"/u <in-inf-z>", UNINSTALL_ATTEMPT("<in-inf-z>") UNINSTALL_ERROR("<in-inf-z>"), 2},
      {L"/i <in-inf-device>",
       INSTALL_ATTEMPT("<in-inf-device>") INSTALL_ERROR("<in-inf-device>", "0x780"), 2},
      {L"/u <in-inf-device>",
       UNINSTALL_ATTEMPT("<in-inf-device>") UNINSTALL_ERROR("<in-inf-device>"), 2},
      {L"/i <in-inf-link>",
       INSTALL_ATTEMPT("<in-inf-link>") INSTALL_ERROR("<in-inf-link>", "0x780"), 2},
      {L"/u <in-inf-link>", UNINSTALL_ATTEMPT("<in-inf-link>") UNINSTALL_ERROR("<in-inf-link>"),
       2}},
     nullptr,
     true},
    // The platform gets the path as the file system resolves it: a forward
    // slash and a final blank stage and remove the package as the plain path
    // does.
    {"ForwardSlashPath",
     DEVICE_PACKAGE,
     false,
     {{L"/i <inf-slashed>", INSTALL_ATTEMPT("<inf-slashed>") STAGED("<inf-slashed>") NO_DEVNODES,
       1},
      {L"/u <inf-slashed>", UNINSTALL_ATTEMPT("<inf-slashed>") UNINSTALLED("<inf-slashed>"), 0}}},
    {"TrailingBlank",
     DEVICE_PACKAGE,
     false,
     {{L"/i \"<inf> \"", INSTALL_ATTEMPT("<inf> ") STAGED("<inf> ") NO_DEVNODES, 1},
      {L"/u \"<inf> \"", UNINSTALL_ATTEMPT("<inf> ") UNINSTALLED("<inf> "), 0}}},
    {"PathOf260Characters",
     DEVICE_PACKAGE,
     false,
     {{L"/i <long>", INSTALL_ATTEMPT("<long>") INSTALL_ERROR("<long>", "0xCE"), 0}}},
    // A read-only package is staged as a read-only copy (on Wine; only
    // Windows can show whether its staging keeps the attribute), which the
    // uninstall still removes.
    {"ReadOnlyPackage",
     DEVICE_PACKAGE,
     false,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES, 1},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), 0}},
     nullptr,
     false,
     true},
    // Another staged name of the package's size held open by another
    // process blocks neither the install nor the uninstall.
    {"OtherStagedNameHeld",
     DEVICE_PACKAGE,
     false,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES, 1},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), 0}},
     nullptr,
     false,
     false,
     true},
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

std::wstring Upper(std::wstring text)
{
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

struct Places {
    std::wstring inf;
    std::wstring work;
    std::wstring longPath;
    std::wstring inInfFolder;
    std::wstring inInfFolderZ;
    std::wstring inInfFolderLink;
};

std::wstring Slashed(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

std::vector<std::pair<std::wstring, std::wstring>> Tokens(const Places &places)
{
    // The longer tokens first, where one starts another.
    return {{L"<inf-slashed>", Slashed(places.inf)},
            {L"<inf>", places.inf},
            {L"<work>", places.work},
            {L"<long>", places.longPath},
            {L"<in-inf-other-case>", Upper(places.inInfFolder)},
            {L"<in-inf-z>", places.inInfFolderZ},
            {L"<in-inf-device>", L"\\\\.\\" + places.inInfFolder},
            {L"<in-inf-link>", places.inInfFolderLink},
            {L"<in-inf>", places.inInfFolder}};
}

std::wstring Expand(const wchar_t *text, const Places &places)
{
    std::wstring expanded = text;
    for (const auto &[token, value] : Tokens(places)) {
        ReplaceAll<std::wstring>(expanded, token, value);
    }
    return expanded;
}

std::string Expand(const char *text, const Places &places)
{
    std::string expanded = text;
    for (const auto &[token, value] : Tokens(places)) {
        ReplaceAll<std::string>(expanded, Narrow(token), Narrow(value));
    }
    return expanded;
}

std::wstring WindowsInfFolder()
{
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\inf";
}

// A Windows path on Wine's Z: drive, which maps the Unix root.
std::wstring OnDriveZ(const std::wstring &path)
{
    // x86-64 has one calling convention.
    typedef char *(*UnixNameFunction)(const wchar_t *);
    auto unixName = reinterpret_cast<UnixNameFunction>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char *name = unixName != nullptr ? unixName(path.c_str()) : nullptr;
    if (name == nullptr) {
        return L"";
    }
    std::wstring z = L"Z:" + std::wstring(name, name + strlen(name));
    HeapFree(GetProcessHeap(), 0, name);
    std::replace(z.begin(), z.end(), L'/', L'\\');
    return z;
}

std::vector<std::wstring> FilesInInfFolder()
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((WindowsInfFolder() + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// The names of the files in C:\windows\inf with these bytes.
std::vector<std::wstring> CopiesInInfFolder(const std::string &bytes)
{
    const std::wstring folder = WindowsInfFolder();
    std::vector<std::wstring> copies;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return copies;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            ReadBytes(folder + L"\\" + found.cFileName) == bytes) {
            copies.emplace_back(found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return copies;
}

// Wine's settings for VelmorCaller.exe alone.
const wchar_t CallerDefaults[] = L"Software\\Wine\\AppDefaults\\VelmorCaller.exe";

// Takes away what an earlier run of the case may have left, cut off before
// its end: files in the INF folder with the case's bytes (its staged and
// planted copies, with Wine's .pnf beside each), devices with the case's ID,
// and Wine's settings for VelmorCaller.exe.
void ClearCaseLeftovers(const std::string &bytes, const std::wstring &deviceId)
{
    const std::wstring folder = WindowsInfFolder();
    for (const std::wstring &copy : CopiesInInfFolder(bytes)) {
        std::wstring path = folder + L"\\";
        path += copy;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        const size_t dot = path.find_last_of(L'.');
        if (dot != std::wstring::npos && dot > folder.size()) {
            path.resize(dot);
            path += L".pnf";
            DeleteFileW(path.c_str());
        }
    }
    std::vector<std::wstring> removed;
    EXPECT_TRUE(RemoveRootDevicesWithHardwareId(deviceId, &removed)) << GetLastError();
    for (const std::wstring &device : removed) {
        std::cout << "removed a device left over from an earlier run: " << Narrow(device)
                  << std::endl;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, CallerDefaults);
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
    EXPECT_EQ(status, 0U) << "winecfg -v " << Narrow(version);
}

// winecfg's name for the Windows version that this process was started with,
// which is what the prefix reported then; nullptr for one it has no name for.
const wchar_t *WindowsVersionAtStart()
{
    using RtlGetVersionFunction = LONG(WINAPI *)(OSVERSIONINFOEXW *);
    auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (getVersion == nullptr || getVersion(&version) != 0) {
        return nullptr;
    }
    struct Named {
        DWORD major;
        DWORD minor;
        DWORD fromBuild;
        const wchar_t *name;
    };
    // Later rows first: Windows 11 is 10.0 from build 22000.
    const Named names[] = {{10, 0, 22000, L"win11"}, {10, 0, 0, L"win10"}, {6, 3, 0, L"win81"},
                           {6, 2, 0, L"win8"},       {6, 1, 0, L"win7"},   {6, 0, 0, L"vista"}};
    for (const Named &named : names) {
        if (version.dwMajorVersion == named.major && version.dwMinorVersion == named.minor &&
            version.dwBuildNumber >= named.fromBuild) {
            return named.name;
        }
    }
    return nullptr;
}

// Why a case shows Wine's behaviour rather than the platform's, or null.
const char *WineOnly(const LibraryCase &c)
{
    if (c.windowsVersion != nullptr) {
        return "the Windows version is switched with winecfg";
    }
    for (const LibraryStep &step : c.steps) {
        if (step.arguments != nullptr && (wcsstr(step.arguments, L"<in-inf-z>") != nullptr ||
                                          wcsstr(step.arguments, L"<in-inf-link>") != nullptr)) {
            return "Wine's Z: drive and the test prefix's link to the INF folder";
        }
        if (step.disabledDll != nullptr) {
            return "Wine's DLL overrides take a system DLL away";
        }
        if (step.output == nullptr) {
            continue;
        }
        if (strstr(step.output, "SUCCESS: ") != nullptr ||
            strstr(step.output, "successfully staged") != nullptr) {
            return "Wine stages a package without a catalog, which Windows refuses "
                   "(tools/windows-proof.ps1 stages a signed one)";
        }
    }
    return nullptr;
}

// The INF that the device's driver key names (InfPath), empty without one.
std::wstring DriverInfPath(RootDevice *root)
{
    HKEY key = SetupDiOpenDevRegKey(root->devices, &root->device, DICS_FLAG_GLOBAL, 0, DIREG_DRV,
                                    KEY_READ);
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

// Makes Wine refuse to load the DLL into VelmorCaller.exe: an empty
// per-program override disables it.
bool DisableForCaller(const wchar_t *dll)
{
    HKEY key = nullptr;
    const std::wstring overrides = std::wstring(CallerDefaults) + L"\\DllOverrides";
    if (RegCreateKeyExW(HKEY_CURRENT_USER, overrides.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    LONG set =
        RegSetValueExW(key, dll, 0, REG_SZ, reinterpret_cast<const BYTE *>(L""), sizeof(wchar_t));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

class LibraryEndToEnd : public testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryEndToEnd, StagesInstallsAndRemovesWithWinesSetupApi)
{
    const LibraryCase &c = GetParam();
    if (!RunningUnderWine()) {
        if (!MayChangeThisMachine()) {
            GTEST_SKIP() << "would change this machine's driver store";
        }
        if (const char *reason = WineOnly(c)) {
            GTEST_SKIP() << "depends on Wine: " << reason;
        }
    }
    const std::wstring folder = PrepareCase(c.name, Library::Ours);
    Places places;
    places.work = folder + L"\\work";
    // A file name of the case's own, since Wine stages an INF under its name.
    const std::wstring fileName =
        L"velmor-" + std::wstring(c.name, c.name + strlen(c.name)) + L".inf";
    places.inf = places.work + L"\\" + fileName;
    places.inInfFolder = WindowsInfFolder() + L"\\" + fileName;
    places.inInfFolderZ = OnDriveZ(places.inInfFolder);
    // The Wine prefix's set-up makes C:\velmor-inf-link a link to the INF folder.
    places.inInfFolderLink = L"C:\\velmor-inf-link\\" + fileName;
    places.longPath =
        places.work + L"\\" + std::wstring(260 - places.work.size() - 5, L'l') + L".inf";
    ASSERT_EQ(places.longPath.size(), 260U);

    std::string id = "root\\velmor_e2e_" + std::string(c.name);
    std::transform(id.begin(), id.end(), id.begin(),
                   [](char l) { return static_cast<char>(tolower(l)); });
    std::string inf = c.inf;
    ReplaceAll<std::string>(inf, "<id>", id);
    std::string upperId = id;
    std::transform(upperId.begin(), upperId.end(), upperId.begin(),
                   [](char l) { return static_cast<char>(toupper(l)); });
    ReplaceAll<std::string>(inf, "<ID>", upperId);
    std::wstring deviceId(id.begin(), id.end());
    CharUpperW(deviceId.data());
    ClearCaseLeftovers(inf, deviceId);
    ASSERT_EQ(CopiesInInfFolder(inf).size(), 0U) << "left over from an earlier run";
    WriteBytes(places.inf, inf);
    WriteBytes(L"\\\\?\\" + places.longPath, inf);
    if (c.readOnlyPackage) {
        ASSERT_TRUE(SetFileAttributesW(places.inf.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    bool inInfFolder = false;
    for (const LibraryStep &step : c.steps) {
        inInfFolder = inInfFolder ||
                      (step.arguments != nullptr && wcsstr(step.arguments, L"<in-inf") != nullptr);
    }
    if (inInfFolder) {
        WriteBytes(places.inInfFolder, inf);
    }
    const std::wstring planted = WindowsInfFolder() + L"\\oem4242.inf";
    if (c.plantsStagedCopy) {
        WriteBytes(planted, inf);
    }
    const std::wstring otherName = WindowsInfFolder() + L"\\oem4243.inf";
    HANDLE otherHeld = INVALID_HANDLE_VALUE;
    if (c.holdsOtherStagedName) {
        std::string other = inf;
        std::reverse(other.begin(), other.end());
        WriteBytes(otherName, other);
        otherHeld = CreateFileW(otherName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(otherHeld, INVALID_HANDLE_VALUE) << GetLastError();
    }
    const std::vector<std::wstring> infFolderBefore = FilesInInfFolder();

    RootDevice root;
    if (c.makesDevice) {
        ASSERT_TRUE(MakeRootDevice(deviceId, &root)) << "no root device: " << GetLastError();
    }
    const wchar_t *versionBefore = WindowsVersionAtStart();
    if (c.windowsVersion != nullptr) {
        ASSERT_NE(versionBefore, nullptr) << "the prefix's version has no winecfg name";
        SetWindowsVersion(c.windowsVersion);
    }
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const LibraryStep &step = c.steps[i];
        if (step.arguments == nullptr) {
            RemoveRootDevice(&root);
            root = RootDevice();
        } else {
            if (step.disabledDll != nullptr) {
                ASSERT_TRUE(DisableForCaller(step.disabledDll));
            }
            const std::vector<std::wstring> settings;
            RunResult run = step.byCaller
                                ? RunProgramInCase(folder, TestsFolder() + L"\\VelmorCaller.exe",
                                                   L"\"" + folder + L"\\app\\DIFXAPI.dll\" " +
                                                       Expand(step.arguments, places),
                                                   settings)
                                : RunInCase(folder, Expand(step.arguments, places), settings);
            if (step.disabledDll != nullptr) {
                const bool removed =
                    RegDeleteTreeW(HKEY_CURRENT_USER, CallerDefaults) == ERROR_SUCCESS;
                EXPECT_TRUE(removed);
            }
            EXPECT_EQ(run.exitCode, 0U);
            EXPECT_EQ(run.output, Expand(step.output, places));
            EXPECT_EQ(run.errors, "");
        }
        const std::vector<std::wstring> copies = CopiesInInfFolder(inf);
        EXPECT_EQ(copies.size(), step.copiesAfter);
        if (step.driverFromPackage && copies.size() == 1) {
            EXPECT_EQ(Upper(DriverInfPath(&root)), Upper(copies[0]));
        }
    }
    if (c.windowsVersion != nullptr) {
        SetWindowsVersion(versionBefore);
    }
    if (c.plantsStagedCopy) {
        EXPECT_EQ(FilesInInfFolder(), infFolderBefore) << "the INF folder changed";
        DeleteFileW(planted.c_str());
    }
    if (otherHeld != INVALID_HANDLE_VALUE) {
        CloseHandle(otherHeld);
        EXPECT_TRUE(DeleteFileW(otherName.c_str())) << "the held name went";
    }
    if (c.readOnlyPackage) {
        SetFileAttributesW(places.inf.c_str(), FILE_ATTRIBUTE_NORMAL);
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
