// The restart query's decisions against a fake platform: a list of present
// devices, each with its driver key's InfPath and the status and problem
// code that the platform reports for it, as a case says, over an INF folder
// of the case's own, where the package is staged as oem7.inf or not at all.
// The table holds only the calls the query reads with; it has none that
// changes the machine.
#include "RestartNeeded.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::wstring> Texts;

const char PackageInf[] = "[Version]\r\n"
                          "Signature=\"$Windows NT$\"\r\n"
                          "Class=System\r\n"
                          "[Manufacturer]\r\n"
                          "%M%=Models,NTamd64\r\n"
                          "[Models.NTamd64]\r\n"
                          "%A%=Install,VELMOR\\RESTART\r\n"
                          "[Strings]\r\n"
                          "M=\"Velmor\"\r\n"
                          "A=\"a\"\r\n";

// The package's staged name in the case's INF folder, where it is staged.
const wchar_t StagedName[] = L"oem7.inf";

// Where a started device stands: started, its driver loaded.
const ULONG Started = DN_STARTED | DN_DRIVER_LOADED;

struct FakeDevice {
    const wchar_t *instanceId;
    // The driver key's InfPath; nullptr: no driver key.
    const wchar_t *infPath;
    ULONG status;
    ULONG problem = 0;
    // What CM_Get_DevNode_Status answers; with writesStatus false it answers
    // that and writes nothing.
    CONFIGRET statusResult = CR_SUCCESS;
    bool writesStatus = true;
    // What reading InfPath answers, where not 0.
    LONG infPathResult = ERROR_SUCCESS;
};

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct RestartCase {
    const char *name;
    std::vector<FakeDevice> devices;
    bool staged = true;
    // The code the device list ends with after the last device.
    DWORD listEnd = ERROR_NO_MORE_ITEMS;
    // The platform's status call answers success and writes nothing, for
    // every device (Wine).
    bool wine = false;

    DWORD error = ERROR_SUCCESS;
    Texts needing = {};
    const wchar_t *unreadDevice = nullptr;
    CONFIGRET unreadCode = CR_SUCCESS;
};

void PrintTo(const RestartCase &c, std::ostream *out)
{
    *out << c.name;
}

const RestartCase Cases[] = {
    // The platform left the device for a restart, as SetupDiRestartDevices
    // documents: the problem code CM_PROB_NEED_RESTART.
    {.name = "ProblemNeedRestart",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", DN_HAS_PROBLEM, CM_PROB_NEED_RESTART}},
     .needing = {L"ROOT\\SYSTEM\\0001"}},
    {.name = "StatusNeedRestart",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", Started | DN_NEED_RESTART}},
     .needing = {L"ROOT\\SYSTEM\\0001"}},
    // Started on the package, beside others: none needs a restart.
    {.name = "StartedOnPackage",
     .devices = {{L"PCI\\VEN_1\\0", L"oem3.inf", Started},
                 {L"ROOT\\SYSTEM\\0001", L"OEM7.INF", Started},
                 {L"ROOT\\SYSTEM\\0002", nullptr, 0}}},
    // Every device on the package is named, and only those.
    {.name = "TwoOfThreeNeedRestart",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", DN_HAS_PROBLEM, CM_PROB_NEED_RESTART},
                 {L"ROOT\\SYSTEM\\0002", L"oem7.inf", Started},
                 {L"ROOT\\SYSTEM\\0003", L"oem7.inf", Started | DN_NEED_RESTART}},
     .needing = {L"ROOT\\SYSTEM\\0001", L"ROOT\\SYSTEM\\0003"}},
    // A device of another package that needs a restart is not ours.
    {.name = "OtherPackageNeedsRestart",
     .devices = {{L"USB\\VID_1\\0", L"oem8.inf", DN_HAS_PROBLEM | DN_NEED_RESTART,
                  CM_PROB_NEED_RESTART},
                 {L"ROOT\\SYSTEM\\0001", L"oem7.inf", Started}}},
    // Not staged: no device can be on the package, whatever names oem7.inf.
    {.name = "NotStaged",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", DN_NEED_RESTART}},
     .staged = false},
    // Another problem is no restart; and a problem code counts only with
    // DN_HAS_PROBLEM, as the platform documents.
    {.name = "OtherProblemOrNoProblemBit",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", DN_HAS_PROBLEM, CM_PROB_FAILED_START},
                 {L"ROOT\\SYSTEM\\0002", L"oem7.inf", Started, CM_PROB_NEED_RESTART}}},
    // A list that ends early is no list to answer "none" on: the device
    // after it may be one that needs a restart.
    {.name = "ListEndsEarly",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", Started}},
     .listEnd = ERROR_INVALID_USER_BUFFER,
     .error = ERROR_INVALID_USER_BUFFER},
    {.name = "StatusUnreadable",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", Started, 0, CR_FAILURE}},
     .error = ERROR_INVALID_DATA,
     .unreadDevice = L"ROOT\\SYSTEM\\0001",
     .unreadCode = CR_FAILURE},
    // A status that comes back as success but was never written is no
    // status.
    {.name = "StatusNotWritten",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", 0, 0, CR_SUCCESS, false}},
     .error = ERROR_INVALID_DATA,
     .unreadDevice = L"ROOT\\SYSTEM\\0001"},
    // A driver key that cannot be read may be the package's.
    {.name = "InfPathUnreadable",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", DN_NEED_RESTART, 0, CR_SUCCESS, true,
                  ERROR_ACCESS_DENIED}},
     .error = ERROR_ACCESS_DENIED},
    // One found to need a restart stays in the answer when a later status
    // cannot be read.
    {.name = "NeedsRestartThenUnreadable",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", DN_NEED_RESTART},
                 {L"ROOT\\SYSTEM\\0002", L"oem7.inf", Started, 0, CR_REGISTRY_ERROR}},
     .error = ERROR_INVALID_DATA,
     .needing = {L"ROOT\\SYSTEM\\0001"},
     .unreadDevice = L"ROOT\\SYSTEM\\0002",
     .unreadCode = CR_REGISTRY_ERROR},
    // A device that went away while it was read is not present.
    {.name = "DeviceGone",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", 0, 0, CR_NO_SUCH_DEVNODE, false}}},
    // Wine's status call writes nothing for any device; there, and only
    // with the flag, that is no restart (Wine never leaves a device for
    // one), and a status it does write still counts.
    {.name = "WineStatusNotWritten",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", 0, 0, CR_SUCCESS, false}},
     .wine = true},
    {.name = "WineStatusWritten",
     .devices = {{L"ROOT\\SYSTEM\\0001", L"oem7.inf", DN_NEED_RESTART}},
     .wine = true,
     .needing = {L"ROOT\\SYSTEM\\0001"}},
};

