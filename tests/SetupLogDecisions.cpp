// What both operations write into the platform's setup log (difxapi/
// SetupLog.cpp), at which level, and cut to what the platform writes.
#include "DecisionCase.h"

namespace {

// The last entry of an install whose devices all have a better driver.
const wchar_t NotBetterLogged[] =
    L"S: Velmor: install ended with 0x103 (staged; every device has a better driver): <pkg>";

const DecisionCase SetupLogCases[] = {
    // What goes into the platform's setup log: the devices found, the
    // staged copy, each install call, the devices that hold a package, and
    // the code returned with why.
    {.name = "LogsInstallOnDevices",
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .answers = {{L"VELMOR\\DEV_B", FALSE, ERROR_ACCESS_DENIED, FALSE}},
     .logged = Texts{L"S: Velmor: present device ROOT\\VELMOR\\0000 matches VELMOR\\DEV_A",
                     L"S: Velmor: present device ROOT\\VELMOR\\0001 matches VELMOR\\DEV_B",
                     L"S: Velmor: staged as <inf>\\oem7.inf: <pkg>",
                     L"S: Velmor: installed on the devices with ID VELMOR\\DEV_A",
                     L"E: Velmor: installing on the devices with ID VELMOR\\DEV_B failed with 0x5",
                     L"E: Velmor: install ended with 0x5 (the platform's code): <pkg>"}},
    {.name = "LogsNotBetterAndGone",
     .path = L"<pkg>",
     .expected = ERROR_NO_MORE_ITEMS,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .answers = {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_MORE_ITEMS, FALSE},
                 {L"VELMOR\\DEV_B", FALSE, ERROR_NO_SUCH_DEVINST, FALSE}},
     .logged =
         Texts{L"S: Velmor: present device ROOT\\VELMOR\\0000 matches VELMOR\\DEV_A",
               L"S: Velmor: present device ROOT\\VELMOR\\0001 matches VELMOR\\DEV_B",
               L"S: Velmor: staged as <inf>\\oem7.inf: <pkg>",
               L"S: Velmor: the devices with ID VELMOR\\DEV_A have a better driver",
               L"S: Velmor: no device with ID VELMOR\\DEV_B is present now", NotBetterLogged}},
    // A long path: each entry is cut to what the platform writes.
    {.name = "LogsStagedOnlyWithLongPath",
     .path = L"<259>",
     .expected = DIFX_ERROR_NO_SUCH_DEVINST,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .logged = Texts{L"S: Velmor: staged as <inf>\\oem7.inf: <259>",
                     L"S: Velmor: install ended with 0xE000020B (staged; no present device has "
                     L"an ID of the package): <259>"}},
    {.name = "LogsRefusalBeforeAnyCall",
     .path = L"package.inf",
     .expected = ERROR_INVALID_PARAMETER,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0x57 (refused: no full path): package.inf"}},
    {.name = "LogsStagingFailure",
     .path = L"<pkg>",
     .expected = 0xE000022F,
     .calls = {STAGE},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .copyFails = 0xE000022F,
     .logged = Texts{L"S: Velmor: present device ROOT\\VELMOR\\0000 matches VELMOR\\DEV_A",
                     L"E: Velmor: install ended with 0xE000022F (the platform's code): <pkg>"}},
    {.name = "LogsDevicesThatHoldThePackage",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INF_IN_USE_BY_DEVICES,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {DeviceA, DeviceOnPackage, AbsentDeviceOnPackage},
     .infFolder = {StagedAsOem3[0]},
     .logged = Texts{L"S: Velmor: the staged copy is <inf>\\oem3.inf: <pkg>",
                     L"S: Velmor: device ROOT\\VELMOR\\0001 is installed from oem3.inf",
                     L"S: Velmor: device ROOT\\VELMOR\\0002 is installed from oem3.inf",
                     L"E: Velmor: uninstall ended with 0xE000023D (refused: devices are still "
                     L"installed from the staged copy): <pkg>"}},
    {.name = "LogsUninstalled",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = DecoysLeft,
     .infFolder = StagedWithDecoys,
     .logged = Texts{L"S: Velmor: the staged copy is <inf>\\oem3.inf: <pkg>",
                     L"S: Velmor: uninstall ended with 0x0 (done): <pkg>"}},
    {.name = "LogsNothingStaged",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {},
     .infFolderAfter = {L"machine.inf"},
     .infFolder = {{L"machine.inf", true}},
     .logged = Texts{L"E: Velmor: uninstall ended with 0xE0000302 (no staged copy with the "
                     L"package's bytes is in the INF folder): <pkg>"}},
};

INSTANTIATE_TEST_SUITE_P(Library, LibraryDecisions, testing::ValuesIn(SetupLogCases), CaseName);

} // namespace
