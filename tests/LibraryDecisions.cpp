// Our DIFXAPI.dll's decisions against a fake platform: the operations run on
// a table of fake SetupAPI and newdev functions that answer as a case says,
// over a Windows folder of the case's own. Each case checks the result code,
// the reboot flag, the calls that change the machine, and what is left in the
// INF folder. The INF parser is the platform's own, on small packages that
// the cases write.
#include "DriverPackage.h"
#include "ModelsSection.h"
#include "OperationLock.h"
#include "VelmorRun.h"

#include <gtest/gtest.h>

#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::vector<std::wstring> Texts;

// A package for two devices on x86-64, and one on x86 alone.
const char PackageInf[] = "[Version]\r\n"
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

const char NoIdsInf[] = "[Version]\r\n"
                        "Signature=\"$Windows NT$\"\r\n"
                        "[Manufacturer]\r\n"
                        "%M%=Models,NTamd64\r\n"
                        "[Models.NTamd64]\r\n"
                        "[Strings]\r\n"
                        "M=\"Velmor\"\r\n";

const char X86OnlyInf[] = "[Version]\r\n"
                          "Signature=\"$Chicago$\"\r\n"
                          "[Manufacturer]\r\n"
                          "%M%=Models,NTx86\r\n"
                          "%M%=Other\r\n"
                          "[Models.NTx86]\r\n"
                          "%A%=Install,VELMOR\\DEV_A\r\n"
                          "[Other]\r\n"
                          "%A%=Install,VELMOR\\DEV_B\r\n"
                          "[Strings]\r\n"
                          "M=\"Velmor\"\r\n"
                          "A=\"a\"\r\n";

// The Windows 8.1 section lists DEV_B, the Windows 7 one (chosen on 6.1) is
// empty: a chosen empty section takes this platform out, with no fall back.
const char VersionedInf[] = "[Version]\r\n"
                            "Signature=\"$Windows NT$\"\r\n"
                            "[Manufacturer]\r\n"
                            "%M%=Models,NTamd64,NTamd64.6.1,NTamd64.6.3\r\n"
                            "[Models.NTamd64]\r\n"
                            "%A%=Install,VELMOR\\DEV_A\r\n"
                            "[models.ntamd64.6.1]\r\n"
                            "[Models.NTamd64.6.3]\r\n"
                            "%B%=Install,VELMOR\\DEV_B\r\n"
                            "[Strings]\r\n"
                            "M=\"Velmor\"\r\n"
                            "A=\"a\"\r\n"
                            "B=\"b\"\r\n";

// A package for x86-64 and ARM64, with a device of its own for each.
const char TwoMachinesInf[] = "[Version]\r\n"
                              "Signature=\"$Windows NT$\"\r\n"
                              "[Manufacturer]\r\n"
                              "%M%=Models,NTamd64,NTarm64\r\n"
                              "[Models.NTamd64]\r\n"
                              "%A%=Install,VELMOR\\DEV_A\r\n"
                              "[Models.NTarm64]\r\n"
                              "%B%=Install,VELMOR\\DEV_B\r\n"
                              "[Strings]\r\n"
                              "M=\"Velmor\"\r\n"
                              "A=\"a\"\r\n"
                              "B=\"b\"\r\n";

// ARM64 models for a workstation, and for a server (product type 3).
const char ProductTypeInf[] = "[Version]\r\n"
                              "Signature=\"$Windows NT$\"\r\n"
                              "[Manufacturer]\r\n"
                              "%M%=Models,NTamd64,NTarm64,NTarm64.10.0.3\r\n"
                              "[Models.NTamd64]\r\n"
                              "%A%=Install,VELMOR\\DEV_A\r\n"
                              "[Models.NTarm64]\r\n"
                              "%B%=Install,VELMOR\\DEV_B\r\n"
                              "[Models.NTarm64.10.0.3]\r\n"
                              "%B%=Install,VELMOR\\DEV_C\r\n"
                              "[Strings]\r\n"
                              "M=\"Velmor\"\r\n"
                              "A=\"a\"\r\n"
                              "B=\"b\"\r\n";

const char NoSignatureInf[] = "[Version]\r\n"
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
// A package whose signature is spelled in capitals, as many shipped INFs
// spell it, with a device of the second manufacturer, and a models line
// that names an install section and no device.
const char SecondManufacturerInf[] = "[Version]\r\n"
                                     "Signature=\"$WINDOWS NT$\"\r\n"
                                     "[Manufacturer]\r\n"
                                     "%M%=Models,NTamd64\r\n"
                                     "%N%=Other,NTamd64\r\n"
                                     "[Models.NTamd64]\r\n"
                                     "%A%=Install\r\n"
                                     "[Other.NTamd64]\r\n"
                                     "%B%=Install,VELMOR\\DEV_B\r\n"
                                     "[Strings]\r\n"
                                     "M=\"Velmor\"\r\n"
                                     "N=\"Other\"\r\n"
                                     "A=\"a\"\r\n"
                                     "B=\"b\"\r\n";

// A signature that the parser takes but that is no device INF's.
const char Windows95Inf[] = "[Version]\r\n"
                            "Signature=\"$Windows 95$\"\r\n"
                            "[Manufacturer]\r\n"
                            "%M%=Models,NTamd64\r\n"
                            "[Models.NTamd64]\r\n"
                            "%A%=Install,VELMOR\\DEV_A\r\n"
                            "[Strings]\r\n"
                            "M=\"Velmor\"\r\n"
                            "A=\"a\"\r\n";

// Models lines whose ID fields are there but empty.
const char EmptyIdsInf[] = "[Version]\r\n"
                           "Signature=\"$Windows NT$\"\r\n"
                           "[Manufacturer]\r\n"
                           "%M%=Models,NTamd64\r\n"
                           "[Models.NTamd64]\r\n"
                           "%A%=Install,\r\n"
                           "%A%=Install,,\r\n"
                           "[Strings]\r\n"
                           "M=\"Velmor\"\r\n"
                           "A=\"a\"\r\n";

const char IdsOnlyInFieldOneInf[] = "[Version]\r\n"
                                    "Signature=\"$Windows NT$\"\r\n"
                                    "[Manufacturer]\r\n"
                                    "%M%=Models,NTamd64\r\n"
                                    "[Models.NTamd64]\r\n"
                                    "%A%=Install\r\n"
                                    "[Strings]\r\n"
                                    "M=\"Velmor\"\r\n"
                                    "A=\"a\"\r\n";

// Every ASCII letter in an ID, listed in both letter cases: one ID.
const char AlphabetInf[] = "[Version]\r\n"
                           "Signature=\"$Windows NT$\"\r\n"
                           "[Manufacturer]\r\n"
                           "%M%=Models,NTamd64\r\n"
                           "[Models.NTamd64]\r\n"
                           "%A%=Install,VELMOR\\ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
                           "%A%=Install,velmor\\abcdefghijklmnopqrstuvwxyz\r\n"
                           "[Strings]\r\n"
                           "M=\"Velmor\"\r\n"
                           "A=\"a\"\r\n";

// An InfPath of the longest a file name can be.
const std::wstring LongestInfName = L"oem" + std::wstring(252, L'9') + L".inf";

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

const InfFile StagedAsOem3[] = {{L"oem3.inf", true}};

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

// ---- The fake platform -----------------------------------------------------

struct FakeMachine {
    const DecisionCase *c = nullptr;
    std::wstring platformPath; // the path every platform call must get
    std::wstring windows;
    std::wstring infFolder;
    std::wstring confirmedFolder; // where the confirming copy names the staged one
    Texts calls;
    BOOL nonInteractive = FALSE;
    std::vector<int> installs; // UpdateDriverForPlugAndPlayDevicesW reaches, per device
    int openLists = 0;
    int openKeys = 0;
    int openInfs = 0;
    // The lock: its folder and file, a clock that the fake Sleep moves on,
    // another process's handle on the file, and the security descriptors that
    // the library created the folder and the file with.
    std::wstring lockFolder;
    std::wstring lockFile;
    ULONGLONG clock = 1000000;
    HANDLE other = INVALID_HANDLE_VALUE;
    ULONGLONG otherReleasesAt = ~0ULL;
    std::vector<HANDLE> lockHandles;
    Texts createdWith;
    Texts tampering; // what another process could do to the package meanwhile
    Texts logged;    // the setup log's entries
};

FakeMachine *Machine = nullptr;

HDEVINFO const PresentDevices = reinterpret_cast<HDEVINFO>(0x1000);
HDEVINFO const AllDevices = reinterpret_cast<HDEVINFO>(0x2000);
// Each device's driver key is one of these bytes.
char DriverKeys[64];

void Record(const wchar_t *format, ...)
{
    wchar_t line[512];
    va_list arguments;
    va_start(arguments, format);
    if (vswprintf(line, 512, format, arguments) < 0) {
        ADD_FAILURE() << "a call record did not fit";
    }
    va_end(arguments);
    Machine->calls.push_back(line);
}

void CopyTo(wchar_t *destination, const std::wstring &text)
{
    std::copy(text.begin(), text.end(), destination);
    destination[text.size()] = L'\0';
}

std::wstring FileNameOf(const std::wstring &path)
{
    return path.substr(path.find_last_of(L"\\/") + 1);
}

// oem<digits>.inf, the only names Windows gives staged packages.
bool IsOemName(const std::wstring &name)
{
    const size_t digits = name.find_first_not_of(L"0123456789", 3);
    return _wcsnicmp(name.c_str(), L"oem", 3) == 0 && digits > 3 && digits != std::wstring::npos &&
           _wcsicmp(name.c_str() + digits, L".inf") == 0;
}

