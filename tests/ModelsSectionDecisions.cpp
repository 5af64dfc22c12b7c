// The models section that a [Manufacturer] line gives a machine and a
// Windows version (difxapi/ModelsSection.cpp): the library's own choice on a
// table of decorations, and the same lines against the platform's choice.
#include "DecisionCase.h"
#include "ModelsSection.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ModelsCase {
    const char *name;
    const wchar_t *decorations; // as listed on the line after the section name
    DWORD major, minor, build;
    WORD productType;
    WORD suiteMask;
    const wchar_t *chosen;                    // nullptr: no section for the machine
    const wchar_t *architecture = L"NTamd64"; // the machine's
};

const ModelsCase ModelsCases[] = {
    {"Plain", L"NTamd64", 6, 1, 7601, 1, 0, L"NTamd64"},
    {"OtherArchitecturesOnly", L"NTx86,NT,NTia64,NTarm64", 10, 0, 19045, 1, 0, nullptr},
    {"Undecorated", L"", 10, 0, 19045, 1, 0, nullptr},
    {"LetterCase", L"ntAMD64.6.1", 6, 1, 7601, 1, 0, L"ntAMD64.6.1"},
    {"HighestNotAboveWindows7", L"NTamd64,NTamd64.6.1,NTamd64.6.2,NTamd64.10.0", 6, 1, 7601, 1, 0,
     L"NTamd64.6.1"},
    {"HighestNotAboveWindows81", L"NTamd64.10.0,NTamd64.6.2,NTamd64,NTamd64.6.1", 6, 3, 9600, 1, 0,
     L"NTamd64.6.2"},
    {"HighestNotAboveWindows10", L"NTamd64,NTamd64.6.1,NTamd64.10.0", 10, 0, 19045, 1, 0,
     L"NTamd64.10.0"},
    {"AllAbove", L"NTamd64.10.0", 6, 3, 9600, 1, 0, nullptr},
    {"HexadecimalVersion", L"NTamd64.0xA.0x0", 10, 0, 19045, 1, 0, L"NTamd64.0xA.0x0"},
    {"HexadecimalPrefixAlone", L"NTamd64.0x", 10, 0, 19045, 1, 0, nullptr},
    {"HexadecimalPrefixInCapitals", L"NTamd64.0XA", 10, 0, 19045, 1, 0, L"NTamd64.0XA"},
    // 2^32 + 10, which cut to 32 bits would read as 10.
    {"NumberOver32Bits", L"NTamd64.4294967306", 10, 0, 19045, 1, 0, nullptr},
    {"HexadecimalInLowerCase", L"NTamd64.0xa.0x0..0xf", 10, 0, 19045, 1, 0x000F,
     L"NTamd64.0xa.0x0..0xf"},
    // A field may be left empty, the last one too.
    {"EmptyLastField", L"NTamd64.10.0.", 10, 0, 19045, 1, 0, L"NTamd64.10.0."},
    {"ProductTypeOther", L"NTamd64.6.1.3,NTamd64.6.1", 6, 1, 7601, 1, 0, L"NTamd64.6.1"},
    {"ProductTypeEqual", L"NTamd64.6.1,NTamd64.6.1.3", 6, 1, 7601, 3, 0, L"NTamd64.6.1.3"},
    {"SuiteMaskSet", L"NTamd64.10.0..0x110", 10, 0, 19045, 1, 0x0310, L"NTamd64.10.0..0x110"},
    {"SuiteMaskPartly", L"NTamd64.10.0..0x110", 10, 0, 19045, 1, 0x0100, nullptr},
    {"BuildAbove", L"NTamd64.10.0...17763,NTamd64.10.0", 10, 0, 17134, 1, 0, L"NTamd64.10.0"},
    {"BuildEqual", L"NTamd64.10.0,NTamd64.10.0...17763", 10, 0, 17763, 1, 0,
     L"NTamd64.10.0...17763"},
    {"BuildBelow", L"NTamd64.10.0...17763,NTamd64.10.0...14393", 10, 0, 22631, 1, 0,
     L"NTamd64.10.0...17763"},
    {"BuildBeforeBuildDecorations", L"NTamd64.10.0...10240", 10, 0, 10586, 1, 0, nullptr},
    {"BuildOnWindows7", L"NTamd64.6.1...7601", 6, 1, 7601, 1, 0, nullptr},
    {"BuildOnWindows7FallsToPlain", L"NTamd64.6.1...7601,NTamd64", 6, 1, 7601, 1, 0, L"NTamd64"},
    {"NotANumber", L"NTamd64.x", 10, 0, 19045, 1, 0, nullptr},
    {"TooManyFields", L"NTamd64.6.1.1.0.7601.9", 10, 0, 19045, 1, 0, nullptr},
    {"LongerArchitecture", L"NTamd64x,NTamd640", 10, 0, 19045, 1, 0, nullptr},
    // Equal versions giving as many fields: the first listed wins.
    {"TieFirstListed", L"NTamd64.10.0.1,NTamd64.10.0..0x0", 10, 0, 19045, 1, 0, L"NTamd64.10.0.1"},
    {"TieFirstListedReversed", L"NTamd64.10.0..0x0,NTamd64.10.0.1", 10, 0, 19045, 1, 0,
     L"NTamd64.10.0..0x0"},
    {"BuildAtFirstBuildDecorationsCount", L"NTamd64.10.0...14310,NTamd64", 10, 0, 14310, 1, 0,
     L"NTamd64.10.0...14310"},
    // ARM64 takes NTarm64 decorations alone, by the same rules.
    {"Arm64Plain", L"NTamd64,NTarm64", 10, 0, 22631, 1, 0, L"NTarm64", L"NTarm64"},
    {"Arm64OtherArchitecturesOnly", L"NTx86,NT,NTamd64,NTamd64.10.0", 10, 0, 22631, 1, 0, nullptr,
     L"NTarm64"},
    {"Arm64HighestThatFits", L"NTarm64,NTarm64.10.0...22000,NTarm64.10.0...26100", 10, 0, 22631, 1,
     0, L"NTarm64.10.0...22000", L"NTarm64"},
    {"Arm64LetterCase", L"ntARM64.10.0", 10, 0, 22631, 1, 0, L"ntARM64.10.0", L"NTarm64"},
    {"Arm64LongerArchitecture", L"NTarm64x,NTarm640", 10, 0, 22631, 1, 0, nullptr, L"NTarm64"},
};

