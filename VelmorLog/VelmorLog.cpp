// VelmorLog.exe <log name> [text...]: appends to the log
// %SystemRoot%\Logs\Velmor\<log name>.log, which only SYSTEM and the
// Administrators group can write, so that scripts that run elevated can keep
// a record that no user without rights can spoil or redirect.
//   with texts: one line, the texts joined by blanks;
//   without: each line of standard input, which also passes to standard
//   output unchanged, so that a script can read a program's lines through it.
// Every line starts with the time (UTC) and is written in UTF-8; input is
// read in the code page that the tool writes a pipe in. Exit 0 when every
// line was written; 1 with a line on standard error when the log could not
// be opened safely or a line could not be appended (input still passes
// through); 2 with the usage for a missing or unusable log name.
//
// The log is never reached through a link: the folder is opened as itself
// (a reparse point there is refused) and held so that it can be neither
// renamed nor deleted meanwhile; then it, and the file, get an owner and a
// protected DACL of SYSTEM and Administrators alone, whoever made them. A
// log file that is a reparse point or has a second name (a hard link that
// someone planted) is refused and left as it is.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <strsafe.h>

namespace {

const int Written = 0;
const int NotWritten = 1;
const int Usage = 2;

const char UsageText[] = "USAGE: VelmorLog.exe <log name> [text...]\r\n";
const WCHAR Security[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// Runs append at the same time (each holds the log while its program runs);
// only a handle that shares no writing makes one wait, 100 ms a try.
const DWORD LockedRetries = 100;

// False, with the last error set, where not every byte was written.
bool WriteAll(HANDLE output, const char *bytes, DWORD length)
{
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(output, bytes, length, &written, NULL)) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

void Complain(const char *what, DWORD error)
{
    char line[160];
    size_t length = 0;
    if (SUCCEEDED(StringCchPrintfA(line, ARRAYSIZE(line),
                                   "VelmorLog: the log is not written: %s (error %lu).\r\n", what,
                                   error)) &&
        SUCCEEDED(StringCchLengthA(line, ARRAYSIZE(line), &length))) {
        WriteAll(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length));
    }
}

// Letters, digits, "-" and "_" alone: a file name in the log folder, never
// a path.
bool IsLogName(PCWSTR name)
{
    int length = 0;
    for (; name[length] != L'\0'; ++length) {
        WCHAR c = name[length];
        bool allowed = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                       (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
        if (!allowed || length >= 64) {
            return false;
        }
    }
    return length > 0;
}

// Gives the object SYSTEM and Administrators alone, through its handle.
DWORD Secure(HANDLE object, PSECURITY_DESCRIPTOR descriptor)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = NULL;
    PSID owner = NULL;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) {
        return GetLastError();
    }
    return SetSecurityInfo(object, SE_FILE_OBJECT,
                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                               PROTECTED_DACL_SECURITY_INFORMATION,
                           owner, NULL, dacl, NULL);
}

