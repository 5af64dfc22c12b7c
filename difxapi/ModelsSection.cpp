#include "ModelsSection.h"
#include "SetupLog.h"
#include "Text.h"

namespace {

enum { Major, Minor, ProductType, SuiteMask, Build, FieldCount };

struct Decoration {
    DWORD values[FieldCount];
    bool given[FieldCount];
    DWORD givenCount;
};

bool ParseDecoration(PCWSTR text, PCWSTR architecture, Decoration *decoration)
{
    ZeroMemory(decoration, sizeof *decoration);
    if (!StartsWithIgnoringCase(text, architecture)) {
        return false;
    }
    PCWSTR at = text + lstrlenW(architecture);
    for (int field = 0; *at != L'\0'; ++field) {
        if (*at != L'.' || field == FieldCount) {
            return false;
        }
        ++at;
        if (*at == L'.' || *at == L'\0') {
            continue;
        }
        if (!ParseNumber(&at, L'.', &decoration->values[field])) {
            return false;
        }
        decoration->given[field] = true;
        ++decoration->givenCount;
    }
    return true;
}

bool Applies(const Decoration &decoration, const RTL_OSVERSIONINFOEXW &version)
{
    if (decoration.given[ProductType] &&
        decoration.values[ProductType] != static_cast<DWORD>(version.wProductType)) {
        return false;
    }
    if (decoration.given[SuiteMask] &&
        (version.wSuiteMask & decoration.values[SuiteMask]) != decoration.values[SuiteMask]) {
        return false;
    }
    if (decoration.given[Build] && version.dwBuildNumber < 14310) {
        return false;
    }
    const DWORD running[] = {version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber};
    const DWORD wanted[] = {decoration.values[Major], decoration.values[Minor],
                            decoration.values[Build]};
    for (int i = 0; i < 3; ++i) {
        if (wanted[i] != running[i]) {
            return wanted[i] < running[i];
        }
    }
    return true;
}

// Whether a ranks above b: a higher version, or the same one with more fields.
bool RanksAbove(const Decoration &a, const Decoration &b)
{
    const DWORD left[] = {a.values[Major], a.values[Minor], a.values[Build]};
    const DWORD right[] = {b.values[Major], b.values[Minor], b.values[Build]};
    for (int i = 0; i < 3; ++i) {
        if (left[i] != right[i]) {
            return left[i] > right[i];
        }
    }
    return a.givenCount > b.givenCount;
}

} // namespace

DWORD NativeModelsMachine(const DifxPlatform &platform, ModelsMachine *machine)
{
    USHORT native = platform.processMachine;
    if (platform.IsWow64Process2 != NULL) {
        USHORT process = IMAGE_FILE_MACHINE_UNKNOWN;
        SetLastError(ERROR_SUCCESS);
        if (!platform.IsWow64Process2(GetCurrentProcess(), &process, &native)) {
            return PlatformError();
        }
    }
    if (native == IMAGE_FILE_MACHINE_AMD64) {
        machine->architecture = L"NTamd64";
        machine->processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    } else if (native == IMAGE_FILE_MACHINE_ARM64) {
        machine->architecture = L"NTarm64";
        machine->processorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
    } else {
        LogDecision(platform, TextLogError,
                    L"Velmor: the native machine 0x%X is neither x86-64 nor ARM64", native);
        return ERROR_NOT_SUPPORTED;
    }
    machine->emulated = native != platform.processMachine;
    return ERROR_SUCCESS;
}

int ChooseModelsDecoration(const PCWSTR *decorations, DWORD count,
                           const RTL_OSVERSIONINFOEXW &version, PCWSTR architecture)
{
    int chosen = -1;
    Decoration best = {};
    for (DWORD i = 0; i < count; ++i) {
        Decoration decoration;
        if (!ParseDecoration(decorations[i], architecture, &decoration) ||
            !Applies(decoration, version)) {
            continue;
        }
        if (chosen < 0 || RanksAbove(decoration, best)) {
            chosen = static_cast<int>(i);
            best = decoration;
        }
    }
    return chosen;
}
