// Runs at the same time: 8 Velmor.exe processes with our DIFXAPI.dll, started
// together by this program inside Wine, on Wine's own SetupAPI and one INF
// folder. The library's machine-wide lock makes them take turns, so every
// run reports what it would have reported alone, the INF folder holds one
// copy of each installed package, and it ends as it began. On Windows these
// cases would change the machine's driver store, so they run under Wine only.
#include "ToolLines.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const size_t Processes = 8;
const int Rounds = 3;

std::wstring InfFolder()
{
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\inf";
}

// The INF folder's files with their bytes. Wine's SetupUninstallOEMInfW
// deletes a staged INF and leaves its .pnf beside it, so a .pnf without its
// INF is no part of what the folder holds.
std::map<std::wstring, std::string> InfFolderFiles()
{
    const std::wstring folder = InfFolder();
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                names.push_back(found.cFileName);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::map<std::wstring, std::string> files;
    for (const std::wstring &name : names) {
        std::wstring path = folder + L"\\";
        path += name;
        const size_t dot = path.size() - std::min<size_t>(path.size(), 4);
        std::wstring inf = path.substr(0, dot);
        inf += L".inf";
        if (_wcsicmp(path.c_str() + dot, L".pnf") == 0 &&
            GetFileAttributesW(inf.c_str()) == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        files[name] = ReadBytes(path);
    }
    return files;
}

size_t CopiesOf(const std::map<std::wstring, std::string> &files, const std::string &bytes)
{
    return static_cast<size_t>(std::count_if(
        files.begin(), files.end(), [&bytes](const auto &file) { return file.second == bytes; }));
}

// A package of its own bytes for a device that no machine has.
std::string PackageBytes(const std::string &name)
{
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n"
           "ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}\r\nProvider=%M%\r\n"
           "DriverVer=12/18/2026,1.1.0.0\r\n[Manufacturer]\r\n%M%=Models,NTamd64\r\n"
           "[Models.NTamd64]\r\n%D%=Install,root\\velmor_" +
           name + "\r\n[Install.NTamd64]\r\n[Strings]\r\nM=\"Velmor\"\r\nD=\"" + name + "\"\r\n";
}

struct Package {
    std::wstring path; // in the first case folder's working folder
    std::string bytes;
};

// The case folders of the 8 processes, the packages made, and the INF folder
// as the test found it.
struct Runs {
    std::vector<std::wstring> folders;
    std::vector<Package> packages;
    std::map<std::wstring, std::string> before;
};

Runs BeginRuns()
{
    Runs runs;
    for (size_t i = 0; i < Processes; ++i) {
        runs.folders.push_back(
            PrepareCase(("Concurrency" + std::to_string(i)).c_str(), Library::Ours));
    }
    runs.before = InfFolderFiles();
    return runs;
}

void EndRuns(const Runs &runs)
{
    for (const Package &package : runs.packages) {
        DeleteFileW(package.path.c_str());
    }
    for (const std::wstring &folder : runs.folders) {
        RemoveTree(folder);
    }
}

Package MakePackage(Runs *runs, const std::string &name)
{
    Package package;
    package.path =
        runs->folders[0] + L"\\work\\velmor-" + std::wstring(name.begin(), name.end()) + L".inf";
    package.bytes = PackageBytes(name);
    WriteBytes(package.path, package.bytes);
    // A copy that an interrupted earlier run left staged goes first: the
    // package's bytes are the test's own.
    for (const auto &file : InfFolderFiles()) {
        if (file.second == package.bytes) {
            DeleteFileW((InfFolder() + L"\\" + file.first).c_str());
        }
    }
    runs->before = InfFolderFiles();
    runs->packages.push_back(package);
    return package;
}

// Starts one Velmor.exe for each command-line tail, all at once, each in a
// case folder of its own; the outputs come back in the same order.
std::vector<std::string> RunTogether(const Runs &runs, const std::vector<std::wstring> &arguments)
{
    std::vector<std::string> outputs(arguments.size());
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < arguments.size(); ++i) {
        threads.emplace_back([&, i] {
            WaitForSingleObject(go, INFINITE);
            RunResult run = RunInCase(runs.folders[i], arguments[i], {});
            EXPECT_EQ(run.exitCode, 0U) << "run " << i;
            EXPECT_EQ(run.errors, "") << "run " << i;
            outputs[i] = run.output;
        });
    }
    SetEvent(go);
    for (std::thread &thread : threads) {
        thread.join();
    }
    CloseHandle(go);
    return outputs;
}

// The tool's lines for a package, "<inf>" in them standing for its path.
std::string Lines(const char *text, const Package &package)
{
    std::string lines = text;
    const std::string token = "<inf>";
    const std::string path = Narrow(package.path);
    for (size_t at = lines.find(token); at != std::string::npos;
         at = lines.find(token, at + path.size())) {
        lines.replace(at, token.size(), path);
    }
    return lines;
}

#define STAGED_LINES INSTALL_ATTEMPT("<inf>") STAGED("<inf>") NO_DEVNODES
#define UNINSTALLED_LINES UNINSTALL_ATTEMPT("<inf>") UNINSTALLED("<inf>")
#define UNINSTALL_ERROR_LINES UNINSTALL_ATTEMPT("<inf>") UNINSTALL_ERROR("<inf>")

