// What the MSI's driver actions share (see MsiSteps.h).
#include "MsiSteps.h"

#include <algorithm>

std::wstring Text(std::initializer_list<std::wstring> parts)
{
    std::wstring text;
    for (const std::wstring &part : parts) {
        text += part;
    }
    return text;
}

void LogText(MSIHANDLE install, const std::wstring &text)
{
    MSIHANDLE record = MsiCreateRecord(1);
    if (record == 0) {
        return;
    }
    MsiRecordSetStringW(record, 0, L"[1]");
    MsiRecordSetStringW(record, 1, text.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
    MsiCloseHandle(record);
}

void LogLine(MSIHANDLE install, const std::wstring &line)
{
    LogText(install, L"VelmorMsi: " + line);
}

std::vector<std::wstring> ActionData(MSIHANDLE install)
{
    std::vector<std::wstring> fields;
    DWORD length = 0;
    WCHAR empty[1] = {L'\0'};
    if (MsiGetPropertyW(install, L"CustomActionData", empty, &length) != ERROR_MORE_DATA) {
        return fields;
    }
    std::wstring data(length + 1, L'\0');
    length = static_cast<DWORD>(data.size());
    if (MsiGetPropertyW(install, L"CustomActionData", data.data(), &length) != ERROR_SUCCESS) {
        return fields;
    }
    data.resize(length);
    size_t start = 0;
    for (size_t bar = data.find(L'|'); bar != std::wstring::npos; bar = data.find(L'|', start)) {
        fields.push_back(data.substr(start, bar - start));
        start = bar + 1;
    }
    fields.push_back(data.substr(start));
    return fields;
}

namespace {

std::vector<std::wstring> SplitLines(const std::string &bytes)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r') {
            --stop;
        }
        std::wstring line;
        const int length = static_cast<int>(stop - start);
        if (length > 0) {
            const int wide =
                MultiByteToWideChar(CP_OEMCP, 0, bytes.data() + start, length, NULL, 0);
            line.resize(static_cast<size_t>(wide));
            if (wide > 0) {
                MultiByteToWideChar(CP_OEMCP, 0, bytes.data() + start, length, line.data(), wide);
            }
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

ToolRun RunTool(const std::wstring &program, const std::vector<std::wstring> &arguments)
{
    ToolRun run = {false, 0, {}};
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::wstring &argument : arguments) {
        commandLine += L" \"" + argument + L"\"";
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
    HANDLE readEnd = NULL;
    HANDLE writeEnd = NULL;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, NULL);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process = {};
    // A console program started with CREATE_NO_WINDOW gets a console that
    // has no window: nothing shows on any desktop.
    run.started = CreateProcessW(program.c_str(), commandLine.data(), NULL, NULL, TRUE,
                                 CREATE_NO_WINDOW, NULL, NULL, &startup, &process) != FALSE;
    CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (!run.started) {
        run.exitCode = GetLastError();
        CloseHandle(readEnd);
        return run;
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, NULL) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    if (!GetExitCodeProcess(process.hProcess, &run.exitCode)) {
        run.started = false;
        run.exitCode = GetLastError();
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    run.lines = SplitLines(bytes);
    return run;
}

std::wstring Hex(DWORD code)
{
    const WCHAR digits[] = L"0123456789ABCDEF";
    std::wstring text;
    do {
        text.insert(text.begin(), digits[code % 16]);
        code /= 16;
    } while (code != 0);
    return L"0x" + text;
}

void LogRun(MSIHANDLE install, const std::wstring &program, const ToolRun &run)
{
    const size_t slash = program.find_last_of(L'\\');
    const std::wstring name = slash == std::wstring::npos ? program : program.substr(slash + 1);
    if (!run.started) {
        LogLine(install, name + L" could not be started: error " + Hex(run.exitCode) + L".");
        return;
    }
    for (const std::wstring &line : run.lines) {
        LogText(install, Text({name, L": ", line}));
    }
}

std::wstring OutcomeWord(const ToolRun &run)
{
    if (!run.started || run.lines.size() < 2) {
        return std::wstring();
    }
    const std::wstring &line = run.lines[1];
    return line.substr(0, line.find(L' '));
}

bool IsInfName(const std::wstring &name)
{
    return name.size() > 4 &&
           CompareStringOrdinal(name.c_str() + name.size() - 4, 4, L".inf", 4, TRUE) == CSTR_EQUAL;
}

void SortPaths(std::vector<std::wstring> *paths)
{
    std::sort(
        paths->begin(), paths->end(), [](const std::wstring &left, const std::wstring &right) {
            const int order =
                CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                     static_cast<int>(right.size()), TRUE);
            return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && left.compare(right) < 0);
        });
}

