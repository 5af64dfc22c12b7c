// Reading a package's INF: its signature and the device IDs of the models
// sections that this platform uses.
#include "ModelsSection.h"
#include "PackageDevices.h"
#include "Text.h"

namespace {

// A field of an INF line as a new heap text, or NULL with *error set.
PWSTR ReadField(INFCONTEXT *line, DWORD index, DWORD *error)
{
    DWORD size = 0;
    SetLastError(ERROR_SUCCESS);
    if (!SetupGetStringFieldW(line, index, NULL, 0, &size)) {
        *error = PlatformError();
        return NULL;
    }
    PWSTR field = static_cast<PWSTR>(Allocate((size + 1) * sizeof(WCHAR)));
    if (field == NULL) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return NULL;
    }
    SetLastError(ERROR_SUCCESS);
    if (!SetupGetStringFieldW(line, index, field, size + 1, NULL)) {
        *error = PlatformError();
        Release(field);
        return NULL;
    }
    return field;
}

// The platform's choice for one [Manufacturer] line, for the calling
// process's own machine. An undecorated answer names no section, since x86-64
// and ARM64 each take only decorations of their own.
DWORD PlatformModelsSection(const DifxPlatform &platform, INFCONTEXT *line, PWSTR *section)
{
    *section = NULL;
    DWORD size = 0;
    SetLastError(ERROR_SUCCESS);
    if (!platform.SetupDiGetActualModelsSectionW(line, NULL, NULL, 0, &size, NULL)) {
        return PlatformError();
    }
    PWSTR chosen = static_cast<PWSTR>(Allocate((size + 1) * sizeof(WCHAR)));
    if (chosen == NULL) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    SetLastError(ERROR_SUCCESS);
    if (!platform.SetupDiGetActualModelsSectionW(line, NULL, chosen, size + 1, NULL, NULL)) {
        Release(chosen);
        return PlatformError();
    }
    DWORD error = ERROR_SUCCESS;
    PWSTR base = ReadField(line, 1, &error);
    if (base == NULL) {
        Release(chosen);
        return error;
    }
    if (EqualIgnoringCase(chosen, base)) {
        Release(chosen);
    } else {
        *section = chosen;
    }
    Release(base);
    return ERROR_SUCCESS;
}

// The library's own choice, where the platform has none to give.
DWORD OwnModelsSection(INFCONTEXT *line, const RTL_OSVERSIONINFOEXW &version, PCWSTR architecture,
                       PWSTR *section)
{
    *section = NULL;
    DWORD error = ERROR_SUCCESS;
    PWSTR base = ReadField(line, 1, &error);
    if (base == NULL) {
        return error;
    }
    DWORD fields = SetupGetFieldCount(line);
    DWORD count = fields > 1 ? fields - 1 : 0;
    PWSTR *decorations = static_cast<PWSTR *>(Allocate((count + 1) * sizeof(PWSTR)));
    if (decorations == NULL) {
        Release(base);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    DWORD read = 0;
    for (; read < count && error == ERROR_SUCCESS; ++read) {
        decorations[read] = ReadField(line, read + 2, &error);
        if (decorations[read] == NULL) {
            break;
        }
    }
    if (error == ERROR_SUCCESS) {
        int chosen = ChooseModelsDecoration(decorations, count, version, architecture);
        if (chosen >= 0) {
            *section = JoinTexts(base, L".", decorations[chosen], NULL);
            error = *section != NULL ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    for (DWORD i = 0; i < read; ++i) {
        Release(decorations[i]);
    }
    Release(decorations);
    Release(base);
    return error;
}

// Fields 2 and on of every line of the section; a section that is missing or
// empty adds none.
DWORD AddSectionIds(HINF inf, PCWSTR section, IdList *ids)
{
    INFCONTEXT line;
    bool more = SetupFindFirstLineW(inf, section, NULL, &line) != FALSE;
    for (; more; more = SetupFindNextLine(&line, &line) != FALSE) {
        DWORD fields = SetupGetFieldCount(&line);
        for (DWORD index = 2; index <= fields; ++index) {
            DWORD error = ERROR_SUCCESS;
            PWSTR id = ReadField(&line, index, &error);
            if (id == NULL) {
                return error;
            }
            bool added = id[0] == L'\0' || AddId(ids, id);
            Release(id);
            if (!added) {
                return ERROR_NOT_ENOUGH_MEMORY;
            }
        }
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD OpenPackageInf(const DifxPlatform &platform, PCWSTR infPath, HINF *inf)
{
    UINT errorLine = 0;
    SetLastError(ERROR_SUCCESS);
    HINF opened = platform.SetupOpenInfFileW(infPath, NULL, INF_STYLE_WIN4, &errorLine);
    if (opened == INVALID_HANDLE_VALUE) {
        return PlatformError();
    }
    INFCONTEXT line;
    WCHAR signature[16];
    bool signedInf = SetupFindFirstLineW(opened, L"Version", L"Signature", &line) &&
                     SetupGetStringFieldW(&line, 1, signature, ARRAYSIZE(signature), NULL) &&
                     (EqualIgnoringCase(signature, L"$Windows NT$") ||
                      EqualIgnoringCase(signature, L"$Chicago$"));
    if (!signedInf) {
        platform.SetupCloseInfFile(opened);
        return ERROR_WRONG_INF_STYLE;
    }
    *inf = opened;
    return ERROR_SUCCESS;
}

DWORD ReadPackageDeviceIds(const DifxPlatform &platform, HINF inf, IdList *ids)
{
    ModelsMachine machine = {};
    DWORD machineError = NativeModelsMachine(platform, &machine);
    if (machineError != ERROR_SUCCESS) {
        return machineError;
    }
    // The platform's choice is for the calling process's own machine. For
    // another one (the native machine, under emulation) its alternate
    // platform record is documented for none of the machines taken here, and
    // carries no product type or suite mask: the library then chooses by the
    // documented decoration rules itself, with the running version.
    const bool ownChoice = platform.SetupDiGetActualModelsSectionW == NULL || machine.emulated;
    RTL_OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (ownChoice && platform.RtlGetVersion(&version) != 0) {
        return ERROR_INSTALL_FAILURE;
    }
    INFCONTEXT line;
    bool more = SetupFindFirstLineW(inf, L"Manufacturer", NULL, &line) != FALSE;
    for (; more; more = SetupFindNextLine(&line, &line) != FALSE) {
        PWSTR section = NULL;
        DWORD error = !ownChoice ? PlatformModelsSection(platform, &line, &section)
                                 : OwnModelsSection(&line, version, machine.architecture, &section);
        if (error == ERROR_SUCCESS && section != NULL) {
            error = AddSectionIds(inf, section, ids);
        }
        Release(section);
        if (error != ERROR_SUCCESS) {
            return error;
        }
    }
    return ERROR_SUCCESS;
}
