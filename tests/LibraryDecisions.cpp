// Our DIFXAPI.dll's decisions against a fake platform: the operations run on
// a table of fake SetupAPI and newdev functions that answer as a case says,
// over a Windows folder of the case's own. Each case checks the result code,
// the reboot flag, the calls that change the machine, and what is left in the
// INF folder. The INF parser is the platform's own, on small packages that
// the cases write.
#include "DriverPackage.h"
#include "ModelsSection.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::vector<std::wstring> Texts;

// A package for two devices on x86-64, and one on x86 alone.
const char PackageInf[] = "[Version]\r\n"
                          "Signature=\"$Windows NT$\"\r\n"
                          "Class=System\r\n"
                          "[Manufacturer]\r\n"
                          "%M%=Models,NTamd64\r\n"
                          "[Models.NTamd64]\r\n"
                          "%A%=Install,VELMOR\\DEV_A,VELMOR\\COMPAT\r\n"
                          "%B%=Install,VELMOR\\DEV_B\r\n"
                          "[Models]\r\n"
                          "%X%=Install,VELMOR\\X86_ONLY\r\n"
                          "[Strings]\r\n"
                          "M=\"Velmor\"\r\n"
                          "A=\"a\"\r\n"
                          "B=\"b\"\r\n"
                          "X=\"x\"\r\n";

const char NoIdsInf[] = "[Version]\r\n"
                        "Signature=\"$Windows NT$\"\r\n"
                        "[Manufacturer]\r\n"
                        "%M%=Models,NTamd64\r\n"
                        "[Models.NTamd64]\r\n"
                        "[Strings]\r\n"
                        "M=\"Velmor\"\r\n";

const char X86OnlyInf[] = "[Version]\r\n"
                          "Signature=\"$Chicago$\"\r\n"
                          "[Manufacturer]\r\n"
                          "%M%=Models,NTx86\r\n"
                          "%M%=Other\r\n"
                          "[Models.NTx86]\r\n"
                          "%A%=Install,VELMOR\\DEV_A\r\n"
                          "[Other]\r\n"
                          "%A%=Install,VELMOR\\DEV_B\r\n"
                          "[Strings]\r\n"
                          "M=\"Velmor\"\r\n"
                          "A=\"a\"\r\n";

// The Windows 8.1 section lists DEV_B, the Windows 7 one (chosen on 6.1) is
// empty: a chosen empty section takes this platform out, with no fall back.
const char VersionedInf[] = "[Version]\r\n"
                            "Signature=\"$Windows NT$\"\r\n"
                            "[Manufacturer]\r\n"
                            "%M%=Models,NTamd64,NTamd64.6.1,NTamd64.6.3\r\n"
                            "[Models.NTamd64]\r\n"
                            "%A%=Install,VELMOR\\DEV_A\r\n"
                            "[models.ntamd64.6.1]\r\n"
                            "[Models.NTamd64.6.3]\r\n"
                            "%B%=Install,VELMOR\\DEV_B\r\n"
                            "[Strings]\r\n"
                            "M=\"Velmor\"\r\n"
                            "A=\"a\"\r\n"
                            "B=\"b\"\r\n";

const char NoSignatureInf[] = "[Version]\r\n"
                              "Signature=\"$Velmor$\"\r\n"
                              "[Manufacturer]\r\n"
                              "%M%=Models,NTamd64\r\n"
                              "[Models.NTamd64]\r\n"
                              "%A%=Install,VELMOR\\DEV_A\r\n"
                              "[Strings]\r\n"
                              "M=\"Velmor\"\r\n"
                              "A=\"a\"\r\n";

struct FakeDevice {
    Texts hardwareIds;
    Texts compatibleIds;
    bool present = true;
    bool onPackage = false; // its driver key names the staged INF
};

// How UpdateDriverForPlugAndPlayDevicesW answers for one ID; TRUE where a
// case names none.
struct Answer {
    const wchar_t *id;
    BOOL result;
    DWORD error;
    BOOL reboot;
};

// A file in the INF folder before the call: the package's bytes, or other
// bytes of the same size.
struct InfFile {
    const wchar_t *name;
    bool packageBytes;
};

// What the fake removal calls do with the staged INF.
enum class Removal {
    Deletes,         // SetupUninstallOEMInfW and DiUninstallDriverW delete it
    WithForceDelete, // SetupUninstallOEMInfW deletes it only with SUOI_FORCEDELETE
    Keeps,           // both answer TRUE and keep it
    Fails,           // both answer FALSE with removalError
};

const InfFile StagedAsOem3[] = {{L"oem3.inf", true}};

// The fields follow the order in which the rows read best; the padding that
// costs is nothing in a test table.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct DecisionCase {
    const char *name;
    bool uninstall;
    DWORD flags;
    // "<pkg>" stands for the package's full path, "<inf>" for the INF folder,
    // "<case>" for the case's folder, "<259>" and "<260>" for package paths
    // of that length; nullptr is a null path.
    const wchar_t *path;
    DWORD expected;
    Texts calls; // the calls that change the machine, in order
    Texts infFolderAfter;
    const char *inf = PackageInf;
    std::vector<FakeDevice> devices = {};
    std::vector<Answer> answers = {};
    std::optional<DWORD> copyFails = std::nullopt; // SetupCopyOEMInfW fails with this code
    std::vector<InfFile> infFolder = {};
    Removal removal = Removal::Deletes;
    DWORD removalError = 0;
    bool hasDiUninstallDriver = false;
    BOOL uninstallReboot = FALSE;
    // Where the platform has SetupDiGetActualModelsSectionW, the decoration it
    // answers with for every line ("" for the undecorated section).
    const wchar_t *modelsAnswer = nullptr;
    const wchar_t *confirmedName =
        nullptr; // what the confirming copy names, where not the staged one
    bool keepsOwnName = false;
    bool record = false;
    bool rebootPointer = true;
    BOOL rebootAfter = FALSE;
    DWORD major = 10, minor = 0, build = 19045;
};

// ---- The fake platform -----------------------------------------------------

struct FakeMachine {
    const DecisionCase *c = nullptr;
    std::wstring package; // the path the case passes
    std::wstring windows;
    std::wstring infFolder;
    Texts calls;
    BOOL nonInteractive = FALSE;
};

FakeMachine *Machine = nullptr;

HDEVINFO const PresentDevices = reinterpret_cast<HDEVINFO>(0x1000);
HDEVINFO const AllDevices = reinterpret_cast<HDEVINFO>(0x2000);
// Each device's driver key is one of these bytes.
char DriverKeys[64];