bool IsReparsePoint(const BY_HANDLE_FILE_INFORMATION &information)
{
    return (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens the log for appending, or INVALID_HANDLE_VALUE having said why.
// *folder is the held log folder, closed by the caller.
HANDLE OpenLog(PCWSTR name, HANDLE *folder)
{
    *folder = INVALID_HANDLE_VALUE;
    WCHAR path[MAX_PATH];
    UINT length = GetSystemWindowsDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 100 >= MAX_PATH) {
        Complain("no Windows folder", GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    if (path[length - 1] == L'\\') {
        path[--length] = L'\0';
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            Security, SDDL_REVISION_1, &attributes.lpSecurityDescriptor, NULL)) {
        Complain("no security descriptor", GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    HANDLE log = INVALID_HANDLE_VALUE;
    StringCchCatW(path, MAX_PATH, L"\\Logs");
    CreateDirectoryW(path, NULL);
    StringCchCatW(path, MAX_PATH, L"\\Velmor");
    CreateDirectoryW(path, &attributes);
    // No FILE_SHARE_DELETE: the folder stays where it is while it is held.
    *folder = CreateFileW(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    BY_HANDLE_FILE_INFORMATION information = {};
    if (*folder == INVALID_HANDLE_VALUE) {
        Complain("the log folder cannot be opened", GetLastError());
    } else if (!GetFileInformationByHandle(*folder, &information)) {
        Complain("the log folder cannot be read", GetLastError());
    } else if (IsReparsePoint(information) ||
               (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Complain("the log folder is a link or no folder", ERROR_INVALID_FUNCTION);
    } else if (DWORD error = Secure(*folder, attributes.lpSecurityDescriptor);
               error != ERROR_SUCCESS) {
        Complain("the log folder cannot be given to SYSTEM and Administrators", error);
    } else {
        StringCchCatW(path, MAX_PATH, L"\\");
        StringCchCatW(path, MAX_PATH, name);
        StringCchCatW(path, MAX_PATH, L".log");
        for (DWORD attempt = 0;; ++attempt) {
            log = CreateFileW(path,
                              FILE_APPEND_DATA | READ_CONTROL | WRITE_DAC | WRITE_OWNER |
                                  FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
            if (log != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
                attempt == LockedRetries) {
                break;
            }
            Sleep(100);
        }
        if (log == INVALID_HANDLE_VALUE) {
            Complain("the log file cannot be opened", GetLastError());
        } else if (!GetFileInformationByHandle(log, &information)) {
            Complain("the log file cannot be read", GetLastError());
            CloseHandle(log);
            log = INVALID_HANDLE_VALUE;
        } else if (IsReparsePoint(information) || information.nNumberOfLinks != 1) {
            Complain("the log file is a link or has another name; remove it",
                     ERROR_INVALID_FUNCTION);
            CloseHandle(log);
            log = INVALID_HANDLE_VALUE;
        } else if (DWORD refused = Secure(log, attributes.lpSecurityDescriptor);
                   refused != ERROR_SUCCESS) {
            Complain("the log file cannot be given to SYSTEM and Administrators", refused);
            CloseHandle(log);
            log = INVALID_HANDLE_VALUE;
        }
    }
    LocalFree(attributes.lpSecurityDescriptor);
    return log;
}

// The time that starts each line: 2026-01-31T23:59:59Z and a blank.
DWORD TimePrefix(char *prefix, size_t size)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    size_t length = 0;
    if (FAILED(StringCchPrintfA(prefix, size, "%04u-%02u-%02uT%02u:%02u:%02uZ ", now.wYear,
                                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond)) ||
        FAILED(StringCchLengthA(prefix, size, &length))) {
        return 0;
    }
    return static_cast<DWORD>(length);
}

// A line that could not be appended whole (a full disk, say), and why: the
// run then fails, though the lines after it are still tried.
bool LineLost = false;
DWORD LineLostError = ERROR_SUCCESS;

// Appends one line of text, in UTF-8, whatever code page it came in.
void WriteText(HANDLE log, PCWSTR text, int length)
{
    if (log == INVALID_HANDLE_VALUE) {
        return;
    }
    // The time, the text and the line end in one write: runs that append at
    // the same time never split each other's lines.
    static char line[32 + 65536 * 3 + 2];
    DWORD used = TimePrefix(line, 32);
    int size = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, length, line + used, 65536 * 3,
                                                NULL, NULL)
                          : 0;
    used += static_cast<DWORD>(size > 0 ? size : 0);
    line[used++] = '\r';
    line[used++] = '\n';
    if (!WriteAll(log, line, used) && !LineLost) {
        LineLost = true;
        LineLostError = GetLastError();
    }
}

// The code page that a program's lines reach a pipe in, as the tool writes
// them: the console's output code page, or the OEM one without a console.
UINT OutputCodePage()
{
    UINT codePage = GetConsoleOutputCP();
    return codePage != 0 ? codePage : CP_OEMCP;
}

// Appends one line of a program's output, read in its code page.
void WriteLine(HANDLE log, const char *line, DWORD length)
{
    static WCHAR text[65536];
    int size = length > 0 ? MultiByteToWideChar(OutputCodePage(), 0, line, static_cast<int>(length),
                                                text, 65536)
                          : 0;
    WriteText(log, text, size);
}

// Appends the arguments from first on as one line.
void WriteArguments(HANDLE log, int count, wchar_t **arguments, int first)
{
    WCHAR text[4096] = {};
    int used = 0;
    for (int i = first; i < count; ++i) {
        int length = static_cast<int>(wcslen(arguments[i]));
        if (used + length + 2 >= 4096) {
            break;
        }
        if (i > first) {
            text[used++] = L' ';
        }
        CopyMemory(text + used, arguments[i], length * sizeof(WCHAR));
        used += length;
    }
    WriteText(log, text, used);
}

// Passes standard input to standard output unchanged and appends each of
// its lines (CR LF or LF ends one; a last line without an end counts too).
void PassInput(HANDLE log)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    static char line[65536];
    DWORD used = 0;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(input, chunk, sizeof chunk, &got, NULL) && got > 0) {
        WriteAll(output, chunk, got);
        for (DWORD i = 0; i < got; ++i) {
            if (chunk[i] == '\n' || used == sizeof line) {
                DWORD length = used > 0 && line[used - 1] == '\r' ? used - 1 : used;
                WriteLine(log, line, length);
                used = 0;
                if (chunk[i] == '\n') {
                    continue;
                }
            }
            line[used++] = chunk[i];
        }
    }
    if (used > 0) {
        WriteLine(log, line, used);
    }
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2 || !IsLogName(argv[1])) {
        WriteAll(GetStdHandle(STD_ERROR_HANDLE), UsageText, sizeof UsageText - 1);
        return Usage;
    }
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE log = OpenLog(argv[1], &folder);
    if (argc > 2) {
        WriteArguments(log, argc, argv, 2);
    } else {
        PassInput(log);
    }
    if (LineLost) {
        Complain("a line could not be appended", LineLostError);
    }
    int status = log != INVALID_HANDLE_VALUE && !LineLost ? Written : NotWritten;
    if (log != INVALID_HANDLE_VALUE) {
        CloseHandle(log);
    }
    if (folder != INVALID_HANDLE_VALUE) {
        CloseHandle(folder);
    }
    return status;
}
