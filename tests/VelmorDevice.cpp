// VelmorDevice.exe, a test-only program: makes and removes root-enumerated
// devices of the System class for the Windows proof of the release, with the
// code the tests use.
//   VelmorDevice add <hardware-id>     makes one, prints its instance ID
//   VelmorDevice remove <hardware-id>  removes every one with that ID,
//                                      present or not, printing each ID
// Exits 0 on success, else 1 with a message on standard error.
#include "RootDevice.h"

#include <cstdio>
#include <cwchar>

namespace {

// The exit status carries the failure even where the message cannot be written.
int Fail(const wchar_t *what, DWORD error)
{
    static_cast<void>(fwprintf(stderr, L"VelmorDevice: %ls failed with 0x%lX\n", what, error));
    return 1;
}

int Add(const std::wstring &hardwareId)
{
    RootDevice root;
    if (!MakeRootDevice(hardwareId, &root)) {
        const DWORD error = GetLastError();
        if (root.devices != INVALID_HANDLE_VALUE) {
            SetupDiDestroyDeviceInfoList(root.devices);
        }
        return Fail(L"making the device", error);
    }
    const std::wstring id = RootDeviceInstanceId(root);
    SetupDiDestroyDeviceInfoList(root.devices);
    if (id.empty()) {
        return Fail(L"reading the instance ID", GetLastError());
    }
    return wprintf(L"%ls\n", id.c_str()) < 0 ? Fail(L"writing the instance ID", GetLastError()) : 0;
}

int Remove(const std::wstring &hardwareId)
{
    std::vector<std::wstring> removed;
    const bool ok = RemoveRootDevicesWithHardwareId(hardwareId, &removed);
    const DWORD error = GetLastError();
    for (const std::wstring &id : removed) {
        wprintf(L"%ls\n", id.c_str());
    }
    return ok ? 0 : Fail(L"removing the devices", error);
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
    static_cast<void>(fwprintf(stderr, L"usage: VelmorDevice add|remove <hardware-id>\n"));
    return 2;
}