void Record(const wchar_t *format, ...)
{
    wchar_t line[512];
    va_list arguments;
    va_start(arguments, format);
    if (vswprintf(line, 512, format, arguments) < 0) {
        ADD_FAILURE() << "a call record did not fit";
    }
    va_end(arguments);
    Machine->calls.push_back(line);
}

void CopyTo(wchar_t *destination, const std::wstring &text)
{
    std::copy(text.begin(), text.end(), destination);
    destination[text.size()] = L'\0';
}

std::wstring FileNameOf(const std::wstring &path)
{
    return path.substr(path.find_last_of(L"\\/") + 1);
}

bool IsOemName(const std::wstring &name)
{
    return _wcsnicmp(name.c_str(), L"oem", 3) == 0;
}

Texts FilesIn(const std::wstring &folder)
{
    Texts names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

UINT WINAPI FakeWindowsDirectory(LPWSTR buffer, UINT size)
{
    const std::wstring &windows = Machine->windows;
    if (windows.size() + 1 > size) {
        return static_cast<UINT>(windows.size() + 1);
    }
    CopyTo(buffer, windows);
    return static_cast<UINT>(windows.size());
}

LONG WINAPI FakeVersion(RTL_OSVERSIONINFOEXW *version)
{
    version->dwMajorVersion = Machine->c->major;
    version->dwMinorVersion = Machine->c->minor;
    version->dwBuildNumber = Machine->c->build;
    version->wProductType = VER_NT_WORKSTATION;
    version->wSuiteMask = 0;
    return 0;
}

BOOL WINAPI FakeSetNonInteractive(BOOL nonInteractive)
{
    Record(L"SetupSetNonInteractiveMode %d", nonInteractive);
    BOOL was = Machine->nonInteractive;
    Machine->nonInteractive = nonInteractive;
    return was;
}

// Stages as oem7.inf, or answers with the oemNN.inf that has the same bytes;
// with SP_COPY_REPLACEONLY it only names such a copy.
BOOL WINAPI FakeCopyOemInf(PCWSTR source, PCWSTR /*location*/, DWORD mediaType, DWORD style,
                           PWSTR destination, DWORD destinationSize, PDWORD /*required*/,
                           PWSTR *component)
{
    Record(L"SetupCopyOEMInfW media=%u style=0x%X", mediaType, style);
    if (Machine->c->copyFails) {
        SetLastError(*Machine->c->copyFails);
        return FALSE;
    }
    const std::string bytes = ReadBytes(source);
    std::wstring name;
    for (const std::wstring &file : FilesIn(Machine->infFolder)) {
        bool staged = IsOemName(file) || (Machine->c->keepsOwnName &&
                                          _wcsicmp(file.c_str(), FileNameOf(source).c_str()) == 0);
        if (staged && ReadBytes(Machine->infFolder + L"\\" + file) == bytes) {
            name = file;
        }
    }
    if (style & SP_COPY_REPLACEONLY) {
        if (Machine->c->confirmedName != nullptr) {
            name = Machine->c->confirmedName;
        }
        if (name.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
    } else if (name.empty()) {
        name = L"oem7.inf";
        WriteBytes(Machine->infFolder + L"\\" + name, bytes);
    }
    const std::wstring full = Machine->infFolder + L"\\" + name;
    if (destination != nullptr) {
        EXPECT_GE(destinationSize, full.size() + 1);
        CopyTo(destination, full);
        if (component != nullptr) {
            *component = destination + (full.size() - name.size());
        }
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL Remove(const std::wstring &name, bool deletes)
{
    if (Machine->c->removal == Removal::Fails) {
        SetLastError(Machine->c->removalError);
        return FALSE;
    }
    if (deletes) {
        DeleteFileW((Machine->infFolder + L"\\" + name).c_str());
    }
    return TRUE;
}

BOOL WINAPI FakeUninstallOemInf(PCWSTR name, DWORD flags, PVOID /*reserved*/)
{
    Record(L"SetupUninstallOEMInfW %ls 0x%X", name, flags);
    Removal removal = Machine->c->removal;
    return Remove(name, removal == Removal::Deletes ||
                            (removal == Removal::WithForceDelete && (flags & SUOI_FORCEDELETE)));
}

BOOL WINAPI FakeUninstallDriver(HWND /*parent*/, PCWSTR infPath, DWORD flags, PBOOL reboot)
{
    Record(L"DiUninstallDriverW %ls 0x%X", infPath, flags);
    EXPECT_NE(reboot, nullptr) << "the platform was given no reboot flag of its own";
    if (reboot != nullptr) {
        *reboot = Machine->c->uninstallReboot;
    }
    return Remove(FileNameOf(infPath), Machine->c->removal != Removal::Keeps);
}

BOOL WINAPI FakeModelsSection(PINFCONTEXT line, PSP_ALTPLATFORM_INFO alternate, PWSTR section,
                              DWORD size, PDWORD required, PVOID /*reserved*/)
{
    EXPECT_EQ(alternate, nullptr);
    wchar_t base[256] = {};
    EXPECT_TRUE(SetupGetStringFieldW(line, 1, base, 256, nullptr));
    const std::wstring decoration = Machine->c->modelsAnswer;
    const std::wstring answer = decoration.empty() ? base : base + (L"." + decoration);
    if (required != nullptr) {
        *required = static_cast<DWORD>(answer.size() + 1);
    }
    if (section != nullptr) {
        if (size < answer.size() + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        CopyTo(section, answer);
    }
    return TRUE;
}

HDEVINFO WINAPI FakeGetClassDevs(const GUID *classGuid, PCWSTR enumerator, HWND /*parent*/,
                                 DWORD flags)
{
    EXPECT_EQ(classGuid, nullptr);
    EXPECT_EQ(enumerator, nullptr);
    EXPECT_TRUE(flags & DIGCF_ALLCLASSES);
    return (flags & DIGCF_PRESENT) ? PresentDevices : AllDevices;
}

BOOL WINAPI FakeEnumDevice(HDEVINFO devices, DWORD index, PSP_DEVINFO_DATA device)
{
    const std::vector<FakeDevice> &all = Machine->c->devices;
    DWORD seen = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (devices == PresentDevices && !all[i].present) {
            continue;
        }
        if (seen++ == index) {
            device->DevInst = static_cast<DWORD>(i);
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL WINAPI FakeDeviceProperty(HDEVINFO /*devices*/, PSP_DEVINFO_DATA device, DWORD property,
                               PDWORD type, PBYTE buffer, DWORD size, PDWORD required)
{
    const FakeDevice &fake = Machine->c->devices.at(device->DevInst);
    const Texts &ids = property == SPDRP_HARDWAREID ? fake.hardwareIds : fake.compatibleIds;
    if (ids.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::wstring multi;
    for (const std::wstring &id : ids) {
        multi += id + L'\0';
    }
    multi += L'\0';
    const DWORD bytes = static_cast<DWORD>(multi.size() * sizeof(wchar_t));
    if (required != nullptr) {
        *required = bytes;
    }
    if (type != nullptr) {
        *type = REG_MULTI_SZ;
    }
    if (buffer == nullptr || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(multi.begin(), multi.end(), reinterpret_cast<wchar_t *>(buffer));
    return TRUE;
}

HKEY WINAPI FakeOpenDeviceKey(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD scope,
                              DWORD /*profile*/, DWORD keyType, REGSAM /*access*/)
{
    EXPECT_EQ(devices, AllDevices) << "devices that are not present count too";
    EXPECT_EQ(scope, static_cast<DWORD>(DICS_FLAG_GLOBAL));
    EXPECT_EQ(keyType, static_cast<DWORD>(DIREG_DRV));
    if (!Machine->c->devices.at(device->DevInst).onPackage) {
        SetLastError(ERROR_KEY_DOES_NOT_EXIST);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    return reinterpret_cast<HKEY>(&DriverKeys[device->DevInst]);
}

// A device on the package names the staged copy, in other letter case.
LONG WINAPI FakeQueryValue(HKEY /*key*/, PCWSTR name, PDWORD /*reserved*/, PDWORD type, PBYTE data,
                           PDWORD size)
{
    if (wcscmp(name, L"InfPath") != 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    const wchar_t value[] = L"OEM3.INF";
    if (*size < sizeof value) {
        return ERROR_MORE_DATA;
    }
    *type = REG_SZ;
    memcpy(data, value, sizeof value);
    *size = sizeof value;
    return ERROR_SUCCESS;
}

LONG WINAPI FakeCloseKey(HKEY key)
{
    const char *opened = reinterpret_cast<const char *>(key);
    EXPECT_TRUE(opened >= DriverKeys && opened < DriverKeys + sizeof DriverKeys);
    return ERROR_SUCCESS;
}

BOOL WINAPI FakeDestroyDevices(HDEVINFO devices)
{
    EXPECT_TRUE(devices == PresentDevices || devices == AllDevices);
    return TRUE;
}

BOOL WINAPI FakeUpdateDriver(HWND /*parent*/, PCWSTR id, PCWSTR infPath, DWORD flags, PBOOL reboot)
{
    Record(L"UpdateDriverForPlugAndPlayDevicesW %ls 0x%X", id, flags);
    EXPECT_EQ(infPath, Machine->package) << "the package's own INF path";
    EXPECT_NE(reboot, nullptr) << "the platform was given no reboot flag of its own";
    for (const Answer &answer : Machine->c->answers) {
        if (_wcsicmp(answer.id, id) == 0) {
            if (reboot != nullptr) {
                *reboot = answer.reboot;
            }
            SetLastError(answer.error);
            return answer.result;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI FakeInstallDevice(HWND /*parent*/, HDEVINFO devices, PSP_DEVINFO_DATA device,
                              PSP_DRVINFO_DATA driver, DWORD flags, PBOOL reboot)
{
    Record(L"DiInstallDevice %u 0x%X", device->DevInst, flags);
    EXPECT_EQ(devices, AllDevices);
    EXPECT_EQ(driver, nullptr);
    EXPECT_NE(reboot, nullptr);
    if (reboot != nullptr) {
        *reboot = FALSE;
    }
    return TRUE;
}

DifxPlatform FakePlatform(const DecisionCase &c)
{
    DifxPlatform platform = {};
    platform.GetSystemWindowsDirectoryW = FakeWindowsDirectory;
    platform.RtlGetVersion = FakeVersion;
    platform.stagedInfKeepsItsName = c.keepsOwnName;
    platform.SetupSetNonInteractiveMode = FakeSetNonInteractive;
    platform.SetupCopyOEMInfW = FakeCopyOemInf;
    platform.SetupUninstallOEMInfW = FakeUninstallOemInf;
    platform.SetupDiGetActualModelsSectionW =
        c.modelsAnswer != nullptr ? FakeModelsSection : nullptr;
    platform.SetupDiGetClassDevsW = FakeGetClassDevs;
    platform.SetupDiEnumDeviceInfo = FakeEnumDevice;
    platform.SetupDiGetDeviceRegistryPropertyW = FakeDeviceProperty;
    platform.SetupDiOpenDevRegKey = FakeOpenDeviceKey;
    platform.SetupDiDestroyDeviceInfoList = FakeDestroyDevices;
    platform.RegQueryValueExW = FakeQueryValue;
    platform.RegCloseKey = FakeCloseKey;
    platform.UpdateDriverForPlugAndPlayDevicesW = FakeUpdateDriver;
    platform.DiInstallDevice = FakeInstallDevice;
    platform.DiUninstallDriverW = c.hasDiUninstallDriver ? FakeUninstallDriver : nullptr;
    return platform;
}

// ---- The cases -------------------------------------------------------------

#define STAGE L"SetupCopyOEMInfW media=1 style=0x0"
#define CONFIRM L"SetupCopyOEMInfW media=0 style=0x2"
#define UPDATE(id, flags) L"UpdateDriverForPlugAndPlayDevicesW " id L" " flags
#define UNINSTALL_OEM(name, flags) L"SetupUninstallOEMInfW " name L" " flags

const FakeDevice DeviceA = {{L"PCI\\VEN_0000", L"velmor\\dev_a"}, {}};
const FakeDevice DeviceB = {{L"VELMOR\\DEV_B"}, {L"VELMOR\\GENERIC"}};
const FakeDevice DeviceOnPackage = {{L"VELMOR\\DEV_A"}, {}, true, true};
const FakeDevice AbsentDeviceOnPackage = {{L"VELMOR\\DEV_A"}, {}, false, true};

const Texts Oem7 = {L"oem7.inf"};
const Texts NoFiles = {};
// A shipped INF with the package's very bytes, and a staged one of the same
// size with other bytes: neither is ever the package's copy.
const std::vector<InfFile> StagedWithDecoys = {
    {L"oem3.inf", true}, {L"machine.inf", true}, {L"oem5.inf", false}};
const Texts DecoysLeft = {L"machine.inf", L"oem5.inf"};
const Texts StagedAndDecoys = {L"machine.inf", L"oem3.inf", L"oem5.inf"};

const DecisionCase Cases[] = {
    // Install: devices and their answers.
    {"InstallsOnMatchingDevice",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"MatchesCompatibleId",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\COMPAT", L"0x0")},
     Oem7,
     PackageInf,
     {{{L"OTHER"}, {L"Velmor\\Compat"}}}},
    {"EachMatchingIdOnce",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0"), UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB, DeviceA}},
    {"NoPartialIdMatch",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {STAGE},
     Oem7,
     PackageInf,
     {{{L"VELMOR\\DEV_A2", L"VELMOR\\DEV", L"VELMOR\\X86_ONLY"}, {L"VELMOR\\COMPAT\\1"}}}},
    {"DeviceNotPresent",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {STAGE},
     Oem7,
     PackageInf,
     {{{L"VELMOR\\DEV_A"}, {}, false}}},
    {"DriverNotBetter",
     false,
     0,
     L"<pkg>",
     ERROR_NO_MORE_ITEMS,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_MORE_ITEMS, FALSE}}},
    {"EveryDeviceWentAway",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0"), UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_SUCH_DEVINST, FALSE},
      {L"VELMOR\\DEV_B", FALSE, ERROR_NO_SUCH_DEVINST, FALSE}}},
    {"OneWentAwayOneInstalled",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0"), UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_SUCH_DEVINST, FALSE}}},
    {"NotBetterAndWentAway",
     false,
     0,
     L"<pkg>",
     ERROR_NO_MORE_ITEMS,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0"), UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_MORE_ITEMS, FALSE},
      {L"VELMOR\\DEV_B", FALSE, ERROR_NO_SUCH_DEVINST, FALSE}}},
    {"OneInstalledOneFails",
     false,
     0,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0"), UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_B", FALSE, ERROR_ACCESS_DENIED, FALSE}}},
    {"OneFailsOneInstalled",
     false,
     0,
     L"<pkg>",
     0xE0000219,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0"), UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", FALSE, 0xE0000219, FALSE}}},
    {"UpdateFailsWithoutCode",
     false,
     0,
     L"<pkg>",
     ERROR_INSTALL_FAILURE,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_SUCCESS, FALSE}}},
    {"RebootReported",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0"), UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", TRUE, ERROR_SUCCESS, TRUE}},
     std::nullopt,
     {},
     Removal::Deletes,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     true,
     TRUE},
    {"RebootReportedOnFailure",
     false,
     0,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0"), UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", TRUE, ERROR_SUCCESS, TRUE}, {L"VELMOR\\DEV_B", FALSE, 5, FALSE}},
     std::nullopt,
     {},
     Removal::Deletes,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     true,
     TRUE},
    {"NoRebootFlagOfTheCaller",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA},
     {{L"VELMOR\\DEV_A", TRUE, ERROR_SUCCESS, TRUE}},
     std::nullopt,
     {},
     Removal::Deletes,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     false},

    // Install: staging and the package's IDs.
    {"StagingDenied",
     false,
     0,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {STAGE},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     ERROR_ACCESS_DENIED},
    {"StagingUnsigned",
     false,
     0,
     L"<pkg>",
     0xE000022F,
     {STAGE},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     0xE000022F},
    {"StagingFailsWithoutCode",
     false,
     0,
     L"<pkg>",
     ERROR_INSTALL_FAILURE,
     {STAGE},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     ERROR_SUCCESS},
    {"NoDeviceIds",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_DEVICE_ID,
     {STAGE},
     Oem7,
     NoIdsInf,
     {DeviceA}},
    {"OnlyX86Models",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_DEVICE_ID,
     {STAGE},
     Oem7,
     X86OnlyInf,
     {DeviceA, DeviceB}},
    {"EmptyChosenSectionNoFallBack",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_DEVICE_ID,
     {STAGE},
     Oem7,
     VersionedInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Deletes,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     true,
     FALSE,
     6,
     1,
     7601},
    {"HigherVersionSection",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     VersionedInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Deletes,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     true,
     FALSE,
     6,
     3,
     9600},
    // Where the platform chooses the section, its choice holds; an
    // undecorated answer is no section for x86-64.
    {"PlatformChoosesSection",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     VersionedInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Deletes,
     0,
     false,
     FALSE,
     L"NTamd64.6.3",
     nullptr,
     false,
     false,
     true,
     FALSE,
     6,
     1,
     7601},
    {"PlatformAnswersUndecorated",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_DEVICE_ID,
     {STAGE},
     Oem7,
     X86OnlyInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Deletes,
     0,
     false,
     FALSE,
     L""},
    {"NotAnInf",
     false,
     0,
     L"<pkg>",
     0xE0000100,
     {},
     NoFiles,
     "[fonts]\r\n[extensions]\r\n",
     {DeviceA}},
    {"NoSignature", false, 0, L"<pkg>", 0xE0000100, {}, NoFiles, NoSignatureInf, {DeviceA}},

    // Install: flags and the installer-information record.
    {"ForceFlag",
     false,
     0x4,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x1")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"SilentFlag",
     false,
     0x2,
     L"<pkg>",
     0,
     {L"SetupSetNonInteractiveMode 1", STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x4"),
      L"SetupSetNonInteractiveMode 0"},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"SilentFlagOnFailure",
     false,
     0x2,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {L"SetupSetNonInteractiveMode 1", STAGE, L"SetupSetNonInteractiveMode 0"},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     ERROR_ACCESS_DENIED},
    {"RepairIsNotForce",
     false,
     0x1,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"LegacyFlagIgnored",
     false,
     0x10,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"OnlyIfPresentWithDevice",
     false,
     0x8,
     L"<pkg>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"OnlyIfPresentWithoutDevice",
     false,
     0x8,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {},
     NoFiles,
     PackageInf,
     {{{L"VELMOR\\DEV_A"}, {}, false}}},
    {"OnlyIfPresentWithoutIds",
     false,
     0x8,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {},
     NoFiles,
     NoIdsInf,
     {DeviceA}},
    {"UnknownInstallFlag",
     false,
     0x40,
     L"<pkg>",
     ERROR_INVALID_FLAGS,
     {},
     NoFiles,
     PackageInf,
     {DeviceA}},
    {"UninstallFlagOnInstall",
     false,
     0x20,
     L"<pkg>",
     ERROR_INVALID_FLAGS,
     {},
     NoFiles,
     PackageInf,
     {DeviceA}},
    {"InstallerRecord",
     false,
     0,
     L"<pkg>",
     ERROR_NOT_SUPPORTED,
     {},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     std::nullopt,
     {},
     Removal::Deletes,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     true},

    // Install: the path. Nothing is staged for a path that is refused.
    {"NullPath", false, 0, nullptr, ERROR_INVALID_PARAMETER, {}, NoFiles},
    {"EmptyPath", false, 0, L"", ERROR_INVALID_PARAMETER, {}, NoFiles},
    {"RelativePath", false, 0, L"pkg\\package.inf", ERROR_INVALID_PARAMETER, {}, NoFiles},
    {"DriveRelativePath", false, 0, L"C:package.inf", ERROR_INVALID_PARAMETER, {}, NoFiles},
    {"MissingFile", false, 0, L"<case>\\pkg\\missing.inf", ERROR_FILE_NOT_FOUND, {}, NoFiles},
    {"MissingFolder", false, 0, L"<case>\\none\\package.inf", ERROR_FILE_NOT_FOUND, {}, NoFiles},
    {"Folder", false, 0, L"<case>\\pkg", ERROR_ACCESS_DENIED, {}, NoFiles},
    {"InsideInfFolder",
     false,
     0,
     L"<inf>\\package.inf",
     ERROR_CANT_ACCESS_FILE,
     {},
     {L"package.inf"},
     PackageInf,
     {DeviceA},
     {},
     std::nullopt,
     {{L"package.inf", true}}},
    {"InsideInfFolderOtherSpelling",
     false,
     0,
     L"<case>\\WINDOWS\\system32\\..\\inf\\package.inf",
     ERROR_CANT_ACCESS_FILE,
     {},
     {L"package.inf"},
     PackageInf,
     {DeviceA},
     {},
     std::nullopt,
     {{L"package.inf", true}}},
    {"Path259",
     false,
     0,
     L"<259>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"Path260", false, 0, L"<260>", ERROR_FILENAME_EXCED_RANGE, {}, NoFiles, PackageInf, {DeviceA}},
    {"LongPrefixPath259",
     false,
     0,
     L"\\\\?\\<259>",
     0,
     {STAGE, UPDATE(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"LongPrefixPath260",
     false,
     0,
     L"\\\\?\\<260>",
     ERROR_FILENAME_EXCED_RANGE,
     {},
     NoFiles,
     PackageInf,
     {DeviceA}},

    // Uninstall: finding the staged copy.
    {"RemovesStagedCopyOnly",
     true,
     0,
     L"<pkg>",
     0,
     {CONFIRM, UNINSTALL_OEM(L"oem3.inf", L"0x0")},
     DecoysLeft,
     PackageInf,
     {DeviceA},
     {},
     std::nullopt,
     StagedWithDecoys},
    {"NotStaged",
     true,
     0,
     L"<pkg>",
     DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     {},
     {L"machine.inf", L"oem5.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {{L"machine.inf", true}, {L"oem5.inf", false}}},
    {"ConfirmNamesAnotherCopy",
     true,
     0,
     L"<pkg>",
     DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     {CONFIRM},
     StagedAndDecoys,
     PackageInf,
     {},
     {},
     std::nullopt,
     StagedWithDecoys,
     Removal::Deletes,
     0,
     false,
     FALSE,
     nullptr,
     L"oem5.inf"},
    {"ConfirmFails",
     true,
     0,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {CONFIRM},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     ERROR_ACCESS_DENIED,
     {{L"oem3.inf", true}}},
    {"OwnNameWhereKept",
     true,
     0,
     L"<pkg>",
     0,
     {CONFIRM, UNINSTALL_OEM(L"package.inf", L"0x0"), UNINSTALL_OEM(L"package.inf", L"0x1")},
     NoFiles,
     PackageInf,
     {},
     {},
     std::nullopt,
     {{L"package.inf", true}},
     Removal::WithForceDelete,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     true},
    {"OwnNameNotTakenOnWindows",
     true,
     0,
     L"<pkg>",
     DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     {},
     {L"package.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {{L"package.inf", true}}},

    // Uninstall: removal without DiUninstallDriverW.
    {"DeletesOnlyWhenForced",
     true,
     0,
     L"<pkg>",
     0,
     {CONFIRM, UNINSTALL_OEM(L"oem3.inf", L"0x0"), UNINSTALL_OEM(L"oem3.inf", L"0x1")},
     NoFiles,
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::WithForceDelete},
    {"TrueLeavesInfInPlace",
     true,
     0,
     L"<pkg>",
     ERROR_INSTALL_FAILURE,
     {CONFIRM, UNINSTALL_OEM(L"oem3.inf", L"0x0"), UNINSTALL_OEM(L"oem3.inf", L"0x1")},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::Keeps},
    {"RemovalFails",
     true,
     0,
     L"<pkg>",
     0xE0000247,
     {CONFIRM, UNINSTALL_OEM(L"oem3.inf", L"0x0")},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::Fails,
     0xE0000247},
    {"RemovalFailsWithoutCode",
     true,
     0,
     L"<pkg>",
     ERROR_INSTALL_FAILURE,
     {CONFIRM, UNINSTALL_OEM(L"oem3.inf", L"0x0")},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::Fails,
     ERROR_SUCCESS},
    {"InUse",
     true,
     0,
     L"<pkg>",
     ERROR_INF_IN_USE_BY_DEVICES,
     {CONFIRM},
     {L"oem3.inf"},
     PackageInf,
     {DeviceA, AbsentDeviceOnPackage},
     {},
     std::nullopt,
     {StagedAsOem3[0]}},
    {"InUseForced",
     true,
     0x4,
     L"<pkg>",
     0,
     {CONFIRM, L"DiInstallDevice 1 0x4", L"DiInstallDevice 2 0x4",
      UNINSTALL_OEM(L"oem3.inf", L"0x0")},
     NoFiles,
     PackageInf,
     {DeviceA, DeviceOnPackage, AbsentDeviceOnPackage},
     {},
     std::nullopt,
     {StagedAsOem3[0]}},
    {"InUseForcedNeverForceDeletes",
     true,
     0x4,
     L"<pkg>",
     ERROR_INSTALL_FAILURE,
     {CONFIRM, L"DiInstallDevice 0 0x4", UNINSTALL_OEM(L"oem3.inf", L"0x0")},
     {L"oem3.inf"},
     PackageInf,
     {DeviceOnPackage},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::WithForceDelete},

    // Uninstall: removal by DiUninstallDriverW.
    {"DiUninstallDriver",
     true,
     0,
     L"<pkg>",
     0,
     {CONFIRM, L"DiUninstallDriverW <inf>\\oem3.inf 0x0"},
     DecoysLeft,
     PackageInf,
     {DeviceA},
     {},
     std::nullopt,
     StagedWithDecoys,
     Removal::Deletes,
     0,
     true,
     TRUE,
     nullptr,
     nullptr,
     false,
     false,
     true,
     TRUE},
    {"DiUninstallDriverInUse",
     true,
     0,
     L"<pkg>",
     ERROR_INF_IN_USE_BY_DEVICES,
     {CONFIRM},
     {L"oem3.inf"},
     PackageInf,
     {DeviceOnPackage},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::Deletes,
     0,
     true},
    {"DiUninstallDriverInUseForced",
     true,
     0x4,
     L"<pkg>",
     0,
     {CONFIRM, L"DiUninstallDriverW <inf>\\oem3.inf 0x0"},
     NoFiles,
     PackageInf,
     {DeviceOnPackage},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::Deletes,
     0,
     true},
    {"DiUninstallDriverLeavesInf",
     true,
     0,
     L"<pkg>",
     ERROR_INSTALL_FAILURE,
     {CONFIRM, L"DiUninstallDriverW <inf>\\oem3.inf 0x0"},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::Keeps,
     0,
     true},
    {"DiUninstallDriverFails",
     true,
     0,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {CONFIRM, L"DiUninstallDriverW <inf>\\oem3.inf 0x0"},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::Fails,
     ERROR_ACCESS_DENIED,
     true},

    // Uninstall: flags, the record and the path.
    {"UninstallSilent",
     true,
     0x2,
     L"<pkg>",
     0,
     {L"SetupSetNonInteractiveMode 1", CONFIRM, UNINSTALL_OEM(L"oem3.inf", L"0x0"),
      L"SetupSetNonInteractiveMode 0"},
     NoFiles,
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]}},
    {"UninstallDeleteFilesIgnored",
     true,
     0x20,
     L"<pkg>",
     0,
     {CONFIRM, UNINSTALL_OEM(L"oem3.inf", L"0x0")},
     NoFiles,
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]}},
    {"RepairFlagOnUninstall",
     true,
     0x1,
     L"<pkg>",
     ERROR_INVALID_FLAGS,
     {},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]}},
    {"OnlyIfPresentOnUninstall",
     true,
     0x8,
     L"<pkg>",
     ERROR_INVALID_FLAGS,
     {},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]}},
    {"UninstallRecord",
     true,
     0,
     L"<pkg>",
     ERROR_NOT_SUPPORTED,
     {},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]},
     Removal::Deletes,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     true},
    {"UninstallMissingFile",
     true,
     0,
     L"<case>\\pkg\\missing.inf",
     ERROR_FILE_NOT_FOUND,
     {},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]}},
    {"UninstallRelativePath",
     true,
     0,
     L"package.inf",
     ERROR_INVALID_PARAMETER,
     {},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]}},
    {"UninstallInsideInfFolder",
     true,
     0,
     L"<inf>\\OEM3.INF",
     ERROR_CANT_ACCESS_FILE,
     {},
     {L"oem3.inf"},
     PackageInf,
     {},
     {},
     std::nullopt,
     {StagedAsOem3[0]}},
};

