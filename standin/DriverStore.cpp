// The stand-in's driver store. A package is one folder in the store, named
// by a hash of the INF's full path, holding a copy of the INF, the path it
// came from and the devices it is installed on. Every change is made in a
// temporary file or folder and then renamed into place, so a failure leaves
// no half-written entry.
#include "DriverStore.h"
#include "FileTree.h"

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

// ---- Reading the INF -------------------------------------------------------

DWORD ReadField(INFCONTEXT *line, DWORD index, std::wstring &field)
{
    DWORD size = 0;
    if (!SetupGetStringFieldW(line, index, NULL, 0, &size)) {
        return LastError(ERROR_GENERAL_SYNTAX);
    }
    std::vector<WCHAR> buffer(size + 1);
    if (!SetupGetStringFieldW(line, index, buffer.data(), size + 1, NULL)) {
        return LastError(ERROR_GENERAL_SYNTAX);
    }
    field = buffer.data();
    return ERROR_SUCCESS;
}

// The models section that x86-64 uses for one [Manufacturer] line: the
// NTamd64 decoration if the line lists it, else the undecorated section.
DWORD ModelsSection(INFCONTEXT *line, std::wstring &section)
{
    DWORD error = ReadField(line, 1, section);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    DWORD fields = SetupGetFieldCount(line);
    for (DWORD index = 2; index <= fields; ++index) {
        std::wstring decoration;
        error = ReadField(line, index, decoration);
        if (error != ERROR_SUCCESS) {
            return error;
        }
        const std::wstring amd64 = L"NTamd64";
        if (EqualIgnoringCase(decoration, amd64) ||
            (decoration.size() > amd64.size() &&
             EqualIgnoringCase(decoration.substr(0, amd64.size() + 1), amd64 + L"."))) {
            section += L"." + decoration;
            break;
        }
    }
    return ERROR_SUCCESS;
}

// Hardware and compatible IDs: fields 2 and on of each line of the section.
DWORD AddSectionIds(HINF inf, const std::wstring &section, Texts &ids)
{
    INFCONTEXT line;
    bool more = SetupFindFirstLineW(inf, section.c_str(), NULL, &line) != FALSE;
    for (; more; more = SetupFindNextLine(&line, &line) != FALSE) {
        DWORD fields = SetupGetFieldCount(&line);
        for (DWORD index = 2; index <= fields; ++index) {
            std::wstring id;
            DWORD error = ReadField(&line, index, id);
            if (error != ERROR_SUCCESS) {
                return error;
            }
            if (!id.empty() && !Contains(ids, id)) {
                ids.push_back(id);
            }
        }
    }
    return ERROR_SUCCESS;
}

DWORD ReadDeviceIds(PCWSTR infPath, Texts &ids)
{
    UINT errorLine = 0;
    HINF inf = SetupOpenInfFileW(infPath, NULL, INF_STYLE_WIN4, &errorLine);
    if (inf == INVALID_HANDLE_VALUE) {
        return LastError(ERROR_GENERAL_SYNTAX);
    }
    DWORD error = ERROR_SUCCESS;
    INFCONTEXT line;
    bool more = SetupFindFirstLineW(inf, L"Manufacturer", NULL, &line) != FALSE;
    for (; more && error == ERROR_SUCCESS; more = SetupFindNextLine(&line, &line) != FALSE) {
        std::wstring section;
        error = ModelsSection(&line, section);
        if (error == ERROR_SUCCESS) {
            error = AddSectionIds(inf, section, ids);
        }
    }
    SetupCloseInfFile(inf);
    return error;
}

// ---- Present devices -------------------------------------------------------

void AddMultiText(const std::vector<BYTE> &data, Texts &texts)
{
    const WCHAR *text = reinterpret_cast<const WCHAR *>(data.data());
    size_t count = data.size() / sizeof(WCHAR);
    size_t at = 0;
    while (at < count && text[at] != L'\0') {
        std::wstring one(text + at);
        at += one.size() + 1;
        texts.push_back(one);
    }
}

void AddDeviceProperty(HDEVINFO devices, SP_DEVINFO_DATA *device, DWORD property, Texts &texts)
{
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(devices, device, property, NULL, NULL, 0, &size);
    if (size == 0) {
        return;
    }
    std::vector<BYTE> data(size + 2 * sizeof(WCHAR), 0);
    if (SetupDiGetDeviceRegistryPropertyW(devices, device, property, NULL, data.data(), size,
                                          NULL)) {
        AddMultiText(data, texts);
    }
}

// The instance IDs of the present devices with a hardware or compatible ID
// among the package's IDs.
DWORD FindMatchingDevices(const Texts &ids, Texts &matches)
{
    HDEVINFO devices = SetupDiGetClassDevsW(NULL, NULL, NULL, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (devices == INVALID_HANDLE_VALUE) {
        return LastError(ERROR_NO_SUCH_DEVINST);
    }
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        Texts deviceIds;
        AddDeviceProperty(devices, &device, SPDRP_HARDWAREID, deviceIds);
        AddDeviceProperty(devices, &device, SPDRP_COMPATIBLEIDS, deviceIds);
        bool matched = false;
        for (const std::wstring &id : deviceIds) {
            matched = matched || Contains(ids, id);
        }
        WCHAR instance[MAX_DEVICE_ID_LEN];
        if (matched &&
            SetupDiGetDeviceInstanceIdW(devices, &device, instance, MAX_DEVICE_ID_LEN, NULL)) {
            matches.push_back(instance);
        }
    }
    SetupDiDestroyDeviceInfoList(devices);
    return ERROR_SUCCESS;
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
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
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

    Texts ids;
    DWORD error = ReadDeviceIds(infPath, ids);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    const std::wstring store = StoreFolder();
    error = StagePackage(infPath, store, entry);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (ids.empty()) {
        return DIFX_ERROR_NO_DEVICE_ID;
    }

    Texts matches;
    error = FindMatchingDevices(ids, matches);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    if (matches.empty()) {
        return DIFX_ERROR_NO_SUCH_DEVINST;
    }
    return RecordDevices(store + L"\\" + entry, matches);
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
