// VelmorArm64Device.exe, a test-only program of the ARM64 build: makes and
// removes root-enumerated devices of the System class for the end-to-end
// checks under arm64 Wine, as VelmorDevice.exe does for the other builds. It
// is plain code, since the ARM64 build has no C++ library.
//   VelmorArm64Device add <hardware-id>     makes one, prints its instance ID
//   VelmorArm64Device remove <hardware-id>  removes every one with that ID,
//                                           present or not
// Exits 0 on success, else 1 with a message on standard error. It writes with
// WriteFile alone: the C runtime's own wide printf, which C++ code takes by
// default here, overflows the stack under arm64 Wine.
#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>
#include <wchar.h>

namespace {

const GUID SystemClass = {
    0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Writes the texts, in UTF-8, to standard output or standard error; false if
// any cannot be written whole.
bool Write(DWORD stream, const wchar_t *const *texts, int count)
{
    HANDLE handle = GetStdHandle(stream);
    bool written = handle != NULL && handle != INVALID_HANDLE_VALUE;
    for (int i = 0; written && i < count; ++i) {
        char bytes[1024];
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, texts[i], -1, bytes, sizeof bytes, NULL, NULL);
        DWORD done = 0;
        written = size > 0 && WriteFile(handle, bytes, static_cast<DWORD>(size - 1), &done, NULL) &&
                  done == static_cast<DWORD>(size - 1);
    }
    return written;
}

int Fail(const wchar_t *what, DWORD error)
{
    WCHAR code[] = L"0x00000000";
    for (int digit = 9; digit >= 2; --digit, error >>= 4) {
        code[digit] = L"0123456789ABCDEF"[error & 0xF];
    }
    const wchar_t *texts[] = {L"VelmorArm64Device: ", what, L" failed with ", code, L"\n"};
    Write(STD_ERROR_HANDLE, texts, ARRAYSIZE(texts));
    return 1;
}

int Add(const wchar_t *hardwareId)
{
    HDEVINFO devices = SetupDiCreateDeviceInfoList(&SystemClass, NULL);
    if (devices == INVALID_HANDLE_VALUE) {
        return Fail(L"making the device list", GetLastError());
    }
    // The hardware IDs are a list of strings: this one, then an empty one.
    WCHAR ids[512] = {};
    const size_t length = wcslen(hardwareId);
    if (length + 2 > ARRAYSIZE(ids)) {
        SetupDiDestroyDeviceInfoList(devices);
        return Fail(L"taking the hardware ID", ERROR_INVALID_PARAMETER);
    }
    for (size_t i = 0; i < length; ++i) {
        ids[i] = hardwareId[i];
    }
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    WCHAR instance[MAX_DEVICE_ID_LEN + 1] = {};
    const bool made =
        SetupDiCreateDeviceInfoW(devices, L"VELMOR_E2E", &SystemClass, NULL, NULL, DICD_GENERATE_ID,
                                 &device) &&
        SetupDiSetDeviceRegistryPropertyW(devices, &device, SPDRP_HARDWAREID,
                                          reinterpret_cast<const BYTE *>(ids),
                                          static_cast<DWORD>((length + 2) * sizeof(WCHAR))) &&
        SetupDiCallClassInstaller(DIF_REGISTERDEVICE, devices, &device) &&
        SetupDiGetDeviceInstanceIdW(devices, &device, instance, ARRAYSIZE(instance), NULL);
    const DWORD error = GetLastError();
    SetupDiDestroyDeviceInfoList(devices);
    if (!made) {
        return Fail(L"making the device", error);
    }
    const wchar_t *texts[] = {instance, L"\n"};
    return Write(STD_OUTPUT_HANDLE, texts, ARRAYSIZE(texts))
               ? 0
               : Fail(L"writing the instance ID", GetLastError());
}

// Whether the device's hardware IDs hold the ID, compared whole, ignoring case.
bool HasHardwareId(HDEVINFO devices, SP_DEVINFO_DATA *device, const wchar_t *hardwareId)
{
    static WCHAR ids[4096];
    ZeroMemory(ids, sizeof ids);
    DWORD type = 0;
    // The last two characters stay zero, so the list ends even if cut.
    if (!SetupDiGetDeviceRegistryPropertyW(
            devices, device, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE *>(ids),
            static_cast<DWORD>(sizeof ids - 2 * sizeof(WCHAR)), NULL) ||
        type != REG_MULTI_SZ) {
        return false;
    }
    for (const WCHAR *id = ids; *id != L'\0'; id += wcslen(id) + 1) {
        if (_wcsicmp(id, hardwareId) == 0) {
            return true;
        }
    }
    return false;
}

int Remove(const wchar_t *hardwareId)
{
    HDEVINFO devices = SetupDiGetClassDevsW(NULL, L"ROOT", NULL, DIGCF_ALLCLASSES);
    if (devices == INVALID_HANDLE_VALUE) {
        return Fail(L"listing the devices", GetLastError());
    }
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    DWORD index = 0;
    for (; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        // With no removal parameters, DIF_REMOVE removes the device from every
        // hardware profile.
        if (HasHardwareId(devices, &device, hardwareId) &&
            !SetupDiCallClassInstaller(DIF_REMOVE, devices, &device)) {
            const DWORD error = GetLastError();
            SetupDiDestroyDeviceInfoList(devices);
            return Fail(L"removing a device", error);
        }
    }
    const DWORD error = GetLastError();
    SetupDiDestroyDeviceInfoList(devices);
    return error == ERROR_NO_MORE_ITEMS ? 0 : Fail(L"listing the devices", error);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && _wcsicmp(argv[1], L"add") == 0 && argv[2][0] != L'\0') {
        return Add(argv[2]);
    }
    if (argc == 3 && _wcsicmp(argv[1], L"remove") == 0 && argv[2][0] != L'\0') {
        return Remove(argv[2]);
    }
    const wchar_t *usage[] = {L"usage: VelmorArm64Device add|remove <hardware-id>\n"};
    Write(STD_ERROR_HANDLE, usage, ARRAYSIZE(usage));
    return 2;
}