void PrintTo(const DecisionCase &c, std::ostream *out)
{
    *out << c.name;
}

std::wstring Narrow(const char *text)
{
    return std::wstring(text, text + strlen(text));
}

void ReplaceAll(std::wstring &text, const std::wstring &token, const std::wstring &value)
{
    for (size_t at = text.find(token); at != std::wstring::npos;
         at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

// A file name that brings the package's path to the given length.
std::wstring PathOfLength(const std::wstring &folder, size_t length)
{
    const std::wstring start = folder + L"\\";
    return start + std::wstring(length - start.size() - 4, L'p') + L".inf";
}

class LibraryDecisions : public testing::TestWithParam<DecisionCase> {};

TEST_P(LibraryDecisions, AnswerAsThePlatformDoes)
{
    const DecisionCase &c = GetParam();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"velmor-decisions-" + Narrow(c.name);
    RemoveTree(folder);
    FakeMachine machine;
    machine.c = &c;
    machine.windows = folder + L"\\Windows";
    machine.infFolder = machine.windows + L"\\INF";
    for (const std::wstring &sub :
         {folder, folder + L"\\pkg", machine.windows, machine.infFolder}) {
        CreateDirectoryW(sub.c_str(), nullptr);
    }
    const std::wstring package = folder + L"\\pkg\\package.inf";
    WriteBytes(package, c.inf);
    for (const InfFile &file : c.infFolder) {
        std::string bytes = c.inf;
        if (!file.packageBytes) {
            std::reverse(bytes.begin(), bytes.end());
        }
        WriteBytes(machine.infFolder + L"\\" + file.name, bytes);
    }

    std::wstring path = c.path != nullptr ? c.path : L"";
    ReplaceAll(path, L"<pkg>", package);
    ReplaceAll(path, L"<inf>", machine.infFolder);
    ReplaceAll(path, L"<case>", folder);
    for (size_t length : {259U, 260U}) {
        const std::wstring token = L"<" + std::to_wstring(length) + L">";
        if (path.find(token) != std::wstring::npos) {
            const std::wstring longPath = PathOfLength(folder + L"\\pkg", length);
            ASSERT_EQ(longPath.size(), length);
            WriteBytes(L"\\\\?\\" + longPath, c.inf);
            ReplaceAll(path, token, longPath);
        }
    }
    Texts expectedCalls = c.calls;
    for (std::wstring &call : expectedCalls) {
        ReplaceAll(call, L"<inf>", machine.infFolder);
    }

    machine.package = path;
    Machine = &machine;
    const DifxPlatform platform = FakePlatform(c);
    // Whatever stood in the flag before, the library starts it false.
    BOOL reboot = c.rebootAfter ? FALSE : TRUE;
    const DriverPackageInstallerInfo *record =
        c.record ? reinterpret_cast<const DriverPackageInstallerInfo *>(&c) : nullptr;
    PCWSTR infPath = c.path != nullptr ? path.c_str() : nullptr;
    BOOL *rebootFlag = c.rebootPointer ? &reboot : nullptr;
    DWORD result = c.uninstall
                       ? UninstallDriverPackage(platform, infPath, c.flags, record, rebootFlag)
                       : InstallDriverPackage(platform, infPath, c.flags, record, rebootFlag);
    Machine = nullptr;

    EXPECT_EQ(result, c.expected) << std::hex << "0x" << result;
    if (c.rebootPointer) {
        EXPECT_EQ(reboot, c.rebootAfter);
    }
    EXPECT_EQ(machine.calls, expectedCalls);
    EXPECT_EQ(FilesIn(machine.infFolder), c.infFolderAfter);
    EXPECT_FALSE(machine.nonInteractive) << "the non-interactive mode was not given back";
    RemoveTree(folder);
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryDecisions, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<DecisionCase> &info) {
                             return info.param.name;
                         });

// ---- One operation at a time ----------------------------------------------

// The machine-wide lock, under a name of the test's own and a short wait: a
// thread of the test holds the mutex as another operation would.
struct LockHolder {
    std::wstring name;
    HANDLE held;
    HANDLE release;
    std::thread thread;
};

// Takes the mutex on the holder's own thread. A holder that leaves it ends
// its thread still owning the mutex, as a crashed operation would.
void TakeLock(LockHolder *holder, bool leave)
{
    ResetEvent(holder->held);
    ResetEvent(holder->release);
    holder->thread = std::thread([holder, leave] {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, holder->name.c_str());
        SetEvent(holder->held);
        if (!leave) {
            WaitForSingleObject(holder->release, INFINITE);
            ReleaseMutex(mutex);
        }
        CloseHandle(mutex);
    });
    WaitForSingleObject(holder->held, INFINITE);
}

