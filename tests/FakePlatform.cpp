// The fake platform's SetupAPI, newdev and registry functions, the
// native-machine query, the setup log, and the table they fill
// (FakePlatform.h).
#include "FakePlatform.h"
#include "VelmorRun.h"

#include <algorithm>
#include <cstring>

FakeMachine *Machine = nullptr;

void CopyTo(wchar_t *destination, const std::wstring &text)
{
    std::copy(text.begin(), text.end(), destination);
    destination[text.size()] = L'\0';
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

namespace {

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

} // namespace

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
