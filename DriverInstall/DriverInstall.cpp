// The entry: reads the command line, prints the usage or the invalid-option
// line, or runs exactly one operation. The exit status is 0 on every path.
#include "DriverInstall.h"
#include "Hardening.h"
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