void ReleaseLock(LockHolder *holder)
{
    SetEvent(holder->release);
    holder->thread.join();
}

struct LockRun {
    DWORD result;
    Texts calls;
    Texts infFolderAfter;
    DWORD milliseconds;
};

// An install of a package that no device has, on the fake platform, waiting
// for the lock at most wait milliseconds.
LockRun InstallWithLock(const std::wstring &lockName, DWORD wait)
{
    static const DecisionCase c{"OperationLock", false, 0, L"<pkg>", 0, {}, {}};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"velmor-decisions-lock";
    RemoveTree(folder);
    FakeMachine machine;
    machine.c = &c;
    machine.windows = folder + L"\\Windows";
    machine.infFolder = machine.windows + L"\\INF";
    for (const std::wstring &sub :
         {folder, folder + L"\\pkg", machine.windows, machine.infFolder}) {
        CreateDirectoryW(sub.c_str(), nullptr);
    }
    machine.package = folder + L"\\pkg\\package.inf";
    WriteBytes(machine.package, c.inf);
    Machine = &machine;
    DifxPlatform platform = FakePlatform(c);
    platform.operationLockName = lockName.c_str();
    platform.operationLockWait = wait;
    const ULONGLONG start = GetTickCount64();
    LockRun run;
    run.result = InstallDriverPackage(platform, machine.package.c_str(), 0, nullptr, nullptr);
    run.milliseconds = static_cast<DWORD>(GetTickCount64() - start);
    Machine = nullptr;
    run.calls = machine.calls;
    run.infFolderAfter = FilesIn(machine.infFolder);
    RemoveTree(folder);
    return run;
}

