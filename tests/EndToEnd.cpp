// End-to-end cases. Each starts the real Velmor.exe from a folder of its own,
// with the stand-in DIFXAPI.dll where the case puts it, and checks the exit
// status, the exact bytes on standard output, an empty standard error and the
// calls that the stand-in recorded.
#include "ToolLines.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <ostream>

namespace {

struct Case {
    const char *name;
    const wchar_t *arguments; // the command line after the program's name, as typed
    const char *output;       // standard output, byte for byte
    const wchar_t *calls;     // what the stand-in recorded
    const wchar_t *installResult = nullptr;
    const wchar_t *uninstallResult = nullptr;
    Library library = Library::Beside;
    bool setReboot = false;
    bool needsOemCodePage437 = false;
};

// What the stand-in records for one call with flags 0, no installer
// information and the reboot-needed flag false on entry.
#define INSTALL_CALL(path) L"DriverPackageInstallW flags=0x0 info=null reboot=0 path=" path L"\n"
#define UNINSTALL_CALL(path)                                                                       \
    L"DriverPackageUninstallW flags=0x0 info=null reboot=0 path=" path L"\n"

#define INF "C:\\Drivers\\sample.inf"

const Case Cases[] = {
    // Usage and options.
    {"NoArguments", L"", USAGE, L""},
    {"UpperCaseInstall", L"/I " INF, INSTALL_ATTEMPT(INF) INSTALLED(INF), INSTALL_CALL(INF), L"0"},
    {"UpperCaseUninstall", L"/U " INF, UNINSTALL_ATTEMPT(INF) UNINSTALLED(INF), UNINSTALL_CALL(INF),
     nullptr, L"0"},
    {"DashOption", L"-i " INF, INVALID("-i"), L""},
    {"LetterOnly", L"i", INVALID("i"), L""},
    {"LongerWord", L"/install " INF, INVALID("/install"), L""},
    {"TrailingBlank", L"\"/i \" " INF, INVALID("/i "), L""},
    {"TwoLetters", L"/iu " INF, INVALID("/iu"), L""},
    {"EmptyOption", L"\"\" " INF, INVALID(""), L""},
    {"FormatInOption", L"/%s%n%x%ws%%", INVALID("/%s%n%x%ws%%"), L""},
    {"InvalidWithMoreArguments", L"-u " INF L" app \"Product Display\" Product Maker",
     INVALID("-u"), L""},
    {"SixFurtherArguments", L"/i " INF L" 1 2 3 4 5 6", INSTALL_ATTEMPT(INF) INSTALLED(INF),
     INSTALL_CALL(INF), L"0"},
    {"InstallWithoutPath", L"/i", INSTALL_ATTEMPT("") INSTALLED(""), INSTALL_CALL(""), L"0"},
    {"UninstallWithoutPath", L"/u", UNINSTALL_ATTEMPT("") UNINSTALLED(""), UNINSTALL_CALL(""),
     nullptr, L"0"},

    // Install outcomes.
    {"InstallSuccess", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALLED(INF), INSTALL_CALL(INF), L"0"},
    {"InstallBetterDriver", L"/i " INF, INSTALL_ATTEMPT(INF) STAGED(INF) BETTER_DRIVER,
     INSTALL_CALL(INF), L"0x103"},
    {"InstallNoDevnodes", L"/i " INF, INSTALL_ATTEMPT(INF) STAGED(INF) NO_DEVNODES,
     INSTALL_CALL(INF), L"0xE000020B"},
    {"InstallNoDeviceIds", L"/i " INF, INSTALL_ATTEMPT(INF) STAGED(INF) NO_DEVICE_IDS(INF),
     INSTALL_CALL(INF), L"0xE0000301"},
    {"InstallDependentAppsCode", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0xE0000300"),
     INSTALL_CALL(INF), L"0xE0000300"},
    {"InstallAccessDenied", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x5"),
     INSTALL_CALL(INF), L"5"},
    {"InstallLargestCode", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0xFFFFFFFF"),
     INSTALL_CALL(INF), L"0xFFFFFFFF"},
    {"InstallRebootNeeded", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALLED(INF), INSTALL_CALL(INF),
     L"0", nullptr, Library::Beside, true},
    {"InstallRebootNeededOnError", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x5"),
     INSTALL_CALL(INF), L"5", nullptr, Library::Beside, true},

    // Uninstall outcomes.
    {"UninstallSuccess", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALLED(INF), UNINSTALL_CALL(INF),
     nullptr, L"0"},
    {"UninstallDependentApps", L"/u " INF, UNINSTALL_ATTEMPT(INF) DEPENDENT(INF),
     UNINSTALL_CALL(INF), nullptr, L"0xE0000300"},
    {"UninstallAccessDenied", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF),
     UNINSTALL_CALL(INF), nullptr, L"5"},
    {"UninstallBetterDriverCode", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF),
     UNINSTALL_CALL(INF), nullptr, L"0x103"},
    {"UninstallNoDevnodesCode", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF),
     UNINSTALL_CALL(INF), nullptr, L"0xE000020B"},
    {"UninstallNoDeviceIdsCode", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF),
     UNINSTALL_CALL(INF), nullptr, L"0xE0000301"},
    {"UninstallLargestCode", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF),
     UNINSTALL_CALL(INF), nullptr, L"0xFFFFFFFF"},
    {"UninstallRebootNeeded", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALLED(INF),
     UNINSTALL_CALL(INF), nullptr, L"0", Library::Beside, true},
    // Each operation takes its own result: the other one's setting is not read.
    {"InstallIgnoresUninstallResult", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALLED(INF),
     INSTALL_CALL(INF), L"0", L"5"},

    // Paths reach the library and the lines as typed.
    {"PathWithBlanks", L"/i \"C:\\Program Files\\My Drivers\\my driver.inf\"",
     INSTALL_ATTEMPT("C:\\Program Files\\My Drivers\\my driver.inf")
         INSTALLED("C:\\Program Files\\My Drivers\\my driver.inf"),
     INSTALL_CALL("C:\\Program Files\\My Drivers\\my driver.inf"), L"0"},
    {"PathWithStar", L"/i *.inf", INSTALL_ATTEMPT("*.inf") INSTALLED("*.inf"),
     INSTALL_CALL("*.inf"), L"0"},
    {"PathWithQuestionMark", L"/u dr?ver.inf",
     UNINSTALL_ATTEMPT("dr?ver.inf") UNINSTALLED("dr?ver.inf"), UNINSTALL_CALL("dr?ver.inf"),
     nullptr, L"0"},
    {"PathWithFormatText", L"/i C:\\%s%n%x%ws%%.inf",
     INSTALL_ATTEMPT("C:\\%s%n%x%ws%%.inf") INSTALL_ERROR("C:\\%s%n%x%ws%%.inf", "0xE0000302"),
     INSTALL_CALL("C:\\%s%n%x%ws%%.inf"), L"0xE0000302"},
    {"UninstallPathWithFormatText", L"/u C:\\%s%n%x%ws%%.inf",
     UNINSTALL_ATTEMPT("C:\\%s%n%x%ws%%.inf") UNINSTALL_ERROR("C:\\%s%n%x%ws%%.inf"),
     UNINSTALL_CALL("C:\\%s%n%x%ws%%.inf"), nullptr, L"1"},
    // é and Ω are in the OEM code page 437; Ā, the Cyrillic and the Chinese
    // letters are not: each becomes its default character (Ā not the
    // best-fit A) and the line goes on.
    {"PathOutsideLatin1",
     L"/i \"C:\\Drivers\\caf\u00e9 \u03a9 \u0100 \u0434\u0440\u0430\u0439\u0432\u0435\u0440 \u9a71\u52a8.inf\"",
     "INFO: Attempting to install the driver package C:\\Drivers\\caf\x82 \xEA ? ??????? ??.inf.\r\n"
     "INFO: the driver package C:\\Drivers\\caf\x82 \xEA ? ??????? ??.inf was successfully staged on the machine.\r\n"
     "INFO: No device IDs found in INF 'C:\\Drivers\\caf\x82 \xEA ? ??????? ??.inf' for current platform.\r\n",
     INSTALL_CALL(
         L"C:\\Drivers\\caf\u00e9 \u03a9 \u0100 \u0434\u0440\u0430\u0439\u0432\u0435\u0440 \u9a71\u52a8.inf"),
     L"0xE0000301", nullptr, Library::Beside, false, true},
    {"UninstallPathOutsideLatin1",
     L"/u \"C:\\\u0414\u0440\u0430\u0439\u0432\u0435\u0440\u044b\\\u00e9.inf\"",
     "INFO: Attempting to uninstall the driver package C:\\????????\\\x82.inf.\r\n"
     "ERROR: An error occurred while uninstalling driver package C:\\????????\\\x82.inf\r\n.",
     UNINSTALL_CALL(L"C:\\\u0414\u0440\u0430\u0439\u0432\u0435\u0440\u044b\\\u00e9.inf"), nullptr,
     L"2", Library::Beside, false, true},

    // The stand-in takes a result setting only as a whole decimal or 0x-hex
    // number that fits 32 bits; anything else is an invalid parameter, never
    // a number read from part of it.
    {"ResultAsLargestDecimal", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0xFFFFFFFF"),
     INSTALL_CALL(INF), L"4294967295"},
    {"ResultAsUpperCaseHex", L"/i " INF, INSTALL_ATTEMPT(INF) STAGED(INF) NO_DEVICE_IDS(INF),
     INSTALL_CALL(INF), L"0XE0000301"},
    {"ResultAsWord", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x57"), INSTALL_CALL(INF),
     L"zero"},
    {"ResultWithBadHexDigit", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x57"),
     INSTALL_CALL(INF), L"0x1G"},
    {"ResultHexOver32Bits", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x57"),
     INSTALL_CALL(INF), L"0x100000000"},
    {"ResultDecimalOver32Bits", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x57"),
     INSTALL_CALL(INF), L"4294967296"},
    {"ResultNegative", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x57"),
     INSTALL_CALL(INF), L"-1"},
    {"ResultWithBlanks", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x57"),
     INSTALL_CALL(INF), L" 5 "},
    {"ResultPrefixOnly", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x57"),
     INSTALL_CALL(INF), L"0x"},
    {"ResultEmpty", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x57"), INSTALL_CALL(INF),
     L""},
    {"UninstallResultAsWord", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF),
     UNINSTALL_CALL(INF), nullptr, L"zero"},

    // The library is taken only from the tool's folder or System32.
    {"InstallLibraryMissing", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x7E"), L"",
     nullptr, nullptr, Library::None},
    {"UninstallLibraryMissing", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF), L"",
     nullptr, nullptr, Library::None},
    {"InstallFunctionMissing", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x7F"), L"",
     nullptr, nullptr, Library::Hollow},
    {"UninstallFunctionMissing", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF), L"",
     nullptr, nullptr, Library::Hollow},
    // One that is no valid image is told by the loader's own code.
    {"InstallLibraryCorrupt", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0xC1"), L"",
     nullptr, nullptr, Library::Corrupt},
    {"UninstallLibraryCorrupt", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF), L"",
     nullptr, nullptr, Library::Corrupt},
    {"LibraryOnlyInWorkingFolder", L"/i " INF, INSTALL_ATTEMPT(INF) INSTALL_ERROR(INF, "0x7E"), L"",
     nullptr, nullptr, Library::WorkingFolder},
    {"LibraryOnlyOnPath", L"/u " INF, UNINSTALL_ATTEMPT(INF) UNINSTALL_ERROR(INF), L"", nullptr,
     nullptr, Library::OnPath},
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, PrintsExactLinesAndCallsLibraryAsDirected)
{
    const Case &c = GetParam();
    if (c.needsOemCodePage437 && GetOEMCP() != 437) {
        GTEST_SKIP() << "the expected bytes are those of OEM code page 437";
    }
    std::vector<std::wstring> settings;
    if (c.installResult != nullptr) {
        settings.push_back(std::wstring(L"DIFX_STANDIN_INSTALL_RESULT=") + c.installResult);
    }
    if (c.uninstallResult != nullptr) {
        settings.push_back(std::wstring(L"DIFX_STANDIN_UNINSTALL_RESULT=") + c.uninstallResult);
    }
    if (c.setReboot) {
        settings.push_back(L"DIFX_STANDIN_SET_REBOOT=1");
    }
    RunResult run = RunVelmor(c.name, c.arguments, c.library, settings);
    ExpectRun(run, c.output, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Velmor, EndToEnd, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// What a library loaded by the tool sees of its process: a DLL it loads by
// bare name comes from the tool's folder or System32, never from the working
// folder or PATH; critical-error and open-file dialogs are off, on top of the
// error mode the tool inherited; and the library stays loaded until the
// process ends.
struct ProcessCase {
    const char *name;
    const wchar_t *arguments;
    const wchar_t *setting;
    const char *output;
    const wchar_t *calls;
    bool recordsProcess = false;
};

const ProcessCase ProcessCases[] = {
    {"InstallHelperNotFromWorkingFolderOrPath", L"/i " INF,
     L"DIFX_STANDIN_LOAD_BY_NAME=VelmorHelper.dll", INSTALL_ATTEMPT(INF) INSTALLED(INF),
     INSTALL_CALL(INF) L"load VelmorHelper.dll not-found\n"},
    {"UninstallHelperNotFromWorkingFolderOrPath", L"/u " INF,
     L"DIFX_STANDIN_LOAD_BY_NAME=VelmorHelper.dll", UNINSTALL_ATTEMPT(INF) UNINSTALLED(INF),
     UNINSTALL_CALL(INF) L"load VelmorHelper.dll not-found\n"},
    {"HelperFromToolFolder", L"/i " INF, L"DIFX_STANDIN_LOAD_BY_NAME=VelmorBeside.dll",
     INSTALL_ATTEMPT(INF) INSTALLED(INF), INSTALL_CALL(INF) L"load VelmorBeside.dll loaded\n"},
    // A platform DLL that the library loads by bare name comes from System32.
    {"HelperFromSystem32", L"/u " INF, L"DIFX_STANDIN_LOAD_BY_NAME=newdev.dll",
     UNINSTALL_ATTEMPT(INF) UNINSTALLED(INF), UNINSTALL_CALL(INF) L"load newdev.dll loaded\n"},
    // Followed by the error mode and how the library was unloaded.
    {"InstallErrorModeAndUnload", L"/i " INF, L"DIFX_STANDIN_RECORD_PROCESS=1",
     INSTALL_ATTEMPT(INF) INSTALLED(INF), INSTALL_CALL(INF), true},
    {"UninstallErrorModeAndUnload", L"/u " INF, L"DIFX_STANDIN_RECORD_PROCESS=1",
     UNINSTALL_ATTEMPT(INF) UNINSTALLED(INF), UNINSTALL_CALL(INF), true},
};

void PrintTo(const ProcessCase &c, std::ostream *out)
{
    *out << c.name;
}

class Process : public testing::TestWithParam<ProcessCase> {};

TEST_P(Process, LibrarySeesAHardenedProcess)
{
    const ProcessCase &c = GetParam();
    // The tool starts with SEM_NOGPFAULTERRORBOX set, which Windows passes on
    // to a child and Wine does not; the tool adds its two modes to it.
    const UINT previous = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    RunResult run = RunVelmor(
        c.name, c.arguments, Library::Beside,
        {c.setting, L"DIFX_STANDIN_INSTALL_RESULT=0", L"DIFX_STANDIN_UNINSTALL_RESULT=0"});
    SetErrorMode(previous);
    std::wstring calls = c.calls;
    if (c.recordsProcess) {
        const UINT inherited = RunningUnderWine() ? 0 : SEM_NOGPFAULTERRORBOX;
        wchar_t mode[32];
        ASSERT_GT(swprintf(mode, 32, L"errormode=0x%X\n",
                           inherited | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
                  0);
        calls += mode;
        calls += L"detach process-end\n";
    }
    ExpectRun(run, c.output, calls);
}

INSTANTIATE_TEST_SUITE_P(Velmor, Process, testing::ValuesIn(ProcessCases),
                         [](const testing::TestParamInfo<ProcessCase> &info) {
                             return info.param.name;
                         });

// A path near the longest command line Windows accepts comes out whole, in
// every line and in the call.
TEST(EndToEndLongPath, ThirtyThousandCharacterPathIsNeverCut)
{
    std::string path = "C:\\";
    while (path.size() < 30000) {
        path += "folder\\";
    }
    path += "driver.inf";
    const std::wstring widePath(path.begin(), path.end());

    RunResult run = RunVelmor("LongPath", L"/i " + widePath, Library::Beside,
                              {L"DIFX_STANDIN_INSTALL_RESULT=0xE0000301"});
    ExpectRun(run,
              "INFO: Attempting to install the driver package " + path + ".\r\n" +
                  "INFO: the driver package " + path +
                  " was successfully staged on the machine.\r\n" +
                  "INFO: No device IDs found in INF '" + path + "' for current platform.\r\n",
              L"DriverPackageInstallW flags=0x0 info=null reboot=0 path=" + widePath + L"\n");
}

} // namespace
