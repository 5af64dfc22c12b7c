// The uninstall action: one call into the driver-package library, then one
// line for success, for a package kept by dependent applications, or an error.
#include "DifxLibrary.h"
#include "DriverInstall.h"
#include "Message.h"

static const WCHAR AttemptText[] = L"INFO: Attempting to uninstall the driver package %ws.\n";
static const WCHAR SuccessText[] = L"SUCCESS: Uninstalled driver package %ws.\n";
static const WCHAR DependentText[] =
    L"INFO: The driver package %ws was not uninstalled because there were some applications "
    L"still depending on it.\n";
// Callers rely on this line as it stands: its full stop follows the line feed.
static const WCHAR ErrorText[] =
    L"ERROR: An error occurred while uninstalling driver package %ws\n.";

void UninstallPackage(PCWSTR infPath)
{
    PrintMessage(AttemptText, infPath);

    BOOL needReboot = FALSE;
    DWORD result =
        CallDriverPackageOperation("DriverPackageUninstallW", infPath, 0, NULL, &needReboot);

    if (result == ERROR_SUCCESS) {
        PrintMessage(SuccessText, infPath);
    } else if (result == DIFX_ERROR_DEPENDENT_APPLICATIONS_EXIST) {
        PrintMessage(DependentText, infPath);
    } else {
        PrintMessage(ErrorText, infPath);
    }
}
