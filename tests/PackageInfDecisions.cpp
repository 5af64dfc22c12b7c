// Reading the package's INF (difxapi/PackageInf.cpp and ModelsSection.cpp):
// its signature, the models section of the native machine, chosen by the
// library or by the platform, and the device IDs listed there.
#include "DecisionCase.h"

namespace {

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

// A package for x86-64 and ARM64, with a device of its own for each.
const char TwoMachinesInf[] = "[Version]\r\n"
                              "Signature=\"$Windows NT$\"\r\n"
                              "[Manufacturer]\r\n"
                              "%M%=Models,NTamd64,NTarm64\r\n"
                              "[Models.NTamd64]\r\n"
                              "%A%=Install,VELMOR\\DEV_A\r\n"
                              "[Models.NTarm64]\r\n"
                              "%B%=Install,VELMOR\\DEV_B\r\n"
                              "[Strings]\r\n"
                              "M=\"Velmor\"\r\n"
                              "A=\"a\"\r\n"
                              "B=\"b\"\r\n";

// ARM64 models for a workstation, and for a server (product type 3).
const char ProductTypeInf[] = "[Version]\r\n"
                              "Signature=\"$Windows NT$\"\r\n"
                              "[Manufacturer]\r\n"
                              "%M%=Models,NTamd64,NTarm64,NTarm64.10.0.3\r\n"
                              "[Models.NTamd64]\r\n"
                              "%A%=Install,VELMOR\\DEV_A\r\n"
                              "[Models.NTarm64]\r\n"
                              "%B%=Install,VELMOR\\DEV_B\r\n"
                              "[Models.NTarm64.10.0.3]\r\n"
                              "%B%=Install,VELMOR\\DEV_C\r\n"
                              "[Strings]\r\n"
                              "M=\"Velmor\"\r\n"
                              "A=\"a\"\r\n"
                              "B=\"b\"\r\n";

// A package whose signature is spelled in capitals, as many shipped INFs
// spell it, with a device of the second manufacturer, and a models line
// that names an install section and no device.
const char SecondManufacturerInf[] = "[Version]\r\n"
                                     "Signature=\"$WINDOWS NT$\"\r\n"
                                     "[Manufacturer]\r\n"
                                     "%M%=Models,NTamd64\r\n"
                                     "%N%=Other,NTamd64\r\n"
                                     "[Models.NTamd64]\r\n"
                                     "%A%=Install\r\n"
                                     "[Other.NTamd64]\r\n"
                                     "%B%=Install,VELMOR\\DEV_B\r\n"
                                     "[Strings]\r\n"
                                     "M=\"Velmor\"\r\n"
                                     "N=\"Other\"\r\n"
                                     "A=\"a\"\r\n"
                                     "B=\"b\"\r\n";

// A signature that the parser takes but that is no device INF's.
const char Windows95Inf[] = "[Version]\r\n"
                            "Signature=\"$Windows 95$\"\r\n"
                            "[Manufacturer]\r\n"
                            "%M%=Models,NTamd64\r\n"
                            "[Models.NTamd64]\r\n"
                            "%A%=Install,VELMOR\\DEV_A\r\n"
                            "[Strings]\r\n"
                            "M=\"Velmor\"\r\n"
                            "A=\"a\"\r\n";

// Models lines whose ID fields are there but empty.
const char EmptyIdsInf[] = "[Version]\r\n"
                           "Signature=\"$Windows NT$\"\r\n"
                           "[Manufacturer]\r\n"
                           "%M%=Models,NTamd64\r\n"
                           "[Models.NTamd64]\r\n"
                           "%A%=Install,\r\n"
                           "%A%=Install,,\r\n"
                           "[Strings]\r\n"
                           "M=\"Velmor\"\r\n"
                           "A=\"a\"\r\n";

const char IdsOnlyInFieldOneInf[] = "[Version]\r\n"
                                    "Signature=\"$Windows NT$\"\r\n"
                                    "[Manufacturer]\r\n"
                                    "%M%=Models,NTamd64\r\n"
                                    "[Models.NTamd64]\r\n"
                                    "%A%=Install\r\n"
                                    "[Strings]\r\n"
                                    "M=\"Velmor\"\r\n"
                                    "A=\"a\"\r\n";

const DecisionCase PackageInfCases[] = {
    // Install: the package's device IDs, from the models section chosen for
    // the platform; an INF that is no device package stages nothing.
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
     Removal::Documented,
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
     {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     VersionedInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Documented,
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
     {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     VersionedInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Documented,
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
     Removal::Documented,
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

    // Install: the models sections of the native machine, whichever machine
    // the library was built for. An x86-64 library under emulation on ARM64
    // chooses as the ARM64 one does, so an x86-64-only package is staged and
    // installed on no device there.
    {.name = "Amd64MachineTakesAmd64Models",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB}},
    {.name = "Arm64MachineTakesArm64Models",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .processMachine = IMAGE_FILE_MACHINE_ARM64,
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    {.name = "Arm64MachineStagesAmd64OnlyPackage",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .processMachine = IMAGE_FILE_MACHINE_ARM64,
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    {.name = "EmulatedOnArm64TakesArm64Models",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    {.name = "EmulatedOnArm64StagesAmd64OnlyPackage",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    // The platform's choice is for its own machine alone: under emulation
    // the library chooses by the decoration rules, product type included
    // (the running Windows is a workstation), whatever the platform would
    // answer for the x86-64 process.
    {.name = "OwnChoiceUnderEmulation",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = ProductTypeInf,
     .devices = {DeviceA, DeviceB, {{L"VELMOR\\DEV_C"}, {}}},
     .modelsAnswer = L"NTamd64",
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64,
     .modelsAnswerArm64 = L"NTarm64.10.0.3"},
    {.name = "PlatformUnderEmulationStagesAmd64OnlyPackage",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .modelsAnswer = L"NTamd64",
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    {.name = "PlatformOnArm64Machine",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .modelsAnswer = L"NTamd64",
     .processMachine = IMAGE_FILE_MACHINE_ARM64,
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64,
     .modelsAnswerArm64 = L"NTarm64"},
    // Without IsWow64Process2 the machine is the library's own; where the
    // query fails, or names a machine with no decoration known here, nothing
    // is staged.
    {.name = "NoNativeMachineQuery",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .hasIsWow64Process2 = false},
    {.name = "NativeMachineQueryFails",
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {},
     .infFolderAfter = NoFiles,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .wow64Error = ERROR_ACCESS_DENIED},
    {.name = "NativeMachineUnknown",
     .path = L"<pkg>",
     .expected = ERROR_NOT_SUPPORTED,
     .calls = {},
     .infFolderAfter = NoFiles,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .nativeMachine = IMAGE_FILE_MACHINE_ARMNT},

    // Install: reading the package.
    {.name = "CapitalSignatureAndSecondManufacturer",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = SecondManufacturerInf,
     .devices = {{{L"Install"}, {}}, DeviceB}},
    {.name = "InstallSectionIsNoDeviceId",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .inf = IdsOnlyInFieldOneInf,
     .devices = {{{L"Install"}, {}}}},
    {.name = "EmptyIdFieldsAreNoIds",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .inf = EmptyIdsInf,
     .devices = {DeviceA}},
    {.name = "OtherSignatureParsed",
     .path = L"<pkg>",
     .expected = ERROR_WRONG_INF_STYLE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .inf = Windows95Inf,
     .devices = {DeviceA}},
};

INSTANTIATE_TEST_SUITE_P(Library, LibraryDecisions, testing::ValuesIn(PackageInfCases), CaseName);

} // namespace
