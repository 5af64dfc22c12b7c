#include "SetupLog.h"
#include "DifxApi.h"

#include <stdarg.h>
#include <strsafe.h>

namespace {

// Why an operation ended with a code, for the codes whose cause the library
// knows; NULL for the rest, which the log gives as the code alone.
PCWSTR ReasonOf(DWORD result)
{
    switch (result) {
    case ERROR_SUCCESS:
        return L"done";
    case ERROR_NO_MORE_ITEMS:
        return L"staged; every device has a better driver";
    case DIFX_ERROR_NO_SUCH_DEVINST:
        return L"staged; no present device has an ID of the package";
    case DIFX_ERROR_NO_DEVICE_ID:
        return L"staged; the package names no device for this platform";
    case DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE:
        return L"no staged copy with the package's bytes is in the INF folder";
    case ERROR_INF_IN_USE_BY_DEVICES:
        return L"refused: devices are still installed from the staged copy";
    case WAIT_TIMEOUT:
        return L"refused: another operation held the lock for the whole wait";
    case ERROR_INVALID_FLAGS:
        return L"refused: a flag the operation does not know";
    case ERROR_NOT_SUPPORTED:
        return L"refused: installer information is not supported";
    case ERROR_INVALID_PARAMETER:
        return L"refused: no full path";
    case ERROR_FILENAME_EXCED_RANGE:
        return L"refused: the path is too long";
    case ERROR_CANT_ACCESS_FILE:
        return L"refused: the path is inside the INF folder";
    case ERROR_INVALID_NAME:
        return L"refused: no plain spelling of the path names the file";
    default:
        return NULL;
    }
}

bool Logging(const DifxPlatform &platform)
{
    return platform.SetupWriteTextLog != NULL && platform.SetupGetThreadLogToken != NULL;
}

// The device's instance ID, or "?" where it cannot be read; the device list
// is only read, and the caller's last error is kept.
void DeviceName(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device, PWSTR name,
                DWORD size)
{
    DWORD lastError = GetLastError();
    if (platform.SetupDiGetDeviceInstanceIdW == NULL ||
        !platform.SetupDiGetDeviceInstanceIdW(devices, device, name, size, NULL)) {
        StringCchCopyW(name, size, L"?");
    }
    SetLastError(lastError);
}

} // namespace

void LogDecision(const DifxPlatform &platform, DWORD level, PCWSTR format, ...)
{
    if (!Logging(platform)) {
        return;
    }
    DWORD lastError = GetLastError();
    WCHAR text[TextLogLength + 1];
    va_list arguments;
    va_start(arguments, format);
    // A text that does not fit is cut and marked, never dropped.
    if (StringCchVPrintfW(text, ARRAYSIZE(text), format, arguments) ==
        STRSAFE_E_INSUFFICIENT_BUFFER) {
        StringCchCopyW(text + TextLogLength - 3, 4, L"...");
    }
    va_end(arguments);
    // The text is an argument, so a % in a path is never read as a format.
    platform.SetupWriteTextLog(platform.SetupGetThreadLogToken(), TextLogVendor, level, "%ls",
                               text);
    SetLastError(lastError);
}

void *LogContext(const DifxPlatform &platform)
{
    return const_cast<void *>(static_cast<const void *>(&platform));
}

void LogMatchingDevice(HDEVINFO devices, SP_DEVINFO_DATA *device, PCWSTR matchedId, void *context)
{
    const DifxPlatform &platform = *static_cast<const DifxPlatform *>(context);
    if (!Logging(platform)) {
        return;
    }
    WCHAR name[TextLogLength + 1];
    DeviceName(platform, devices, device, name, ARRAYSIZE(name));
    LogDecision(platform, TextLogSummary, L"Velmor: present device %ls matches %ls", name,
                matchedId);
}

void LogInstallCall(const DifxPlatform &platform, PCWSTR id, DWORD error)
{
    if (error == ERROR_SUCCESS) {
        LogDecision(platform, TextLogSummary, L"Velmor: installed on the devices with ID %ls", id);
    } else if (error == ERROR_NO_MORE_ITEMS) {
        LogDecision(platform, TextLogSummary,
                    L"Velmor: the devices with ID %ls have a better driver", id);
    } else if (error == ERROR_NO_SUCH_DEVINST) {
        LogDecision(platform, TextLogSummary, L"Velmor: no device with ID %ls is present now", id);
    } else {
        LogDecision(platform, TextLogError,
                    L"Velmor: installing on the devices with ID %ls failed with 0x%X", id, error);
    }
}

void LogDeviceOnPackage(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                        PCWSTR stagedName)
{
    if (!Logging(platform)) {
        return;
    }
    WCHAR name[TextLogLength + 1];
    DeviceName(platform, devices, device, name, ARRAYSIZE(name));
    LogDecision(platform, TextLogSummary, L"Velmor: device %ls is installed from %ls", name,
                stagedName);
}

void LogResult(const DifxPlatform &platform, PCWSTR operation, PCWSTR infPath, DWORD result)
{
    PCWSTR reason = ReasonOf(result);
    bool failed = result != ERROR_SUCCESS && result != ERROR_NO_MORE_ITEMS &&
                  result != DIFX_ERROR_NO_SUCH_DEVINST && result != DIFX_ERROR_NO_DEVICE_ID;
    LogDecision(platform, failed ? TextLogError : TextLogSummary,
                L"Velmor: %ls ended with 0x%X (%ls): %ls", operation, result,
                reason != NULL ? reason : L"the platform's code",
                infPath != NULL ? infPath : L"(no path)");
}
