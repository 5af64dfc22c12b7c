// One case of our DIFXAPI.dll's decisions: the call it makes, what the fake
// platform (FakePlatform.h) holds and answers, and what must come of it. The
// tables of cases, one for each step of the library (<step>Decisions.cpp,
// named as the step's file in difxapi/), all run through the one test of
// DecisionCase.cpp; what the rows of several tables are written with is
// here too.
#pragma once

#include "DriverPackage.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

typedef std::vector<std::wstring> Texts;

// A package for two devices on x86-64, and one on x86 alone.
inline constexpr char PackageInf[] = "[Version]\r\n"
                                     "Signature=\"$Windows NT$\"\r\n"
                                     "Class=System\r\n"
                                     "[Manufacturer]\r\n"
                                     "%M%=Models,NTamd64\r\n"
                                     "[Models.NTamd64]\r\n"
                                     "%A%=Install,VELMOR\\DEV_A,VELMOR\\COMPAT\r\n"
                                     "%B%=Install,VELMOR\\DEV_B\r\n"
                                     "[Models]\r\n"
                                     "%X%=Install,VELMOR\\X86_ONLY\r\n"
                                     "[Strings]\r\n"
                                     "M=\"Velmor\"\r\n"
                                     "A=\"a\"\r\n"
                                     "B=\"b\"\r\n"
                                     "X=\"x\"\r\n";

inline constexpr char NoIdsInf[] = "[Version]\r\n"
                                   "Signature=\"$Windows NT$\"\r\n"
                                   "[Manufacturer]\r\n"
                                   "%M%=Models,NTamd64\r\n"
                                   "[Models.NTamd64]\r\n"
                                   "[Strings]\r\n"
                                   "M=\"Velmor\"\r\n";

inline constexpr char NoSignatureInf[] = "[Version]\r\n"
                                         "Signature=\"$Velmor$\"\r\n"
                                         "[Manufacturer]\r\n"
                                         "%M%=Models,NTamd64\r\n"
                                         "[Models.NTamd64]\r\n"
                                         "%A%=Install,VELMOR\\DEV_A\r\n"
                                         "[Strings]\r\n"
                                         "M=\"Velmor\"\r\n"
                                         "A=\"a\"\r\n";

// A device of the fake machine. Its driver key names the staged INF where it
// is on the package, another INF where driverInf says so, and is missing
// otherwise.
struct FakeDevice {
    Texts hardwareIds = {};
    Texts compatibleIds = {};
    bool present = true;
    bool onPackage = false;
    const wchar_t *driverInf = nullptr;
    DWORD keyError = 0;    // SetupDiOpenDevRegKey fails with this
    LONG infPathError = 0; // RegQueryValueExW answers this for InfPath
    DWORD infPathType = REG_SZ;
    DWORD listError = 0;       // the device list ends here with this code
    DWORD propertyError = 0;   // reading its hardware IDs fails with this
    DWORD nullDriverError = 0; // DiInstallDevice fails with this
    DWORD compatibleError = 0; // reading its compatible IDs fails with this
    // Its hardware IDs are stored without the nulls that end the list, as a
    // registry value may be.
    bool idsUnterminated = false;
};

// How UpdateDriverForPlugAndPlayDevicesW answers for one ID; TRUE where a
// case names none.
struct Answer {
    const wchar_t *id;
    BOOL result;
    DWORD error;
    BOOL reboot;
};

// A file in the INF folder before the call: the package's bytes, or other
// bytes of the same size; longer, the package's bytes and then more; or the
// package's bytes with the last one changed.
struct InfFile {
    const wchar_t *name;
    bool packageBytes;
    bool longer = false;
    bool lastByteDiffers = false;
    bool heldAlone = false; // held open by another process, sharing nothing
    bool readOnly = false;  // its read-only attribute set, as a copy of a CD's file has it
};

// What the fake removal calls do with the staged INF. Windows, as documented:
// SetupUninstallOEMInfW without SUOI_FORCEDELETE removes an INF that no
// device (present or not) was installed with and keeps it otherwise, with
// either answer that the documentation leaves open (keptAnswer), and
// DiUninstallDriverW removes it. A Wine case (wine) keeps every INF unless
// SUOI_FORCEDELETE is given.
enum class Removal {
    Documented,
    InUseByPlatform, // the platform keeps the INF on flags 0 (a device the case cannot see)
    Keeps,           // every removal answers TRUE and keeps it
    Fails,           // every removal answers FALSE with removalError
};