namespace {

bool ListInfs(const std::wstring &folder, const std::wstring &prefix,
              std::vector<std::wstring> *found)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((WithSlash(folder) + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // A link inside the package is not followed.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                ok = ListInfs(WithSlash(folder) + name, Text({prefix, name, L"\\"}), found) && ok;
            }
        } else if (IsInfName(name)) {
            found->push_back(prefix + name);
        }
    } while (FindNextFileW(search, &entry));
    const DWORD error = GetLastError();
    FindClose(search);
    return ok && error == ERROR_NO_MORE_FILES;
}

} // namespace

bool InfFiles(const std::wstring &folder, std::vector<std::wstring> *relativePaths)
{
    relativePaths->clear();
    if (!ListInfs(folder, std::wstring(), relativePaths)) {
        return false;
    }
    SortPaths(relativePaths);
    return true;
}

DWORD StagedState(MSIHANDLE install, const std::wstring &toolFolder, const std::wstring &inf)
{
    const std::wstring program = WithSlash(toolFolder) + L"VelmorStaged.exe";
    const ToolRun run = RunTool(program, {inf});
    if (!run.started || (run.exitCode != 0 && run.exitCode != 1)) {
        LogRun(install, program, run);
        return run.started ? run.exitCode : 2;
    }
    return run.exitCode;
}

bool RemovePackage(MSIHANDLE install, const std::wstring &toolFolder, const std::wstring &inf)
{
    DWORD state = StagedState(install, toolFolder, inf);
    if (state == 1) {
        LogLine(install, L"Not staged (gone already): " + inf);
        return true;
    }
    if (state == 0) {
        const std::wstring program = WithSlash(toolFolder) + L"Velmor.exe";
        const ToolRun run = RunTool(program, {L"/u", inf});
        LogRun(install, program, run);
        state = StagedState(install, toolFolder, inf);
        if (state == 1) {
            return true;
        }
    }
    if (state == 0) {
        LogLine(install, L"The driver package " + inf +
                             L" stays staged: a device may still use its driver (the platform's "
                             L"setup log, %SystemRoot%\\INF\\setupapi.dev.log, says why).");
    } else {
        LogLine(install, L"Could not tell whether the driver package " + inf +
                             L" is staged; it counts as not removed.");
    }
    return false;
}

int CompareVersions(const std::wstring &left, const std::wstring &right)
{
    size_t l = 0;
    size_t r = 0;
    while (l < left.size() || r < right.size()) {
        unsigned long a = 0;
        unsigned long b = 0;
        while (l < left.size() && left[l] != L'.') {
            a = a * 10 +
                static_cast<unsigned long>(left[l] >= L'0' && left[l] <= L'9' ? left[l] - L'0' : 0);
            ++l;
        }
        while (r < right.size() && right[r] != L'.') {
            b = b * 10 + static_cast<unsigned long>(
                             right[r] >= L'0' && right[r] <= L'9' ? right[r] - L'0' : 0);
            ++r;
        }
        if (a != b) {
            return a < b ? -1 : 1;
        }
        if (l < left.size()) {
            ++l;
        }
        if (r < right.size()) {
            ++r;
        }
    }
    return 0;
}

