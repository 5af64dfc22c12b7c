// The stand-in's driver store. A package is one folder in the store, named
// by a hash of the INF's full path, holding a copy of the INF, the path it
// came from and the devices it is installed on. Every change is made in a
// temporary file or folder and then renamed into place, so a failure leaves
// no half-written entry.
#include "DriverStore.h"
#include "FileTree.h"
#include "PackageDevices.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::wstring> Texts;

DWORD LastError(DWORD fallback)
{
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

bool IsSeparator(WCHAR c)
{
    return c == L'\\' || c == L'/';
}

// A drive letter with a root, or a UNC (or device) prefix.
bool IsFullyQualified(PCWSTR path)
{
    if (path == NULL) {
        return false;
    }
    bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                 path[1] == L':' && IsSeparator(path[2]);
    bool unc = IsSeparator(path[0]) && IsSeparator(path[1]);
    return drive || unc;
}

bool EqualIgnoringCase(const std::wstring &a, const std::wstring &b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool Contains(const Texts &texts, const std::wstring &text)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&text](const std::wstring &each) { return EqualIgnoringCase(each, text); });
}

// ---- Device IDs and present devices ----------------------------------------

// The package's device IDs for this platform, read as the library reads them.
DWORD ReadDeviceIds(PCWSTR infPath, IdList *ids)
{
    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *platform = SystemPlatform(&error);
    if (platform == NULL) {
        return error;
    }
    HINF inf = INVALID_HANDLE_VALUE;
    error = OpenPackageInf(*platform, infPath, &inf);
    if (error == ERROR_SUCCESS) {
        error = ReadPackageDeviceIds(*platform, inf, ids);
        platform->SetupCloseInfFile(inf);
    }
    return error;
}

void AddInstanceId(HDEVINFO devices, SP_DEVINFO_DATA *device, PCWSTR /*matchedId*/, void *context)
{
    WCHAR instance[MAX_DEVICE_ID_LEN];
    if (SetupDiGetDeviceInstanceIdW(devices, device, instance, MAX_DEVICE_ID_LEN, NULL)) {
        static_cast<Texts *>(context)->push_back(instance);
    }
}

// The instance IDs of the present devices with a hardware or compatible ID
// among the package's IDs.
DWORD FindMatchingDevices(const IdList &ids, Texts &matches)
{
    DWORD error = ERROR_SUCCESS;
    const DifxPlatform *platform = SystemPlatform(&error);
    if (platform == NULL) {
        return error;
    }
    IdList matched;
    error = FindPresentDevices(*platform, ids, &matched, AddInstanceId, &matches);
    FreeIds(&matched);
    return error;
}

// ---- The store on disk -----------------------------------------------------

std::wstring StoreFolder()
{
    HMODULE self = NULL;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&StoreFolder), &self);
    std::vector<WCHAR> path(32768);
    DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    std::wstring module(path.data(), length);
    return module.substr(0, module.find_last_of(L"\\/")) + L"\\DriverStore";
}

// The entry name: a hash of the INF's full path, letter case ignored.
bool EntryName(PCWSTR infPath, std::wstring &name)
{
    if (infPath == NULL || infPath[0] == L'\0') {
        return false;
    }
    DWORD length = GetFullPathNameW(infPath, 0, NULL, NULL);
    if (length == 0) {
        return false;
    }
    std::vector<WCHAR> full(length);
    length = GetFullPathNameW(infPath, length, full.data(), NULL);
    CharUpperBuffW(full.data(), length);
    unsigned long long hash = 14695981039346656037ULL;
    for (DWORD i = 0; i < length; ++i) {
        hash = (hash ^ full[i]) * 1099511628211ULL;
    }
    WCHAR text[17];
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        text[i] = L"0123456789abcdef"[hash & 15];
    }
    text[16] = L'\0';
    name = text;
    return true;
}

bool Exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring TemporaryName(const std::wstring &store, const wchar_t *purpose,
                           const std::wstring &entry)
{
    return store + L"\\~" + purpose + L"-" + entry + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Writes lines of text as UTF-16 to a temporary file, then renames it over
// the target.
DWORD WriteLines(const std::wstring &path, const Texts &lines)
{
    std::wstring text;
    for (const std::wstring &line : lines) {
        text += line + L"\n";
    }
    const std::wstring temporary = path + L".new";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError(ERROR_WRITE_FAULT);
    }
    DWORD written = 0;
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    BOOL wrote = WriteFile(file, text.data(), bytes, &written, NULL) && written == bytes;
    DWORD error = wrote ? ERROR_SUCCESS : LastError(ERROR_WRITE_FAULT);
    CloseHandle(file);
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = LastError(ERROR_WRITE_FAULT);
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileW(temporary.c_str());
    }
    return error;
}

