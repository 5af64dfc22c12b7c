// What both operations do around their own work, in its order (difxapi/
// RunOperation.cpp): SetupAPI's mode is given back as it was, and a failure
// before the package is staged never carries a staged outcome's code,
// whichever step it comes from.
#include "DecisionCase.h"

namespace {

const DecisionCase RunOperationCases[] = {
    // SetupAPI's mode is given back as it was, not as interactive.
    {.name = "SilentGivesModeBackAsItWas",
     .flags = 0x2,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {L"SetupSetNonInteractiveMode 1", STAGE, Update(L"VELMOR\\DEV_A", L"0x4"),
               L"SetupSetNonInteractiveMode 1"},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .nonInteractiveBefore = TRUE},

    // Before staging, a failure never carries a staged outcome's code.
    {.name = "DeviceIdsUnreadableWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {{.hardwareIds = {L"VELMOR\\DEV_A"}, .propertyError = ERROR_NO_MORE_ITEMS}}},
    {.name = "DeviceListEndsWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA, {.listError = DIFX_ERROR_NO_DEVICE_ID}}},
    {.name = "StagingFailsWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {STAGE},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .copyFails = DIFX_ERROR_NO_SUCH_DEVINST},
    {.name = "InfUnreadableWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .openInfError = DIFX_ERROR_NO_DEVICE_ID},
    {.name = "LockUnreadableWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::SecurityUnreadable},
};

INSTANTIATE_TEST_SUITE_P(Library, LibraryDecisions, testing::ValuesIn(RunOperationCases), CaseName);

} // namespace
