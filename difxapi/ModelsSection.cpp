#include "ModelsSection.h"
#include "Text.h"

namespace {

enum { Major, Minor, ProductType, SuiteMask, Build, FieldCount };

struct Decoration {
    DWORD values[FieldCount];
    bool given[FieldCount];
    DWORD givenCount;
};

bool ParseDecoration(PCWSTR text, Decoration *decoration)
{
    ZeroMemory(decoration, sizeof *decoration);
    const WCHAR architecture[] = L"NTamd64";
    if (!StartsWithIgnoringCase(text, architecture)) {
        return false;
    }
    PCWSTR at = text + ARRAYSIZE(architecture) - 1;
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

int ChooseModelsDecoration(const PCWSTR *decorations, DWORD count,
                           const RTL_OSVERSIONINFOEXW &version)
{
    int chosen = -1;
    Decoration best = {};
    for (DWORD i = 0; i < count; ++i) {
        Decoration decoration;
        if (!ParseDecoration(decorations[i], &decoration) || !Applies(decoration, version)) {
            continue;
        }
        if (chosen < 0 || RanksAbove(decoration, best)) {
            chosen = static_cast<int>(i);
            best = decoration;
        }
    }
    return chosen;
}