std::wstring KeptFolder(const std::wstring &programFiles, const std::wstring &productKey,
                        const std::wstring &version)
{
    return WithSlash(programFiles) + L"Velmor Packages\\" + productKey + L"\\" + version + L"\\";
}

std::vector<std::wstring> KeptVersions(const std::wstring &productFolder)
{
    std::vector<std::wstring> versions;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((WithSlash(productFolder) + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return versions;
    }
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L".." &&
            (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            versions.push_back(name);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(versions.begin(), versions.end(),
              [](const std::wstring &left, const std::wstring &right) {
                  return CompareVersions(left, right) > 0;
              });
    return versions;
}

namespace {

// A file's bytes; false where it cannot be read whole.
bool ReadBytes(const std::wstring &path, std::string *bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bytes->clear();
    char chunk[65536];
    DWORD got = 0;
    bool read = true;
    while ((read = ReadFile(file, chunk, sizeof chunk, &got, NULL) != FALSE) && got > 0) {
        bytes->append(chunk, got);
    }
    CloseHandle(file);
    return read;
}

// Whether the INF has the bytes of one of spared: 1 yes, 0 no, -1 cannot tell.
int SparedPackage(const std::wstring &inf, const std::vector<std::wstring> &spared)
{
    if (spared.empty()) {
        return 0;
    }
    std::string bytes;
    if (!ReadBytes(inf, &bytes)) {
        return -1;
    }
    int answer = 0;
    for (const std::wstring &other : spared) {
        std::string otherBytes;
        if (!ReadBytes(other, &otherBytes)) {
            answer = -1;
        } else if (otherBytes == bytes) {
            return 1;
        }
    }
    return answer;
}

} // namespace

bool RemoveKeptVersion(MSIHANDLE install, const std::wstring &versionFolder,
                       const std::vector<std::wstring> &spared)
{
    std::vector<std::wstring> infs;
    const std::wstring driverFolder = WithSlash(versionFolder) + L"driver";
    if (!InfFiles(driverFolder, &infs)) {
        LogLine(install, L"The kept packages in " + driverFolder + L" cannot be read.");
        return false;
    }
    bool allGone = true;
    for (size_t index = infs.size(); index > 0; --index) {
        const std::wstring inf = WithSlash(driverFolder) + infs[index - 1];
        const int sparedAnswer = SparedPackage(inf, spared);
        if (sparedAnswer == 1) {
            LogLine(install, L"The driver package " + inf +
                                 L" has the bytes of a package of the new version, so it stays.");
            continue;
        }
        if (sparedAnswer < 0) {
            LogLine(install,
                    L"The driver package " + inf +
                        L" stays: its bytes could not be compared with the new version's.");
            allGone = false;
            continue;
        }
        allGone = RemovePackage(install, versionFolder, inf) && allGone;
    }
    if (allGone && !DeleteTree(versionFolder)) {
        LogLine(install, L"The kept folder " + versionFolder + L" could not be deleted.");
    }
    return allGone;
}

bool MakeFolders(const std::wstring &folder)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    const size_t slash = folder.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash > 2 && !MakeFolders(folder.substr(0, slash))) {
        return false;
    }
    return CreateDirectoryW(folder.c_str(), NULL) != FALSE ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

bool DeleteTree(const std::wstring &folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((WithSlash(folder) + L"*").c_str(), &entry);
    bool ok = true;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = WithSlash(folder) + name;
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                ok = DeleteTree(path) && ok;
            } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                ok = RemoveDirectoryW(path.c_str()) != FALSE && ok;
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ok = DeleteFileW(path.c_str()) != FALSE && ok;
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    return RemoveDirectoryW(folder.c_str()) != FALSE && ok;
}

void RemoveIfEmpty(const std::wstring &folder)
{
    RemoveDirectoryW(folder.c_str());
}

std::wstring WithSlash(const std::wstring &folder)
{
    if (!folder.empty() && folder.back() == L'\\') {
        return folder;
    }
    return folder + L"\\";
}
