// The install action: one call into the driver-package library, then a full
// success, one of three outcomes in which the package was only staged, or an
// error with the result code.
#include "DifxLibrary.h"
#include "DriverInstall.h"
#include "Message.h"

static const WCHAR AttemptText[] = L"INFO: Attempting to install the driver package %ws.\n";
static const WCHAR SuccessText[] = L"SUCCESS: installed driver package %ws.\n";
static const WCHAR StagedText[] =
    L"INFO: the driver package %ws was successfully staged on the machine.\n";
static const WCHAR ErrorText[] =
    L"ERROR: An error occurred while installing driver package %ws. Error code - 0x%X.\n";

// Each reason text is given the INF path; only some of them show it.
struct StagedOutcome {
    DWORD resultCode;
    PCWSTR reasonText;
};

static const StagedOutcome StagedOutcomes[] = {
    {ERROR_NO_MORE_ITEMS,
     L"INFO: All devices found already have a better driver than what is contained in the "
     L"specified inf file.\n"},
    {DIFX_ERROR_NO_SUCH_DEVINST,
     L"INFO: There aren't any live devnodes with the device ID contained in the INF.\n"},
    {DIFX_ERROR_NO_DEVICE_ID, L"INFO: No device IDs found in INF '%ws' for current platform.\n"},
};

void InstallPackage(PCWSTR infPath)
{
    PrintMessage(AttemptText, infPath);

    BOOL needReboot = FALSE;
    DWORD result =
        CallDriverPackageOperation("DriverPackageInstallW", infPath, 0, NULL, &needReboot);

    if (result == ERROR_SUCCESS) {
        PrintMessage(SuccessText, infPath);
        return;
    }
    for (const StagedOutcome &outcome : StagedOutcomes) {
        if (outcome.resultCode == result) {
            PrintMessage(StagedText, infPath);
            PrintMessage(outcome.reasonText, infPath);
            return;
        }
    }
    PrintMessage(ErrorText, infPath, static_cast<unsigned int>(result));
}