// How the platform answers SetupUninstallOEMInfW(name, 0) for an INF it keeps.
enum class Kept {
    True,       // TRUE, the INF still there
    FalseInUse, // FALSE with ERROR_INF_IN_USE_BY_DEVICES
};

// What other processes did to the lock before the call. On Windows as
// documented, a process without administrator rights can make a named object
// of any kind first, but can neither create a file in %SystemRoot%, nor open
// a file whose DACL admits only SYSTEM and the administrators; the rows that
// would need that show what the lock does where an administrator left the
// folder or the file open to others.
enum class LockSquat {
    None,
    OldNameEvent,             // an event of the old mutex's name
    OldNameMutexAdmitsNobody, // a mutex of that name whose DACL admits nobody
    OldNameMutexHeld,         // a mutex of that name everyone may open, held
    FileLeftBehind,           // the lock file of a holder that ended: no handle open
    FileLookedAt,             // another process keeps a handle for attributes only
    FolderReadableByUsers,    // users may list the folder and read in it
    FolderPassesOnToUsers,    // entries for users that only files made in it inherit
    FolderOfAUser,            // the folder's owner is a user
    FolderAdmitsUsers,        // users may add and delete files in the folder
    FileAdmitsUsers,          // users may read the lock file, and so hold it
    FileAdmitsOnCondition,    // the same, by an ACE of another type (a callback one)
    FolderIsLink,             // the folder is a reparse point
    FileIsLink,               // the lock file is a reparse point
    HeldForever,              // another operation holds the lock for the whole wait
    HeldThenReleased,         // another operation releases it after 2 minutes
    SecurityUnreadable,       // the lock file's security cannot be read (a staged code)
};

// The fields follow the order in which the rows read best; the padding that
// costs is nothing in a test table.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct DecisionCase {
    const char *name = "";
    bool uninstall = false;
    DWORD flags = 0;
    // "<pkg>" stands for the package's full path, "<inf>" for the INF folder,
    // "<case>" for the case's folder, "<alias>" for that folder through
    // another drive letter, "<257>" to "<260>" for package paths
    // of that length ("<259~>" and "<260~>" for the short, 8.3, spelling of
    // those two), "<unc259>" and "<unc260>" for \\?\UNC\ paths on a server
    // that does not exist whose plain spelling has that length; nullptr is a
    // null path.
    const wchar_t *path = nullptr;
    DWORD expected = 0;
    Texts calls = {}; // the calls that change the machine, in order
    Texts infFolderAfter = {};
    const char *inf = PackageInf;
    std::vector<FakeDevice> devices = {};
    std::vector<Answer> answers = {};
    std::optional<DWORD> copyFails = std::nullopt; // SetupCopyOEMInfW fails with this code
    std::vector<InfFile> infFolder = {};
    Removal removal = Removal::Documented;
    DWORD removalError = 0;
    bool hasDiUninstallDriver = false;
    BOOL uninstallReboot = FALSE;
    // Where the platform has SetupDiGetActualModelsSectionW, the decoration it
    // answers with for every line ("" for the undecorated section).
    const wchar_t *modelsAnswer = nullptr;
    const wchar_t *confirmedName =
        nullptr;       // what the confirming copy names, where not the staged one
    bool wine = false; // the platform is Wine, with the table's Wine flags
    bool record = false;
    bool rebootPointer = true;
    BOOL rebootAfter = FALSE;
    DWORD major = 10, minor = 0, build = 19045;
    Kept kept = Kept::True;
    // The path that every platform call must get, where not the one passed
    // (same tokens as path).
    const wchar_t *platformPath = nullptr;
    BOOL nullDriverReboot = FALSE;               // what DiInstallDevice reports
    const wchar_t *windows = L"<case>\\Windows"; // what GetSystemWindowsDirectoryW answers
    BOOL nonInteractiveBefore = FALSE;           // SetupAPI's mode before the call
    LockSquat squat = LockSquat::None;
    // Another process tries to write, replace, move and delete the package
    // at the first platform call after the checks.
    bool tamper = false;
    // The package grows past 4 GB (a sparse file): no staged copy can be
    // compared with it.
    bool packageOver4GB = false;
    // The package grows to 4 GB less one byte, the largest size whose bytes
    // and one more cannot be counted in 32 bits.
    bool packageAlmost4GB = false;
    // The machine the library was built for, and the native one that
    // IsWow64Process2 gives; it fails with wow64Error where that is set, and
    // is missing from the table (Windows before 10 1709) without
    // hasIsWow64Process2.
    USHORT processMachine = IMAGE_FILE_MACHINE_AMD64;
    USHORT nativeMachine = IMAGE_FILE_MACHINE_AMD64;
    bool hasIsWow64Process2 = true;
    DWORD wow64Error = 0;
    // Where the platform chooses the section: its answer to an ARM64
    // process (modelsAnswer is its answer to an x86-64 one).
    const wchar_t *modelsAnswerArm64 = L"";
    // The folder in which the confirming copy names the staged one, where not
    // the INF folder (same tokens as path).
    const wchar_t *confirmedFolder = nullptr;
    // A file of other bytes written at this path (same tokens as path) before
    // the call, through \\?\, so that it may have a name no plain path has.
    const wchar_t *otherFile = nullptr;
    // The working folder during the call (same tokens), where not the test's.
    const wchar_t *workingFolder = nullptr;
    DWORD openInfError = 0; // SetupOpenInfFileW fails with this code
    // Where set, the entries the setup log must hold, each "<level>: <text>"
    // with E for the error level and S for the summary level (same tokens
    // as path). The platform has the log's functions, as documented, in
    // every case but the Wine ones, where it lacks them as Wine does and the
    // call must not mind.
    std::optional<Texts> logged = std::nullopt;
    LONG versionStatus = 0; // what RtlGetVersion answers
    // Where the file system under Wine answers otherwise (a UNC path: Wine
    // has no network redirector), the result expected there.
    DWORD expectedOnWine = 0;
};

