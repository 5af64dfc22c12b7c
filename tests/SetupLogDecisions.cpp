// What both operations write into the platform's setup log (difxapi/
// SetupLog.cpp), at which level, and cut to what the platform writes.
#include "DecisionCase.h"

namespace {

// The last entry of an install whose devices all have a better driver.
const wchar_t NotBetterLogged[] =
    L"S: Velmor: install ended with 0x103 (staged; every device has a better driver): <pkg>";

// The last entry of an install that a device refused.
const wchar_t DeviceFailureLogged[] =
    L"E: Velmor: install ended with 0x5 (installing on the devices failed): <pkg>";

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
                     DeviceFailureLogged}},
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
                     L"E: Velmor: install ended with 0xE000022F (staging failed): <pkg>"}},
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
    // Each code with the reason of the step that gave it: a code that more
    // than one step gives is told apart, and an uninstall's failure is an
    // error whatever its code.
    {.name = "LogsVersionUnreadable",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0x643 (the package's device IDs could not "
                     L"be read): <pkg>"},
     .versionStatus = static_cast<LONG>(0xC0000001)},
    {.name = "LogsUnknownNativeMachine",
     .path = L"<pkg>",
     .expected = ERROR_NOT_SUPPORTED,
     .calls = {},
     .nativeMachine = IMAGE_FILE_MACHINE_I386,
     .logged = Texts{L"E: Velmor: the native machine 0x14C is neither x86-64 nor ARM64",
                     L"E: Velmor: install ended with 0x32 (refused: the native machine is neither "
                     L"x86-64 nor ARM64): <pkg>"}},
    {.name = "LogsInstallerInformation",
     .path = L"<pkg>",
     .expected = ERROR_NOT_SUPPORTED,
     .calls = {},
     .record = true,
     .logged = Texts{L"E: Velmor: install ended with 0x32 (refused: installer information is "
                     L"not supported): <pkg>"}},
    {.name = "LogsUnknownFlag",
     .flags = 0x40,
     .path = L"<pkg>",
     .expected = ERROR_INVALID_FLAGS,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0x3EC (refused: a flag the operation does "
                     L"not know): <pkg>"}},
    {.name = "LogsMissingFile",
     .path = L"<case>\\pkg\\missing.inf",
     .expected = ERROR_FILE_NOT_FOUND,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0x2 (refused: no such file): "
                     L"<case>\\pkg\\missing.inf"}},
    {.name = "LogsPathTooLong",
     .path = L"<260>",
     .expected = ERROR_FILENAME_EXCED_RANGE,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0xCE (refused: the path is too long): <260>"}},
    {.name = "LogsInsideInfFolder",
     .path = L"<inf>\\oem3.inf",
     .expected = ERROR_CANT_ACCESS_FILE,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .logged = Texts{L"E: Velmor: install ended with 0x780 (refused: the path is inside the INF "
                     L"folder): <inf>\\oem3.inf"}},
    {.name = "LogsLockNotTrusted",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .squat = LockSquat::FolderAdmitsUsers,
     .logged = Texts{L"E: Velmor: install ended with 0x51B (refused: the lock's folder or file "
                     L"is a link or open to others): <pkg>"}},
    {.name = "LogsLockHeldForever",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = WAIT_TIMEOUT,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .squat = LockSquat::HeldForever,
     .logged = Texts{L"E: Velmor: uninstall ended with 0x102 (refused: another operation held "
                     L"the lock for the whole wait): <pkg>"}},
    {.name = "LogsWrongSignature",
     .path = L"<pkg>",
     .expected = ERROR_WRONG_INF_STYLE,
     .calls = {},
     .inf = NoSignatureInf,
     .logged = Texts{L"E: Velmor: install ended with 0xE0000100 (refused: the INF has no "
                     L"$Windows NT$ or $Chicago$ signature): <pkg>"}},
    {.name = "LogsNoDeviceIds",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .inf = NoIdsInf,
     .logged = Texts{L"S: Velmor: staged as <inf>\\oem7.inf: <pkg>",
                     L"S: Velmor: install ended with 0xE0000301 (staged; the package names no "
                     L"device for this platform): <pkg>"}},
    {.name = "LogsOnlyIfPresentNothingStaged",
     .flags = DriverPackageOnlyIfDevicePresent,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_SUCH_DEVINST,
     .calls = {},
     .logged = Texts{L"S: Velmor: install ended with 0xE000020B (nothing staged: no present "
                     L"device has an ID of the package): <pkg>"}},
    {.name = "LogsUninstallCannotTell",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_SHARING_VIOLATION,
     .calls = {},
     .infFolderAfter = {L"oem4.inf"},
     .infFolder = {{L"oem4.inf", true, false, false, true}},
     .logged = Texts{L"E: Velmor: uninstall ended with 0x20 (cannot tell: a staged INF of the "
                     L"package's size could not be read): <pkg>"}},
    {.name = "LogsUninstallFailureWithStagedCode",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_NO_MORE_ITEMS,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::Fails,
     .removalError = ERROR_NO_MORE_ITEMS,
     .logged = Texts{L"S: Velmor: the staged copy is <inf>\\oem3.inf: <pkg>",
                     L"E: Velmor: uninstall ended with 0x103 (removing the staged copy failed): "
                     L"<pkg>"}},
    {.name = "LogsKeptAfterSuccess",
     .uninstall = true,
     .flags = DriverPackageForce,
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x1")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::Keeps,
     .logged = Texts{L"S: Velmor: the staged copy is <inf>\\oem3.inf: <pkg>",
                     L"E: Velmor: uninstall ended with 0x643 (the platform answered success and "
                     L"kept the staged copy): <pkg>"}},
};

INSTANTIATE_TEST_SUITE_P(Library, LibraryDecisions, testing::ValuesIn(SetupLogCases), CaseName);

} // namespace