// The fake's state, for the case that runs.
struct FakeState {
    const RestartCase *c = nullptr;
    int listsOpen = 0;
    int keysOpen = 0;
};
FakeState State;

// The fake's device list and driver keys are the addresses of these.
char ListObject = 0;
char KeyObjects[16] = {};
const HDEVINFO FakeList = &ListObject;
const DWORD FirstDevInst = 0x700;

const FakeDevice *DeviceOf(DWORD devInst)
{
    const size_t index = devInst - FirstDevInst;
    return devInst >= FirstDevInst && index < State.c->devices.size() ? &State.c->devices[index]
                                                                      : nullptr;
}

HDEVINFO WINAPI FakeGetClassDevs(const GUID *classGuid, PCWSTR enumerator, HWND /*parent*/,
                                 DWORD flags)
{
    EXPECT_EQ(classGuid, nullptr);
    EXPECT_EQ(enumerator, nullptr);
    // Only present devices have a status to read.
    EXPECT_EQ(flags, static_cast<DWORD>(DIGCF_ALLCLASSES | DIGCF_PRESENT));
    ++State.listsOpen;
    return FakeList;
}

BOOL WINAPI FakeEnumDevice(HDEVINFO devices, DWORD index, PSP_DEVINFO_DATA device)
{
    EXPECT_EQ(devices, FakeList);
    if (index >= State.c->devices.size()) {
        SetLastError(State.c->listEnd);
        return FALSE;
    }
    EXPECT_EQ(device->cbSize, sizeof(SP_DEVINFO_DATA));
    device->DevInst = FirstDevInst + index;
    return TRUE;
}

