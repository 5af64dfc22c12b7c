// VelmorDevice.exe, a test-only program of every build (VelmorArm64Device.exe
// in the ARM64 one): makes and removes root-enumerated devices of the System
// class, for the Windows proof of the release and the end-to-end checks under
// arm64 Wine, with the code the tests use (RootDeviceCore.cpp). It is plain
// code, since the ARM64 build has no C++ library.
//   VelmorDevice add <hardware-id>     makes one, prints its instance ID
//   VelmorDevice remove <hardware-id>  removes every one with that ID,
//                                      present or not, printing each ID
// Exits 0 on success, else 1 with a message on standard error; lines end
// with CR LF. It writes with WriteFile alone: the C runtime's own wide
// printf, which C++ code takes by default here, overflows the stack under
// arm64 Wine.
#include "RootDeviceCore.h"

#include <cfgmgr32.h>
#include <wchar.h>

namespace {

// Writes the texts, in UTF-8, to standard output or standard error; false if
// any cannot be written whole.
bool Write(DWORD stream, const wchar_t *const *texts, int count)
{
    HANDLE handle = GetStdHandle(stream);
    bool written = handle != nullptr && handle != INVALID_HANDLE_VALUE;
    for (int i = 0; written && i < count; ++i) {
        char bytes[1024];
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, texts[i], -1, bytes, sizeof bytes, nullptr, nullptr);
        DWORD done = 0;
        written = size > 0 &&
                  WriteFile(handle, bytes, static_cast<DWORD>(size - 1), &done, nullptr) &&
                  done == static_cast<DWORD>(size - 1);
    }
    return written;
}

// The exit status carries the failure even where the message cannot be written.
int Fail(const wchar_t *what, DWORD error)
{
    wchar_t code[] = L"0x00000000";
    for (int digit = 9; digit >= 2; --digit, error >>= 4) {
        code[digit] = L"0123456789ABCDEF"[error & 0xF];
    }
    const wchar_t *texts[] = {L"VelmorDevice: ", what, L" failed with ", code, L"\r\n"};
    Write(STD_ERROR_HANDLE, texts, ARRAYSIZE(texts));
    return 1;
}

int Add(const wchar_t *hardwareId)
{
    RootDevice root;
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    const bool made = MakeRootDevice(hardwareId, &root) &&
                      DeviceInstanceId(root.devices, &root.device, id, ARRAYSIZE(id));
    const DWORD error = GetLastError();
    if (root.devices != INVALID_HANDLE_VALUE) {
        SetupDiDestroyDeviceInfoList(root.devices);
    }
    if (!made) {
        return Fail(L"making the device", error);
    }
    const wchar_t *texts[] = {id, L"\r\n"};
    return Write(STD_OUTPUT_HANDLE, texts, ARRAYSIZE(texts))
               ? 0
               : Fail(L"writing the instance ID", GetLastError());
}

// Removes one device and prints its instance ID; the context is not used.
bool RemoveAndPrint(void * /*context*/, HDEVINFO devices, SP_DEVINFO_DATA *device)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (!DeviceInstanceId(devices, device, id, ARRAYSIZE(id)) || !RemoveDevice(devices, device)) {
        return false;
    }
    const wchar_t *texts[] = {id, L"\r\n"};
    Write(STD_OUTPUT_HANDLE, texts, ARRAYSIZE(texts));
    return true;
}

int Remove(const wchar_t *hardwareId)
{
    return EachRootDeviceWithHardwareId(hardwareId, false, RemoveAndPrint, nullptr)
               ? 0
               : Fail(L"removing the devices", GetLastError());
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
    const wchar_t *usage[] = {L"usage: VelmorDevice add|remove <hardware-id>\r\n"};
    Write(STD_ERROR_HANDLE, usage, ARRAYSIZE(usage));
    return 2;
}
