// The MSI's immediate action before the install script is written, on a
// first install: adds to the data that the sequence set for InstallDrivers
// each INF file that this MSI installs under the driver folder (DRIVERDIR),
// as its path relative to that folder, a field of its own. Only these are
// the version's packages: the files of an older version, still in the
// folder while a major upgrade installs (the older product is removed after
// InstallFinalize), and files of the user's there are not. It reads the
// MSI's File table and each file's target path, which costing has set
// (the sequence runs it after CostFinalize).
//   Before: install folder|Program Files folder|product key|version|INF
//   After:  the same, then |<INF path> for each INF
#include "MsiSteps.h"

#include <algorithm>

namespace {

// A text that an MSI function gives into a buffer, read whole: call(buffer,
// &length) answers as MsiGetPropertyW does. False where it cannot be read.
template <typename Call> bool WholeText(Call call, std::wstring *text)
{
    std::wstring buffer(512, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD length = static_cast<DWORD>(buffer.size());
        const UINT answer = call(buffer.data(), &length);
        if (answer == ERROR_SUCCESS) {
            buffer.resize(length);
            *text = buffer;
            return true;
        }
        if (answer != ERROR_MORE_DATA) {
            return false;
        }
        buffer.assign(static_cast<size_t>(length) + 1, L'\0');
    }
    return false;
}

// A file's target path ("[#FileKey]", formatted); false where it cannot be
// formatted.
bool FileTarget(MSIHANDLE install, const std::wstring &key, std::wstring *target)
{
    MSIHANDLE record = MsiCreateRecord(0);
    if (record == 0) {
        return false;
    }
    const std::wstring format = L"[#" + key + L"]";
    const bool ok =
        MsiRecordSetStringW(record, 0, format.c_str()) == ERROR_SUCCESS &&
        WholeText([&](LPWSTR buffer,
                      DWORD *length) { return MsiFormatRecordW(install, record, buffer, length); },
                  target);
    MsiCloseHandle(record);
    return ok;
}

// The INFs among the File table's files whose target is under driverFolder
// (with a backslash at its end), relative to it. False where the table or a
// file's target cannot be read.
bool ShippedInfs(MSIHANDLE install, const std::wstring &driverFolder,
                 std::vector<std::wstring> *infs)
{
    MSIHANDLE database = MsiGetActiveDatabase(install);
    if (database == 0) {
        return false;
    }
    MSIHANDLE view = 0;
    bool ok =
        MsiDatabaseOpenViewW(database, L"SELECT `File` FROM `File`", &view) == ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS;
    while (ok) {
        MSIHANDLE record = 0;
        const UINT fetched = MsiViewFetch(view, &record);
        if (fetched == ERROR_NO_MORE_ITEMS) {
            break;
        }
        std::wstring key;
        std::wstring target;
        ok =
            fetched == ERROR_SUCCESS &&
            WholeText([&](LPWSTR buffer,
                          DWORD *length) { return MsiRecordGetStringW(record, 1, buffer, length); },
                      &key) &&
            FileTarget(install, key, &target);
        if (record != 0) {
            MsiCloseHandle(record);
        }
        if (ok && target.size() > driverFolder.size() && IsInfName(target) &&
            CompareStringOrdinal(target.c_str(), static_cast<int>(driverFolder.size()),
                                 driverFolder.c_str(), static_cast<int>(driverFolder.size()),
                                 TRUE) == CSTR_EQUAL) {
            infs->push_back(target.substr(driverFolder.size()));
        }
    }
    if (view != 0) {
        MsiViewClose(view);
        MsiCloseHandle(view);
    }
    MsiCloseHandle(database);
    return ok;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall ListDriverInfs(MSIHANDLE install)
{
    std::wstring data;
    std::wstring driverFolder;
    const bool read = WholeText(
                          [&](LPWSTR buffer, DWORD *length) {
                              return MsiGetPropertyW(install, L"InstallDrivers", buffer, length);
                          },
                          &data) &&
                      WholeText(
                          [&](LPWSTR buffer, DWORD *length) {
                              return MsiGetTargetPathW(install, L"DRIVERDIR", buffer, length);
                          },
                          &driverFolder);
    if (!read || std::count(data.begin(), data.end(), L'|') != 4 || driverFolder.empty()) {
        LogLine(install, L"The install action's data or the driver folder could not be read.");
        return ERROR_INSTALL_FAILURE;
    }
    driverFolder = WithSlash(driverFolder);
    std::vector<std::wstring> infs;
    if (!ShippedInfs(install, driverFolder, &infs)) {
        LogLine(install, L"The MSI's list of files could not be read.");
        return ERROR_INSTALL_FAILURE;
    }
    for (const std::wstring &inf : infs) {
        data += L"|" + inf;
    }
    if (MsiSetPropertyW(install, L"InstallDrivers", data.c_str()) != ERROR_SUCCESS) {
        LogLine(install, L"The install action's data could not be set.");
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}