Texts ReadLines(const std::wstring &path)
{
    Texts lines;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return lines;
    }
    std::wstring text;
    WCHAR buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0) {
        text.append(buffer, got / sizeof(WCHAR));
    }
    CloseHandle(file);
    size_t start = 0;
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Copies the INF into its entry: a new entry is built in a temporary folder
// and renamed into place; an existing one has its copy replaced.
DWORD StagePackage(PCWSTR infPath, const std::wstring &store, const std::wstring &entry)
{
    if (!CreateDirectoryW(store.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return LastError(ERROR_PATH_NOT_FOUND);
    }
    const std::wstring folder = store + L"\\" + entry;
    if (Exists(folder)) {
        const std::wstring copy = folder + L"\\package.inf";
        const std::wstring temporary = copy + L".new";
        if (!CopyFileW(infPath, temporary.c_str(), FALSE) ||
            !MoveFileExW(temporary.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            DWORD error = LastError(ERROR_WRITE_FAULT);
            DeleteFileW(temporary.c_str());
            return error;
        }
        return ERROR_SUCCESS;
    }

    const std::wstring temporary = TemporaryName(store, L"stage", entry);
    RemoveTree(temporary);
    DWORD error = ERROR_SUCCESS;
    if (!CreateDirectoryW(temporary.c_str(), NULL) ||
        !CopyFileW(infPath, (temporary + L"\\package.inf").c_str(), TRUE)) {
        error = LastError(ERROR_WRITE_FAULT);
    }
    if (error == ERROR_SUCCESS) {
        error = WriteLines(temporary + L"\\source.txt", Texts(1, infPath));
    }
    if (error == ERROR_SUCCESS && !MoveFileExW(temporary.c_str(), folder.c_str(), 0)) {
        error = LastError(ERROR_WRITE_FAULT);
    }
    if (error != ERROR_SUCCESS) {
        RemoveTree(temporary);
    }
    return error;
}

// Records the package on each matching device; 0 when at least one device is
// new to it, ERROR_NO_MORE_ITEMS when every one already has it.
DWORD RecordDevices(const std::wstring &entryFolder, const Texts &matches)
{
    const std::wstring path = entryFolder + L"\\devices.txt";
    Texts recorded = ReadLines(path);
    size_t before = recorded.size();
    for (const std::wstring &device : matches) {
        if (!Contains(recorded, device)) {
            recorded.push_back(device);
        }
    }
    if (recorded.size() == before) {
        return ERROR_NO_MORE_ITEMS;
    }
    return WriteLines(path, recorded);
}

} // namespace

DWORD StoreInstallPackage(PCWSTR infPath)
{
    if (!IsFullyQualified(infPath)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD attributes = GetFileAttributesW(infPath);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return ERROR_FILE_NOT_FOUND;
    }
    std::wstring entry;
    if (!EntryName(infPath, entry)) {
        return ERROR_INVALID_PARAMETER;
    }

    IdList ids;
    DWORD error = ReadDeviceIds(infPath, &ids);
    const std::wstring store = StoreFolder();
    if (error == ERROR_SUCCESS) {
        error = StagePackage(infPath, store, entry);
    }
    if (error == ERROR_SUCCESS && ids.count == 0) {
        error = DIFX_ERROR_NO_DEVICE_ID;
    }
    Texts matches;
    if (error == ERROR_SUCCESS) {
        error = FindMatchingDevices(ids, matches);
    }
    FreeIds(&ids);
    if (error == ERROR_SUCCESS && matches.empty()) {
        error = DIFX_ERROR_NO_SUCH_DEVINST;
    }
    return error == ERROR_SUCCESS ? RecordDevices(store + L"\\" + entry, matches) : error;
}

DWORD StoreUninstallPackage(PCWSTR infPath)
{
    std::wstring entry;
    const std::wstring store = StoreFolder();
    if (!EntryName(infPath, entry) || !Exists(store + L"\\" + entry)) {
        return DIFX_ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    }
    // Taken out of the store in one rename, then deleted.
    const std::wstring removed = TemporaryName(store, L"remove", entry);
    RemoveTree(removed);
    if (!MoveFileExW((store + L"\\" + entry).c_str(), removed.c_str(), 0)) {
        return LastError(ERROR_ACCESS_DENIED);
    }
    RemoveTree(removed);
    return ERROR_SUCCESS;
}
