// The MSI's immediate action after InstallFinalize, on a first install:
// asks VelmorRestart.exe, for each installed package, whether a device
// needs a restart. Needed, or cannot tell, asks Windows Installer for a
// restart at the end (msiexec then exits 3010 with /norestart). It never
// fails the install.
//   It reads the property that the sequence set for InstallDrivers: install
//   folder|…|INF (one INF under the driver folder, or nothing for all).
#include "MsiSteps.h"

namespace {

std::wstring Property(MSIHANDLE install, const WCHAR *name)
{
    DWORD length = 0;
    WCHAR empty[1] = {L'\0'};
    if (MsiGetPropertyW(install, name, empty, &length) != ERROR_MORE_DATA) {
        return std::wstring();
    }
    std::wstring value(length + 1, L'\0');
    length = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, &value[0], &length) != ERROR_SUCCESS) {
        return std::wstring();
    }
    value.resize(length);
    return value;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall AskRestart(MSIHANDLE install)
{
    const std::wstring data = Property(install, L"InstallDrivers");
    const size_t first = data.find(L'|');
    const size_t last = data.find_last_of(L'|');
    if (first == std::wstring::npos || first == 0) {
        LogLine(install, L"Could not tell whether a restart is needed: no install folder; a "
                         L"restart is asked.");
        MsiSetMode(install, MSIRUNMODE_REBOOTATEND, TRUE);
        return ERROR_SUCCESS;
    }
    const std::wstring installFolder = WithSlash(data.substr(0, first));
    const std::wstring program = installFolder + L"VelmorRestart.exe";
    const std::wstring driverFolder = installFolder + L"driver\\";
    std::vector<std::wstring> infs;
    const std::wstring one = data.substr(last + 1);
    bool restart = false;
    if (!one.empty()) {
        infs.push_back(one);
    } else if (!InfFiles(driverFolder, &infs)) {
        LogLine(install, L"Could not tell whether a restart is needed: " + driverFolder +
                             L" cannot be read; a restart is asked.");
        restart = true;
    }
    for (const std::wstring &inf : infs) {
        const ToolRun run = RunTool(program, {driverFolder + inf});
        LogRun(install, program, run);
        if (run.started && run.exitCode == 0) {
            continue;
        }
        restart = true;
        if (!run.started || run.exitCode != 3010) {
            LogLine(install, L"Could not tell whether a device of " + driverFolder + inf +
                                 L" needs a restart; a restart is asked.");
        }
    }
    if (restart) {
        LogLine(install, L"A restart is needed to finish the driver installation.");
        MsiSetMode(install, MSIRUNMODE_REBOOTATEND, TRUE);
    }
    return ERROR_SUCCESS;
}