// While another operation holds the lock, an operation waits for it: past
// the wait it gives WAIT_TIMEOUT having changed nothing; released within the
// wait, it runs once the holder is done; left by a holder that ended (a
// crash), it is taken over.
TEST(OperationLock, SecondOperationWaitsForTheFirst)
{
    const Texts staged = {STAGE};
    const Texts oem7 = {L"oem7.inf"};
    LockHolder holder = {L"Local\\VelmorTests.OperationLock." +
                             std::to_wstring(GetCurrentProcessId()),
                         CreateEventW(nullptr, TRUE, FALSE, nullptr),
                         CreateEventW(nullptr, TRUE, FALSE, nullptr), std::thread()};

    TakeLock(&holder, false);
    LockRun timedOut = InstallWithLock(holder.name, 200);
    EXPECT_EQ(timedOut.result, 0x102U) << "WAIT_TIMEOUT";
    EXPECT_EQ(timedOut.calls, Texts{});
    EXPECT_EQ(timedOut.infFolderAfter, Texts{});
    EXPECT_GE(timedOut.milliseconds, 150U);
    ReleaseLock(&holder);

    TakeLock(&holder, false);
    std::thread releaser([&holder] {
        Sleep(300);
        ReleaseLock(&holder);
    });
    LockRun waited = InstallWithLock(holder.name, 30000);
    releaser.join();
    EXPECT_EQ(waited.result, static_cast<DWORD>(DIFX_ERROR_NO_SUCH_DEVINST));
    EXPECT_EQ(waited.calls, staged);
    EXPECT_EQ(waited.infFolderAfter, oem7);
    EXPECT_GE(waited.milliseconds, 250U) << "ran while the lock was held";

    TakeLock(&holder, true);
    holder.thread.join();
    LockRun abandoned = InstallWithLock(holder.name, 200);
    EXPECT_EQ(abandoned.result, static_cast<DWORD>(DIFX_ERROR_NO_SUCH_DEVINST));
    EXPECT_EQ(abandoned.calls, staged);

    // Once an operation is done, the lock is free again.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, holder.name.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(holder.held);
    CloseHandle(holder.release);
}