// One package, installed by 8 at once, then uninstalled by 8 at once: one
// staged copy, every install staged it, exactly one uninstall removed it and
// the others found it gone.
TEST(Concurrency, SamePackageByEight)
{
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "would change this machine's driver store";
    }
    Runs runs = BeginRuns();
    const Package package = MakePackage(&runs, "concurrent_same");
    for (int round = 1; round <= Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::wstring> installs(Processes, L"/i " + package.path);
        for (const std::string &output : RunTogether(runs, installs)) {
            EXPECT_EQ(output, Lines(STAGED_LINES, package));
        }
        EXPECT_EQ(CopiesOf(InfFolderFiles(), package.bytes), 1U);

        const std::vector<std::wstring> uninstalls(Processes, L"/u " + package.path);
        size_t removed = 0;
        for (const std::string &output : RunTogether(runs, uninstalls)) {
            if (output == Lines(UNINSTALLED_LINES, package)) {
                ++removed;
            } else {
                EXPECT_EQ(output, Lines(UNINSTALL_ERROR_LINES, package));
            }
        }
        EXPECT_EQ(removed, 1U);
        EXPECT_EQ(InfFolderFiles(), runs.before);
    }
    EndRuns(runs);
}

// 8 packages, installs and uninstalls interleaved in three steps of 8 runs
// at once: all installed; the first half uninstalled while the second is
// installed again; then the second half uninstalled while the first half's
// uninstall is repeated. Each run reports what it would alone, a package is
// gone exactly when its uninstall succeeded, and the others keep their copy.
TEST(Concurrency, EightPackagesInterleaved)
{
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "would change this machine's driver store";
    }
    Runs runs = BeginRuns();
    std::vector<Package> eight;
    for (size_t i = 0; i < Processes; ++i) {
        eight.push_back(MakePackage(&runs, "concurrent_" + std::to_string(i)));
    }
    struct Step {
        const wchar_t *first;  // the option for packages 0 to 3
        const wchar_t *second; // and for packages 4 to 7
        const char *firstLines;
        const char *secondLines;
        size_t firstCopies, secondCopies;
    };
    const Step steps[] = {
        {L"/i ", L"/i ", STAGED_LINES, STAGED_LINES, 1, 1},
        {L"/u ", L"/i ", UNINSTALLED_LINES, STAGED_LINES, 0, 1},
        {L"/u ", L"/u ", UNINSTALL_ERROR_LINES, UNINSTALLED_LINES, 0, 0},
    };
    for (int round = 1; round <= Rounds; ++round) {
        for (size_t s = 0; s < 3; ++s) {
            SCOPED_TRACE("round " + std::to_string(round) + ", step " + std::to_string(s + 1));
            const Step &step = steps[s];
            std::vector<std::wstring> arguments;
            for (size_t i = 0; i < Processes; ++i) {
                arguments.push_back((i < Processes / 2 ? step.first : step.second) + eight[i].path);
            }
            const std::vector<std::string> outputs = RunTogether(runs, arguments);
            const std::map<std::wstring, std::string> files = InfFolderFiles();
            for (size_t i = 0; i < Processes; ++i) {
                const bool first = i < Processes / 2;
                EXPECT_EQ(outputs[i], Lines(first ? step.firstLines : step.secondLines, eight[i]))
                    << "package " << i;
                EXPECT_EQ(CopiesOf(files, eight[i].bytes),
                          first ? step.firstCopies : step.secondCopies)
                    << "package " << i;
            }
        }
        EXPECT_EQ(InfFolderFiles(), runs.before);
    }
    EndRuns(runs);
}

// Whatever another process makes first of the old mutex's name
// (Global\Velmor.DriverPackage: an event, a mutex that admits nobody, a mutex
// everyone may open, held), the lock taken by a process that then ended
// without releasing it, and the lock's own file left behind or kept open for
// its attributes, the release pair installs and uninstalls a package
// with the lines it prints without them, at once. Under Wine every process
// runs as one user, so a process without rights cannot be shown here.
TEST(Concurrency, SquatsOnTheLockChangeNothing)
{
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "would change this machine's driver store";
    }
    Runs runs;
    runs.folders.push_back(PrepareCase("ConcurrencySquat", Library::Ours));
    const Package package = MakePackage(&runs, "concurrent_squatted");
    const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
    const std::wstring readyName = L"VelmorTests.SquatReady." + suffix;
    const std::wstring doneName = L"VelmorTests.SquatDone." + suffix;
    for (const wchar_t *kind : {L"event", L"nobody", L"held", L"ended", L"leftover", L"lookat"}) {
        SCOPED_TRACE(Narrow(kind));
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, doneName.c_str());
        std::wstring arguments = kind;
        arguments += L" " + readyName;
        arguments += L" " + doneName;
        RunResult squatter;
        std::thread squatting([&] {
            squatter = RunProgramInCase(runs.folders[0], TestsFolder() + L"\\VelmorSquatter.exe",
                                        arguments, {});
        });
        EXPECT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the squatter never began";
        const bool ends = std::wstring(kind) == L"ended";
        if (ends) {
            // It ended holding the lock: the system let go of it.
            squatting.join();
        }
        const ULONGLONG start = GetTickCount64();
        RunResult install = RunInCase(runs.folders[0], L"/i " + package.path, {});
        RunResult uninstall = RunInCase(runs.folders[0], L"/u " + package.path, {});
        const ULONGLONG took = GetTickCount64() - start;
        SetEvent(done);
        if (!ends) {
            squatting.join();
        }
        EXPECT_EQ(squatter.exitCode, 0U) << "the squat could not be made";
        EXPECT_EQ(install.output, Lines(STAGED_LINES, package));
        EXPECT_EQ(uninstall.output, Lines(UNINSTALLED_LINES, package));
        EXPECT_LT(took, 60000U) << "waited on the squatter";
        EXPECT_EQ(InfFolderFiles(), runs.before);
        CloseHandle(ready);
        CloseHandle(done);
    }
    EndRuns(runs);
}

} // namespace
