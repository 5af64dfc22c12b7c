// The MSI's deferred uninstall action: removes the packages of every kept
// version of the product, newest first, each version's last first, from the
// kept copies alone (so it works when the install folder is gone). It fails,
// and the product stays, unless every package is gone.
//   CustomActionData: Program Files folder|product key|version
#include "MsiSteps.h"

extern "C" __declspec(dllexport) UINT __stdcall UninstallDrivers(MSIHANDLE install)
{
    const std::vector<std::wstring> data = ActionData(install);
    if (data.size() != 3 || data[0].empty() || data[1].empty() || data[2].empty()) {
        LogLine(install, L"The uninstall action got no usable CustomActionData.");
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring packages = WithSlash(data[0]) + L"Velmor Packages";
    const std::wstring product = packages + L"\\" + data[1];
    const std::vector<std::wstring> versions = KeptVersions(product);
    // A newer version of the product, installed over this one, took its
    // packages over: this version's removal leaves them to it. (Windows
    // Installer skips this action then; Wine's msiexec runs it.)
    if (!versions.empty() && CompareVersions(versions.front(), data[2]) > 0) {
        LogLine(install, L"Version " + versions.front() +
                             L" of this product keeps the driver packages; none is removed.");
        return ERROR_SUCCESS;
    }
    bool allGone = true;
    for (const std::wstring &version : versions) {
        LogLine(install, Text({L"Removing the packages of version ", version, L"."}));
        allGone = RemoveKeptVersion(install, Text({product, L"\\", version})) && allGone;
    }
    if (!allGone) {
        LogLine(install, L"A driver package stays staged: the product stays installed.");
        return ERROR_INSTALL_FAILURE;
    }
    RemoveIfEmpty(product);
    RemoveIfEmpty(packages);
    return ERROR_SUCCESS;
}