Texts FilesIn(const std::wstring &folder)
{
    Texts names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool HasId(const FakeDevice &device, const wchar_t *id)
{
    for (const Texts *ids : {&device.hardwareIds, &device.compatibleIds}) {
        for (const std::wstring &each : *ids) {
            if (_wcsicmp(each.c_str(), id) == 0) {
                return true;
            }
        }
    }
    return false;
}

bool AnyDeviceOnPackage()
{
    const std::vector<FakeDevice> &all = Machine->c->devices;
    return std::any_of(all.begin(), all.end(),
                       [](const FakeDevice &device) { return device.onPackage; });
}

UINT WINAPI FakeWindowsDirectory(LPWSTR buffer, UINT size)
{
    const std::wstring &windows = Machine->windows;
    if (windows.size() + 1 > size) {
        return static_cast<UINT>(windows.size() + 1);
    }
    CopyTo(buffer, windows);
    return static_cast<UINT>(windows.size());
}

LONG WINAPI FakeVersion(RTL_OSVERSIONINFOEXW *version)
{
    if (Machine->c->versionStatus != 0) {
        return Machine->c->versionStatus;
    }
    version->dwMajorVersion = Machine->c->major;
    version->dwMinorVersion = Machine->c->minor;
    version->dwBuildNumber = Machine->c->build;
    version->wProductType = VER_NT_WORKSTATION;
    version->wSuiteMask = 0;
    return 0;
}

// Another process, between the checks and the staging, tries what would
// swap the file checked for another: each try must fail while the operation
// holds the package.
void TryToTamper()
{
    if (!Machine->c->tamper || !Machine->tampering.empty()) {
        return;
    }
    const std::wstring package = Machine->platformPath;
    const std::wstring other = package + L".other";
    const std::wstring moved = package + L".moved";
    WriteBytes(other, "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    HANDLE writer = CreateFileW(package.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    Machine->tampering.push_back(writer != INVALID_HANDLE_VALUE ? L"written" : L"not written");
    if (writer != INVALID_HANDLE_VALUE) {
        CloseHandle(writer);
    }
    Machine->tampering.push_back(
        MoveFileExW(other.c_str(), package.c_str(), MOVEFILE_REPLACE_EXISTING) ? L"replaced"
                                                                               : L"not replaced");
    Machine->tampering.push_back(MoveFileExW(package.c_str(), moved.c_str(), 0) ? L"moved"
                                                                                : L"not moved");
    Machine->tampering.push_back(DeleteFileW(package.c_str()) ? L"deleted" : L"not deleted");
    DeleteFileW(other.c_str());
    // A folder in the path renamed, and another put in its place, would send
    // a call by name to another file.
    const std::wstring folder = package.substr(0, package.find_last_of(L'\\'));
    Machine->tampering.push_back(MoveFileExW(folder.c_str(), (folder + L".moved").c_str(), 0)
                                     ? L"folder renamed"
                                     : L"folder not renamed");
}

// The platform's own INF parser, with the handles it gives counted.
HINF WINAPI FakeOpenInf(PCWSTR fileName, PCWSTR infClass, DWORD infStyle, PUINT errorLine)
{
    EXPECT_EQ(std::wstring(fileName), Machine->platformPath) << "the package's path, as resolved";
    TryToTamper();
    if (Machine->c->openInfError != 0) {
        SetLastError(Machine->c->openInfError);
        return INVALID_HANDLE_VALUE;
    }
    HINF inf = SetupOpenInfFileW(fileName, infClass, infStyle, errorLine);
    Machine->openInfs += inf != INVALID_HANDLE_VALUE ? 1 : 0;
    return inf;
}

void WINAPI FakeCloseInf(HINF inf)
{
    --Machine->openInfs;
    SetupCloseInfFile(inf);
}

BOOL WINAPI FakeSetNonInteractive(BOOL nonInteractive)
{
    Record(L"SetupSetNonInteractiveMode %d", nonInteractive);
    BOOL was = Machine->nonInteractive;
    Machine->nonInteractive = nonInteractive;
    return was;
}

// Windows' SetupCopyOEMInfW on a folder of oemNN.inf copies: a package with
// the bytes of a copy is that copy. Staging (style 0) answers with it, or
// copies the package to oem7.inf. SP_COPY_REPLACEONLY copies over an
// existing copy only (and so rewrites it, which the record shows), failing
// with ERROR_FILE_NOT_FOUND where there is none; SP_COPY_NOOVERWRITE never
// copies over one and fails with ERROR_FILE_EXISTS and its name. A Wine case
// also takes the package's own name, and ignores SP_COPY_REPLACEONLY.
BOOL WINAPI FakeCopyOemInf(PCWSTR source, PCWSTR location, DWORD mediaType, DWORD style,
                           PWSTR destination, DWORD destinationSize, PDWORD /*required*/,
                           PWSTR *component)
{
    Record(L"SetupCopyOEMInfW media=%u style=0x%X", mediaType, style);
    EXPECT_EQ(std::wstring(source), Machine->platformPath) << "the package's path, as resolved";
    TryToTamper();
    EXPECT_EQ(location, nullptr);
    if (style & SP_COPY_NOOVERWRITE) {
        EXPECT_TRUE(Machine->nonInteractive) << "a query that may show UI";
    }
    if (Machine->c->copyFails) {
        SetLastError(*Machine->c->copyFails);
        return FALSE;
    }
    const bool wine = Machine->c->wine;
    const std::string bytes = ReadBytes(source);
    std::wstring name;
    for (const std::wstring &file : FilesIn(Machine->infFolder)) {
        bool staged =
            IsOemName(file) || (wine && _wcsicmp(file.c_str(), FileNameOf(source).c_str()) == 0);
        if (staged && ReadBytes(Machine->infFolder + L"\\" + file) == bytes) {
            name = file;
        }
    }
    if (Machine->c->confirmedName != nullptr && !name.empty()) {
        name = Machine->c->confirmedName;
    }
    DWORD error = ERROR_SUCCESS;
    if (!name.empty() && (style & SP_COPY_NOOVERWRITE)) {
        error = ERROR_FILE_EXISTS;
    } else if (name.empty() && (style & SP_COPY_REPLACEONLY) && !wine) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    } else if (name.empty()) {
        name = wine ? FileNameOf(source) : L"oem7.inf";
        WriteBytes(Machine->infFolder + L"\\" + name, bytes);
    } else if (style & SP_COPY_REPLACEONLY) {
        Record(L"rewrites %ls", name.c_str());
        WriteBytes(Machine->infFolder + L"\\" + name, bytes);
    }
    const std::wstring full = Machine->confirmedFolder + L"\\" + name;
    if (destination != nullptr) {
        EXPECT_GE(destinationSize, full.size() + 1);
        CopyTo(destination, full);
        if (component != nullptr) {
            *component = destination + (full.size() - name.size());
        }
    }
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

// The answer of a removal that may delete; kept says how the platform
// answers where it keeps the INF.
BOOL Remove(const std::wstring &name, bool deletes)
{
    if (Machine->c->removal == Removal::Fails) {
        SetLastError(Machine->c->removalError);
        return FALSE;
    }
    if (deletes) {
        // The file is deleted as DeleteFileW deletes it: a read-only one is
        // refused with ERROR_ACCESS_DENIED.
        if (!DeleteFileW((Machine->infFolder + L"\\" + name).c_str())) {
            return FALSE;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (Machine->c->kept == Kept::FalseInUse && Machine->c->removal != Removal::Keeps) {
        SetLastError(ERROR_INF_IN_USE_BY_DEVICES);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI FakeUninstallOemInf(PCWSTR name, DWORD flags, PVOID /*reserved*/)
{
    Record(L"SetupUninstallOEMInfW %ls 0x%X", name, flags);
    const DecisionCase &c = *Machine->c;
    const bool forced = (flags & SUOI_FORCEDELETE) != 0;
    bool deletes = forced;
    if (!forced && !c.wine) {
        deletes = c.removal == Removal::Documented && !AnyDeviceOnPackage();
    }
    return Remove(name, deletes && c.removal != Removal::Keeps);
}

BOOL WINAPI FakeUninstallDriver(HWND /*parent*/, PCWSTR infPath, DWORD flags, PBOOL reboot)
{
    Record(L"DiUninstallDriverW %ls 0x%X", infPath, flags);
    EXPECT_NE(reboot, nullptr) << "the platform was given no reboot flag of its own";
    if (reboot != nullptr) {
        *reboot = Machine->c->uninstallReboot;
    }
    Removal removal = Machine->c->removal;
    return Remove(FileNameOf(infPath), removal != Removal::Keeps);
}

// Chooses for the calling process's own machine, as documented.
BOOL WINAPI FakeModelsSection(PINFCONTEXT line, PSP_ALTPLATFORM_INFO alternate, PWSTR section,
                              DWORD size, PDWORD required, PVOID /*reserved*/)
{
    // The alternate platform record is documented for Intel, Alpha, IA64
    // and Alpha64 processors alone, and carries no product type or suite
    // mask: the library asks only for the calling process's own machine.
    EXPECT_EQ(alternate, nullptr) << "an alternate platform the documentation does not describe";
    const bool arm64 = Machine->c->processMachine == IMAGE_FILE_MACHINE_ARM64;
    wchar_t base[256] = {};
    EXPECT_TRUE(SetupGetStringFieldW(line, 1, base, 256, nullptr));
    const std::wstring decoration =
        arm64 ? Machine->c->modelsAnswerArm64 : Machine->c->modelsAnswer;
    const std::wstring answer = decoration.empty() ? base : base + (L"." + decoration);
    if (required != nullptr) {
        *required = static_cast<DWORD>(answer.size() + 1);
    }
    if (section != nullptr) {
        if (size < answer.size() + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        CopyTo(section, answer);
    }
    return TRUE;
}

HDEVINFO WINAPI FakeGetClassDevs(const GUID *classGuid, PCWSTR enumerator, HWND /*parent*/,
                                 DWORD flags)
{
    EXPECT_EQ(classGuid, nullptr);
    EXPECT_EQ(enumerator, nullptr);
    EXPECT_TRUE(flags & DIGCF_ALLCLASSES);
    ++Machine->openLists;
    return (flags & DIGCF_PRESENT) ? PresentDevices : AllDevices;
}

// The devices of a list in order; a device with listError ends the list there.
BOOL WINAPI FakeEnumDevice(HDEVINFO devices, DWORD index, PSP_DEVINFO_DATA device)
{
    const std::vector<FakeDevice> &all = Machine->c->devices;
    DWORD seen = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (devices == PresentDevices && !all[i].present) {
            continue;
        }
        if (seen++ == index) {
            if (all[i].listError != 0) {
                SetLastError(all[i].listError);
                return FALSE;
            }
            device->DevInst = static_cast<DWORD>(i);
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL WINAPI FakeDeviceProperty(HDEVINFO /*devices*/, PSP_DEVINFO_DATA device, DWORD property,
                               PDWORD type, PBYTE buffer, DWORD size, PDWORD required)
{
    const FakeDevice &fake = Machine->c->devices.at(device->DevInst);
    if (property == SPDRP_HARDWAREID && fake.propertyError != 0) {
        SetLastError(fake.propertyError);
        return FALSE;
    }
    if (property == SPDRP_COMPATIBLEIDS && fake.compatibleError != 0) {
        SetLastError(fake.compatibleError);
        return FALSE;
    }
    const Texts &ids = property == SPDRP_HARDWAREID ? fake.hardwareIds : fake.compatibleIds;
    if (ids.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::wstring multi;
    for (const std::wstring &id : ids) {
        multi += id + L'\0';
    }
    multi += L'\0';
    const bool unterminated = property == SPDRP_HARDWAREID && fake.idsUnterminated;
    if (unterminated) {
        multi.resize(multi.size() - 2);
    }
    const DWORD bytes = static_cast<DWORD>(multi.size() * sizeof(wchar_t));
    if (required != nullptr) {
        *required = bytes;
    }
    if (type != nullptr) {
        *type = REG_MULTI_SZ;
    }
    if (buffer == nullptr || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The stored bytes alone, into the size given: a list without its
    // closing nulls is ended by the caller, whose block must have room for
    // them after what the platform wrote.
    std::copy(multi.begin(), multi.end(), reinterpret_cast<wchar_t *>(buffer));
    if (unterminated) {
        const SIZE_T block = HeapSize(GetProcessHeap(), 0, buffer);
        EXPECT_TRUE(block != static_cast<SIZE_T>(-1) && block >= bytes + 2 * sizeof(wchar_t))
            << "no room after the " << bytes << " bytes of IDs for the nulls that end them";
    }
    return TRUE;
}

HKEY WINAPI FakeOpenDeviceKey(HDEVINFO /*devices*/, PSP_DEVINFO_DATA device, DWORD scope,
                              DWORD /*profile*/, DWORD keyType, REGSAM access)
{
    EXPECT_EQ(scope, static_cast<DWORD>(DICS_FLAG_GLOBAL));
    EXPECT_EQ(keyType, static_cast<DWORD>(DIREG_DRV));
    EXPECT_EQ(access, static_cast<REGSAM>(KEY_QUERY_VALUE)) << "a read needs no more";
    const FakeDevice &fake = Machine->c->devices.at(device->DevInst);
    if (fake.keyError != 0 || (!fake.onPackage && fake.driverInf == nullptr)) {
        SetLastError(fake.keyError != 0 ? fake.keyError : ERROR_KEY_DOES_NOT_EXIST);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    ++Machine->openKeys;
    return reinterpret_cast<HKEY>(&DriverKeys[device->DevInst]);
}

// A device on the package names the staged copy, in other letter case.
LONG WINAPI FakeQueryValue(HKEY key, PCWSTR name, PDWORD /*reserved*/, PDWORD type, PBYTE data,
                           PDWORD size)
{
    const FakeDevice &fake = Machine->c->devices.at(
        static_cast<size_t>(reinterpret_cast<const char *>(key) - DriverKeys));
    if (wcscmp(name, L"InfPath") != 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (fake.infPathError != 0) {
        return fake.infPathError;
    }
    // As documented: the size is in bytes, the null included; a buffer too
    // small gets nothing, ERROR_MORE_DATA and the size it needs.
    const std::wstring value = fake.onPackage ? L"OEM3.INF" : fake.driverInf;
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    if (type != nullptr) {
        *type = fake.infPathType;
    }
    if (data == nullptr) {
        *size = bytes;
        return ERROR_SUCCESS;
    }
    if (*size < bytes) {
        *size = bytes;
        return ERROR_MORE_DATA;
    }
    memcpy(data, value.c_str(), bytes);
    *size = bytes;
    return ERROR_SUCCESS;
}

LONG WINAPI FakeCloseKey(HKEY key)
{
    const char *opened = reinterpret_cast<const char *>(key);
    EXPECT_TRUE(opened >= DriverKeys && opened < DriverKeys + sizeof DriverKeys);
    --Machine->openKeys;
    return ERROR_SUCCESS;
}

BOOL WINAPI FakeDestroyDevices(HDEVINFO devices)
{
    EXPECT_TRUE(devices == PresentDevices || devices == AllDevices);
    --Machine->openLists;
    return TRUE;
}

// Installs on every present device with the ID, as hardware or compatible
// ID, and counts each device it reaches.
BOOL WINAPI FakeUpdateDriver(HWND /*parent*/, PCWSTR id, PCWSTR infPath, DWORD flags, PBOOL reboot)
{
    Record(L"UpdateDriverForPlugAndPlayDevicesW %ls 0x%X", id, flags);
    EXPECT_EQ(std::wstring(infPath), Machine->platformPath) << "the package's path, as resolved";
    EXPECT_NE(reboot, nullptr) << "the platform was given no reboot flag of its own";
    const std::vector<FakeDevice> &all = Machine->c->devices;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].present && HasId(all[i], id)) {
            ++Machine->installs[i];
        }
    }
    for (const Answer &answer : Machine->c->answers) {
        if (_wcsicmp(answer.id, id) == 0) {
            if (reboot != nullptr) {
                *reboot = answer.reboot;
            }
            SetLastError(answer.error);
            return answer.result;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Moves a present device of the present list to the null driver; the
// platform acts on present devices alone.
BOOL WINAPI FakeInstallDevice(HWND /*parent*/, HDEVINFO devices, PSP_DEVINFO_DATA device,
                              PSP_DRVINFO_DATA driver, DWORD flags, PBOOL reboot)
{
    Record(L"DiInstallDevice %u 0x%X", device->DevInst, flags);
    EXPECT_EQ(driver, nullptr);
    EXPECT_NE(reboot, nullptr);
    const FakeDevice &fake = Machine->c->devices.at(device->DevInst);
    if (devices != PresentDevices || !fake.present || fake.nullDriverError != 0) {
        SetLastError(fake.nullDriverError != 0 ? fake.nullDriverError : ERROR_NO_SUCH_DEVINST);
        return FALSE;
    }
    if (reboot != nullptr) {
        *reboot = Machine->c->nullDriverReboot;
    }
    return TRUE;
}

// ---- The fake lock ----------------------------------------------------------

std::wstring Sddl(PSECURITY_DESCRIPTOR descriptor)
{
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, nullptr)) {
        return L"(unreadable)";
    }
    std::wstring sddl = text;
    LocalFree(text);
    return sddl;
}

void RecordSecurity(const wchar_t *what, LPSECURITY_ATTRIBUTES security)
{
    Machine->createdWith.push_back(
        std::wstring(what) + L" " +
        (security != nullptr ? Sddl(security->lpSecurityDescriptor) : L"(none)"));
}

BOOL WINAPI FakeCreateLockFolder(PCWSTR path, LPSECURITY_ATTRIBUTES security)
{
    EXPECT_EQ(std::wstring(path), Machine->lockFolder);
    RecordSecurity(L"folder", security);
    return CreateDirectoryW(path, nullptr);
}

// The file system's own answer, with the share modes Wine enforces as
// Windows documents them.
HANDLE WINAPI FakeOpenLockObject(PCWSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE pattern)
{
    const std::wstring name = path;
    EXPECT_TRUE(name == Machine->lockFolder || name == Machine->lockFile) << Narrow(name);
    EXPECT_TRUE(flags & FILE_FLAG_OPEN_REPARSE_POINT) << "a link would be followed";
    if (disposition != OPEN_EXISTING) {
        RecordSecurity(L"file", security);
    }
    HANDLE handle = CreateFileW(path, access, share, nullptr, disposition, flags, pattern);
    if (handle != INVALID_HANDLE_VALUE) {
        Machine->lockHandles.push_back(handle);
    }
    return handle;
}

BOOL WINAPI FakeCloseLockObject(HANDLE handle)
{
    std::vector<HANDLE> &open = Machine->lockHandles;
    auto at = std::find(open.begin(), open.end(), handle);
    EXPECT_NE(at, open.end()) << "a handle the lock did not open";
    if (at != open.end()) {
        open.erase(at);
    }
    return CloseHandle(handle);
}

bool IsLockFolder(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    GetFileInformationByHandle(handle, &information);
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL WINAPI FakeLockInformation(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    if (!GetFileInformationByHandle(handle, information)) {
        return FALSE;
    }
    const LockSquat squat = Machine->c->squat;
    const bool folder = IsLockFolder(handle);
    if ((folder && squat == LockSquat::FolderIsLink) ||
        (!folder && squat == LockSquat::FileIsLink)) {
        information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return TRUE;
}

// What Windows reports of the folder and the file: what the library made
// them with, unless the case says another process or an administrator
// made them otherwise.
DWORD WINAPI FakeLockSecurity(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted,
                              // cppcheck-suppress constParameter ; GetSecurityInfo's signature
                              PSID *owner, PSID *group, PACL *dacl, PACL *sacl,
                              PSECURITY_DESCRIPTOR *descriptor)
{
    EXPECT_EQ(type, SE_FILE_OBJECT);
    const SECURITY_INFORMATION ownerAndDacl =
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    EXPECT_EQ(wanted, ownerAndDacl);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(sacl, nullptr);
    const bool folder = IsLockFolder(handle);
    if (!folder && Machine->c->squat == LockSquat::SecurityUnreadable) {
        return ERROR_NO_MORE_ITEMS;
    }
    const wchar_t *sddl =
        folder ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" : L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
    switch (Machine->c->squat) {
    case LockSquat::FolderReadableByUsers:
        sddl = folder ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)" : sddl;
        break;
    case LockSquat::FolderPassesOnToUsers:
        sddl = folder ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)"
                        L"(A;OICIIO;FA;;;BU)"
                      : sddl;
        break;
    case LockSquat::FolderOfAUser:
        sddl = folder ? L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" : sddl;
        break;
    case LockSquat::FolderAdmitsUsers:
        sddl = folder ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)" : sddl;
        break;
    case LockSquat::FileAdmitsUsers:
    case LockSquat::FileAdmitsOnCondition:
        sddl = folder ? sddl : L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";
        break;
    default:
        break;
    }
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor,
                                                              nullptr)) {
        return GetLastError();
    }
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
    GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
    void *last = nullptr;
    if (!folder && Machine->c->squat == LockSquat::FileAdmitsOnCondition &&
        GetAce(*dacl, (*dacl)->AceCount - 1, &last)) {
        // A callback ACE is laid out as an allowed one, with its condition
        // after the SID; with none, it allows what it names.
        static_cast<ACE_HEADER *>(last)->AceType = ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    }
    return ERROR_SUCCESS;
}

// Time passes only when the library sleeps; another operation that holds the
// lock lets go of it once the clock passes its time.
void WINAPI FakeSleep(DWORD milliseconds)
{
    EXPECT_GT(milliseconds, 0U) << "a wait that spins";
    Machine->clock += milliseconds;
    if (Machine->other != INVALID_HANDLE_VALUE && Machine->clock >= Machine->otherReleasesAt) {
        CloseHandle(Machine->other);
        Machine->other = INVALID_HANDLE_VALUE;
    }
}

ULONGLONG WINAPI FakeTickCount()
{
    return Machine->clock;
}

const DWORD TenMinutes = 10 * 60 * 1000;
const ULONGLONG TwoMinutes = 2ULL * 60 * 1000;

// Objects of the old mutex's name made first, as any process may.
struct OldNameSquat {
    HANDLE object = nullptr;
    HANDLE release = nullptr;
    std::thread holder;
};

const wchar_t OldLockName[] = L"Global\\Velmor.DriverPackage";

HANDLE MutexOfOldName(const wchar_t *sddl, BOOL owned)
{
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                         &attributes.lpSecurityDescriptor, nullptr);
    HANDLE mutex = CreateMutexW(&attributes, owned, OldLockName);
    LocalFree(attributes.lpSecurityDescriptor);
    return mutex;
}

void MakeOldNameSquat(OldNameSquat *squat, LockSquat kind)
{
    if (kind == LockSquat::OldNameEvent) {
        squat->object = CreateEventW(nullptr, TRUE, FALSE, OldLockName);
    } else if (kind == LockSquat::OldNameMutexAdmitsNobody) {
        squat->object = MutexOfOldName(L"D:P", FALSE);
    } else if (kind == LockSquat::OldNameMutexHeld) {
        // Held on a thread of its own, as another process would hold it.
        squat->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        squat->holder = std::thread([squat, held] {
            squat->object = MutexOfOldName(L"D:(A;;GA;;;WD)", TRUE);
            SetEvent(held);
            WaitForSingleObject(squat->release, INFINITE);
            ReleaseMutex(squat->object);
        });
        WaitForSingleObject(held, INFINITE);
        CloseHandle(held);
    } else {
        return;
    }
    EXPECT_NE(squat->object, nullptr) << "the squat could not be made: " << GetLastError();
}

void EndOldNameSquat(OldNameSquat *squat)
{
    if (squat->release != nullptr) {
        SetEvent(squat->release);
        squat->holder.join();
        CloseHandle(squat->release);
    }
    if (squat->object != nullptr) {
        CloseHandle(squat->object);
    }
}

// Sets up what the case's squat finds before the call, on the machine's
// lock folder and file.
void PrepareLock(FakeMachine *machine)
{
    const LockSquat squat = machine->c->squat;
    const bool fileThere = squat == LockSquat::FileLeftBehind || squat == LockSquat::FileLookedAt ||
                           squat == LockSquat::HeldForever || squat == LockSquat::HeldThenReleased;
    if (!fileThere) {
        return;
    }
    CreateDirectoryW(machine->lockFolder.c_str(), nullptr);
    WriteBytes(machine->lockFile, "");
    if (squat == LockSquat::FileLookedAt) {
        machine->other = CreateFileW(machine->lockFile.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    } else if (squat == LockSquat::HeldForever || squat == LockSquat::HeldThenReleased) {
        // Another operation's open, as the lock makes it.
        machine->other = CreateFileW(machine->lockFile.c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (squat == LockSquat::HeldThenReleased) {
            machine->otherReleasesAt = machine->clock + TwoMinutes;
        }
    }
    EXPECT_TRUE(squat == LockSquat::FileLeftBehind || machine->other != INVALID_HANDLE_VALUE);
}

LockPlatform FakeLock()
{
    LockPlatform lock = {};
    lock.CreateDirectoryW = FakeCreateLockFolder;
    lock.CreateFileW = FakeOpenLockObject;
    lock.GetFileInformationByHandle = FakeLockInformation;
    lock.GetSecurityInfo = FakeLockSecurity;
    lock.CloseHandle = FakeCloseLockObject;
    lock.Sleep = FakeSleep;
    lock.GetTickCount64 = FakeTickCount;
    lock.fileSecurityFromUnix = false;
    // The wait that ships: the fake clock runs it out at once.
    lock.wait = SystemLockPlatform().wait;
    return lock;
}

// A process that is no WOW64 process, x86-64 under emulation on ARM64 among
// them, is of the unknown machine; the native machine is the case's.
BOOL WINAPI FakeIsWow64Process2(HANDLE /*process*/, USHORT *processMachine, USHORT *nativeMachine)
{
    if (Machine->c->wow64Error != 0) {
        SetLastError(Machine->c->wow64Error);
        return FALSE;
    }
    *processMachine = IMAGE_FILE_MACHINE_UNKNOWN;
    if (nativeMachine != nullptr) {
        *nativeMachine = Machine->c->nativeMachine;
    }
    return TRUE;
}

// The setup log as its documentation describes it: an entry whose level the
// log records (TXTLOG_SUMMARY and below, by default) in an enabled category
// is written, one longer than 336 characters is not.
const DWORDLONG ThreadLogToken = 0x5E70000000000001ULL;

DWORDLONG WINAPI FakeThreadLogToken()
{
    return ThreadLogToken;
}

VOID FakeWriteTextLog(DWORDLONG token, DWORD category, DWORD flags, PCSTR format, ...)
{
    EXPECT_EQ(token, ThreadLogToken) << "not the thread's log token";
    EXPECT_EQ(category, 0x80000000U) << "TXTLOG_VENDOR";
    EXPECT_TRUE(flags == 1 || flags == 4) << "a level the default records: " << flags;
    // The format is the library's own; the texts, paths among them, are
    // only ever arguments.
    EXPECT_STREQ(format, "%ls");
    va_list arguments;
    va_start(arguments, format);
    const std::wstring text = va_arg(arguments, const wchar_t *);
    va_end(arguments);
    EXPECT_LE(text.size(), 336U) << "the platform drops this entry: " << Narrow(text);
    Machine->logged.push_back((flags == 1 ? L"E: " : L"S: ") + text);
}

// Each fake device's instance ID names its place in the case's list.
BOOL WINAPI FakeDeviceInstanceId(HDEVINFO /*devices*/, PSP_DEVINFO_DATA device, PWSTR id,
                                 DWORD size, PDWORD required)
{
    const std::wstring name = L"ROOT\\VELMOR\\000" + std::to_wstring(device->DevInst);
    if (required != nullptr) {
        *required = static_cast<DWORD>(name.size() + 1);
    }
    if (id == nullptr || size < name.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    CopyTo(id, name);
    return TRUE;
}

DifxPlatform FakePlatform(const DecisionCase &c)
{
    DifxPlatform platform = {};
    platform.GetSystemWindowsDirectoryW = FakeWindowsDirectory;
    platform.RtlGetVersion = FakeVersion;
    platform.stagedInfKeepsItsName = c.wine;
    platform.plainUninstallKeepsInf = c.wine;
    platform.SetupSetNonInteractiveMode = FakeSetNonInteractive;
    platform.SetupOpenInfFileW = FakeOpenInf;
    platform.SetupCloseInfFile = FakeCloseInf;
    platform.SetupCopyOEMInfW = FakeCopyOemInf;
    platform.SetupUninstallOEMInfW = FakeUninstallOemInf;
    platform.SetupDiGetActualModelsSectionW =
        c.modelsAnswer != nullptr ? FakeModelsSection : nullptr;
    platform.SetupDiGetClassDevsW = FakeGetClassDevs;
    platform.SetupDiEnumDeviceInfo = FakeEnumDevice;
    platform.SetupDiGetDeviceRegistryPropertyW = FakeDeviceProperty;
    platform.SetupDiOpenDevRegKey = FakeOpenDeviceKey;
    platform.SetupDiDestroyDeviceInfoList = FakeDestroyDevices;
    platform.RegQueryValueExW = FakeQueryValue;
    platform.RegCloseKey = FakeCloseKey;
    platform.UpdateDriverForPlugAndPlayDevicesW = FakeUpdateDriver;
    // Wine's is a stub that ends the process; the table leaves it out there.
    platform.DiInstallDevice = c.wine ? nullptr : FakeInstallDevice;
    platform.DiUninstallDriverW = c.hasDiUninstallDriver ? FakeUninstallDriver : nullptr;
    platform.processMachine = c.processMachine;
    platform.IsWow64Process2 = c.hasIsWow64Process2 ? FakeIsWow64Process2 : nullptr;
    platform.lock = FakeLock();
    // Wine makes every file's owner the process's user, whom the lock then
    // trusts as well: only that user.
    platform.lock.fileSecurityFromUnix = c.wine;
    platform.SetupWriteTextLog = c.wine ? nullptr : FakeWriteTextLog;
    platform.SetupGetThreadLogToken = c.wine ? nullptr : FakeThreadLogToken;
    platform.SetupDiGetDeviceInstanceIdW = FakeDeviceInstanceId;
    return platform;
}

// ---- The cases -------------------------------------------------------------

#define STAGE L"SetupCopyOEMInfW media=1 style=0x0"
// The confirming query runs without UI and gives the mode back.
#define CONFIRM                                                                                    \
    L"SetupSetNonInteractiveMode 1", L"SetupCopyOEMInfW media=0 style=0xA",                        \
        L"SetupSetNonInteractiveMode 0"
#define CONFIRM_SILENT                                                                             \
    L"SetupSetNonInteractiveMode 1", L"SetupCopyOEMInfW media=0 style=0xA",                        \
        L"SetupSetNonInteractiveMode 1"
std::wstring Update(const wchar_t *id, const wchar_t *flags)
{
    return std::wstring(L"UpdateDriverForPlugAndPlayDevicesW ") + id + L" " + flags;
}

std::wstring UninstallOem(const wchar_t *name, const wchar_t *flags)
{
    return std::wstring(L"SetupUninstallOEMInfW ") + name + L" " + flags;
}

const FakeDevice DeviceA = {{L"PCI\\VEN_0000", L"velmor\\dev_a"}, {}};
const FakeDevice DeviceB = {{L"VELMOR\\DEV_B"}, {L"VELMOR\\GENERIC"}};
const FakeDevice DeviceOnPackage = {{L"VELMOR\\DEV_A"}, {}, true, true};
const FakeDevice AbsentDeviceOnPackage = {{L"VELMOR\\DEV_A"}, {}, false, true};
const FakeDevice GoneAtHardwareIds = {.hardwareIds = {L"VELMOR\\DEV_A"},
                                      .propertyError = ERROR_NO_SUCH_DEVINST};
const FakeDevice GoneAtCompatibleIds = {.hardwareIds = {L"VELMOR\\DEV_A"},
                                        .compatibleIds = {L"VELMOR\\COMPAT"},
                                        .compatibleError = ERROR_NO_SUCH_DEVINST};
const FakeDevice OnOtherInf = {.hardwareIds = {L"VELMOR\\DEV_B"}, .driverInf = L"oem9.inf"};

const Texts Oem7 = {L"oem7.inf"};
const Texts NoFiles = {};
// A shipped INF with the package's very bytes, and a staged one of the same
// size with other bytes: neither is ever the package's copy.
const std::vector<InfFile> StagedWithDecoys = {
    {L"oem3.inf", true}, {L"machine.inf", true}, {L"oem5.inf", false}};
const Texts DecoysLeft = {L"machine.inf", L"oem5.inf"};
const Texts StagedAndDecoys = {L"machine.inf", L"oem3.inf", L"oem5.inf"};

// An install of a package whose plain path has 257 to 260 characters,
// spelled as given: up to 259 it installs, from 260 on nothing is staged.
DecisionCase PathLengthRow(const char *name, const wchar_t *path, const wchar_t *plain)
{
    const bool fits = std::wstring(plain) != L"<260>";
    return {.name = name,
            .path = path,
            .expected = fits ? 0 : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE),
            .calls = fits ? Texts{STAGE, Update(L"VELMOR\\DEV_A", L"0x0")} : Texts{},
            .infFolderAfter = fits ? Oem7 : NoFiles,
            .devices = {DeviceA},
            .platformPath = plain};
}
// The last entry of an install whose devices all have a better driver.
const wchar_t NotBetterLogged[] =
    L"S: Velmor: install ended with 0x103 (staged; every device has a better driver): <pkg>";

// The last entry of an install that a device refused.
const wchar_t DeviceFailureLogged[] =
    L"E: Velmor: install ended with 0x5 (installing on the devices failed): <pkg>";

const DecisionCase Cases[] = {
    // Install: devices and their answers.
    {"InstallsOnMatchingDevice",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"MatchesCompatibleId",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\COMPAT", L"0x0")},
     Oem7,
     PackageInf,
     {{{L"OTHER"}, {L"Velmor\\Compat"}}}},
    {"EachMatchingIdOnce",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB, DeviceA}},
    // A device reports the package's ID in the other letter case, every
    // letter of it.
    {.name = "EveryLetterInOtherCase",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\ABCDEFGHIJKLMNOPQRSTUVWXYZ", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = AlphabetInf,
     .devices = {{{L"Velmor\\aBcDeFgHiJkLmNoPqRsTuVwXyZ"}, {}},
                 {{L"OTHER"}, {L"velmor\\abcdefghijklmnopqrstuvwxyz"}}}},
    {"NoPartialIdMatch",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {STAGE},
     Oem7,
     PackageInf,
     {{{L"VELMOR\\DEV_A2", L"VELMOR\\DEV", L"VELMOR\\X86_ONLY"}, {L"VELMOR\\COMPAT\\1"}}}},
    {"DeviceNotPresent",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {STAGE},
     Oem7,
     PackageInf,
     {{{L"VELMOR\\DEV_A"}, {}, false}}},
    {"DriverNotBetter",
     false,
     0,
     L"<pkg>",
     ERROR_NO_MORE_ITEMS,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_MORE_ITEMS, FALSE}}},
    {"EveryDeviceWentAway",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_SUCH_DEVINST, FALSE},
      {L"VELMOR\\DEV_B", FALSE, ERROR_NO_SUCH_DEVINST, FALSE}}},
    {"OneWentAwayOneInstalled",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_SUCH_DEVINST, FALSE}}},
    {"NotBetterAndWentAway",
     false,
     0,
     L"<pkg>",
     ERROR_NO_MORE_ITEMS,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_MORE_ITEMS, FALSE},
      {L"VELMOR\\DEV_B", FALSE, ERROR_NO_SUCH_DEVINST, FALSE}}},
    {"OneInstalledOneFails",
     false,
     0,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_B", FALSE, ERROR_ACCESS_DENIED, FALSE}}},
    {"OneFailsOneInstalled",
     false,
     0,
     L"<pkg>",
     0xE0000219,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", FALSE, 0xE0000219, FALSE}}},
    {"UpdateFailsWithoutCode",
     false,
     0,
     L"<pkg>",
     ERROR_INSTALL_FAILURE,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_SUCCESS, FALSE}}},
    // Of several failures, the first is the call's.
    {"TwoFailuresFirstWins",
     false,
     0,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", FALSE, ERROR_ACCESS_DENIED, FALSE},
      {L"VELMOR\\DEV_B", FALSE, 0xE0000219, FALSE}}},
    {"RebootReported",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", TRUE, ERROR_SUCCESS, TRUE}},
     std::nullopt,
     {},
     Removal::Documented,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     true,
     TRUE},
    {"RebootReportedOnFailure",
     false,
     0,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA, DeviceB},
     {{L"VELMOR\\DEV_A", TRUE, ERROR_SUCCESS, TRUE}, {L"VELMOR\\DEV_B", FALSE, 5, FALSE}},
     std::nullopt,
     {},
     Removal::Documented,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     true,
     TRUE},
    {"NoRebootFlagOfTheCaller",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA},
     {{L"VELMOR\\DEV_A", TRUE, ERROR_SUCCESS, TRUE}},
     std::nullopt,
     {},
     Removal::Documented,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     false},

    // Install: staging and the package's IDs.
    {"StagingDenied",
     false,
     0,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {STAGE},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     ERROR_ACCESS_DENIED},
    {"StagingUnsigned",
     false,
     0,
     L"<pkg>",
     0xE000022F,
     {STAGE},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     0xE000022F},
    {"StagingFailsWithoutCode",
     false,
     0,
     L"<pkg>",
     ERROR_INSTALL_FAILURE,
     {STAGE},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     ERROR_SUCCESS},
    {"NoDeviceIds",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_DEVICE_ID,
     {STAGE},
     Oem7,
     NoIdsInf,
     {DeviceA}},
    {"OnlyX86Models",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_DEVICE_ID,
     {STAGE},
     Oem7,
     X86OnlyInf,
     {DeviceA, DeviceB}},
    {"EmptyChosenSectionNoFallBack",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_DEVICE_ID,
     {STAGE},
     Oem7,
     VersionedInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Documented,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     true,
     FALSE,
     6,
     1,
     7601},
    {"HigherVersionSection",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     VersionedInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Documented,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     false,
     true,
     FALSE,
     6,
     3,
     9600},
    // Where the platform chooses the section, its choice holds; an
    // undecorated answer is no section for x86-64.
    {"PlatformChoosesSection",
     false,
     0,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     Oem7,
     VersionedInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Documented,
     0,
     false,
     FALSE,
     L"NTamd64.6.3",
     nullptr,
     false,
     false,
     true,
     FALSE,
     6,
     1,
     7601},
    {"PlatformAnswersUndecorated",
     false,
     0,
     L"<pkg>",
     DIFX_ERROR_NO_DEVICE_ID,
     {STAGE},
     Oem7,
     X86OnlyInf,
     {DeviceA, DeviceB},
     {},
     std::nullopt,
     {},
     Removal::Documented,
     0,
     false,
     FALSE,
     L""},
    {"NotAnInf",
     false,
     0,
     L"<pkg>",
     0xE0000100,
     {},
     NoFiles,
     "[fonts]\r\n[extensions]\r\n",
     {DeviceA}},
    {"NoSignature", false, 0, L"<pkg>", 0xE0000100, {}, NoFiles, NoSignatureInf, {DeviceA}},

    // Install: flags and the installer-information record.
    {"ForceFlag",
     false,
     0x4,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x1")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"SilentFlag",
     false,
     0x2,
     L"<pkg>",
     0,
     {L"SetupSetNonInteractiveMode 1", STAGE, Update(L"VELMOR\\DEV_A", L"0x4"),
      L"SetupSetNonInteractiveMode 0"},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"SilentFlagOnFailure",
     false,
     0x2,
     L"<pkg>",
     ERROR_ACCESS_DENIED,
     {L"SetupSetNonInteractiveMode 1", STAGE, L"SetupSetNonInteractiveMode 0"},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     ERROR_ACCESS_DENIED},
    {"RepairIsNotForce",
     false,
     0x1,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"LegacyFlagIgnored",
     false,
     0x10,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"OnlyIfPresentWithDevice",
     false,
     0x8,
     L"<pkg>",
     0,
     {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     Oem7,
     PackageInf,
     {DeviceA}},
    {"OnlyIfPresentWithoutDevice",
     false,
     0x8,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {},
     NoFiles,
     PackageInf,
     {{{L"VELMOR\\DEV_A"}, {}, false}}},
    {"OnlyIfPresentWithoutIds",
     false,
     0x8,
     L"<pkg>",
     DIFX_ERROR_NO_SUCH_DEVINST,
     {},
     NoFiles,
     NoIdsInf,
     {DeviceA}},
    {"UnknownInstallFlag",
     false,
     0x40,
     L"<pkg>",
     ERROR_INVALID_FLAGS,
     {},
     NoFiles,
     PackageInf,
     {DeviceA}},
    {"UninstallFlagOnInstall",
     false,
     0x20,
     L"<pkg>",
     ERROR_INVALID_FLAGS,
     {},
     NoFiles,
     PackageInf,
     {DeviceA}},
    {"InstallerRecord",
     false,
     0,
     L"<pkg>",
     ERROR_NOT_SUPPORTED,
     {},
     NoFiles,
     PackageInf,
     {DeviceA},
     {},
     std::nullopt,
     {},
     Removal::Documented,
     0,
     false,
     FALSE,
     nullptr,
     nullptr,
     false,
     true},

    // Install: the path. Nothing is staged for a path that is refused.
    {"NullPath", false, 0, nullptr, ERROR_INVALID_PARAMETER, {}, NoFiles},
    {"EmptyPath", false, 0, L"", ERROR_INVALID_PARAMETER, {}, NoFiles},
    {"RelativePath", false, 0, L"pkg\\package.inf", ERROR_INVALID_PARAMETER, {}, NoFiles},
    {"DriveRelativePath", false, 0, L"C:package.inf", ERROR_INVALID_PARAMETER, {}, NoFiles},
    {"MissingFile", false, 0, L"<case>\\pkg\\missing.inf", ERROR_FILE_NOT_FOUND, {}, NoFiles},
    {"MissingFolder", false, 0, L"<case>\\none\\package.inf", ERROR_FILE_NOT_FOUND, {}, NoFiles},
    {"Folder", false, 0, L"<case>\\pkg", ERROR_ACCESS_DENIED, {}, NoFiles},
    {"InsideInfFolder",
     false,
     0,
     L"<inf>\\package.inf",
     ERROR_CANT_ACCESS_FILE,
     {},
     {L"package.inf"},
     PackageInf,
     {DeviceA},
     {},
     std::nullopt,
     {{L"package.inf", true}}},
    {.name = "InsideFolderBelowInfFolder",
     .path = L"<inf>\\sub\\deeper\\package.inf",
     .expected = ERROR_CANT_ACCESS_FILE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .infFolder = {{L"sub\\deeper\\package.inf", true}}},
    {"InsideInfFolderOtherSpelling",
     false,
     0,
     L"<case>\\WINDOWS\\system32\\..\\inf\\package.inf",
     ERROR_CANT_ACCESS_FILE,
     {},
     {L"package.inf"},
     PackageInf,
     {DeviceA},
     {},
     std::nullopt,
     {{L"package.inf", true}}},
    // One limit for every spelling of a path: the plain path's length, without
    // a \\?\ or \\.\ prefix, 259 at most.
    PathLengthRow("PlainPath257", L"<257>", L"<257>"),
    PathLengthRow("PlainPath258", L"<258>", L"<258>"),
    PathLengthRow("PlainPath259", L"<259>", L"<259>"),
    PathLengthRow("PlainPath260", L"<260>", L"<260>"),
    PathLengthRow("LongPrefixPath257", L"\\\\?\\<257>", L"<257>"),
    PathLengthRow("LongPrefixPath258", L"\\\\?\\<258>", L"<258>"),
    PathLengthRow("LongPrefixPath259", L"\\\\?\\<259>", L"<259>"),
    PathLengthRow("LongPrefixPath260", L"\\\\?\\<260>", L"<260>"),
    PathLengthRow("DevicePrefixPath257", L"\\\\.\\<257>", L"<257>"),
    PathLengthRow("DevicePrefixPath258", L"\\\\.\\<258>", L"<258>"),
    PathLengthRow("DevicePrefixPath259", L"\\\\.\\<259>", L"<259>"),
    PathLengthRow("DevicePrefixPath260", L"\\\\.\\<260>", L"<260>"),
    // A final blank is no part of the plain path: 260 as given, 259 plain.
    PathLengthRow("FinalBlankOfPath259", L"<259> ", L"<259>"),
    // A short name counts as its long form, which the platform gets.
    {.name = "ShortNameOfPath259",
     .path = L"<259~>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .platformPath = L"<259>"},
    {.name = "ShortNameOfPath260",
     .path = L"<260~>",
     .expected = ERROR_FILENAME_EXCED_RANGE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA}},

    // Every platform call gets one plain spelling of the path.
    {.name = "ForwardSlashPath",
     .path = L"<case>/pkg/package.inf",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .platformPath = L"<pkg>"},
    {.name = "TrailingBlankPath",
     .path = L"<pkg> ",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .platformPath = L"<pkg>"},
    {.name = "DevicePrefixPath",
     .path = L"\\\\.\\<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .platformPath = L"<pkg>"},
    // The plain spelling of a \\?\ name with a final blank is another file.
    {.name = "PrefixedNameWithFinalBlank",
     .path = L"\\\\?\\<pkg> ",
     .expected = ERROR_INVALID_NAME,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .otherFile = L"<pkg> "},
    // An installer may run in the INF folder; a package elsewhere is no
    // package in it.
    {.name = "WorkingFolderIsInfFolder",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .workingFolder = L"<inf>"},
    {"UncPathWithoutServer",
     false,
     0,
     L"\\\\\\pkg\\package.inf",
     ERROR_INVALID_PARAMETER,
     {},
     NoFiles},
    {.name = "DottedPathInsideInfFolder",
     .path = L"<inf>\\..\\INF\\.\\package.inf",
     .expected = ERROR_CANT_ACCESS_FILE,
     .calls = {},
     .infFolderAfter = {L"package.inf"},
     .infFolder = {{L"package.inf", true}}},
    {.name = "PrefixedPathInsideInfFolder",
     .path = L"\\\\?\\<inf>\\package.inf",
     .expected = ERROR_CANT_ACCESS_FILE,
     .calls = {},
     .infFolderAfter = {L"package.inf"},
     .infFolder = {{L"package.inf", true}}},

    // Install: the models sections of the native machine, whichever machine
    // the library was built for. An x86-64 library under emulation on ARM64
    // chooses as the ARM64 one does, so an x86-64-only package is staged and
    // installed on no device there.
    {.name = "Amd64MachineTakesAmd64Models",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB}},
    {.name = "Arm64MachineTakesArm64Models",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .processMachine = IMAGE_FILE_MACHINE_ARM64,
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    {.name = "Arm64MachineStagesAmd64OnlyPackage",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .processMachine = IMAGE_FILE_MACHINE_ARM64,
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    {.name = "EmulatedOnArm64TakesArm64Models",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    {.name = "EmulatedOnArm64StagesAmd64OnlyPackage",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    // The platform's choice is for its own machine alone: under emulation
    // the library chooses by the decoration rules, product type included
    // (the running Windows is a workstation), whatever the platform would
    // answer for the x86-64 process.
    {.name = "OwnChoiceUnderEmulation",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = ProductTypeInf,
     .devices = {DeviceA, DeviceB, {{L"VELMOR\\DEV_C"}, {}}},
     .modelsAnswer = L"NTamd64",
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64,
     .modelsAnswerArm64 = L"NTarm64.10.0.3"},
    {.name = "PlatformUnderEmulationStagesAmd64OnlyPackage",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .modelsAnswer = L"NTamd64",
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64},
    {.name = "PlatformOnArm64Machine",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .modelsAnswer = L"NTamd64",
     .processMachine = IMAGE_FILE_MACHINE_ARM64,
     .nativeMachine = IMAGE_FILE_MACHINE_ARM64,
     .modelsAnswerArm64 = L"NTarm64"},
    // Without IsWow64Process2 the machine is the library's own; where the
    // query fails, or names a machine with no decoration known here, nothing
    // is staged.
    {.name = "NoNativeMachineQuery",
     .path = L"<pkg>",
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .hasIsWow64Process2 = false},
    {.name = "NativeMachineQueryFails",
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {},
     .infFolderAfter = NoFiles,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .wow64Error = ERROR_ACCESS_DENIED},
    {.name = "NativeMachineUnknown",
     .path = L"<pkg>",
     .expected = ERROR_NOT_SUPPORTED,
     .calls = {},
     .infFolderAfter = NoFiles,
     .inf = TwoMachinesInf,
     .devices = {DeviceA, DeviceB},
     .nativeMachine = IMAGE_FILE_MACHINE_ARMNT},

    // Install: reading the package.
    {.name = "CapitalSignatureAndSecondManufacturer",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .inf = SecondManufacturerInf,
     .devices = {{{L"Install"}, {}}, DeviceB}},
    {.name = "InstallSectionIsNoDeviceId",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .inf = IdsOnlyInFieldOneInf,
     .devices = {{{L"Install"}, {}}}},
    {.name = "EmptyIdFieldsAreNoIds",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .inf = EmptyIdsInf,
     .devices = {DeviceA}},
    {.name = "OtherSignatureParsed",
     .path = L"<pkg>",
     .expected = ERROR_WRONG_INF_STYLE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .inf = Windows95Inf,
     .devices = {DeviceA}},
    // SetupAPI's mode is given back as it was, not as interactive.
    {.name = "SilentGivesModeBackAsItWas",
     .flags = 0x2,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {L"SetupSetNonInteractiveMode 1", STAGE, Update(L"VELMOR\\DEV_A", L"0x4"),
               L"SetupSetNonInteractiveMode 1"},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .nonInteractiveBefore = TRUE},

    // Install: one call per device, and a device list read whole.
    {.name = "HardwareIdBeforeCompatibleId",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {{{L"VELMOR\\DEV_A"}, {L"VELMOR\\COMPAT"}}}},
    {.name = "CompatibleIdOfAnotherDeviceNotCalledAgain",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\COMPAT", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {{{L"VELMOR\\COMPAT"}, {}}, {{L"VELMOR\\DEV_A"}, {L"VELMOR\\COMPAT"}}}},
    {.name = "InstallDeviceListEndsEarly",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_HANDLE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceB, {.listError = ERROR_INVALID_HANDLE}, DeviceA}},
    {.name = "IdsStoredWithoutClosingNulls",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {{.hardwareIds = {L"PCI\\VEN_0000", L"VELMOR\\DEV_A"}, .idsUnterminated = true}}},
    {.name = "InstallDeviceIdsUnreadable",
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {{.hardwareIds = {L"VELMOR\\DEV_A"}, .propertyError = ERROR_ACCESS_DENIED}}},

    // Install: a device that goes away while its IDs are read (the platform
    // answers ERROR_NO_SUCH_DEVINST) is one that is not present.
    {.name = "DeviceGoneWhileRead",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_SUCH_DEVINST,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {GoneAtHardwareIds}},
    {.name = "DeviceGoneWhileReadOthersInstalled",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {GoneAtHardwareIds, DeviceB, GoneAtCompatibleIds}},
    {.name = "DeviceGoneAtCompatibleIds",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_SUCH_DEVINST,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .devices = {GoneAtCompatibleIds}},
    // Before staging, a failure never carries a staged outcome's code.
    {.name = "DeviceIdsUnreadableWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {{.hardwareIds = {L"VELMOR\\DEV_A"}, .propertyError = ERROR_NO_MORE_ITEMS}}},
    {.name = "DeviceListEndsWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA, {.listError = DIFX_ERROR_NO_DEVICE_ID}}},
    {.name = "StagingFailsWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {STAGE},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .copyFails = DIFX_ERROR_NO_SUCH_DEVINST},
    {.name = "InfUnreadableWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .openInfError = DIFX_ERROR_NO_DEVICE_ID},
    {.name = "LockUnreadableWithStagedCode",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::SecurityUnreadable},

    // The lock: whatever was made first of the old mutex's name changes
    // nothing; a lock file that its holder left, or that another process
    // only looks at, is taken; a folder or file that others could use is
    // refused; another operation's hold is waited for.
    {.name = "LockOldNameEvent",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::OldNameEvent},
    {.name = "LockOldNameMutexAdmitsNobody",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::OldNameMutexAdmitsNobody},
    {.name = "LockOldNameMutexHeld",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::OldNameMutexHeld},
    {.name = "LockFileLeftBehind",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::FileLeftBehind},
    {.name = "LockFileLookedAt",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::FileLookedAt},
    {.name = "LockFolderReadableByUsers",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::FolderReadableByUsers},
    // The lock file is made with a DACL of its own, so what the folder only
    // passes on is no way in.
    {.name = "LockFolderPassesOnToUsers",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::FolderPassesOnToUsers},
    {.name = "LockHeldThenReleased",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .squat = LockSquat::HeldThenReleased},
    {.name = "LockFolderOfAUser",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FolderOfAUser},
    // Where file security comes from Unix owners (Wine), the process's own
    // user is trusted, and no one else.
    {.name = "WineLockFolderOfAnotherUser",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .wine = true,
     .squat = LockSquat::FolderOfAUser},
    {.name = "LockFolderAdmitsUsers",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FolderAdmitsUsers},
    {.name = "LockFileAdmitsUsers",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FileAdmitsUsers},
    {.name = "LockFileAdmitsOnCondition",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FileAdmitsOnCondition},
    {.name = "LockFolderIsLink",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FolderIsLink},
    {.name = "LockFileIsLink",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::FileIsLink},
    {.name = "LockHeldForever",
     .path = L"<pkg>",
     .expected = WAIT_TIMEOUT,
     .calls = {},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .squat = LockSquat::HeldForever},
    {.name = "UninstallLockOldNameMutexHeld",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .infFolder = {StagedAsOem3[0]},
     .squat = LockSquat::OldNameMutexHeld},
    {.name = "UninstallLockHeldForever",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = WAIT_TIMEOUT,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .squat = LockSquat::HeldForever},

    // The package cannot be written, replaced, moved or deleted between the
    // checks and the staging or the confirming query.
    {.name = "PackageHeldWhileInstalled",
     .path = L"<pkg>",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .tamper = true},
    {.name = "PackageHeldWhileUninstalled",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .infFolder = {StagedAsOem3[0]},
     .tamper = true},
    // Every platform call gets the held file's own final path: the same
    // folders through another drive letter (as a mapped drive, subst or a
    // junction that a user owns in the path gives them) reach it resolved,
    // so that nothing in the path can be pointed elsewhere meanwhile.
    {.name = "PlatformGetsTheFinalPath",
     .path = L"<alias>\\pkg\\package.inf",
     .expected = 0,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA},
     .platformPath = L"<pkg>",
     .tamper = true},
    {.name = "UninstallGetsTheFinalPath",
     .uninstall = true,
     .path = L"<alias>\\pkg\\package.inf",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .infFolder = {StagedAsOem3[0]},
     .platformPath = L"<pkg>"},

    // Uninstall: finding the staged copy, which the platform confirms
    // without copying anything.
    {.name = "RemovesStagedCopyOnly",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = DecoysLeft,
     .devices = {DeviceA, OnOtherInf},
     .infFolder = StagedWithDecoys},
    {.name = "NotStaged",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {},
     .infFolderAfter = {L"machine.inf", L"oem5.inf"},
     .infFolder = {{L"machine.inf", true}, {L"oem5.inf", false}}},
    {.name = "ConfirmNamesAnotherCopy",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {CONFIRM},
     .infFolderAfter = StagedAndDecoys,
     .infFolder = StagedWithDecoys,
     .confirmedName = L"oem5.inf"},
    {.name = "ConfirmFails",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .copyFails = ERROR_ACCESS_DENIED,
     .infFolder = {StagedAsOem3[0]}},
    // The platform answers that it knows no such package.
    {.name = "ConfirmFindsNoFile",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .copyFails = ERROR_FILE_NOT_FOUND,
     .infFolder = {StagedAsOem3[0]}},
    {.name = "ConfirmFindsNoPath",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .copyFails = ERROR_PATH_NOT_FOUND,
     .infFolder = {StagedAsOem3[0]}},
    {.name = "ConfirmNamesCopyInAnotherFolder",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .confirmedFolder = L"<case>\\Windows"},
    {.name = "LongerCopyIsNoCopy",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {{L"oem3.inf", true, true}}},
    {.name = "CopyWithOtherLastByteIsNoCopy",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {{L"oem3.inf", true, false, true}}},
    // A same-sized staged name that cannot be read is no answer: the
    // call ends with the read's code and touches nothing, also where
    // another copy was found; one of another size is never read.
    {.name = "PackageOver4GBIsNoAnswer",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_FILE_TOO_LARGE,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .packageOver4GB = true},
    {.name = "Package4GBLessOneIsNoAnswer",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_FILE_TOO_LARGE,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .packageAlmost4GB = true},
    {.name = "UnreadableSameSizedNameIsNoAnswer",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_SHARING_VIOLATION,
     .calls = {},
     .infFolderAfter = {L"oem4.inf"},
     .infFolder = {{L"oem4.inf", true, false, false, true}}},
    // Beside a copy with the package's bytes, a name that cannot be read
    // blocks nothing, unless it is the one the platform names.
    {.name = "UnreadableNameBesideCopyIsPassedOver",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = {L"oem4.inf"},
     .infFolder = {StagedAsOem3[0], {L"oem4.inf", false, false, false, true}}},
    {.name = "ConfirmedNameUnreadableIsNoAnswer",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_SHARING_VIOLATION,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf", L"oem4.inf"},
     .infFolder = {StagedAsOem3[0], {L"oem4.inf", true, false, false, true}},
     .confirmedName = L"oem4.inf"},
    // A copy staged from a read-only package: its attribute is cleared once
    // it is confirmed and nothing refuses its removal, and given back where
    // the platform keeps it.
    {.name = "ReadOnlyCopyIsRemoved",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = DecoysLeft,
     .infFolder = {{L"oem3.inf", true, false, false, false, true},
                   {L"machine.inf", true, false, false, false, true},
                   {L"oem5.inf", false, false, false, false, true}}},
    {.name = "ReadOnlyCopyKeptStaysReadOnly",
     .uninstall = true,
     .flags = DriverPackageForce,
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x1")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {{L"oem3.inf", true, false, false, false, true}},
     .removal = Removal::Keeps},
    {.name = "ReadOnlyCopyInUseStaysReadOnly",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INF_IN_USE_BY_DEVICES,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {DeviceOnPackage},
     .infFolder = {{L"oem3.inf", true, false, false, false, true}}},
    {.name = "UnreadableNameOfOtherSizeIsNoMatter",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = {L"oem4.inf"},
     .infFolder = {StagedAsOem3[0], {L"oem4.inf", false, true, false, true}}},
    {.name = "ConfirmGivesModeBackAsItWas",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM_SILENT, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .infFolder = {StagedAsOem3[0]},
     .nonInteractiveBefore = TRUE},
    // Only oem<digits>.inf is a staged name.
    {.name = "OemLikeNamesAreNoCopies",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {},
     .infFolderAfter = {L"myoem3.inf", L"oem.inf", L"oem3.inf.old", L"oem3x.inf", L"oemx.inf",
                        L"oex3.inf"},
     .infFolder = {{L"oem.inf", true},
                   {L"oemx.inf", true},
                   {L"oem3x.inf", true},
                   {L"oem3.inf.old", true},
                   {L"myoem3.inf", true},
                   {L"oex3.inf", true}}},
    {.name = "OwnNameNotTakenOnWindows",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {},
     .infFolderAfter = {L"package.inf"},
     .infFolder = {{L"package.inf", true}}},
    {.name = "UninstallPrefixedPath",
     .uninstall = true,
     .path = L"\\\\?\\<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .infFolder = {StagedAsOem3[0]},
     .platformPath = L"<pkg>"},
    {.name = "WindowsFolderWithFinalBackslash",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .infFolder = {StagedAsOem3[0]},
     .windows = L"<case>\\Windows\\"},

    // Uninstall, not forced: nothing changes while a device is on the
    // package, whoever finds it.
    {.name = "InUse",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INF_IN_USE_BY_DEVICES,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {DeviceA, AbsentDeviceOnPackage},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "InUseWhereDiUninstallDriverExists",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INF_IN_USE_BY_DEVICES,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {DeviceOnPackage},
     .infFolder = {StagedAsOem3[0]},
     .hasDiUninstallDriver = true},
    // The platform's own in-use check applies on every version.
    {.name = "NotForcedNeverTakesDevicesOff",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .infFolder = {StagedAsOem3[0]},
     .hasDiUninstallDriver = true},
    {.name = "PlatformKeepsInfAnsweringTrue",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INF_IN_USE_BY_DEVICES,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::InUseByPlatform},
    {.name = "PlatformKeepsInfAnsweringInUse",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INF_IN_USE_BY_DEVICES,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::InUseByPlatform,
     .kept = Kept::FalseInUse},
    {.name = "RemovalFails",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0xE0000247,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::Fails,
     .removalError = 0xE0000247},
    {.name = "RemovalFailsWithoutCode",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::Fails,
     .removalError = ERROR_SUCCESS},

    // Uninstall: the in-use check refuses what it cannot read, before any
    // change; a missing driver key or InfPath is no device on the package.
    {.name = "DriverKeyUnreadable",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {{.hardwareIds = {L"VELMOR\\DEV_A"}, .keyError = ERROR_ACCESS_DENIED}},
     .infFolder = {StagedAsOem3[0]},
     .hasDiUninstallDriver = true},
    {.name = "InfPathDenied",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {{.driverInf = L"oem3.inf", .infPathError = ERROR_ACCESS_DENIED}},
     .infFolder = {StagedAsOem3[0]},
     .hasDiUninstallDriver = true},
    {.name = "InfPathTooLong",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_MORE_DATA,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {{.driverInf = L"oem3.inf", .infPathError = ERROR_MORE_DATA}},
     .infFolder = {StagedAsOem3[0]},
     .hasDiUninstallDriver = true},
    {.name = "InfPathOfTheLongestName",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .devices = {{.hardwareIds = {L"VELMOR\\DEV_A"}, .driverInf = LongestInfName.c_str()}},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "InfPathOfAnotherType",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INVALID_DATA,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {{.driverInf = L"oem3.inf", .infPathType = REG_EXPAND_SZ}},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "UninstallDeviceListEndsEarly",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = ERROR_INVALID_HANDLE,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {DeviceA, {.listError = ERROR_INVALID_HANDLE}, DeviceOnPackage},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "NoDriverKeyOrInfPath",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .devices = {{.hardwareIds = {L"VELMOR\\DEV_A"}, .keyError = ERROR_FILE_NOT_FOUND},
                 {.driverInf = L"oem3.inf", .infPathError = ERROR_FILE_NOT_FOUND}},
     .infFolder = {StagedAsOem3[0]}},

    // Uninstall, forced: DiUninstallDriverW where the platform has it.
    {.name = "ForcedByDiUninstallDriver",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, L"DiUninstallDriverW <inf>\\oem3.inf 0x0"},
     .infFolderAfter = DecoysLeft,
     .devices = {DeviceOnPackage, AbsentDeviceOnPackage},
     .infFolder = StagedWithDecoys,
     .hasDiUninstallDriver = true,
     .uninstallReboot = TRUE,
     .rebootAfter = TRUE},
    {.name = "DiUninstallDriverLeavesInf",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {CONFIRM, L"DiUninstallDriverW <inf>\\oem3.inf 0x0"},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::Keeps,
     .hasDiUninstallDriver = true},
    {.name = "DiUninstallDriverFails",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {CONFIRM, L"DiUninstallDriverW <inf>\\oem3.inf 0x0"},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::Fails,
     .removalError = ERROR_ACCESS_DENIED,
     .hasDiUninstallDriver = true},

    // Uninstall, forced, before DiUninstallDriverW: present devices move to
    // the null driver, phantoms stay, and the INF is deleted.
    {.name = "ForcedPresentThenPhantom",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, L"DiInstallDevice 1 0x4", UninstallOem(L"oem3.inf", L"0x1")},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA, DeviceOnPackage, AbsentDeviceOnPackage},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "ForcedPhantomThenPresent",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, L"DiInstallDevice 1 0x4", UninstallOem(L"oem3.inf", L"0x1")},
     .infFolderAfter = NoFiles,
     .devices = {AbsentDeviceOnPackage, DeviceOnPackage},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "ForcedPhantomAlone",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x1")},
     .infFolderAfter = NoFiles,
     .devices = {AbsentDeviceOnPackage},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "ForcedNullDriverReboot",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, L"DiInstallDevice 0 0x4", UninstallOem(L"oem3.inf", L"0x1")},
     .infFolderAfter = NoFiles,
     .devices = {DeviceOnPackage},
     .infFolder = {StagedAsOem3[0]},
     .rebootAfter = TRUE,
     .nullDriverReboot = TRUE},
    // The first device is on the null driver, the second failed, the
    // package stays staged.
    {.name = "ForcedNullDriverFails",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = 0xE0000219,
     .calls = {CONFIRM, L"DiInstallDevice 0 0x4", L"DiInstallDevice 1 0x4"},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {DeviceOnPackage,
                 {.hardwareIds = {L"VELMOR\\DEV_A"},
                  .onPackage = true,
                  .nullDriverError = 0xE0000219}},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "ForcedDeleteLeavesInf",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x1")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::Keeps},

    // Uninstall on Wine: staged copies keep their names, SetupUninstallOEMInfW
    // keeps every INF without SUOI_FORCEDELETE, and no device can be moved
    // to the null driver.
    {.name = "WineOwnNameDeletedWhenUnused",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"package.inf", L"0x0"), UninstallOem(L"package.inf", L"0x1")},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .infFolder = {{L"package.inf", true}},
     .wine = true},
    {.name = "WineTrailingBlankNamesResolvedName",
     .uninstall = true,
     .path = L"<pkg> ",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"package.inf", L"0x0"), UninstallOem(L"package.inf", L"0x1")},
     .infFolderAfter = NoFiles,
     .infFolder = {{L"package.inf", true}},
     .wine = true,
     .platformPath = L"<pkg>"},
    {.name = "WineInUse",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INF_IN_USE_BY_DEVICES,
     .calls = {CONFIRM},
     .infFolderAfter = {L"package.inf"},
     .devices = {{.hardwareIds = {L"VELMOR\\DEV_A"}, .driverInf = L"PACKAGE.INF"}},
     .infFolder = {{L"package.inf", true}},
     .wine = true},
    {.name = "WineForcedLeavesDevices",
     .uninstall = true,
     .flags = 0x4,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x1")},
     .infFolderAfter = NoFiles,
     .devices = {DeviceOnPackage},
     .infFolder = {StagedAsOem3[0]},
     .wine = true},

    // Uninstall: flags, the record and the path.
    {.name = "UninstallSilent",
     .uninstall = true,
     .flags = 0x2,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {L"SetupSetNonInteractiveMode 1", CONFIRM_SILENT, UninstallOem(L"oem3.inf", L"0x0"),
               L"SetupSetNonInteractiveMode 0"},
     .infFolderAfter = NoFiles,
     .infFolder = {StagedAsOem3[0]}},
    {.name = "UninstallDeleteFilesIgnored",
     .uninstall = true,
     .flags = 0x20,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = NoFiles,
     .infFolder = {StagedAsOem3[0]}},
    {.name = "RepairFlagOnUninstall",
     .uninstall = true,
     .flags = 0x1,
     .path = L"<pkg>",
     .expected = ERROR_INVALID_FLAGS,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "OnlyIfPresentOnUninstall",
     .uninstall = true,
     .flags = 0x8,
     .path = L"<pkg>",
     .expected = ERROR_INVALID_FLAGS,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "UninstallRecord",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_NOT_SUPPORTED,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .record = true},
    {.name = "UninstallMissingFile",
     .uninstall = true,
     .path = L"<case>\\pkg\\missing.inf",
     .expected = ERROR_FILE_NOT_FOUND,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "UninstallRelativePath",
     .uninstall = true,
     .path = L"package.inf",
     .expected = ERROR_INVALID_PARAMETER,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "UninstallInsideInfFolder",
     .uninstall = true,
     .path = L"<inf>\\OEM3.INF",
     .expected = ERROR_CANT_ACCESS_FILE,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]}},
    {.name = "UninstallInsideFolderBelowInfFolder",
     .uninstall = true,
     .path = L"<inf>\\sub\\package.inf",
     .expected = ERROR_CANT_ACCESS_FILE,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0], {L"sub\\package.inf", true}}},

    // What goes into the platform's setup log: the devices found, the
    // staged copy, each install call, the devices that hold a package, and
    // the code returned with why.
    {.name = "LogsInstallOnDevices",
     .path = L"<pkg>",
     .expected = ERROR_ACCESS_DENIED,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .answers = {{L"VELMOR\\DEV_B", FALSE, ERROR_ACCESS_DENIED, FALSE}},
     .logged = Texts{L"S: Velmor: present device ROOT\\VELMOR\\0000 matches VELMOR\\DEV_A",
                     L"S: Velmor: present device ROOT\\VELMOR\\0001 matches VELMOR\\DEV_B",
                     L"S: Velmor: staged as <inf>\\oem7.inf: <pkg>",
                     L"S: Velmor: installed on the devices with ID VELMOR\\DEV_A",
                     L"E: Velmor: installing on the devices with ID VELMOR\\DEV_B failed with 0x5",
                     DeviceFailureLogged}},
    {.name = "LogsNotBetterAndGone",
     .path = L"<pkg>",
     .expected = ERROR_NO_MORE_ITEMS,
     .calls = {STAGE, Update(L"VELMOR\\DEV_A", L"0x0"), Update(L"VELMOR\\DEV_B", L"0x0")},
     .infFolderAfter = Oem7,
     .devices = {DeviceA, DeviceB},
     .answers = {{L"VELMOR\\DEV_A", FALSE, ERROR_NO_MORE_ITEMS, FALSE},
                 {L"VELMOR\\DEV_B", FALSE, ERROR_NO_SUCH_DEVINST, FALSE}},
     .logged =
         Texts{L"S: Velmor: present device ROOT\\VELMOR\\0000 matches VELMOR\\DEV_A",
               L"S: Velmor: present device ROOT\\VELMOR\\0001 matches VELMOR\\DEV_B",
               L"S: Velmor: staged as <inf>\\oem7.inf: <pkg>",
               L"S: Velmor: the devices with ID VELMOR\\DEV_A have a better driver",
               L"S: Velmor: no device with ID VELMOR\\DEV_B is present now", NotBetterLogged}},
    // A long path: each entry is cut to what the platform writes.
    {.name = "LogsStagedOnlyWithLongPath",
     .path = L"<259>",
     .expected = DIFX_ERROR_NO_SUCH_DEVINST,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .logged = Texts{L"S: Velmor: staged as <inf>\\oem7.inf: <259>",
                     L"S: Velmor: install ended with 0xE000020B (staged; no present device has "
                     L"an ID of the package): <259>"}},
    // A \\?\UNC\ path is counted as its plain \\server\share spelling:
    // 259 characters are within the limit (and the server is then not
    // found), 260 are not.
    {.name = "UncPathOf259",
     .path = L"<unc259>",
     .expected = ERROR_BAD_NETPATH,
     .calls = {},
     .expectedOnWine = ERROR_BAD_DEV_TYPE},
    {.name = "UncPathOf260",
     .path = L"<unc260>",
     .expected = ERROR_FILENAME_EXCED_RANGE,
     .calls = {}},
    {.name = "LogsRefusalBeforeAnyCall",
     .path = L"package.inf",
     .expected = ERROR_INVALID_PARAMETER,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0x57 (refused: no full path): package.inf"}},
    {.name = "LogsStagingFailure",
     .path = L"<pkg>",
     .expected = 0xE000022F,
     .calls = {STAGE},
     .infFolderAfter = NoFiles,
     .devices = {DeviceA},
     .copyFails = 0xE000022F,
     .logged = Texts{L"S: Velmor: present device ROOT\\VELMOR\\0000 matches VELMOR\\DEV_A",
                     L"E: Velmor: install ended with 0xE000022F (staging failed): <pkg>"}},
    {.name = "LogsDevicesThatHoldThePackage",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_INF_IN_USE_BY_DEVICES,
     .calls = {CONFIRM},
     .infFolderAfter = {L"oem3.inf"},
     .devices = {DeviceA, DeviceOnPackage, AbsentDeviceOnPackage},
     .infFolder = {StagedAsOem3[0]},
     .logged = Texts{L"S: Velmor: the staged copy is <inf>\\oem3.inf: <pkg>",
                     L"S: Velmor: device ROOT\\VELMOR\\0001 is installed from oem3.inf",
                     L"S: Velmor: device ROOT\\VELMOR\\0002 is installed from oem3.inf",
                     L"E: Velmor: uninstall ended with 0xE000023D (refused: devices are still "
                     L"installed from the staged copy): <pkg>"}},
    {.name = "LogsUninstalled",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = 0,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = DecoysLeft,
     .infFolder = StagedWithDecoys,
     .logged = Texts{L"S: Velmor: the staged copy is <inf>\\oem3.inf: <pkg>",
                     L"S: Velmor: uninstall ended with 0x0 (done): <pkg>"}},
    {.name = "LogsNothingStaged",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE,
     .calls = {},
     .infFolderAfter = {L"machine.inf"},
     .infFolder = {{L"machine.inf", true}},
     .logged = Texts{L"E: Velmor: uninstall ended with 0xE0000302 (no staged copy with the "
                     L"package's bytes is in the INF folder): <pkg>"}},
    // Each code with the reason of the step that gave it: a code that more
    // than one step gives is told apart, and an uninstall's failure is an
    // error whatever its code.
    {.name = "LogsVersionUnreadable",
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0x643 (the package's device IDs could not "
                     L"be read): <pkg>"},
     .versionStatus = static_cast<LONG>(0xC0000001)},
    {.name = "LogsUnknownNativeMachine",
     .path = L"<pkg>",
     .expected = ERROR_NOT_SUPPORTED,
     .calls = {},
     .nativeMachine = IMAGE_FILE_MACHINE_I386,
     .logged = Texts{L"E: Velmor: the native machine 0x14C is neither x86-64 nor ARM64",
                     L"E: Velmor: install ended with 0x32 (refused: the native machine is neither "
                     L"x86-64 nor ARM64): <pkg>"}},
    {.name = "LogsInstallerInformation",
     .path = L"<pkg>",
     .expected = ERROR_NOT_SUPPORTED,
     .calls = {},
     .record = true,
     .logged = Texts{L"E: Velmor: install ended with 0x32 (refused: installer information is "
                     L"not supported): <pkg>"}},
    {.name = "LogsUnknownFlag",
     .flags = 0x40,
     .path = L"<pkg>",
     .expected = ERROR_INVALID_FLAGS,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0x3EC (refused: a flag the operation does "
                     L"not know): <pkg>"}},
    {.name = "LogsMissingFile",
     .path = L"<case>\\pkg\\missing.inf",
     .expected = ERROR_FILE_NOT_FOUND,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0x2 (refused: no such file): "
                     L"<case>\\pkg\\missing.inf"}},
    {.name = "LogsPathTooLong",
     .path = L"<260>",
     .expected = ERROR_FILENAME_EXCED_RANGE,
     .calls = {},
     .logged = Texts{L"E: Velmor: install ended with 0xCE (refused: the path is too long): <260>"}},
    {.name = "LogsInsideInfFolder",
     .path = L"<inf>\\oem3.inf",
     .expected = ERROR_CANT_ACCESS_FILE,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .logged = Texts{L"E: Velmor: install ended with 0x780 (refused: the path is inside the INF "
                     L"folder): <inf>\\oem3.inf"}},
    {.name = "LogsLockNotTrusted",
     .path = L"<pkg>",
     .expected = ERROR_INVALID_OWNER,
     .calls = {},
     .squat = LockSquat::FolderAdmitsUsers,
     .logged = Texts{L"E: Velmor: install ended with 0x51B (refused: the lock's folder or file "
                     L"is a link or open to others): <pkg>"}},
    {.name = "LogsLockHeldForever",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = WAIT_TIMEOUT,
     .calls = {},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .squat = LockSquat::HeldForever,
     .logged = Texts{L"E: Velmor: uninstall ended with 0x102 (refused: another operation held "
                     L"the lock for the whole wait): <pkg>"}},
    {.name = "LogsWrongSignature",
     .path = L"<pkg>",
     .expected = ERROR_WRONG_INF_STYLE,
     .calls = {},
     .inf = NoSignatureInf,
     .logged = Texts{L"E: Velmor: install ended with 0xE0000100 (refused: the INF has no "
                     L"$Windows NT$ or $Chicago$ signature): <pkg>"}},
    {.name = "LogsNoDeviceIds",
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_DEVICE_ID,
     .calls = {STAGE},
     .infFolderAfter = Oem7,
     .inf = NoIdsInf,
     .logged = Texts{L"S: Velmor: staged as <inf>\\oem7.inf: <pkg>",
                     L"S: Velmor: install ended with 0xE0000301 (staged; the package names no "
                     L"device for this platform): <pkg>"}},
    {.name = "LogsOnlyIfPresentNothingStaged",
     .flags = DriverPackageOnlyIfDevicePresent,
     .path = L"<pkg>",
     .expected = DIFX_ERROR_NO_SUCH_DEVINST,
     .calls = {},
     .logged = Texts{L"S: Velmor: install ended with 0xE000020B (nothing staged: no present "
                     L"device has an ID of the package): <pkg>"}},
    {.name = "LogsUninstallCannotTell",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_SHARING_VIOLATION,
     .calls = {},
     .infFolderAfter = {L"oem4.inf"},
     .infFolder = {{L"oem4.inf", true, false, false, true}},
     .logged = Texts{L"E: Velmor: uninstall ended with 0x20 (cannot tell: a staged INF of the "
                     L"package's size could not be read): <pkg>"}},
    {.name = "LogsUninstallFailureWithStagedCode",
     .uninstall = true,
     .path = L"<pkg>",
     .expected = ERROR_NO_MORE_ITEMS,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x0")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::Fails,
     .removalError = ERROR_NO_MORE_ITEMS,
     .logged = Texts{L"S: Velmor: the staged copy is <inf>\\oem3.inf: <pkg>",
                     L"E: Velmor: uninstall ended with 0x103 (removing the staged copy failed): "
                     L"<pkg>"}},
    {.name = "LogsKeptAfterSuccess",
     .uninstall = true,
     .flags = DriverPackageForce,
     .path = L"<pkg>",
     .expected = ERROR_INSTALL_FAILURE,
     .calls = {CONFIRM, UninstallOem(L"oem3.inf", L"0x1")},
     .infFolderAfter = {L"oem3.inf"},
     .infFolder = {StagedAsOem3[0]},
     .removal = Removal::Keeps,
     .logged = Texts{L"S: Velmor: the staged copy is <inf>\\oem3.inf: <pkg>",
                     L"E: Velmor: uninstall ended with 0x643 (the platform answered success and "
                     L"kept the staged copy): <pkg>"}},
};