// ---- The models section a [Manufacturer] line gives ------------------------

struct ModelsCase {
    const char *name;
    const wchar_t *decorations; // as listed on the line after the section name
    DWORD major, minor, build;
    WORD productType;
    WORD suiteMask;
    const wchar_t *chosen; // nullptr: no section for x86-64
};

const ModelsCase ModelsCases[] = {
    {"Plain", L"NTamd64", 6, 1, 7601, 1, 0, L"NTamd64"},
    {"OtherArchitecturesOnly", L"NTx86,NT,NTia64,NTarm64", 10, 0, 19045, 1, 0, nullptr},
    {"Undecorated", L"", 10, 0, 19045, 1, 0, nullptr},
    {"LetterCase", L"ntAMD64.6.1", 6, 1, 7601, 1, 0, L"ntAMD64.6.1"},
    {"HighestNotAboveWindows7", L"NTamd64,NTamd64.6.1,NTamd64.6.2,NTamd64.10.0", 6, 1, 7601, 1, 0,
     L"NTamd64.6.1"},
    {"HighestNotAboveWindows81", L"NTamd64.10.0,NTamd64.6.2,NTamd64,NTamd64.6.1", 6, 3, 9600, 1, 0,
     L"NTamd64.6.2"},
    {"HighestNotAboveWindows10", L"NTamd64,NTamd64.6.1,NTamd64.10.0", 10, 0, 19045, 1, 0,
     L"NTamd64.10.0"},
    {"AllAbove", L"NTamd64.10.0", 6, 3, 9600, 1, 0, nullptr},
    {"HexadecimalVersion", L"NTamd64.0xA.0x0", 10, 0, 19045, 1, 0, L"NTamd64.0xA.0x0"},
    {"ProductTypeOther", L"NTamd64.6.1.3,NTamd64.6.1", 6, 1, 7601, 1, 0, L"NTamd64.6.1"},
    {"ProductTypeEqual", L"NTamd64.6.1,NTamd64.6.1.3", 6, 1, 7601, 3, 0, L"NTamd64.6.1.3"},
    {"SuiteMaskSet", L"NTamd64.10.0..0x110", 10, 0, 19045, 1, 0x0310, L"NTamd64.10.0..0x110"},
    {"SuiteMaskPartly", L"NTamd64.10.0..0x110", 10, 0, 19045, 1, 0x0100, nullptr},
    {"BuildAbove", L"NTamd64.10.0...17763,NTamd64.10.0", 10, 0, 17134, 1, 0, L"NTamd64.10.0"},
    {"BuildEqual", L"NTamd64.10.0,NTamd64.10.0...17763", 10, 0, 17763, 1, 0,
     L"NTamd64.10.0...17763"},
    {"BuildBelow", L"NTamd64.10.0...17763,NTamd64.10.0...14393", 10, 0, 22631, 1, 0,
     L"NTamd64.10.0...17763"},
    {"BuildBeforeBuildDecorations", L"NTamd64.10.0...10240", 10, 0, 10586, 1, 0, nullptr},
    {"BuildOnWindows7", L"NTamd64.6.1...7601", 6, 1, 7601, 1, 0, nullptr},
    {"BuildOnWindows7FallsToPlain", L"NTamd64.6.1...7601,NTamd64", 6, 1, 7601, 1, 0, L"NTamd64"},
    {"NotANumber", L"NTamd64.x", 10, 0, 19045, 1, 0, nullptr},
    {"TooManyFields", L"NTamd64.6.1.1.0.7601.9", 10, 0, 19045, 1, 0, nullptr},
    {"LongerArchitecture", L"NTamd64x,NTamd640", 10, 0, 19045, 1, 0, nullptr},
};

