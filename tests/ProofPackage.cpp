// The Windows proof's package (tests/windows/proof.inf) with the release pair
// on Wine's SetupAPI, through the proof's first five cases: staged with no
// device, removed, installed on a root device that VelmorDevice.exe makes,
// kept while the device uses it, removed once the device is gone. Under Wine
// only: Windows refuses it until tools/windows-proof.ps1 has signed its
// catalog, and Wine stages it under its own name, proof.inf.
#include "RootDevice.h"
#include "ToolLines.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring StagedCopy()
{
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\inf\\proof.inf";
}

bool Exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct ProofStep {
    const char *name;
    const wchar_t *device; // "add" or "remove" with VelmorDevice.exe first, or null
    const wchar_t *option;
    const char *output; // "<inf>" stands for the package's path
    bool stagedAfter;
};

const ProofStep ProofSteps[] = {
    {"1 install, no device", nullptr, L"/i", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES,
     true},
    {"2 uninstall", nullptr, L"/u", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), false},
    {"3 install, device present", L"add", L"/i", INSTALL_ATTEMPT("<inf>") INSTALLED("<inf>"), true},
    {"4 uninstall, device on it", nullptr, L"/u",
     UNINSTALL_ATTEMPT("<inf>") UNINSTALL_ERROR("<inf>"), true},
    {"5 uninstall, device removed", L"remove", L"/u",
     UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), false},
};

TEST(ProofPackage, GoesThroughTheProofsFirstCasesOnWinesSetupApi)
{
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "depends on Wine: the package is unsigned until the proof signs it";
    }
    const std::string inf = ReadBytes(TestsFolder() + L"\\proof.inf");
    ASSERT_NE(inf.find("CatalogFile = proof.cat"), std::string::npos);
    const std::wstring folder = PrepareCase("ProofPackage", Library::Ours);
    const std::wstring path = folder + L"\\work\\proof.inf";
    WriteBytes(path, inf);
    // Wine's SetupCopyOEMInfW copies the catalog the INF names, and fails with
    // 2 where there is none; it does not check what the file holds.
    WriteBytes(folder + L"\\work\\proof.cat", "not a catalog");
    std::string narrowPath; // ASCII, as the temporary folder's path is here
    for (wchar_t letter : path) {
        narrowPath += static_cast<char>(letter);
    }
    DeleteFileW(StagedCopy().c_str());
    RunDeviceHelper(L"remove ROOT\\VELMOR_PROOF");

    for (const ProofStep &step : ProofSteps) {
        SCOPED_TRACE(step.name);
        if (step.device != nullptr) {
            DeviceHelperRun device =
                RunDeviceHelper(std::wstring(step.device) + L" ROOT\\VELMOR_PROOF");
            ASSERT_EQ(device.exitCode, 0U) << device.errors;
            ASSERT_NE(device.output, "");
        }
        RunResult run = RunInCase(folder, std::wstring(step.option) + L" " + path, {});
        std::string expected = step.output;
        for (size_t at = expected.find("<inf>"); at != std::string::npos;
             at = expected.find("<inf>", at)) {
            expected.replace(at, 5, narrowPath);
        }
        EXPECT_EQ(run.exitCode, 0U);
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(Exists(StagedCopy()), step.stagedAfter);
        if (step.stagedAfter) {
            EXPECT_EQ(ReadBytes(StagedCopy()), inf);
        }
    }
    RunDeviceHelper(L"remove ROOT\\VELMOR_PROOF");
    DeleteFileW(StagedCopy().c_str());
    RemoveTree(folder);
}

} // namespace
