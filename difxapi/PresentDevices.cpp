// Finding the present devices that have one of a package's IDs, and the IDs
// to install the package with so that each of them is reached once.
#include "PackageDevices.h"
#include "Text.h"

namespace {

// A present device with one of the package's IDs: the ID it is installed by
// (its first hardware ID of the package, else its first compatible one) and
// every ID of the package that it has, which a call with that ID reaches.
struct MatchedDevice {
    PCWSTR chosen;
    PCWSTR *has;
    DWORD hasCount;
    bool reached;
};

struct MatchedDevices {
    MatchedDevice *devices = NULL;
    DWORD count = 0;
    DWORD capacity = 0;
};

void FreeMatched(MatchedDevices *matched)
{
    for (DWORD i = 0; i < matched->count; ++i) {
        Release(matched->devices[i].has);
    }
    Release(matched->devices);
}

bool Grow(void **block, DWORD count, DWORD *capacity, SIZE_T itemSize)
{
    if (count < *capacity) {
        return true;
    }
    DWORD larger = *capacity == 0 ? 8 : *capacity * 2;
    void *grown = Allocate(larger * itemSize);
    if (grown == NULL) {
        return false;
    }
    if (count > 0) {
        CopyMemory(grown, *block, count * itemSize);
    }
    Release(*block);
    *block = grown;
    *capacity = larger;
    return true;
}

// A device's multi-string property as a heap block of whole strings ending
// with two nulls; NULL where the device has none (ERROR_INVALID_DATA, as the
// platform documents). Any other failure is the call's code.
DWORD ReadMultiText(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                    DWORD property, PWSTR *text)
{
    *text = NULL;
    DWORD size = 0;
    SetLastError(ERROR_SUCCESS);
    if (platform.SetupDiGetDeviceRegistryPropertyW(devices, device, property, NULL, NULL, 0,
                                                   &size)) {
        return ERROR_SUCCESS;
    }
    DWORD error = PlatformError();
    if (error == ERROR_INVALID_DATA) {
        return ERROR_SUCCESS;
    }
    if (error != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        return error;
    }
    // Two more nulls than the platform gives, in case its text lacks them.
    DWORD capacity = size + 2 * sizeof(WCHAR);
    PWSTR read = static_cast<PWSTR>(Allocate(capacity));
    if (read == NULL) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    ZeroMemory(read, capacity);
    SetLastError(ERROR_SUCCESS);
    if (!platform.SetupDiGetDeviceRegistryPropertyW(devices, device, property, NULL,
                                                    reinterpret_cast<PBYTE>(read), size, NULL)) {
        Release(read);
        return PlatformError();
    }
    *text = read;
    return ERROR_SUCCESS;
}

// Reads one device's IDs: what it has of the package, hardware IDs first.
DWORD MatchDevice(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                  const IdList &ids, MatchedDevice *match)
{
    const DWORD properties[] = {SPDRP_HARDWAREID, SPDRP_COMPATIBLEIDS};
    DWORD capacity = 0;
    DWORD error = ERROR_SUCCESS;
    for (DWORD p = 0; p < ARRAYSIZE(properties) && error == ERROR_SUCCESS; ++p) {
        PWSTR text = NULL;
        error = ReadMultiText(platform, devices, device, properties[p], &text);
        for (PCWSTR id = text; id != NULL && *id != L'\0' && error == ERROR_SUCCESS;
             id += lstrlenW(id) + 1) {
            PCWSTR packageId = FindId(ids, id);
            if (packageId == NULL) {
                continue;
            }
            void *has = match->has;
            if (!Grow(&has, match->hasCount, &capacity, sizeof(PCWSTR))) {
                error = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            match->has = static_cast<PCWSTR *>(has);
            match->has[match->hasCount++] = packageId;
            if (match->chosen == NULL) {
                match->chosen = packageId;
            }
        }
        Release(text);
    }
    return error;
}

bool Has(const MatchedDevice &device, PCWSTR id)
{
    for (DWORD i = 0; i < device.hasCount; ++i) {
        if (device.has[i] == id) {
            return true;
        }
    }
    return false;
}

// The IDs to call, in the order of the devices: a device's chosen ID, unless
// every device that a call with it reaches is reached by an earlier one.
DWORD ChooseCalls(MatchedDevices *matched, IdList *calls)
{
    for (DWORD d = 0; d < matched->count; ++d) {
        PCWSTR id = matched->devices[d].chosen;
        bool needed = false;
        for (DWORD e = 0; e < matched->count && !needed; ++e) {
            needed = !matched->devices[e].reached && Has(matched->devices[e], id);
        }
        if (!needed) {
            continue;
        }
        for (DWORD e = 0; e < matched->count; ++e) {
            matched->devices[e].reached =
                matched->devices[e].reached || Has(matched->devices[e], id);
        }
        if (!AddId(calls, id)) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD FindPresentDevices(const DifxPlatform &platform, const IdList &ids, IdList *calls,
                         MatchingDeviceFunction onDevice, void *context)
{
    SetLastError(ERROR_SUCCESS);
    HDEVINFO devices =
        platform.SetupDiGetClassDevsW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    MatchedDevices matched;
    DWORD error = ERROR_SUCCESS;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; error == ERROR_SUCCESS; ++index) {
        SetLastError(ERROR_SUCCESS);
        if (!platform.SetupDiEnumDeviceInfo(devices, index, &device)) {
            // Only the end of the list ends it; a list that stops early is
            // no list to decide on.
            error = PlatformError();
            error = error == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : error;
            break;
        }
        MatchedDevice match = {NULL, NULL, 0, false};
        error = MatchDevice(platform, devices, &device, ids, &match);
        // A device that went away while its IDs were read is one that is
        // not present (the platform's code for a device instance that does
        // not exist).
        if (error == ERROR_NO_SUCH_DEVINST) {
            error = ERROR_SUCCESS;
            match.chosen = NULL;
        }
        void *grown = matched.devices;
        if (error == ERROR_SUCCESS && match.chosen != NULL &&
            !Grow(&grown, matched.count, &matched.capacity, sizeof(MatchedDevice))) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        }
        if (error != ERROR_SUCCESS || match.chosen == NULL) {
            Release(match.has);
            continue;
        }
        matched.devices = static_cast<MatchedDevice *>(grown);
        matched.devices[matched.count++] = match;
        if (onDevice != NULL) {
            onDevice(devices, &device, match.chosen, context);
        }
    }
    platform.SetupDiDestroyDeviceInfoList(devices);
    if (error == ERROR_SUCCESS) {
        error = ChooseCalls(&matched, calls);
    }
    FreeMatched(&matched);
    return error;
}

DWORD ReadDriverInfName(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                        PWSTR name)
{
    // Zeroed whole: a value stored without its closing null still ends.
    ZeroMemory(name, (MAX_PATH + 1) * sizeof(WCHAR));
    SetLastError(ERROR_SUCCESS);
    HKEY key = platform.SetupDiOpenDevRegKey(devices, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV,
                                             KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE || key == NULL) {
        DWORD error = PlatformError();
        return error == ERROR_KEY_DOES_NOT_EXIST || error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS
                                                                                  : error;
    }
    DWORD type = 0;
    DWORD size = MAX_PATH * sizeof(WCHAR);
    LONG read = platform.RegQueryValueExW(key, L"InfPath", NULL, &type,
                                          reinterpret_cast<PBYTE>(name), &size);
    platform.RegCloseKey(key);
    if (read == ERROR_FILE_NOT_FOUND) {
        name[0] = L'\0';
        return ERROR_SUCCESS;
    }
    if (read != ERROR_SUCCESS) {
        name[0] = L'\0';
        return static_cast<DWORD>(read);
    }
    if (type != REG_SZ) {
        name[0] = L'\0';
        return ERROR_INVALID_DATA;
    }
    return ERROR_SUCCESS;
}
