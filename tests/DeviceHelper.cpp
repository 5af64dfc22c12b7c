// VelmorDevice.exe, the Windows proof's device helper, on this machine's
// SetupAPI: the devices it adds are present with their hardware ID, and its
// removal takes every device with that ID, and no other.
#include "RootDevice.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

const wchar_t HelperId[] = L"ROOT\\VELMOR_DEVICE_HELPER";
// Its name starts with the other's, so a match that is not whole shows.
const wchar_t LongerId[] = L"ROOT\\VELMOR_DEVICE_HELPER_LONGER";

// The instance IDs a run printed, one a line.
std::vector<std::wstring> Lines(const std::string &output)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end = output.find("\r\n"); end != std::string::npos;
         end = output.find("\r\n", start)) {
        lines.emplace_back(output.begin() + static_cast<std::ptrdiff_t>(start),
                           output.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 2;
    }
    EXPECT_EQ(start, output.size()) << "a last line without CR LF: " << output;
    return lines;
}

// The arguments here are ASCII.
std::string Narrow(const wchar_t *text)
{
    std::string narrow;
    for (; *text != L'\0'; ++text) {
        narrow += static_cast<char>(*text);
    }
    return narrow;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::wstring> Devices(const std::wstring &hardwareId, bool presentOnly)
{
    std::vector<std::wstring> ids;
    EXPECT_TRUE(RootDevicesWithHardwareId(hardwareId, presentOnly, &ids)) << GetLastError();
    return Sorted(ids);
}

std::wstring Added(const std::wstring &hardwareId)
{
    DeviceHelperRun run = RunDeviceHelper(L"add " + hardwareId);
    EXPECT_EQ(run.exitCode, 0U) << run.errors;
    EXPECT_EQ(run.errors, "");
    std::vector<std::wstring> lines = Lines(run.output);
    EXPECT_EQ(lines.size(), 1U) << run.output;
    return lines.empty() ? std::wstring() : lines[0];
}

TEST(DeviceHelper, AddsPresentDevicesAndRemovesExactlyThoseWithTheId)
{
    if (!RunningUnderWine() && !MayChangeThisMachine()) {
        GTEST_SKIP() << "would add devices to this machine";
    }
    // Left over from an earlier run.
    RunDeviceHelper(std::wstring(L"remove ") + HelperId);
    RunDeviceHelper(std::wstring(L"remove ") + LongerId);
    ASSERT_EQ(Devices(HelperId, false), std::vector<std::wstring>());

    const std::wstring first = Added(HelperId);
    const std::wstring second = Added(HelperId);
    const std::wstring longer = Added(LongerId);
    EXPECT_EQ(first.rfind(L"ROOT\\", 0), 0U);
    EXPECT_NE(first, second);
    EXPECT_EQ(Devices(HelperId, true), Sorted({first, second}));
    EXPECT_EQ(Devices(LongerId, true), std::vector<std::wstring>{longer});

    // The ID as given in other letter case.
    DeviceHelperRun removal = RunDeviceHelper(L"remove root\\velmor_device_helper");
    EXPECT_EQ(removal.exitCode, 0U) << removal.errors;
    EXPECT_EQ(removal.errors, "");
    EXPECT_EQ(Sorted(Lines(removal.output)), Sorted({first, second}));
    EXPECT_EQ(Devices(HelperId, false), std::vector<std::wstring>());
    EXPECT_EQ(Devices(LongerId, true), std::vector<std::wstring>{longer});

    // Nothing left to remove is no failure.
    removal = RunDeviceHelper(std::wstring(L"remove ") + HelperId);
    EXPECT_EQ(removal.exitCode, 0U) << removal.errors;
    EXPECT_EQ(removal.output, "");

    removal = RunDeviceHelper(std::wstring(L"remove ") + LongerId);
    EXPECT_EQ(Lines(removal.output), std::vector<std::wstring>{longer});
    EXPECT_EQ(Devices(LongerId, false), std::vector<std::wstring>());
}

TEST(DeviceHelper, RefusesAnythingButAddOrRemoveWithAnId)
{
    for (const wchar_t *arguments : {L"", L"add", L"remove \"\"", L"list ROOT\\X", L"add a b"}) {
        SCOPED_TRACE(Narrow(arguments));
        DeviceHelperRun run = RunDeviceHelper(arguments);
        EXPECT_EQ(run.exitCode, 2U);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find("usage: VelmorDevice add|remove <hardware-id>"),
                  std::string::npos);
    }
}

} // namespace