void PrintTo(const ModelsCase &c, std::ostream *out)
{
    *out << c.name;
}

Texts Split(const std::wstring &list)
{
    Texts parts;
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(L',', start);
        if (comma == std::wstring::npos) {
            comma = list.size();
        }
        parts.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

const wchar_t *OwnChoice(const RTL_OSVERSIONINFOEXW &version, const Texts &decorations)
{
    std::vector<PCWSTR> list;
    for (const std::wstring &decoration : decorations) {
        list.push_back(decoration.c_str());
    }
    int chosen = ChooseModelsDecoration(list.data(), static_cast<DWORD>(list.size()), version);
    return chosen < 0 ? nullptr : list[static_cast<size_t>(chosen)];
}

class ModelsChoice : public testing::TestWithParam<ModelsCase> {};

TEST_P(ModelsChoice, TakesTheHighestDecorationThatFits)
{
    const ModelsCase &c = GetParam();
    RTL_OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = c.major;
    version.dwMinorVersion = c.minor;
    version.dwBuildNumber = c.build;
    version.wProductType = static_cast<BYTE>(c.productType);
    version.wSuiteMask = c.suiteMask;
    const Texts decorations = Split(c.decorations);
    const wchar_t *chosen = OwnChoice(version, decorations);
    EXPECT_EQ(std::wstring(chosen != nullptr ? chosen : L"(none)"),
              std::wstring(c.chosen != nullptr ? c.chosen : L"(none)"));
}

// The same lines against the platform's own choice, on the running version;
// where the platform has no SetupDiGetActualModelsSectionW (Wine), this skips.
TEST_P(ModelsChoice, AgreesWithThePlatform)
{
    typedef BOOL(WINAPI * ModelsFunction)(PINFCONTEXT, PSP_ALTPLATFORM_INFO, PWSTR, DWORD, PDWORD,
                                          PVOID);
    typedef LONG(WINAPI * VersionFunction)(RTL_OSVERSIONINFOEXW *);
    auto platformChoice = reinterpret_cast<ModelsFunction>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"setupapi.dll"), "SetupDiGetActualModelsSectionW")));
    auto getVersion = reinterpret_cast<VersionFunction>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (platformChoice == nullptr) {
        GTEST_SKIP() << "the platform has no SetupDiGetActualModelsSectionW";
    }
    const ModelsCase &c = GetParam();
    RTL_OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_EQ(getVersion(&version), 0);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"velmor-models-" + Narrow(c.name) + L".inf";
    std::string line = "%M%=Models";
    for (const wchar_t *at = c.decorations; *at != L'\0'; ++at) {
        line += (at == c.decorations ? "," : "");
        line += static_cast<char>(*at);
    }
    WriteBytes(path, "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n" + line +
                         "\r\n[Strings]\r\nM=\"Velmor\"\r\n");
    HINF inf = SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    ASSERT_NE(inf, INVALID_HANDLE_VALUE);
    INFCONTEXT context;
    ASSERT_TRUE(SetupFindFirstLineW(inf, L"Manufacturer", nullptr, &context));
    wchar_t section[256] = {};
    BOOL answered = platformChoice(&context, nullptr, section, 256, nullptr, nullptr);
    SetupCloseInfFile(inf);
    DeleteFileW(path.c_str());
    ASSERT_TRUE(answered) << GetLastError();

    const Texts decorations = Split(c.decorations);
    const wchar_t *own = OwnChoice(version, decorations);
    const std::wstring ours = own != nullptr ? std::wstring(L"Models.") + own : L"Models";
    EXPECT_EQ(_wcsicmp(section, ours.c_str()), 0)
        << "the platform chose " << std::string(section, section + wcslen(section));
}

INSTANTIATE_TEST_SUITE_P(Library, ModelsChoice, testing::ValuesIn(ModelsCases),
                         [](const testing::TestParamInfo<ModelsCase> &info) {
                             return info.param.name;
                         });

} // namespace
