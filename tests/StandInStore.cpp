// The stand-in library's own driver store, driven through the real
// Velmor.exe with no result directed. Each case has a store of its own
// (beside the stand-in in the case's app folder) and runs its steps in order.
#include "ToolLines.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A package for a device that no machine has.
const char NoDeviceInf[] = "[Version]\r\n"
                           "Signature=\"$Windows NT$\"\r\n"
                           "Class=System\r\n"
                           "Provider=%Maker%\r\n"
                           "\r\n"
                           "[Manufacturer]\r\n"
                           "%Maker%=Models,NTamd64\r\n"
                           "\r\n"
                           "[Models.NTamd64]\r\n"
                           "%Device%=Install,ROOT\\VELMOR_NO_SUCH_DEVICE\r\n"
                           "\r\n"
                           "[Install]\r\n"
                           "\r\n"
                           "[Strings]\r\n"
                           "Maker=\"Velmor\"\r\n"
                           "Device=\"Velmor test device\"\r\n";

struct Step {
    // "<inf>" stands for the full path of the case's package.inf, "<INF>"
    // for that path in capitals, "<good>" for that of a valid package,
    // "<work>" for the working folder.
    const wchar_t *arguments;
    const char *output;
    bool storeUnchanged = false; // the store is byte for byte as before the step
};

struct StoreCase {
    const char *name;
    std::string inf; // the contents of package.inf
    std::vector<Step> steps;
    size_t packagesAfter;   // entries in the store after the last step
    bool needsWine = false; // a device every Wine prefix has, or a code of Wine's INF parser
};

const StoreCase StoreCases[] = {
    // Bad input: a clear code, and the store as it was.
    {"MissingFile",
     NoDeviceInf,
     {{L"/i <good>", INSTALL_ATTEMPT("<good>") STAGED("<good>") NO_DEVNODES},
      {L"/i <work>\\missing.inf",
       INSTALL_ATTEMPT("<work>\\missing.inf") INSTALL_ERROR("<work>\\missing.inf", "0x2"), true}},
     1},
    {"RelativePath",
     NoDeviceInf,
     {{L"/i <good>", INSTALL_ATTEMPT("<good>") STAGED("<good>") NO_DEVNODES},
      {L"/i package.inf", INSTALL_ATTEMPT("package.inf") INSTALL_ERROR("package.inf", "0x57"),
       true}},
     1},
    {"DirectoryInPlaceOfFile",
     NoDeviceInf,
     {{L"/i <good>", INSTALL_ATTEMPT("<good>") STAGED("<good>") NO_DEVNODES},
      {L"/i <work>", INSTALL_ATTEMPT("<work>") INSTALL_ERROR("<work>", "0x2"), true}},
     1},
    {"EmptyFile",
     "",
     {{L"/i <good>", INSTALL_ATTEMPT("<good>") STAGED("<good>") NO_DEVNODES},
      {L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALL_ERROR("<inf>", "0x3EE"), true}},
     1,
     true},
    {"BinaryFile",
     std::string("\x7F"
                 "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00>\x00",
                 20),
     {{L"/i <good>", INSTALL_ATTEMPT("<good>") STAGED("<good>") NO_DEVNODES},
      {L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALL_ERROR("<inf>", "0xE0000000"), true}},
     1,
     true},
    {"NoVersionSection",
     "[Manufacturer]\r\n%Maker%=Models\r\n[Models]\r\n%D%=Install,ROOT\\X\r\n",
     {{L"/i <good>", INSTALL_ATTEMPT("<good>") STAGED("<good>") NO_DEVNODES},
      {L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALL_ERROR("<inf>", "0xE0000100"), true}},
     1,
     true},
    {"UnreadableLine",
     "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer\r\n%Maker%=Models\r\n",
     {{L"/i <good>", INSTALL_ATTEMPT("<good>") STAGED("<good>") NO_DEVNODES},
      {L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALL_ERROR("<inf>", "0xE0000001"), true}},
     1,
     true},
    {"UninstallUnknownPackage",
     NoDeviceInf,
     {{L"/i <good>", INSTALL_ATTEMPT("<good>") STAGED("<good>") NO_DEVNODES},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALL_ERROR("<inf>"), true}},
     1},

    // Staging and devices.
    {"NoDeviceIds",
     "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%Maker%=Models,NTamd64\r\n"
     "[Models.NTamd64]\r\n[Strings]\r\nMaker=\"Velmor\"\r\n",
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVICE_IDS("<inf>")}},
     1},
    // Only an x86 models section, listing a device that Wine has: x86-64
    // takes none of its IDs.
    {"OnlyOtherPlatformModels",
     "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%Maker%=Models,NTx86\r\n"
     "[Models.NTx86]\r\n%D%=Install,root\\winebus\r\n[Strings]\r\nMaker=\"Velmor\"\r\nD=\"d\"\r\n",
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVICE_IDS("<inf>")}},
     1},
    {"NoMatchingDeviceStagedTwiceIsOneEntry",
     NoDeviceInf,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES},
      {L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES}},
     1},
    {"UninstallStagedPackage",
     NoDeviceInf,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>")},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALL_ERROR("<inf>")}},
     0},
    // Letter case in the path is ignored, as the file system ignores it.
    {"UninstallInOtherLetterCase",
     NoDeviceInf,
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES},
      {L"/u <INF>", UNINSTALL_ATTEMPT("<INF>") UNINSTALLED("<INF>")}},
     0},
    // root\winebus is the hardware ID of a device in every Wine prefix.
    {"MatchingDevice",
     "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%Maker%=Models,NTx86,NTamd64\r\n"
     "[Models.NTamd64]\r\n%D%=Install,root\\winebus\r\n[Models]\r\n%D%=Install,ROOT\\VELMOR_NONE\r\n"
     "[Strings]\r\nMaker=\"Velmor\"\r\nD=\"d\"\r\n",
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALLED("<inf>")},
      {L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") BETTER_DRIVER},
      {L"/u <inf>", UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>")},
      // Its device records went with it.
      {L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALLED("<inf>")}},
     1,
     true},
    // An undecorated models section is for x86 alone, even when it lists a
    // device that Wine has.
    {"UndecoratedModelsOnly",
     "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%Maker%=Models\r\n"
     "[Models]\r\n%D%=Install,root\\winebus\r\n[Strings]\r\nMaker=\"Velmor\"\r\nD=\"d\"\r\n",
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVICE_IDS("<inf>")}},
     1,
     true},
    // Matched by a compatible ID that Wine's bus devices report.
    {"MatchingCompatibleId",
     "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%Maker%=Models,NTamd64\r\n"
     "[Models.NTamd64]\r\n%D%=Install,VELMOR\\NO_SUCH_ID,WINEBUS\\WINE_COMP_HID\r\n"
     "[Strings]\r\nMaker=\"Velmor\"\r\nD=\"d\"\r\n",
     {{L"/i <inf>", INSTALL_ATTEMPT("<inf>") INSTALLED("<inf>")},
      {L"/i <inf>", INSTALL_ATTEMPT("<inf>") STAGED("<inf>") BETTER_DRIVER}},
     1,
     true},
};

