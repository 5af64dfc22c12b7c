// The entry: reads the command line, prints the usage or the invalid-option
// line, or runs exactly one operation. The exit status is 0 on every path.
#include "DriverInstall.h"
#include "Message.h"

#ifdef __MINGW32__
// The arguments reach the tool as typed: the start-up expands no wildcards.
extern "C" {
int _dowildcard = 0;
}
#endif

// The first usage line is long enough to be written in two pieces; it is one
// text of its own, so the table below lists whole lines only.
static const WCHAR UsageSyntaxLine[] =
    L"USAGE: Velmor.exe <option> <full path to the inf file> <Application ID> <Product "
    L"display name> <Product name> <Manufacturer name>\n";

static const PCWSTR UsageLines[] = {
    UsageSyntaxLine,
    L"<option> can be one of the following -\n",
    L"/i - Install the driver\n",
    L"/u - Uninstall the driver\n",
};

static const WCHAR InvalidOptionText[] =
    L"ERROR: An invalid command line option %ws was passed in!\n";

struct OptionEntry {
    PCWSTR text;
    void (*operation)(PCWSTR infPath);
};

// Matched in this order, ignoring letter case.
static const OptionEntry Options[] = {
    {L"/i", InstallPackage},
    {L"/u", UninstallPackage},
};

typedef BOOL(WINAPI *SetDefaultDllDirectoriesFunction)(DWORD directoryFlags);

// Installers start this tool elevated, often from folders users can write,
// and may name a removable or network drive. So every DLL that any library
// loads later, by bare name included, comes only from the tool's folder or
// System32, never from the working folder or PATH; and no critical-error or
// open-file dialog can block an unattended run: the failure comes back as a
// result code instead. SetDefaultDllDirectories is looked up, so the tool
// still starts on a Windows 7 without it, and goes on as before there.
static void HardenProcess()
{
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC address =
        kernel32 != NULL ? GetProcAddress(kernel32, "SetDefaultDllDirectories") : NULL;
    if (address != NULL) {
        SetDefaultDllDirectoriesFunction setDefaultDllDirectories =
            reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void *>(address));
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                 LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

static void PrintUsage()
{
    for (PCWSTR line : UsageLines) {
        PrintMessage(L"%ws", line);
    }
}

int wmain(int argc, wchar_t *argv[])
{
    HardenProcess();
    if (argc < 2) {
        PrintUsage();
        return 0;
    }

    PCWSTR option = argv[1];
    // Without a path the operation is given an empty text, never a null pointer.
    PCWSTR infPath = argc > 2 ? argv[2] : L"";

    for (const OptionEntry &entry : Options) {
        if (lstrcmpiW(option, entry.text) == 0) {
            entry.operation(infPath);
            return 0;
        }
    }
    PrintMessage(InvalidOptionText, option);
    return 0;
}
