// Finding the present devices that have one of the package's IDs, and the
// IDs to install with so that each device is reached once (difxapi/
// PresentDevices.cpp): letter case, whole IDs only, a device list that ends
// early, and devices that go away while they are read.
#include "DecisionCase.h"

namespace {

// Every ASCII letter in an ID, listed in both letter cases: one ID.
const char AlphabetInf[] = "[Version]\r\n"
                           "Signature=\"$Windows NT$\"\r\n"
                           "[Manufacturer]\r\n"
                           "%M%=Models,NTamd64\r\n"
                           "[Models.NTamd64]\r\n"
                           "%A%=Install,VELMOR\\ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
                           "%A%=Install,velmor\\abcdefghijklmnopqrstuvwxyz\r\n"
                           "[Strings]\r\n"
                           "M=\"Velmor\"\r\n"
                           "A=\"a\"\r\n";

const FakeDevice GoneAtHardwareIds = {.hardwareIds = {L"VELMOR\\DEV_A"},
                                      .propertyError = ERROR_NO_SUCH_DEVINST};
const FakeDevice GoneAtCompatibleIds = {.hardwareIds = {L"VELMOR\\DEV_A"},
                                        .compatibleIds = {L"VELMOR\\COMPAT"},
                                        .compatibleError = ERROR_NO_SUCH_DEVINST};

const DecisionCase PresentDevicesCases[] = {
    // Install: the present devices with one of the package's IDs.
    {"MatchesCompatibleId",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\COMPAT", L"0x0")},
     Oem7,
     PackageInf,
     {{{L"OTHER"}, {L"Velmor\\Compat"}}}},
    {"EachMatchingIdOnce",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB, DeviceA}},
    // A device reports the package's ID in the other letter case, every
    // letter of it.
    {.name = "EveryLetterInOtherCase",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\ABCDEFGHIJKLMNOPQRSTUVWXYZ", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = AlphabetInf,
     .devices = {{{L"Velmor\\aBcDeFgHiJkLmNoPqRsTuVwXyZ"}, {}},
                 {{L"OTHER"}, {L"velmor\\abcdefghijklmnopqrstuvwxyz"}}}},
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

    // Install: one call per device, and a device list read whole.
    {.name = "HardwareIdBeforeCompatibleId",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {{{L"VELMOR\\DEV_A"}, {L"VELMOR\\COMPAT"}}}},
    {.name = "CompatibleIdOfAnotherDeviceNotCalledAgain",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\COMPAT", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {{{L"VELMOR\\COMPAT"}, {}}, {{L"VELMOR\\DEV_A"}, {L"VELMOR\\COMPAT"}}}},
    {.name = "InstallDeviceListEndsEarly",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_HANDLE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceB, {.listError = ERROR_INVALID_HANDLE}, DeviceA}},
    {.name = "IdsStoredWithoutClosingNulls",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {{.hardwareIds = {L"PCI\\VEN_0000", L"VELMOR\\DEV_A"}, .idsUnterminated = true}}},
    {.name = "InstallDeviceIdsUnreadable",
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {{.hardwareIds = {L"VELMOR\\DEV_A"}, .propertyError = ERROR_ACCESS_DENIED}}},

    // Install: a device that goes away while its IDs are read (the platform
    // answers ERROR_NO_SUCH_DEVINST) is one that is not present.
    {.name = "DeviceGoneWhileRead",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_SUCH_DEVINST,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {GoneAtHardwareIds}},
    {.name = "DeviceGoneWhileReadOthersInstalled",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {GoneAtHardwareIds, DeviceB, GoneAtCompatibleIds}},
    {.name = "DeviceGoneAtCompatibleIds",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_SUCH_DEVINST,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {GoneAtCompatibleIds}},
};

INSTANTIATE_TEST_SUITE_P(Library, LibraryDecisions, testing::ValuesIn(PresentDevicesCases),
                         CaseName);

} // namespace