HKEY WINAPI FakeOpenDevRegKey(HDEVINFO /*devices*/, PSP_DEVINFO_DATA device, DWORD scope,
                              DWORD /*profile*/, DWORD keyType, REGSAM /*access*/)
{
    EXPECT_EQ(scope, static_cast<DWORD>(DICS_FLAG_GLOBAL));
    EXPECT_EQ(keyType, static_cast<DWORD>(DIREG_DRV));
    const FakeDevice *fake = DeviceOf(device->DevInst);
    if (fake == nullptr || fake->infPath == nullptr) {
        SetLastError(ERROR_KEY_DOES_NOT_EXIST);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    ++State.keysOpen;
    return reinterpret_cast<HKEY>(&KeyObjects[device->DevInst - FirstDevInst]);
}

LONG WINAPI FakeQueryValue(HKEY key, PCWSTR name, PDWORD /*reserved*/, PDWORD type, PBYTE data,
                           PDWORD size)
{
    const char *object = reinterpret_cast<const char *>(key);
    const FakeDevice *fake = object >= KeyObjects && object < KeyObjects + sizeof KeyObjects
                                 ? DeviceOf(FirstDevInst + static_cast<DWORD>(object - KeyObjects))
                                 : nullptr;
    EXPECT_NE(fake, nullptr);
    EXPECT_STREQ(name, L"InfPath");
    if (fake == nullptr || fake->infPathResult != ERROR_SUCCESS) {
        return fake == nullptr ? ERROR_INVALID_HANDLE : fake->infPathResult;
    }
    const DWORD bytes = static_cast<DWORD>((wcslen(fake->infPath) + 1) * sizeof(wchar_t));
    if (*size < bytes) {
        *size = bytes;
        return ERROR_MORE_DATA;
    }
    CopyMemory(data, fake->infPath, bytes);
    *size = bytes;
    *type = REG_SZ;
    return ERROR_SUCCESS;
}

LONG WINAPI FakeCloseKey(HKEY /*key*/)
{
    --State.keysOpen;
    return ERROR_SUCCESS;
}

BOOL WINAPI FakeDestroyList(HDEVINFO devices)
{
    EXPECT_EQ(devices, FakeList);
    --State.listsOpen;
    return TRUE;
}

BOOL WINAPI FakeInstanceId(HDEVINFO /*devices*/, PSP_DEVINFO_DATA device, PWSTR id, DWORD size,
                           PDWORD /*required*/)
{
    const FakeDevice *fake = DeviceOf(device->DevInst);
    if (fake == nullptr || wcslen(fake->instanceId) >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    wcscpy_s(id, size, fake->instanceId);
    return TRUE;
}

CONFIGRET WINAPI FakeDevNodeStatus(PULONG status, PULONG problem, DEVINST devInst, ULONG flags)
{
    EXPECT_EQ(flags, 0U);
    const FakeDevice *fake = DeviceOf(devInst);
    if (fake == nullptr) {
        return CR_INVALID_DEVNODE;
    }
    if (fake->writesStatus && fake->statusResult == CR_SUCCESS) {
        *status = fake->status;
        *problem = fake->problem;
    }
    return fake->statusResult;
}

DifxPlatform FakePlatform(const RestartCase &c)
{
    DifxPlatform platform = {};
    platform.stagedInfKeepsItsName = false;
    platform.SetupDiGetClassDevsW = FakeGetClassDevs;
    platform.SetupDiEnumDeviceInfo = FakeEnumDevice;
    platform.SetupDiOpenDevRegKey = FakeOpenDevRegKey;
    platform.RegQueryValueExW = FakeQueryValue;
    platform.RegCloseKey = FakeCloseKey;
    platform.SetupDiDestroyDeviceInfoList = FakeDestroyList;
    platform.SetupDiGetDeviceInstanceIdW = FakeInstanceId;
    platform.CM_Get_DevNode_Status = FakeDevNodeStatus;
    platform.devNodeStatusUnreported = c.wine;
    return platform;
}

class RestartDecisions : public testing::TestWithParam<RestartCase> {};

TEST_P(RestartDecisions, AnswerAsThePlatformReports)
{
    const RestartCase &c = GetParam();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp) + L"velmor-restart-" + std::wstring(c.name, c.name + strlen(c.name));
    RemoveTree(folder);
    const std::wstring infFolder = folder + L"\\INF";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CreateDirectoryW(infFolder.c_str(), nullptr)) << GetLastError();
    const std::wstring package = folder + L"\\package.inf";
    WriteBytes(package, PackageInf);
    if (c.staged) {
        WriteBytes(infFolder + L"\\" + StagedName, PackageInf);
    }
    State = FakeState();
    State.c = &c;
    const DifxPlatform platform = FakePlatform(c);

    RestartAnswer answer;
    const DWORD error =
        FindDevicesNeedingRestart(platform, package.c_str(), infFolder.c_str(), &answer);
    EXPECT_EQ(error, c.error);
    Texts needing(answer.devices.ids, answer.devices.ids + answer.devices.count);
    EXPECT_EQ(needing, c.needing);
    if (c.unreadDevice == nullptr) {
        EXPECT_EQ(answer.unreadDevice, nullptr);
    } else {
        ASSERT_NE(answer.unreadDevice, nullptr);
        EXPECT_STREQ(answer.unreadDevice, c.unreadDevice);
        EXPECT_EQ(answer.unreadCode, c.unreadCode);
    }
    EXPECT_EQ(State.listsOpen, 0) << "a device list left open";
    EXPECT_EQ(State.keysOpen, 0) << "a driver key left open";
    FreeRestartAnswer(&answer);
    RemoveTree(folder);
}

INSTANTIATE_TEST_SUITE_P(Restart, RestartDecisions, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<RestartCase> &info) {
                             return info.param.name;
                         });

} // namespace
