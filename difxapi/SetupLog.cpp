#include "SetupLog.h"
#include "DifxApi.h"
#include "Text.h"

#include <stdarg.h>
#include <strsafe.h>

namespace {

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

void LogResult(const DifxPlatform &platform, PCWSTR operation, PCWSTR infPath, DWORD result,
               PCWSTR reason)
{
    const bool install = EqualIgnoringCase(operation, L"install");
    const bool outcome =
        result == ERROR_SUCCESS ||
        (install && (result == ERROR_NO_MORE_ITEMS || result == DIFX_ERROR_NO_SUCH_DEVINST ||
                     result == DIFX_ERROR_NO_DEVICE_ID));
    LogDecision(platform, outcome ? TextLogSummary : TextLogError,
                L"Velmor: %ls ended with 0x%X (%ls): %ls", operation, result,
                reason != NULL ? reason : L"the platform's code",
                infPath != NULL ? infPath : L"(no path)");
}
