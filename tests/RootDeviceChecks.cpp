// The tests' side of the root devices: a device that stays is a failure, and
// the switch that lets the tests change the machine they run on.
#include "RootDevice.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

void RemoveRootDevice(RootDevice *root)
{
    if (root->devices == INVALID_HANDLE_VALUE) {
        return;
    }
    EXPECT_TRUE(RemoveDevice(root->devices, &root->device))
        << "the root device stays: " << GetLastError();
    SetupDiDestroyDeviceInfoList(root->devices);
    root->devices = INVALID_HANDLE_VALUE;
}

bool MayChangeThisMachine()
{
    wchar_t value[4] = {};
    const DWORD length = GetEnvironmentVariableW(L"VELMOR_TESTS_MAY_CHANGE_THIS_MACHINE", value, 4);
    return length == 1 && value[0] == L'1';
}

DeviceHelperRun RunDeviceHelper(const std::wstring &arguments)
{
    // Started as the tool is, from a case folder of its own, with its output
    // captured and a start that Wine fails with 1359 tried again.
    const std::wstring folder = PrepareCase("device-helper", Library::None);
    const RunResult run =
        RunProgramInCase(folder, TestsFolder() + L"\\VelmorDevice.exe", arguments, {});
    RemoveTree(folder);
    DeviceHelperRun helper;
    helper.exitCode = run.exitCode;
    helper.output = run.output;
    helper.errors = run.errors;
    return helper;
}