void PrintTo(const DecisionCase &c, std::ostream *out)
{
    *out << c.name;
}

std::wstring Widen(const char *text)
{
    return std::wstring(text, text + strlen(text));
}

void ReplaceAll(std::wstring &text, const std::wstring &token, const std::wstring &value)
{
    for (size_t at = text.find(token); at != std::wstring::npos;
         at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

// A file name that brings the package's path to the given length.
std::wstring PathOfLength(const std::wstring &folder, size_t length)
{
    const std::wstring start = folder + L"\\";
    return start + std::wstring(length - start.size() - 4, L'p') + L".inf";
}

// The short (8.3) spelling of a path, without the \\?\ that reaches it.
std::wstring ShortPath(const std::wstring &path)
{
    const std::wstring prefixed = L"\\\\?\\" + path;
    std::vector<wchar_t> shortPath(32768);
    const DWORD length =
        GetShortPathNameW(prefixed.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    EXPECT_GT(length, 4U) << "GetShortPathNameW failed: " << GetLastError();
    const std::wstring got(shortPath.data(), length);
    return got.rfind(L"\\\\?\\", 0) == 0 ? got.substr(4) : got;
}

// The case's folder through another drive letter: Wine's Z:, its whole
// Unix file system; on Windows a drive of the test's own (as subst makes
// one), which *drive names so that the test can take it away again.
std::wstring AliasOf(const std::wstring &folder, std::wstring *drive)
{
    if (RunningUnderWine()) {
        // x86-64 has one calling convention.
        typedef char *(*UnixNameFunction)(const wchar_t *);
        auto unixName = reinterpret_cast<UnixNameFunction>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        char *name = unixName != nullptr ? unixName(folder.c_str()) : nullptr;
        EXPECT_NE(name, nullptr) << "no Unix name for the case's folder";
        if (name == nullptr) {
            return folder;
        }
        std::wstring alias = L"Z:" + Widen(name);
        HeapFree(GetProcessHeap(), 0, name);
        std::replace(alias.begin(), alias.end(), L'/', L'\\');
        return alias;
    }
    for (wchar_t letter = L'Z'; letter > L'D'; --letter) {
        std::wstring name = std::wstring(1, letter) + L":";
        if ((GetLogicalDrives() & (1U << (letter - L'A'))) == 0 &&
            DefineDosDeviceW(0, name.c_str(), folder.c_str())) {
            *drive = name;
            return name;
        }
    }
    ADD_FAILURE() << "no drive letter free for the case's folder";
    return folder;
}

// The entries as logged, where each one that was cut (it ends in "...")
// stands for the expected entry it is the start of, so that a mismatch shows
// whole texts.
Texts CutAsLogged(const Texts &logged, const Texts &expected)
{
    Texts matched = logged;
    const std::wstring cut = L"...";
    for (size_t i = 0; i < matched.size() && i < expected.size(); ++i) {
        const std::wstring &entry = matched[i];
        const bool wasCut = entry.size() > cut.size() && entry.ends_with(cut);
        const std::wstring start = entry.substr(0, entry.size() - cut.size());
        if (wasCut && expected[i].size() > entry.size() && expected[i].starts_with(start)) {
            matched[i] = expected[i];
        }
    }
    return matched;
}

class LibraryDecisions : public testing::TestWithParam<DecisionCase> {};

TEST_P(LibraryDecisions, AnswerAsThePlatformDoes)
{
    const DecisionCase &c = GetParam();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"velmor-decisions-" + Widen(c.name);
    RemoveTree(folder);
    FakeMachine machine;
    machine.c = &c;
    machine.windows = c.windows;
    ReplaceAll(machine.windows, L"<case>", folder);
    machine.infFolder = folder + L"\\Windows\\INF";
    for (const std::wstring &sub :
         {folder, folder + L"\\pkg", folder + L"\\Windows", machine.infFolder}) {
        CreateDirectoryW(sub.c_str(), nullptr);
    }
    const std::wstring package = folder + L"\\pkg\\package.inf";
    WriteBytes(package, c.inf);
    if (c.packageOver4GB || c.packageAlmost4GB) {
        HANDLE grown =
            CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(grown, INVALID_HANDLE_VALUE) << GetLastError();
        // Sparse, so that NTFS does not set 4 GB aside for it either.
        DWORD returned = 0;
        DeviceIoControl(grown, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = c.packageAlmost4GB ? 0xFFFFFFFFLL
                                          : 0x100000000LL + static_cast<LONGLONG>(strlen(c.inf));
        EXPECT_TRUE(SetFilePointerEx(grown, end, nullptr, FILE_BEGIN) && SetEndOfFile(grown))
            << GetLastError();
        CloseHandle(grown);
    }
    std::vector<HANDLE> heldAlone;
    for (const InfFile &file : c.infFolder) {
        // A name with a backslash is in a folder below the INF folder.
        const std::wstring name = file.name;
        for (size_t at = name.find(L'\\'); at != std::wstring::npos;
             at = name.find(L'\\', at + 1)) {
            CreateDirectoryW((machine.infFolder + L"\\" + name.substr(0, at)).c_str(), nullptr);
        }
        std::string bytes = c.inf;
        if (!file.packageBytes) {
            std::reverse(bytes.begin(), bytes.end());
        }
        if (file.longer) {
            bytes += "; and more\r\n";
        }
        if (file.lastByteDiffers) {
            bytes.back() = bytes.back() == '\n' ? ' ' : '\n';
        }
        WriteBytes(machine.infFolder + L"\\" + file.name, bytes);
        if (file.readOnly) {
            SetFileAttributesW((machine.infFolder + L"\\" + file.name).c_str(),
                               FILE_ATTRIBUTE_READONLY);
        }
        if (file.heldAlone) {
            HANDLE alone = CreateFileW((machine.infFolder + L"\\" + file.name).c_str(),
                                       GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(alone, INVALID_HANDLE_VALUE) << GetLastError();
            heldAlone.push_back(alone);
        }
    }

    std::wstring aliasDrive;
    std::wstring alias;
    auto expand = [&](std::wstring text) {
        if (text.find(L"<alias>") != std::wstring::npos && alias.empty()) {
            alias = AliasOf(folder, &aliasDrive);
        }
        ReplaceAll(text, L"<alias>", alias);
        for (size_t length : {259U, 260U}) {
            const std::wstring plain = L"\\\\velmor-none\\share\\";
            const std::wstring name(length - plain.size() - 4, L'u');
            ReplaceAll(text, L"<unc" + std::to_wstring(length) + L">",
                       L"\\\\?\\UNC\\velmor-none\\share\\" + name + L".inf");
        }
        ReplaceAll(text, L"<pkg>", package);
        ReplaceAll(text, L"<inf>", machine.infFolder);
        ReplaceAll(text, L"<case>", folder);
        for (size_t length : {257U, 258U, 259U, 260U}) {
            const std::wstring token = L"<" + std::to_wstring(length) + L">";
            const std::wstring shortToken = L"<" + std::to_wstring(length) + L"~>";
            if (text.find(token) == std::wstring::npos &&
                text.find(shortToken) == std::wstring::npos) {
                continue;
            }
            const std::wstring longPath = PathOfLength(folder + L"\\pkg", length);
            EXPECT_EQ(longPath.size(), length);
            WriteBytes(L"\\\\?\\" + longPath, c.inf);
            ReplaceAll(text, token, longPath);
            if (text.find(shortToken) != std::wstring::npos) {
                const std::wstring shortPath = ShortPath(longPath);
                // Wine makes a short name for every long one; a Windows
                // volume may have them turned off.
                if (RunningUnderWine()) {
                    EXPECT_LT(shortPath.size(), length) << "no short name";
                }
                ReplaceAll(text, shortToken, shortPath);
            }
        }
        return text;
    };
    const std::wstring path = expand(c.path != nullptr ? c.path : L"");
    Texts expectedCalls = c.calls;
    for (std::wstring &call : expectedCalls) {
        ReplaceAll(call, L"<inf>", machine.infFolder);
    }

    machine.platformPath = expand(c.platformPath != nullptr ? c.platformPath
                                  : c.path != nullptr       ? c.path
                                                            : L"");
    machine.confirmedFolder =
        c.confirmedFolder != nullptr ? expand(c.confirmedFolder) : machine.infFolder;
    if (c.otherFile != nullptr) {
        std::string other = c.inf;
        std::reverse(other.begin(), other.end());
        WriteBytes(L"\\\\?\\" + expand(c.otherFile), other);
    }
    std::vector<wchar_t> testsFolder(32768);
    GetCurrentDirectoryW(static_cast<DWORD>(testsFolder.size()), testsFolder.data());
    if (c.workingFolder != nullptr) {
        ASSERT_TRUE(SetCurrentDirectoryW(expand(c.workingFolder).c_str()));
    }
    machine.installs.assign(c.devices.size(), 0);
    machine.nonInteractive = c.nonInteractiveBefore;
    machine.lockFolder = folder + L"\\Windows\\Velmor";
    machine.lockFile = machine.lockFolder + L"\\DriverPackage.lock";
    const ULONGLONG start = machine.clock;
    PrepareLock(&machine);
    OldNameSquat oldName;
    MakeOldNameSquat(&oldName, c.squat);
    Machine = &machine;
    const DifxPlatform platform = FakePlatform(c);
    // Whatever stood in the flag before, the library starts it false.
    BOOL reboot = c.rebootAfter ? FALSE : TRUE;
    const DriverPackageInstallerInfo *record =
        c.record ? reinterpret_cast<const DriverPackageInstallerInfo *>(&c) : nullptr;
    PCWSTR infPath = c.path != nullptr ? path.c_str() : nullptr;
    BOOL *rebootFlag = c.rebootPointer ? &reboot : nullptr;
    DWORD result = c.uninstall
                       ? UninstallDriverPackage(platform, infPath, c.flags, record, rebootFlag)
                       : InstallDriverPackage(platform, infPath, c.flags, record, rebootFlag);
    Machine = nullptr;
    SetCurrentDirectoryW(testsFolder.data());
    for (HANDLE alone : heldAlone) {
        CloseHandle(alone);
    }

    const DWORD expected =
        c.expectedOnWine != 0 && RunningUnderWine() ? c.expectedOnWine : c.expected;
    EXPECT_EQ(result, expected) << std::hex << "0x" << result;
    // Whatever the outcome, the INF that the call held is let go of.
    const DWORD attributes =
        c.path != nullptr ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(alone, INVALID_HANDLE_VALUE) << "the package is still held: " << GetLastError();
        if (alone != INVALID_HANDLE_VALUE) {
            CloseHandle(alone);
        }
    }
    if (c.rebootPointer) {
        EXPECT_EQ(reboot, c.rebootAfter);
    }
    EXPECT_EQ(machine.calls, expectedCalls);
    EXPECT_EQ(FilesIn(machine.infFolder), c.infFolderAfter);
    // A read-only file that stays keeps its attribute: only the removed copy
    // loses it.
    for (const InfFile &file : c.infFolder) {
        const std::wstring left = machine.infFolder + L"\\" + file.name;
        const DWORD kept = GetFileAttributesW(left.c_str());
        if (file.readOnly && kept != INVALID_FILE_ATTRIBUTES) {
            EXPECT_TRUE(kept & FILE_ATTRIBUTE_READONLY) << Narrow(file.name) << " lost it";
            SetFileAttributesW(left.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
    EXPECT_EQ(machine.nonInteractive, c.nonInteractiveBefore)
        << "the non-interactive mode was not given back";
    for (size_t i = 0; i < machine.installs.size(); ++i) {
        EXPECT_LE(machine.installs[i], 1) << "device " << i << " was installed more than once";
    }
    EXPECT_EQ(machine.openLists, 0) << "device lists left open";
    EXPECT_EQ(machine.openKeys, 0) << "driver keys left open";
    EXPECT_EQ(machine.openInfs, 0) << "INF handles left open";
    EXPECT_EQ(machine.lockHandles.size(), 0U) << "lock handles left open";
    // The folder and the file are made for SYSTEM and the administrators alone.
    for (const std::wstring &made : machine.createdWith) {
        EXPECT_TRUE(made == L"folder O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" ||
                    made == L"file O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)")
            << Narrow(made);
    }
    const ULONGLONG waited = machine.clock - start;
    if (c.squat == LockSquat::HeldForever) {
        EXPECT_GE(waited, TenMinutes) << "gave up before the wait was over";
        EXPECT_LT(waited, TenMinutes + 1000) << "waited on past the ten minutes";
    } else if (c.squat == LockSquat::HeldThenReleased) {
        EXPECT_GE(waited, TwoMinutes) << "ran while the lock was held";
        EXPECT_LT(waited, TwoMinutes + 1000) << "waited on after the lock was free";
    } else {
        EXPECT_EQ(waited, 0U) << "waited on a lock that nobody held";
    }
    if (c.tamper) {
        EXPECT_EQ(machine.tampering, (Texts{L"not written", L"not replaced", L"not moved",
                                            L"not deleted", L"folder not renamed"}));
        EXPECT_EQ(ReadBytes(package), c.inf) << "the package changed under the operation";
    }
    if (machine.other != INVALID_HANDLE_VALUE) {
        CloseHandle(machine.other);
    }
    EndOldNameSquat(&oldName);
    if (!aliasDrive.empty()) {
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, aliasDrive.c_str(), nullptr);
    }
    if (c.logged) {
        Texts expectedLog = *c.logged;
        for (std::wstring &entry : expectedLog) {
            entry = expand(entry);
        }
        EXPECT_EQ(CutAsLogged(machine.logged, expectedLog), expectedLog);
    }
    RemoveTree(folder);
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryDecisions, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<DecisionCase> &info) {
                             return info.param.name;
                         });

// ---- One operation at a time ----------------------------------------------

// The lock on the platform's own file calls, in a Windows folder of the
// test's own, with a short wait: another operation on a thread of the test
// holds it through the same code.
const wchar_t *LockTestWindows()
{
    static wchar_t windows[MAX_PATH];
    if (windows[0] == L'\0') {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        lstrcpyW(windows, (std::wstring(temp) + L"velmor-decisions-lock\\Windows").c_str());
    }
    return windows;
}

UINT WINAPI LockTestWindowsDirectory(LPWSTR buffer, UINT size)
{
    const std::wstring windows = LockTestWindows();
    if (windows.size() + 1 > size) {
        return static_cast<UINT>(windows.size() + 1);
    }
    CopyTo(buffer, windows);
    return static_cast<UINT>(windows.size());
}

DifxPlatform LockTestPlatform(DWORD wait)
{
    DifxPlatform platform = {};
    platform.GetSystemWindowsDirectoryW = LockTestWindowsDirectory;
    platform.lock = SystemLockPlatform();
    platform.lock.wait = wait;
    return platform;
}

// Another operation: takes the lock on its own thread and holds it until
// released.
struct LockHolder {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD taken = ~0U; // what TakeOperationLock gave the holder
    std::thread thread;
};

void TakeLock(LockHolder *holder)
{
    ResetEvent(holder->held);
    ResetEvent(holder->release);
    holder->thread = std::thread([holder] {
        const DifxPlatform platform = LockTestPlatform(0);
        HANDLE lock = nullptr;
        holder->taken = TakeOperationLock(platform, &lock);
        SetEvent(holder->held);
        WaitForSingleObject(holder->release, INFINITE);
        ReleaseOperationLock(platform, lock);
    });
    WaitForSingleObject(holder->held, INFINITE);
    EXPECT_EQ(holder->taken, 0U) << "the holder did not get the lock";
}

void ReleaseLock(LockHolder *holder)
{
    SetEvent(holder->release);
    holder->thread.join();
}

struct LockRun {
    DWORD result;
    Texts calls;
    Texts infFolderAfter;
    DWORD milliseconds;
};

// An install of a package that no device has, on the fake platform with the
// platform's own lock, waiting for it at most wait milliseconds.
LockRun InstallWithLock(DWORD wait)
{
    static const DecisionCase c{"OperationLock", false, 0, L"<pkg>", 0, {}, {}};
    const std::wstring windows = LockTestWindows();
    const std::wstring folder = windows.substr(0, windows.find_last_of(L'\\'));
    FakeMachine machine;
    machine.c = &c;
    machine.windows = windows;
    machine.infFolder = machine.windows + L"\\INF";
    RemoveTree(machine.infFolder);
    RemoveTree(folder + L"\\pkg");
    for (const std::wstring &sub :
         {folder, folder + L"\\pkg", machine.windows, machine.infFolder}) {
        CreateDirectoryW(sub.c_str(), nullptr);
    }
    machine.platformPath = folder + L"\\pkg\\package.inf";
    WriteBytes(machine.platformPath, c.inf);
    Machine = &machine;
    DifxPlatform platform = FakePlatform(c);
    platform.lock = LockTestPlatform(wait).lock;
    const ULONGLONG start = GetTickCount64();
    LockRun run;
    run.result = InstallDriverPackage(platform, machine.platformPath.c_str(), 0, nullptr, nullptr);
    run.milliseconds = static_cast<DWORD>(GetTickCount64() - start);
    Machine = nullptr;
    run.calls = machine.calls;
    run.infFolderAfter = FilesIn(machine.infFolder);
    return run;
}

// While another operation holds the lock, an operation waits for it: past
// the wait it gives WAIT_TIMEOUT having changed nothing; released within the
// wait, it runs once the holder is done; the file that a released lock
// leaves behind, as a holder that ended leaves it, is taken at once. The
// platform's own calls, on a folder of the test's own (under Wine, file
// security comes from Unix owners and modes, and the lock trusts the
// prefix's user).
TEST(OperationLock, SecondOperationWaitsForTheFirst)
{
    const Texts staged = {STAGE};
    const Texts oem7 = {L"oem7.inf"};
    const std::wstring windows = LockTestWindows();
    RemoveTree(windows.substr(0, windows.find_last_of(L'\\')));
    CreateDirectoryW(windows.substr(0, windows.find_last_of(L'\\')).c_str(), nullptr);
    CreateDirectoryW(windows.c_str(), nullptr);
    LockHolder holder;

    TakeLock(&holder);
    LockRun timedOut = InstallWithLock(200);
    EXPECT_EQ(timedOut.result, 0x102U) << "WAIT_TIMEOUT";
    EXPECT_EQ(timedOut.calls, Texts{});
    EXPECT_EQ(timedOut.infFolderAfter, Texts{});
    EXPECT_GE(timedOut.milliseconds, 150U);
    ReleaseLock(&holder);

    TakeLock(&holder);
    std::thread releaser([&holder] {
        Sleep(300);
        ReleaseLock(&holder);
    });
    LockRun waited = InstallWithLock(30000);
    releaser.join();
    EXPECT_EQ(waited.result, static_cast<DWORD>(DIFX_ERROR_NO_SUCH_DEVINST));
    EXPECT_EQ(waited.calls, staged);
    EXPECT_EQ(waited.infFolderAfter, oem7);
    EXPECT_GE(waited.milliseconds, 250U) << "ran while the lock was held";

    ASSERT_NE(GetFileAttributesW((windows + L"\\Velmor\\DriverPackage.lock").c_str()),
              INVALID_FILE_ATTRIBUTES);
    LockRun leftBehind = InstallWithLock(0);
    EXPECT_EQ(leftBehind.result, static_cast<DWORD>(DIFX_ERROR_NO_SUCH_DEVINST));
    EXPECT_EQ(leftBehind.calls, staged);
    CloseHandle(holder.held);
    CloseHandle(holder.release);
    RemoveTree(windows.substr(0, windows.find_last_of(L'\\')));
}

// ---- The models section a [Manufacturer] line gives ------------------------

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