void PrintTo(const ModelsCase &c, std::ostream *out)
{
    *out << c.name;
}

Texts Split(const std::wstring &list)
{
    Texts parts;
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(L',', start);
        if (comma == std::wstring::npos) {
            comma = list.size();
        }
        parts.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

const wchar_t *OwnChoice(const RTL_OSVERSIONINFOEXW &version, const Texts &decorations,
                         const wchar_t *architecture)
{
    std::vector<PCWSTR> list;
    for (const std::wstring &decoration : decorations) {
        list.push_back(decoration.c_str());
    }
    int chosen =
        ChooseModelsDecoration(list.data(), static_cast<DWORD>(list.size()), version, architecture);
    return chosen < 0 ? nullptr : list[static_cast<size_t>(chosen)];
}

class ModelsChoice : public testing::TestWithParam<ModelsCase> {};

TEST_P(ModelsChoice, TakesTheHighestDecorationThatFits)
{
    const ModelsCase &c = GetParam();
    RTL_OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = c.major;
    version.dwMinorVersion = c.minor;
    version.dwBuildNumber = c.build;
    version.wProductType = static_cast<BYTE>(c.productType);
    version.wSuiteMask = c.suiteMask;
    const Texts decorations = Split(c.decorations);
    const wchar_t *chosen = OwnChoice(version, decorations, c.architecture);
    EXPECT_EQ(std::wstring(chosen != nullptr ? chosen : L"(none)"),
              std::wstring(c.chosen != nullptr ? c.chosen : L"(none)"));
}

// The same lines against the platform's own choice, on the running version
// and the native machine, asked as the library asks (by name from under
// emulation); rows for the other machine skip, and where the platform has no
// SetupDiGetActualModelsSectionW (Wine), every row skips.
TEST_P(ModelsChoice, AgreesWithThePlatform)
{
    typedef BOOL(WINAPI * ModelsFunction)(PINFCONTEXT, PSP_ALTPLATFORM_INFO, PWSTR, DWORD, PDWORD,
                                          PVOID);
    typedef LONG(WINAPI * VersionFunction)(RTL_OSVERSIONINFOEXW *);
    auto platformChoice = reinterpret_cast<ModelsFunction>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"setupapi.dll"), "SetupDiGetActualModelsSectionW")));
    auto getVersion = reinterpret_cast<VersionFunction>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (platformChoice == nullptr) {
        GTEST_SKIP() << "the platform has no SetupDiGetActualModelsSectionW";
    }
    const ModelsCase &c = GetParam();
    DWORD tableError = ERROR_SUCCESS;
    const DifxPlatform *system = SystemPlatform(&tableError);
    ASSERT_NE(system, nullptr) << tableError;
    ModelsMachine machine = {};
    ASSERT_EQ(NativeModelsMachine(*system, &machine), 0U);
    if (wcscmp(machine.architecture, c.architecture) != 0) {
        GTEST_SKIP() << "the row is for the other machine";
    }
    RTL_OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_EQ(getVersion(&version), 0);
    SP_ALTPLATFORM_INFO native = {};
    native.cbSize = sizeof(SP_ALTPLATFORM_INFO_V2);
    native.Platform = VER_PLATFORM_WIN32_NT;
    native.MajorVersion = version.dwMajorVersion;
    native.MinorVersion = version.dwMinorVersion;
    native.ProcessorArchitecture = machine.processorArchitecture;

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"velmor-models-" + Widen(c.name) + L".inf";
    std::string line = "%M%=Models";
    for (const wchar_t *at = c.decorations; *at != L'\0'; ++at) {
        line += (at == c.decorations ? "," : "");
        line += static_cast<char>(*at);
    }
    WriteBytes(path, "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n" + line +
                         "\r\n[Strings]\r\nM=\"Velmor\"\r\n");
    HINF inf = SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    ASSERT_NE(inf, INVALID_HANDLE_VALUE);
    INFCONTEXT context;
    ASSERT_TRUE(SetupFindFirstLineW(inf, L"Manufacturer", nullptr, &context));
    wchar_t section[256] = {};
    BOOL answered = platformChoice(&context, machine.emulated ? &native : nullptr, section, 256,
                                   nullptr, nullptr);
    SetupCloseInfFile(inf);
    DeleteFileW(path.c_str());
    ASSERT_TRUE(answered) << GetLastError();

    const Texts decorations = Split(c.decorations);
    const wchar_t *own = OwnChoice(version, decorations, c.architecture);
    const std::wstring ours = own != nullptr ? std::wstring(L"Models.") + own : L"Models";
    EXPECT_EQ(_wcsicmp(section, ours.c_str()), 0) << "the platform chose " << Narrow(section);
}

INSTANTIATE_TEST_SUITE_P(Library, ModelsChoice, testing::ValuesIn(ModelsCases),
                         [](const testing::TestParamInfo<ModelsCase> &info) {
                             return info.param.name;
                         });

} // namespace
