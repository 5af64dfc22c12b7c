// Our DIFXAPI.dll's decisions against the fake platform (FakePlatform.h):
// the one test that runs every table's rows. Each case checks the result
// code, the reboot flag, the calls that change the machine, and what is left
// in the INF folder, and that every handle the library took is given back.
#include "DecisionCase.h"
#include "FakePlatform.h"
#include "VelmorRun.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>

void PrintTo(const DecisionCase &c, std::ostream *out)
{
    *out << c.name;
}

std::string CaseName(const testing::TestParamInfo<DecisionCase> &info)
{
    return info.param.name;
}

std::wstring Widen(const char *text)
{
    return std::wstring(text, text + strlen(text));
}

namespace {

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

// The short (8.3) spelling of a path, without the \\?\ that reaches it.
std::wstring ShortPath(const std::wstring &path)
{
    const std::wstring prefixed = L"\\\\?\\" + path;
    std::vector<wchar_t> shortPath(32768);
    const DWORD length =
        GetShortPathNameW(prefixed.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    EXPECT_GT(length, 4U) << "GetShortPathNameW failed: " << GetLastError();
    const std::wstring got(shortPath.data(), length);
    return got.rfind(L"\\\\?\\", 0) == 0 ? got.substr(4) : got;
}

// The case's folder through another drive letter: Wine's Z:, its whole
// Unix file system; on Windows a drive of the test's own (as subst makes
// one), which *drive names so that the test can take it away again.
std::wstring AliasOf(const std::wstring &folder, std::wstring *drive)
{
    if (RunningUnderWine()) {
        // x86-64 has one calling convention.
        typedef char *(*UnixNameFunction)(const wchar_t *);
        auto unixName = reinterpret_cast<UnixNameFunction>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        char *name = unixName != nullptr ? unixName(folder.c_str()) : nullptr;
        EXPECT_NE(name, nullptr) << "no Unix name for the case's folder";
        if (name == nullptr) {
            return folder;
        }
        std::wstring alias = L"Z:" + Widen(name);
        HeapFree(GetProcessHeap(), 0, name);
        std::replace(alias.begin(), alias.end(), L'/', L'\\');
        return alias;
    }
    for (wchar_t letter = L'Z'; letter > L'D'; --letter) {
        std::wstring name = std::wstring(1, letter) + L":";
        if ((GetLogicalDrives() & (1U << (letter - L'A'))) == 0 &&
            DefineDosDeviceW(0, name.c_str(), folder.c_str())) {
            *drive = name;
            return name;
        }
    }
    ADD_FAILURE() << "no drive letter free for the case's folder";
    return folder;
}

// The entries as logged, where each one that was cut (it ends in "...")
// stands for the expected entry it is the start of, so that a mismatch shows
// whole texts.
Texts CutAsLogged(const Texts &logged, const Texts &expected)
{
    Texts matched = logged;
    const std::wstring cut = L"...";
    for (size_t i = 0; i < matched.size() && i < expected.size(); ++i) {
        const std::wstring &entry = matched[i];
        const bool wasCut = entry.size() > cut.size() && entry.ends_with(cut);
        const std::wstring start = entry.substr(0, entry.size() - cut.size());
        if (wasCut && expected[i].size() > entry.size() && expected[i].starts_with(start)) {
            matched[i] = expected[i];
        }
    }
    return matched;
}

TEST_P(LibraryDecisions, AnswerAsThePlatformDoes)
{
    const DecisionCase &c = GetParam();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"velmor-decisions-" + Widen(c.name);
    RemoveTree(folder);
    FakeMachine machine;
    machine.c = &c;
    machine.windows = c.windows;
    ReplaceAll(machine.windows, L"<case>", folder);
    machine.infFolder = folder + L"\\Windows\\INF";
    for (const std::wstring &sub :
         {folder, folder + L"\\pkg", folder + L"\\Windows", machine.infFolder}) {
        CreateDirectoryW(sub.c_str(), nullptr);
    }
    const std::wstring package = folder + L"\\pkg\\package.inf";
    WriteBytes(package, c.inf);
    if (c.packageOver4GB || c.packageAlmost4GB) {
        HANDLE grown =
            CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(grown, INVALID_HANDLE_VALUE) << GetLastError();
        // Sparse, so that NTFS does not set 4 GB aside for it either.
        DWORD returned = 0;
        DeviceIoControl(grown, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = c.packageAlmost4GB ? 0xFFFFFFFFLL
                                          : 0x100000000LL + static_cast<LONGLONG>(strlen(c.inf));
        EXPECT_TRUE(SetFilePointerEx(grown, end, nullptr, FILE_BEGIN) && SetEndOfFile(grown))
            << GetLastError();
        CloseHandle(grown);
    }
    std::vector<HANDLE> heldAlone;
    for (const InfFile &file : c.infFolder) {
        // A name with a backslash is in a folder below the INF folder.
        const std::wstring name = file.name;
        for (size_t at = name.find(L'\\'); at != std::wstring::npos;
             at = name.find(L'\\', at + 1)) {
            CreateDirectoryW((machine.infFolder + L"\\" + name.substr(0, at)).c_str(), nullptr);
        }
        std::string bytes = c.inf;
        if (!file.packageBytes) {
            std::reverse(bytes.begin(), bytes.end());
        }
        if (file.longer) {
            bytes += "; and more\r\n";
        }
        if (file.lastByteDiffers) {
            bytes.back() = bytes.back() == '\n' ? ' ' : '\n';
        }
        WriteBytes(machine.infFolder + L"\\" + file.name, bytes);
        if (file.readOnly) {
            SetFileAttributesW((machine.infFolder + L"\\" + file.name).c_str(),
                               FILE_ATTRIBUTE_READONLY);
        }
        if (file.heldAlone) {
            HANDLE alone = CreateFileW((machine.infFolder + L"\\" + file.name).c_str(),
                                       GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(alone, INVALID_HANDLE_VALUE) << GetLastError();
            heldAlone.push_back(alone);
        }
    }

    std::wstring aliasDrive;
    std::wstring alias;
    auto expand = [&](std::wstring text) {
        if (text.find(L"<alias>") != std::wstring::npos && alias.empty()) {
            alias = AliasOf(folder, &aliasDrive);
        }
        ReplaceAll(text, L"<alias>", alias);
        for (size_t length : {259U, 260U}) {
            const std::wstring plain = L"\\\\velmor-none\\share\\";
            const std::wstring name(length - plain.size() - 4, L'u');
            ReplaceAll(text, L"<unc" + std::to_wstring(length) + L">",
                       L"\\\\?\\UNC\\velmor-none\\share\\" + name + L".inf");
        }
        ReplaceAll(text, L"<pkg>", package);
        ReplaceAll(text, L"<inf>", machine.infFolder);
        ReplaceAll(text, L"<case>", folder);
        for (size_t length : {257U, 258U, 259U, 260U}) {
            const std::wstring token = L"<" + std::to_wstring(length) + L">";
            const std::wstring shortToken = L"<" + std::to_wstring(length) + L"~>";
            if (text.find(token) == std::wstring::npos &&
                text.find(shortToken) == std::wstring::npos) {
                continue;
            }
            const std::wstring longPath = PathOfLength(folder + L"\\pkg", length);
            EXPECT_EQ(longPath.size(), length);
            WriteBytes(L"\\\\?\\" + longPath, c.inf);
            ReplaceAll(text, token, longPath);
            if (text.find(shortToken) != std::wstring::npos) {
                const std::wstring shortPath = ShortPath(longPath);
                // Wine makes a short name for every long one; a Windows
                // volume may have them turned off.
                if (RunningUnderWine()) {
                    EXPECT_LT(shortPath.size(), length) << "no short name";
                }
                ReplaceAll(text, shortToken, shortPath);
            }
        }
        return text;
    };
    const std::wstring path = expand(c.path != nullptr ? c.path : L"");
    Texts expectedCalls = c.calls;
    for (std::wstring &call : expectedCalls) {
        ReplaceAll(call, L"<inf>", machine.infFolder);
    }

    machine.platformPath = expand(c.platformPath != nullptr ? c.platformPath
                                  : c.path != nullptr       ? c.path
                                                            : L"");
    machine.confirmedFolder =
        c.confirmedFolder != nullptr ? expand(c.confirmedFolder) : machine.infFolder;
    if (c.otherFile != nullptr) {
        std::string other = c.inf;
        std::reverse(other.begin(), other.end());
        WriteBytes(L"\\\\?\\" + expand(c.otherFile), other);
    }
    std::vector<wchar_t> testsFolder(32768);
    GetCurrentDirectoryW(static_cast<DWORD>(testsFolder.size()), testsFolder.data());
    if (c.workingFolder != nullptr) {
        ASSERT_TRUE(SetCurrentDirectoryW(expand(c.workingFolder).c_str()));
    }
    machine.installs.assign(c.devices.size(), 0);
    machine.nonInteractive = c.nonInteractiveBefore;
    machine.lockFolder = folder + L"\\Windows\\Velmor";
    machine.lockFile = machine.lockFolder + L"\\DriverPackage.lock";
    const ULONGLONG start = machine.clock;
    PrepareLock(&machine);
    OldNameSquat oldName;
    MakeOldNameSquat(&oldName, c.squat);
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
    SetCurrentDirectoryW(testsFolder.data());
    for (HANDLE alone : heldAlone) {
        CloseHandle(alone);
    }

    const DWORD expected =
        c.expectedOnWine != 0 && RunningUnderWine() ? c.expectedOnWine : c.expected;
    EXPECT_EQ(result, expected) << std::hex << "0x" << result;
    // Whatever the outcome, the INF that the call held is let go of.
    const DWORD attributes =
        c.path != nullptr ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(alone, INVALID_HANDLE_VALUE) << "the package is still held: " << GetLastError();
        if (alone != INVALID_HANDLE_VALUE) {
            CloseHandle(alone);
        }
    }
    if (c.rebootPointer) {
        EXPECT_EQ(reboot, c.rebootAfter);
    }
    EXPECT_EQ(machine.calls, expectedCalls);
    EXPECT_EQ(FilesIn(machine.infFolder), c.infFolderAfter);
    // A read-only file that stays keeps its attribute: only the removed copy
    // loses it.
    for (const InfFile &file : c.infFolder) {
        const std::wstring left = machine.infFolder + L"\\" + file.name;
        const DWORD kept = GetFileAttributesW(left.c_str());
        if (file.readOnly && kept != INVALID_FILE_ATTRIBUTES) {
            EXPECT_TRUE(kept & FILE_ATTRIBUTE_READONLY) << Narrow(file.name) << " lost it";
            SetFileAttributesW(left.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
    EXPECT_EQ(machine.nonInteractive, c.nonInteractiveBefore)
        << "the non-interactive mode was not given back";
    for (size_t i = 0; i < machine.installs.size(); ++i) {
        EXPECT_LE(machine.installs[i], 1) << "device " << i << " was installed more than once";
    }
    EXPECT_EQ(machine.openLists, 0) << "device lists left open";
    EXPECT_EQ(machine.openKeys, 0) << "driver keys left open";
    EXPECT_EQ(machine.openInfs, 0) << "INF handles left open";
    EXPECT_EQ(machine.lockHandles.size(), 0U) << "lock handles left open";
    // The folder and the file are made for SYSTEM and the administrators alone.
    for (const std::wstring &made : machine.createdWith) {
        EXPECT_TRUE(made == L"folder O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" ||
                    made == L"file O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)")
            << Narrow(made);
    }
    const ULONGLONG waited = machine.clock - start;
    if (c.squat == LockSquat::HeldForever) {
        EXPECT_GE(waited, TenMinutes) << "gave up before the wait was over";
        EXPECT_LT(waited, TenMinutes + 1000) << "waited on past the ten minutes";
    } else if (c.squat == LockSquat::HeldThenReleased) {
        EXPECT_GE(waited, TwoMinutes) << "ran while the lock was held";
        EXPECT_LT(waited, TwoMinutes + 1000) << "waited on after the lock was free";
    } else {
        EXPECT_EQ(waited, 0U) << "waited on a lock that nobody held";
    }
    if (c.tamper) {
        EXPECT_EQ(machine.tampering, (Texts{L"not written", L"not replaced", L"not moved",
                                            L"not deleted", L"folder not renamed"}));
        EXPECT_EQ(ReadBytes(package), c.inf) << "the package changed under the operation";
    }
    if (machine.other != INVALID_HANDLE_VALUE) {
        CloseHandle(machine.other);
    }
    EndOldNameSquat(&oldName);
    if (!aliasDrive.empty()) {
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, aliasDrive.c_str(), nullptr);
    }
    if (c.logged) {
        Texts expectedLog = *c.logged;
        for (std::wstring &entry : expectedLog) {
            entry = expand(entry);
        }
        EXPECT_EQ(CutAsLogged(machine.logged, expectedLog), expectedLog);
    }
    RemoveTree(folder);
}

} // namespace
