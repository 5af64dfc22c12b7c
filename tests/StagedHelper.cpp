// VelmorStaged.exe, the helper that ships beside Velmor.exe, run end to end
// on files that each case plants in the INF folder: a copy with the very
// bytes of the package's INF, under a staged name, answers 0 and its path;
// none answers 1 and nothing; what cannot be read or checked answers 2 and
// the error line, and a staged name that may be the copy but cannot be read,
// or the library's lock held for the whole wait, 3: never 1. On Windows the
// cases would write into the machine's INF folder, so they run under Wine
// only.
#include "OperationLock.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

namespace {

std::wstring InfFolder()
{
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\INF";
}

std::wstring HelperPath()
{
    const std::wstring exe = VelmorPath();
    return exe.substr(0, exe.find_last_of(L'\\')) + L"\\VelmorStaged.exe";
}

// What a planted file holds, against the package's own bytes.
enum class Bytes {
    Same,
    LastByteDiffers,
    OneByteShort,
    OneByteLonger,
};

// What the helper is given.
enum class Argument {
    Package,        // the package INF's full path
    MissingFile,    // the full path of a file that does not exist
    RelativePath,   // the package INF's name alone
    StagedCopy,     // the planted copy's own path, inside the INF folder
    Nothing,        // no argument
    PackageAndMore, // the package's path and one more argument
    ShortPath,      // the package INF's short (8.3) spelling
};

struct StagedCase {
    const char *name;
    // The name planted in the INF folder, or nullptr for none; @ stands for
    // the package INF's own name.
    const wchar_t *planted;
    // A second planted name with other bytes of the same size, or nullptr.
    const wchar_t *otherPlanted;
    // "staged" (the line with the planted name), "" (nothing), "usage", or
    // the code that the error line ends with.
    const char *output;
    Bytes bytes;
    Argument argument;
    DWORD exitCode;
    // The planted copy is held open by the test, sharing nothing.
    bool held;
    // The second planted name is held so.
    bool otherHeld = false;
};

void PrintTo(const StagedCase &c, std::ostream *out)
{
    *out << c.name;
}

const StagedCase Cases[] = {
    {.name = "NothingPlanted",
     .planted = nullptr,
     .otherPlanted = nullptr,
     .output = "",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 1,
     .held = false},
    {.name = "OemNameSameBytes",
     .planted = L"oem90271.inf",
     .otherPlanted = nullptr,
     .output = "staged",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 0,
     .held = false},
    // Wine keeps a staged INF's own name.
    {.name = "OwnNameSameBytes",
     .planted = L"@",
     .otherPlanted = nullptr,
     .output = "staged",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 0,
     .held = false},
    {.name = "OemNameLastByteDiffers",
     .planted = L"oem90272.inf",
     .otherPlanted = nullptr,
     .output = "",
     .bytes = Bytes::LastByteDiffers,
     .argument = Argument::Package,
     .exitCode = 1,
     .held = false},
    {.name = "OemNameOneByteShort",
     .planted = L"oem90273.inf",
     .otherPlanted = nullptr,
     .output = "",
     .bytes = Bytes::OneByteShort,
     .argument = Argument::Package,
     .exitCode = 1,
     .held = false},
    {.name = "OemNameOneByteLonger",
     .planted = L"oem90274.inf",
     .otherPlanted = nullptr,
     .output = "",
     .bytes = Bytes::OneByteLonger,
     .argument = Argument::Package,
     .exitCode = 1,
     .held = false},
    // Only staged names count: a copy under any other name is not one.
    {.name = "OtherNameSameBytes",
     .planted = L"velmor90275.inf",
     .otherPlanted = nullptr,
     .output = "",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 1,
     .held = false},
    {.name = "OemNameWithoutDigits",
     .planted = L"oem.inf",
     .otherPlanted = nullptr,
     .output = "",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 1,
     .held = false},
    // A copy of the same size with other bytes is passed over.
    {.name = "SameBytesBesideOther",
     .planted = L"oem90276.inf",
     .otherPlanted = L"oem90277.inf",
     .output = "staged",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 0,
     .held = false},
    // A staged name of the same size that cannot be read may be the copy:
    // cannot tell, where no other name has the package's bytes.
    {.name = "CopyHeldOpen",
     .planted = L"oem90278.inf",
     .otherPlanted = nullptr,
     .output = "0x20",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 3,
     .held = true},
    {.name = "OwnNameHeldOpen",
     .planted = L"@",
     .otherPlanted = nullptr,
     .output = "0x20",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 3,
     .held = true},
    {.name = "OtherNameHeldBesideCopy",
     .planted = L"oem90280.inf",
     .otherPlanted = L"oem90281.inf",
     .output = "staged",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 0,
     .held = false,
     .otherHeld = true},
    {.name = "OtherNameHeldNoCopy",
     .planted = nullptr,
     .otherPlanted = L"oem90282.inf",
     .output = "0x20",
     .bytes = Bytes::Same,
     .argument = Argument::Package,
     .exitCode = 3,
     .held = false,
     .otherHeld = true},
    // The package is named by its short spelling; the staged copy that keeps
    // the package's own name is found under its long one.
    {.name = "OwnNameByShortPath",
     .planted = L"@",
     .otherPlanted = nullptr,
     .output = "staged",
     .bytes = Bytes::Same,
     .argument = Argument::ShortPath,
     .exitCode = 0,
     .held = false},
    {.name = "MissingInf",
     .planted = nullptr,
     .otherPlanted = nullptr,
     .output = "0x2",
     .bytes = Bytes::Same,
     .argument = Argument::MissingFile,
     .exitCode = 2,
     .held = false},
    {.name = "RelativePath",
     .planted = nullptr,
     .otherPlanted = nullptr,
     .output = "0x57",
     .bytes = Bytes::Same,
     .argument = Argument::RelativePath,
     .exitCode = 2,
     .held = false},
    // The staged copy itself is no package, as for the library.
    {.name = "InsideInfFolder",
     .planted = L"oem90279.inf",
     .otherPlanted = nullptr,
     .output = "0x780",
     .bytes = Bytes::Same,
     .argument = Argument::StagedCopy,
     .exitCode = 2,
     .held = false},
    {.name = "NoArgument",
     .planted = nullptr,
     .otherPlanted = nullptr,
     .output = "usage",
     .bytes = Bytes::Same,
     .argument = Argument::Nothing,
     .exitCode = 2,
     .held = false},
    {.name = "TwoArguments",
     .planted = nullptr,
     .otherPlanted = nullptr,
     .output = "usage",
     .bytes = Bytes::Same,
     .argument = Argument::PackageAndMore,
     .exitCode = 2,
     .held = false},
};

std::string PlantedBytes(const std::string &package, Bytes bytes)
{
    std::string planted = package;
    switch (bytes) {
    case Bytes::Same:
        break;
    case Bytes::LastByteDiffers:
        planted.back() = planted.back() == '\n' ? '\r' : '\n';
        break;
    case Bytes::OneByteShort:
        planted.pop_back();
        break;
    case Bytes::OneByteLonger:
        planted += "\n";
        break;
    }
    return planted;
}

class StagedHelper : public testing::TestWithParam<StagedCase> {};

TEST_P(StagedHelper, AnswersFromTheInfFolder)
{
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "would write into the machine's INF folder";
    }
    const StagedCase &c = GetParam();
    const std::string caseName = std::string("staged-") + c.name;
    const std::wstring folder = PrepareCase(caseName.c_str(), Library::None);
    const std::wstring wideName(caseName.begin(), caseName.end());
    const std::wstring infName = L"velmor-" + wideName + L".inf";
    const std::wstring inf = folder + L"\\work\\" + infName;
    // Bytes of this case's own, so that no other case's file matches.
    const std::string package =
        "[Version]\r\nSignature=\"$Windows NT$\"\r\n; The " + caseName + " case.\r\n";
    WriteBytes(inf, package);

