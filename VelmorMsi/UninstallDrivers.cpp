// The MSI's deferred uninstall action: removes the packages of every kept
// version of the product, newest first, each version's last first, from the
// kept copies alone (so it works when the install folder is gone). It fails,
// and the product stays, unless every package is gone.
//   CustomActionData: Program Files folder|product key|version
#include "MsiSteps.h"

#include <msi.h>

namespace {

// Whether a registered product of this upgrade code is newer than version:
// then it took this version's packages over. ERROR_SUCCESS with *newer set,
// or the enumeration's code where the list could not be read whole.
UINT NewerProductRegistered(const std::wstring &upgradeCode, const std::wstring &version,
                            bool *newer)
{
    *newer = false;
    WCHAR code[39];
    for (DWORD index = 0;; ++index) {
        UINT read = MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, code);
        if (read == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        if (read != ERROR_SUCCESS) {
            return read;
        }
        WCHAR found[64];
        DWORD size = 64;
        if (MsiGetProductInfoW(code, INSTALLPROPERTY_VERSIONSTRING, found, &size) ==
                ERROR_SUCCESS &&
            CompareVersions(found, version) > 0) {
            *newer = true;
        }
    }
}

} // namespace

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
    // Installer skips this action then; Wine's msiexec runs it.) A newer kept
    // folder alone, with no newer product registered (one whose install
    // failed late), is no owner: its packages are removed here too.
    bool newer = false;
    if (!versions.empty() && CompareVersions(versions.front(), data[2]) > 0) {
        UINT read = NewerProductRegistered(data[1], data[2], &newer);
        if (read != ERROR_SUCCESS) {
            LogLine(install,
                    L"Could not tell whether a newer version of this product is installed; "
                    L"no package is removed.");
            return ERROR_INSTALL_FAILURE;
        }
    }
    if (newer) {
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