// The test that runs every table's rows, each table instantiated as
// "Library".
class LibraryDecisions : public testing::TestWithParam<DecisionCase> {};

void PrintTo(const DecisionCase &c, std::ostream *out);

// A row's test name: the case's own.
std::string CaseName(const testing::TestParamInfo<DecisionCase> &info);

std::wstring Widen(const char *text);

// ---- What the rows of several tables are written with -----------------------
// Each table's file has copies of the objects of its own, made before its
// table copies them: the order in which the objects of different files are
// made is not fixed.

#define STAGE L"SetupCopyOEMInfW media=1 style=0x0"
// The confirming query runs without UI and gives the mode back.
#define CONFIRM                                                                                    \
    L"SetupSetNonInteractiveMode 1", L"SetupCopyOEMInfW media=0 style=0xA",                        \
        L"SetupSetNonInteractiveMode 0"
#define CONFIRM_SILENT                                                                             \
    L"SetupSetNonInteractiveMode 1", L"SetupCopyOEMInfW media=0 style=0xA",                        \
        L"SetupSetNonInteractiveMode 1"
inline std::wstring Update(const wchar_t *id, const wchar_t *flags)
{
    return std::wstring(L"UpdateDriverForPlugAndPlayDevicesW ") + id + L" " + flags;
}

inline std::wstring UninstallOem(const wchar_t *name, const wchar_t *flags)
{
    return std::wstring(L"SetupUninstallOEMInfW ") + name + L" " + flags;
}

const FakeDevice DeviceA = {{L"PCI\\VEN_0000", L"velmor\\dev_a"}, {}};
const FakeDevice DeviceB = {{L"VELMOR\\DEV_B"}, {L"VELMOR\\GENERIC"}};
const FakeDevice DeviceOnPackage = {{L"VELMOR\\DEV_A"}, {}, true, true};
const FakeDevice AbsentDeviceOnPackage = {{L"VELMOR\\DEV_A"}, {}, false, true};

const Texts Oem7 = {L"oem7.inf"};
const Texts NoFiles = {};
// A shipped INF with the package's very bytes, and a staged one of the same
// size with other bytes: neither is ever the package's copy.
const std::vector<InfFile> StagedWithDecoys = {
    {L"oem3.inf", true}, {L"machine.inf", true}, {L"oem5.inf", false}};
const Texts DecoysLeft = {L"machine.inf", L"oem5.inf"};
const InfFile StagedAsOem3[] = {{L"oem3.inf", true}};