template <typename Text> void ReplaceAll(Text &text, const Text &token, const Text &value)
{
    for (size_t at = text.find(token); at != Text::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

std::wstring Capitals(std::wstring text)
{
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring Expand(const wchar_t *text, const std::wstring &work)
{
    std::wstring expanded = text;
    ReplaceAll<std::wstring>(expanded, L"<inf>", work + L"\\package.inf");
    ReplaceAll<std::wstring>(expanded, L"<INF>", Capitals(work + L"\\package.inf"));
    ReplaceAll<std::wstring>(expanded, L"<good>", work + L"\\good.inf");
    ReplaceAll<std::wstring>(expanded, L"<work>", work);
    return expanded;
}

// The paths in these cases are ASCII, which every code page keeps as it is.
std::string Narrow(const std::wstring &text)
{
    std::string narrow;
    for (wchar_t c : text) {
        narrow += static_cast<char>(c);
    }
    return narrow;
}

std::string Expand(const char *text, const std::wstring &work)
{
    std::string expanded = text;
    ReplaceAll<std::string>(expanded, "<inf>", Narrow(work + L"\\package.inf"));
    ReplaceAll<std::string>(expanded, "<INF>", Narrow(Capitals(work + L"\\package.inf")));
    ReplaceAll<std::string>(expanded, "<good>", Narrow(work + L"\\good.inf"));
    ReplaceAll<std::string>(expanded, "<work>", Narrow(work));
    return expanded;
}

// Every file below the folder, by its path relative to it, with its bytes.
void Snapshot(const std::wstring &folder, const std::wstring &prefix,
              std::map<std::wstring, std::string> &files)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[prefix + name + L"\\"] = "";
            Snapshot(folder + L"\\" + name, prefix + name + L"\\", files);
        } else {
            files[prefix + name] = ReadBytes(folder + L"\\" + name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::map<std::wstring, std::string> Snapshot(const std::wstring &folder)
{
    std::map<std::wstring, std::string> files;
    Snapshot(folder, L"", files);
    return files;
}

void PrintTo(const StoreCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInStore : public testing::TestWithParam<StoreCase> {};

TEST_P(StandInStore, StagesInstallsAndRemovesPackages)
{
    const StoreCase &c = GetParam();
    if (c.needsWine && !RunningUnderWine()) {
        GTEST_SKIP() << "expects Wine's devices and INF parser";
    }
    const std::wstring folder = PrepareCase(c.name, Library::Beside);
    const std::wstring work = folder + L"\\work";
    const std::wstring store = folder + L"\\app\\DriverStore";
    WriteBytes(work + L"\\package.inf", c.inf);
    WriteBytes(work + L"\\good.inf", NoDeviceInf);

    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const Step &step = c.steps[i];
        const auto before = Snapshot(store);
        RunResult run = RunInCase(folder, Expand(step.arguments, work), {});
        EXPECT_EQ(run.exitCode, 0U);
        EXPECT_EQ(run.output, Expand(step.output, work));
        EXPECT_EQ(run.errors, "");
        if (step.storeUnchanged) {
            EXPECT_EQ(Snapshot(store), before);
        }
    }

    // Each entry holds a copy of a staged INF; nothing half-written is left.
    size_t packages = 0;
    for (const auto &file : Snapshot(store)) {
        EXPECT_NE(file.first[0], L'~') << "left behind: " << Narrow(file.first);
        const std::wstring &path = file.first;
        if (path.size() > 12 && path.compare(path.size() - 12, 12, L"\\package.inf") == 0) {
            ++packages;
            EXPECT_TRUE(file.second == c.inf || file.second == NoDeviceInf) << Narrow(path);
        }
    }
    EXPECT_EQ(packages, c.packagesAfter);
    RemoveTree(folder);
}

INSTANTIATE_TEST_SUITE_P(Store, StandInStore, testing::ValuesIn(StoreCases),
                         [](const testing::TestParamInfo<StoreCase> &info) {
                             return info.param.name;
                         });

bool IsLink(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Links inside a store entry, to a folder and to a file outside the store:
// uninstalling removes the links and leaves what they point to. Windows
// makes such links here; under Wine, whose links the StoreLinks test makes
// from Linux, this skips.
TEST(StandInStoreLinks, UninstallRemovesLinksNotWhatTheyPointTo)
{
    const std::wstring folder = PrepareCase("StoreLinks", Library::Beside);
    const std::wstring work = folder + L"\\work";
    const std::wstring target = folder + L"\\target";
    WriteBytes(work + L"\\package.inf", NoDeviceInf);
    CreateDirectoryW(target.c_str(), nullptr);
    WriteBytes(target + L"\\keep.txt", "kept");

    RunResult run = RunInCase(folder, L"/i " + work + L"\\package.inf", {});
    EXPECT_EQ(run.output, Expand(INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES, work));
    std::vector<std::wstring> entries;
    for (const auto &file : Snapshot(folder + L"\\app\\DriverStore")) {
        if (file.first.back() == L'\\') {
            entries.push_back(folder + L"\\app\\DriverStore\\" + file.first);
        }
    }
    ASSERT_EQ(entries.size(), 1U);
    const std::wstring folderLink = entries[0] + L"folder-link";
    const std::wstring fileLink = entries[0] + L"file-link";
    const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    CreateSymbolicLinkW(folderLink.c_str(), target.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged);
    CreateSymbolicLinkW(fileLink.c_str(), (target + L"\\keep.txt").c_str(), unprivileged);
    if (!IsLink(folderLink) || !IsLink(fileLink)) {
        RemoveTree(folder);
        GTEST_SKIP() << "links cannot be made here";
    }

    run = RunInCase(folder, L"/u " + work + L"\\package.inf", {});
    EXPECT_EQ(run.output, Expand(UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>"), work));
    EXPECT_EQ(ReadBytes(target + L"\\keep.txt"), "kept");
    EXPECT_TRUE(Snapshot(folder + L"\\app\\DriverStore").empty()) << "the entry was not removed";
    RemoveTree(folder);
}

} // namespace