    std::wstring planted;
    std::wstring otherPlanted;
    if (c.planted != nullptr) {
        planted = InfFolder() + L"\\" + (std::wstring(c.planted) == L"@" ? infName : c.planted);
        WriteBytes(planted, PlantedBytes(package, c.bytes));
    }
    if (c.otherPlanted != nullptr) {
        otherPlanted = InfFolder() + L"\\" + c.otherPlanted;
        WriteBytes(otherPlanted, PlantedBytes(package, Bytes::LastByteDiffers));
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.held || c.otherHeld) {
        held = CreateFileW((c.held ? planted : otherPlanted).c_str(), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(held, INVALID_HANDLE_VALUE);
    }

    std::wstring argument;
    switch (c.argument) {
    case Argument::Package:
        argument = L"\"" + inf + L"\"";
        break;
    case Argument::MissingFile:
        argument = L"\"" + folder + L"\\work\\missing.inf\"";
        break;
    case Argument::RelativePath:
        argument = infName;
        break;
    case Argument::StagedCopy:
        argument = L"\"" + planted + L"\"";
        break;
    case Argument::Nothing:
        break;
    case Argument::PackageAndMore:
        argument = L"\"" + inf + L"\" more";
        break;
    case Argument::ShortPath: {
        wchar_t shortPath[MAX_PATH] = {};
        const DWORD length = GetShortPathNameW(inf.c_str(), shortPath, MAX_PATH);
        EXPECT_TRUE(length > 0 && length < MAX_PATH) << GetLastError();
        EXPECT_NE(std::wstring(shortPath), inf) << "no short name";
        argument = L"\"" + std::wstring(shortPath) + L"\"";
        break;
    }
    }
    const std::wstring helper = folder + L"\\app\\VelmorStaged.exe";
    CopyFileW(HelperPath().c_str(), helper.c_str(), FALSE);
    RunResult run = RunProgramInCase(folder, helper, argument, {});
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }

    std::string expected;
    const std::string output = c.output;
    if (output == "staged") {
        expected = "STAGED: " + Narrow(planted) + "\r\n";
    } else if (output == "usage") {
        expected = "USAGE: VelmorStaged.exe <full path to the inf file>\r\n";
    } else if (!output.empty()) {
        std::wstring given = argument;
        if (!given.empty() && given.front() == L'"') {
            given = given.substr(1, given.size() - 2);
        }
        expected = "ERROR: Could not tell whether the driver package " + Narrow(given) +
                   " is staged. Error code - " + output + ".\r\n";
    }
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.errors, "");

    if (!planted.empty()) {
        EXPECT_TRUE(DeleteFileW(planted.c_str()));
    }
    if (!otherPlanted.empty()) {
        EXPECT_TRUE(DeleteFileW(otherPlanted.c_str()));
    }
    RemoveTree(folder);
}

INSTANTIATE_TEST_SUITE_P(StagedHelper, StagedHelper, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<StagedCase> &info) {
                             return info.param.name;
                         });

// The helper reads the INF folder holding the library's lock. While another
// operation holds it, the helper waits: a package that the holder stages
// meanwhile is found once the holder is done; a lock held past the wait
// (two seconds in a test-only build, a minute in the shipped one) is
// "cannot tell".
TEST(StagedHelper, AnswersUnderTheLock)
{
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "would write into the machine's INF folder";
    }
    const std::wstring folder = PrepareCase("staged-lock", Library::None);
    const std::wstring inf = folder + L"\\work\\velmor-staged-lock.inf";
    const std::string package = "[Version]\r\nSignature=\"$Windows NT$\"\r\n; Under the lock.\r\n";
    WriteBytes(inf, package);
    const std::wstring planted = InfFolder() + L"\\oem90290.inf";
    DeleteFileW(planted.c_str());
    const std::wstring helper = folder + L"\\app\\VelmorStaged.exe";
    CopyFileW(HelperPath().c_str(), helper.c_str(), FALSE);
    const std::wstring shortWait = folder + L"\\app\\VelmorStagedShortWait.exe";
    CopyFileW((TestsFolder() + L"\\VelmorStagedShortWait.exe").c_str(), shortWait.c_str(), FALSE);
    const std::wstring argument = L"\"" + inf + L"\"";

    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *platform = SystemPlatform(&error);
    ASSERT_NE(platform, nullptr) << error;
    HANDLE lock = nullptr;
    ASSERT_EQ(TakeOperationLock(*platform, &lock), 0U);
    RunResult waited;
    std::thread asker([&] { waited = RunProgramInCase(folder, helper, argument, {}); });
    Sleep(1500);
    // What the holder stages while the helper waits.
    WriteBytes(planted, package);
    ReleaseOperationLock(*platform, lock);
    asker.join();
    EXPECT_EQ(waited.exitCode, 0U);
    EXPECT_EQ(waited.output, "STAGED: " + Narrow(planted) + "\r\n");

    ASSERT_EQ(TakeOperationLock(*platform, &lock), 0U);
    const ULONGLONG start = GetTickCount64();
    RunResult timedOut = RunProgramInCase(folder, shortWait, argument, {});
    const ULONGLONG took = GetTickCount64() - start;
    ReleaseOperationLock(*platform, lock);
    EXPECT_EQ(timedOut.exitCode, 3U);
    EXPECT_EQ(timedOut.output, "ERROR: Could not tell whether the driver package " + Narrow(inf) +
                                   " is staged. Error code - 0x102.\r\n");
    EXPECT_GE(took, 2000U) << "gave up before the wait was over";
    EXPECT_EQ(timedOut.errors, "");

    EXPECT_TRUE(DeleteFileW(planted.c_str()));
    RemoveTree(folder);
}

} // namespace
