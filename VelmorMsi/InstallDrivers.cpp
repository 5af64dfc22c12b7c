// The MSI's deferred install action: installs every package of the product
// (all or none), keeps what an uninstall needs, and only then removes the
// packages of the product's older versions.
//   CustomActionData: install folder|Program Files folder|product key|version|INF
//   then, a field each, the INFs that the MSI installs under the driver folder
//   (ListDriverInfs adds them). INF is one INF's path under the driver folder,
//   the only package then; without it the MSI's INFs are the packages, never
//   any other file in the folder (an older version's, during an upgrade).
#include "MsiSteps.h"

#include <algorithm>

namespace {

const WCHAR *const KeptTools[] = {L"Velmor.exe", L"DIFXAPI.dll", L"VelmorStaged.exe",
                                  L"VelmorRestart.exe"};

// The INF's folder under a base folder, made, and the INF copied there.
bool KeepInf(const std::wstring &from, const std::wstring &to)
{
    const size_t slash = to.find_last_of(L'\\');
    return MakeFolders(to.substr(0, slash)) && CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// The tools and every INF, into the version's kept folder.
bool KeepCopies(MSIHANDLE install, const std::wstring &installFolder, const std::wstring &kept,
                const std::vector<std::wstring> &infs)
{
    if (!MakeFolders(kept.substr(0, kept.size() - 1))) {
        LogLine(install, L"The kept folder " + kept + L" could not be made: error " +
                             Hex(GetLastError()) + L".");
        return false;
    }
    for (const WCHAR *tool : KeptTools) {
        const std::wstring from = installFolder + tool;
        if (GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES &&
            lstrcmpW(tool, L"VelmorRestart.exe") == 0) {
            continue;
        }
        if (!CopyFileW(from.c_str(), (kept + tool).c_str(), FALSE)) {
            LogLine(install, Text({L"Could not keep ", from, L" in ", kept, L": error ",
                                   Hex(GetLastError()), L"."}));
            return false;
        }
    }
    return std::all_of(infs.begin(), infs.end(), [&](const std::wstring &inf) {
        if (KeepInf(Text({installFolder, L"driver\\", inf}), Text({kept, L"driver\\", inf}))) {
            return true;
        }
        LogLine(install, Text({L"Could not keep ", inf, L" in ", kept, L": error ",
                               Hex(GetLastError()), L"."}));
        return false;
    });
}

// VelmorRestart.exe for each installed package: true when a device needs a
// restart, or when it cannot tell (logged as such).
bool RestartNeeded(MSIHANDLE install, const std::wstring &installFolder,
                   const std::vector<std::wstring> &infs)
{
    const std::wstring program = installFolder + L"VelmorRestart.exe";
    bool needed = false;
    for (const std::wstring &inf : infs) {
        const std::wstring path = Text({installFolder, L"driver\\", inf});
        const ToolRun run = RunTool(program, {path});
        LogRun(install, program, run);
        if (run.started && run.exitCode == 0) {
            continue;
        }
        needed = true;
        if (!run.started || run.exitCode != 3010) {
            LogLine(install, Text({L"Could not tell whether a device of ", path,
                                   L" needs a restart; a restart is asked."}));
        }
    }
    return needed;
}

// The file restart-needed in the kept folder, which AskRestart looks for,
// made or taken away.
void MarkRestart(MSIHANDLE install, const std::wstring &kept, bool needed)
{
    const std::wstring flag = kept + L"restart-needed";
    if (!needed) {
        DeleteFileW(flag.c_str());
        return;
    }
    HANDLE file = CreateFileW(flag.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        LogLine(install, L"Could not write " + flag + L" (error " + Hex(GetLastError()) +
                             L"): restart the machine to finish the driver installation.");
        return;
    }
    CloseHandle(file);
}

// After a failed install: the packages that this run staged (those it tried,
// up to and including the one that failed, that were not staged before it),
// removed again, last first. The version's kept folder goes when this run
// made it and none of those is left. A package staged before (by somebody
// else, or by an older version of this product, whose own kept folder has
// it) stays staged and never keeps the folder: the product would come to own
// a package that it did not stage.
void UndoInstall(MSIHANDLE install, const std::wstring &driverFolder, const std::wstring &kept,
                 const std::wstring &product, const std::vector<std::wstring> &infs,
                 const std::vector<bool> &stagedBefore, bool keptBefore, size_t done)
{
    LogLine(install, Text({L"The driver package ", driverFolder, infs[done - 1],
                           L" could not be installed; the packages this install staged are "
                           L"removed again."}));
    bool allGone = true;
    for (size_t index = done; index > 0; --index) {
        if (!stagedBefore[index - 1]) {
            allGone =
                RemovePackage(install, kept, Text({kept, L"driver\\", infs[index - 1]})) && allGone;
        }
    }
    if (allGone && !keptBefore) {
        DeleteTree(kept);
        RemoveIfEmpty(product.substr(0, product.size() - 1));
    }
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall InstallDrivers(MSIHANDLE install)
{
    const std::vector<std::wstring> data = ActionData(install);
    if (data.size() < 5 || data[0].empty() || data[1].empty() || data[2].empty() ||
        data[3].empty()) {
        LogLine(install, L"The install action got no usable CustomActionData.");
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring installFolder = WithSlash(data[0]);
    const std::wstring kept = KeptFolder(data[1], data[2], data[3]);
    const std::wstring product = kept.substr(0, kept.size() - data[3].size() - 1);
    const std::wstring driverFolder = installFolder + L"driver\\";

    std::vector<std::wstring> infs;
    if (!data[4].empty()) {
        infs.push_back(data[4]);
    } else {
        infs.assign(data.begin() + 5, data.end());
        SortPaths(&infs);
    }
    if (infs.empty()) {
        LogLine(install, L"The MSI installs no INF file under " + driverFolder + L".");
        return ERROR_INSTALL_FAILURE;
    }

    // Which packages were staged before, so that a failure removes only what
    // this run staged. What cannot be told counts as staged before: it is
    // never removed.
    std::vector<bool> stagedBefore;
    stagedBefore.reserve(infs.size());
    for (const std::wstring &inf : infs) {
        stagedBefore.push_back(StagedState(install, installFolder, driverFolder + inf) != 1);
    }
    // Whether the version's kept folder was there before this run (an install
    // of this version again): then it is that install's, and a failure here
    // never takes it. What cannot be told counts as there.
    const DWORD keptAttributes = GetFileAttributesW(kept.substr(0, kept.size() - 1).c_str());
    const DWORD keptError = GetLastError();
    const bool keptBefore =
        keptAttributes != INVALID_FILE_ATTRIBUTES ||
        (keptError != ERROR_FILE_NOT_FOUND && keptError != ERROR_PATH_NOT_FOUND);
    if (!KeepCopies(install, installFolder, kept, infs)) {
        if (!keptBefore) {
            DeleteTree(kept);
        }
        return ERROR_INSTALL_FAILURE;
    }

    const std::wstring tool = installFolder + L"Velmor.exe";
    size_t done = 0;
    bool failed = false;
    for (; done < infs.size() && !failed; ++done) {
        const ToolRun run = RunTool(tool, {L"/i", driverFolder + infs[done]});
        LogRun(install, tool, run);
        const std::wstring outcome = OutcomeWord(run);
        failed = outcome != L"SUCCESS:" && outcome != L"INFO:";
    }
    if (failed) {
        UndoInstall(install, driverFolder, kept, product, infs, stagedBefore, keptBefore, done);
        return ERROR_INSTALL_FAILURE;
    }

    MarkRestart(install, kept, RestartNeeded(install, installFolder, infs));

    // The older versions' packages, newest first, now that the new ones are
    // on the devices. One still in use stays, kept with its folder, and the
    // install still succeeds: this product's uninstall removes it later.
    // A package with the very bytes of one of the new version's is that
    // version's, and stays.
    std::vector<std::wstring> newInfs;
    newInfs.reserve(infs.size());
    for (const std::wstring &inf : infs) {
        newInfs.push_back(Text({kept, L"driver\\", inf}));
    }
    for (const std::wstring &version : KeptVersions(product)) {
        if (CompareVersions(version, data[3]) == 0) {
            continue;
        }
        LogLine(install, Text({L"Removing the packages of version ", version, L"."}));
        if (!RemoveKeptVersion(install, product + version, newInfs)) {
            LogLine(install, Text({L"Version ", version, L"'s packages that stay are kept in ",
                                   product, version, L"; this product's uninstall removes them."}));
        }
    }
    return ERROR_SUCCESS;
}
