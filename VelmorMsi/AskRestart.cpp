// The MSI's immediate action after InstallFinalize, on a first install: when
// InstallDrivers, which ran elevated, found that a device needs a restart
// (or could not tell), it left the file restart-needed in the version's
// kept folder; then this asks Windows Installer for a restart at the end
// (msiexec exits 3010 with /norestart). A deferred action cannot ask for
// that itself, and an immediate one runs with the user's rights, which
// VelmorRestart.exe may lack. It never fails the install.
//   It reads the property that the sequence set for InstallDrivers:
//   install folder|Program Files folder|product key|version|INF, then the
//   MSI's INFs, a field each (see ListDriverInfs.cpp)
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
    if (MsiGetPropertyW(install, name, value.data(), &length) != ERROR_SUCCESS) {
        return std::wstring();
    }
    value.resize(length);
    return value;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall AskRestart(MSIHANDLE install)
{
    std::vector<std::wstring> data;
    const std::wstring text = Property(install, L"InstallDrivers");
    size_t start = 0;
    for (size_t bar = text.find(L'|'); bar != std::wstring::npos; bar = text.find(L'|', start)) {
        data.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    data.push_back(text.substr(start));
    if (data.size() < 5) {
        LogLine(install, L"Could not tell whether a restart is needed; a restart is asked.");
        MsiSetMode(install, MSIRUNMODE_REBOOTATEND, TRUE);
        return ERROR_SUCCESS;
    }
    const std::wstring flag = KeptFolder(data[1], data[2], data[3]) + L"restart-needed";
    if (GetFileAttributesW(flag.c_str()) != INVALID_FILE_ATTRIBUTES) {
        LogLine(install, L"A restart is needed to finish the driver installation.");
        MsiSetMode(install, MSIRUNMODE_REBOOTATEND, TRUE);
    }
    return ERROR_SUCCESS;
}
