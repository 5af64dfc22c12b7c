// Checks of what ships, as files: Velmor.exe, VelmorStaged.exe,
// VelmorRestart.exe and VelmorLog.exe, console programs for the build's
// machine (x86-64, or ARM64 under MSVC) that import only system DLLs (the
// driver-package library is loaded at run time), with the manifest embedded;
// and our DIFXAPI.dll, a DLL for that machine that imports only system DLLs
// and exports the two operations. All carry the project's version resource
// and, in a release, no symbols.
#include "VelmorRun.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Gives a typed view of the bytes at offset, or nullptr where a whole T does not fit: in an image
// of 1024 bytes, a 20-byte record is had at offset 1004 and not at 1005. The pointer goes into the
// string, so it holds only while that string lives unchanged.
template <typename T> const T *At(const std::string &image, size_t offset)
{
    return offset + sizeof(T) <= image.size() ? reinterpret_cast<const T *>(image.data() + offset)
                                              : nullptr;
}

// headers and sections point into the buffer of bytes, so they are no use without it. headers
// stays nullptr where LoadImage found no PE layout, and each test must assert it before it calls
// the helpers below, which dereference it unchecked.
struct PeImage {
    std::string bytes;
    const IMAGE_NT_HEADERS64 *headers = nullptr;
    const IMAGE_SECTION_HEADER *sections = nullptr;
};

// The shipped files are looked for beside Velmor.exe: C:\out\Velmor.exe gives C:\out\DIFXAPI.dll.
std::wstring LibraryPath()
{
    const std::wstring exe = VelmorPath();
    return exe.substr(0, exe.find_last_of(L'\\')) + L"\\DIFXAPI.dll";
}

std::wstring StagedHelperPath()
{
    const std::wstring exe = VelmorPath();
    return exe.substr(0, exe.find_last_of(L'\\')) + L"\\VelmorStaged.exe";
}

std::wstring RestartHelperPath()
{
    const std::wstring exe = VelmorPath();
    return exe.substr(0, exe.find_last_of(L'\\')) + L"\\VelmorRestart.exe";
}

std::wstring LogHelperPath()
{
    const std::wstring exe = VelmorPath();
    return exe.substr(0, exe.find_last_of(L'\\')) + L"\\VelmorLog.exe";
}

// The shipped programs, for the checks that each of them passes.
struct ShippedProgram {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    // cppcheck-suppress unusedStructMember ; read through GetParam() in the tests
    std::wstring (*path)();
};

// GoogleTest finds this overload by the argument's type; without it, a failure would print the
// struct's raw bytes.
void PrintTo(const ShippedProgram &program, std::ostream *out)
{
    *out << program.name;
}

// Each row runs every ShippedExe test. A program added here also needs its rows in ShippedFiles,
// in the VersionResource values and in VersionedNames.
const ShippedProgram ShippedPrograms[] = {
    {"Velmor", VelmorPath},
    {"VelmorStaged", StagedHelperPath},
    {"VelmorRestart", RestartHelperPath},
    {"VelmorLog", LogHelperPath},
};

std::string ProgramName(const testing::TestParamInfo<ShippedProgram> &info)
{
    return info.param.name;
}

class ShippedExe : public testing::TestWithParam<ShippedProgram> {};

// Follows the DOS header's e_lfanew to the NT headers, then finds the section table behind them.
// The PE signature is not compared here: the tests that rely on it assert it themselves.
PeImage LoadImage(const std::wstring &path)
{
    PeImage image;
    image.bytes = ReadBytes(path);
    const IMAGE_DOS_HEADER *dos = At<IMAGE_DOS_HEADER>(image.bytes, 0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return image;
    }
    image.headers = At<IMAGE_NT_HEADERS64>(image.bytes, dos->e_lfanew);
    if (image.headers != nullptr) {
        image.sections = IMAGE_FIRST_SECTION(image.headers);
    }
    return image;
}

// Turns an address in the loaded image into an offset in the file. With a section at 0x3000 whose
// 0x200 raw bytes start at 0x1800, 0x3010 gives 0x1810. The raw size bounds the match, because
// what a section has beyond it is filled in at load time and has no bytes in the file.
size_t FileOffset(const PeImage &image, DWORD rva)
{
    for (WORD i = 0; i < image.headers->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER &section = image.sections[i];
        if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData) {
            return rva - section.VirtualAddress + section.PointerToRawData;
        }
    }
    // One past the last byte means "in no section": At answers nullptr for it, and the name
    // lookups compare with the size.
    return image.bytes.size();
}

// Walks the import descriptors up to the one whose Name is zero. An image without imports has a
// directory address of 0, which no section covers, so the list comes back empty. Delay-loaded DLLs
// are in a directory of their own and are not listed.
std::vector<std::string> ImportedDlls(const PeImage &image)
{
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY &directory =
        image.headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    size_t offset = FileOffset(image, directory.VirtualAddress);
    const IMAGE_IMPORT_DESCRIPTOR *entry = At<IMAGE_IMPORT_DESCRIPTOR>(image.bytes, offset);
    while (entry != nullptr && entry->Name != 0) {
        size_t name = FileOffset(image, entry->Name);
        // A name outside the file becomes "?", which IsSystemDll refuses, so a broken entry fails
        // the test instead of being dropped.
        names.push_back(name < image.bytes.size() ? image.bytes.c_str() + name : "?");
        offset += sizeof *entry;
        entry = At<IMAGE_IMPORT_DESCRIPTOR>(image.bytes, offset);
    }
    return names;
}

// Letter case is ignored, as Windows ignores it in DLL names. The 15 characters compared last are
// the whole prefix of the Universal C Runtime's API sets, whose full names vary.
bool IsSystemDll(const std::string &name)
{
    for (const char *system : {"KERNEL32.dll", "msvcrt.dll", "ADVAPI32.dll", "SETUPAPI.dll"}) {
        if (_stricmp(name.c_str(), system) == 0) {
            return true;
        }
    }
    return _strnicmp(name.c_str(), "api-ms-win-crt-", 15) == 0;
}

// The names a DLL exports.
std::vector<std::string> ExportedNames(const PeImage &image)
{
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY &directory =
        image.headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY *exports =
        At<IMAGE_EXPORT_DIRECTORY>(image.bytes, FileOffset(image, directory.VirtualAddress));
    // An image that exports nothing has a directory of size 0, and its address must not be
    // followed.
    if (directory.Size == 0 || exports == nullptr) {
        return names;
    }
    // AddressOfNames leads to an array of 32-bit addresses, one for each name, so each name takes
    // two lookups: its entry, then its text. Exports by ordinal alone have no entry here.
    size_t table = FileOffset(image, exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const DWORD *name = At<DWORD>(image.bytes, table + i * sizeof(DWORD));
        size_t offset = name != nullptr ? FileOffset(image, *name) : image.bytes.size();
        names.push_back(offset < image.bytes.size() ? image.bytes.c_str() + offset : "?");
    }
    return names;
}

// The machine the tests were built for, which is the pair's.
#if defined(_M_ARM64) || defined(__aarch64__)
const WORD BuildMachine = IMAGE_FILE_MACHINE_ARM64;
#else
const WORD BuildMachine = IMAGE_FILE_MACHINE_AMD64;
#endif

TEST_P(ShippedExe, IsAConsoleProgramOfTheBuildsMachineImportingOnlySystemDlls)
{
    PeImage image = LoadImage(GetParam().path());
    ASSERT_NE(image.headers, nullptr);
    ASSERT_EQ(image.headers->Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(image.headers->FileHeader.Machine, BuildMachine);
    EXPECT_EQ(image.headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(image.headers->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);

    std::vector<std::string> dlls = ImportedDlls(image);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(dlls.empty());
    for (const std::string &dll : dlls) {
        EXPECT_TRUE(IsSystemDll(dll)) << dll << " is imported";
    }
}

TEST(Image, LibraryIsADllOfTheBuildsMachineImportingOnlySystemDllsWithTheTwoOperations)
{
    PeImage image = LoadImage(LibraryPath());
    ASSERT_NE(image.headers, nullptr);
    ASSERT_EQ(image.headers->Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(image.headers->FileHeader.Machine, BuildMachine);
    EXPECT_TRUE(image.headers->FileHeader.Characteristics & IMAGE_FILE_DLL);

    std::vector<std::string> dlls = ImportedDlls(image);
    EXPECT_FALSE(dlls.empty());
    for (const std::string &dll : dlls) {
        EXPECT_TRUE(IsSystemDll(dll)) << dll << " is imported";
    }
    // Compares the whole list, so an extra export fails as a missing one does. The order is fixed
    // because a PE name table is sorted.
    EXPECT_EQ(ExportedNames(image),
              (std::vector<std::string>{"DriverPackageInstallW", "DriverPackageUninstallW"}));
}

#ifdef VELMOR_RELEASE_IMAGE
struct ShippedFile {
    const char *name;
    std::wstring (*path)();
    // The largest size allowed, itself included; compared only where VELMOR_CHECK_RELEASE_SIZE is
    // defined.
    size_t maxBytes;
};

void PrintTo(const ShippedFile &file, std::ostream *out)
{
    *out << file.name;
}

class ReleaseImage : public testing::TestWithParam<ShippedFile> {};

// What users get carries no symbol table and no debug sections, which would
// also embed build paths.
TEST_P(ReleaseImage, IsStrippedAndSmall)
{
    PeImage image = LoadImage(GetParam().path());
    ASSERT_NE(image.headers, nullptr);
    EXPECT_EQ(image.headers->FileHeader.PointerToSymbolTable, 0U);
    EXPECT_EQ(image.headers->FileHeader.NumberOfSymbols, 0U);
#ifndef _MSC_VER
    // MSVC's /Brepro records its build hash in a debug directory of its own.
    EXPECT_EQ(image.headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG].Size, 0U);
#endif
    for (WORD i = 0; i < image.headers->FileHeader.NumberOfSections; ++i) {
        const char *name = reinterpret_cast<const char *>(image.sections[i].Name);
        // The name field has 8 bytes and no closing null when all are used, so its length must be
        // bounded.
        std::string sectionName(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME));
        // A longer name is stored as a slash and an offset into the string table that follows the
        // symbols, such as "/4".
        EXPECT_NE(sectionName[0], '/') << "a long section name needs a symbol table";
        // rfind from position 0 matches only at the start: ".debug_a" gives 0, ".text" gives npos.
        EXPECT_NE(sectionName.rfind(".debug", 0), 0U) << sectionName;
    }
#ifdef VELMOR_CHECK_RELEASE_SIZE
    EXPECT_LE(image.bytes.size(), GetParam().maxBytes);
#endif
}

// Linked against the system's msvcrt.dll, both stay this small; MSVC links
// its whole runtime in statically, so the limits hold for mingw builds only.
const ShippedFile ShippedFiles[] = {
    {"Velmor", VelmorPath, 32768},
    {"DIFXAPI", LibraryPath, 65536},
    {"VelmorStaged", StagedHelperPath, 49152},
    {"VelmorRestart", RestartHelperPath, 49152},
    {"VelmorLog", LogHelperPath, 32768},
};

INSTANTIATE_TEST_SUITE_P(Image, ReleaseImage, testing::ValuesIn(ShippedFiles),
                         [](const testing::TestParamInfo<ShippedFile> &info) {
                             return info.param.name;
                         });
#endif

TEST_P(ShippedExe, EmbedsManifestAskingForNoElevation)
{
    // Mapped as data, the program runs no code and needs none of its imports resolved.
    HMODULE module = LoadLibraryExW(GetParam().path().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr) << "no manifest as resource 1 of type RT_MANIFEST";
    const char *data = static_cast<const char *>(LockResource(LoadResource(module, resource)));
    // The resource has no closing null, so its size is passed, and the copy must be made before
    // FreeLibrary unmaps the data.
    std::string manifest(data, SizeofResource(module, resource));
    FreeLibrary(module);

    // Compared as text: other spacing or attribute order in the manifest fails, even where it
    // means the same.
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos);
    for (const char *supportedOs : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",    // 7
                                    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",    // 8
                                    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",    // 8.1
                                    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) { // 10 and 11
        EXPECT_NE(manifest.find(supportedOs), std::string::npos) << supportedOs;
    }
}

INSTANTIATE_TEST_SUITE_P(Image, ShippedExe, testing::ValuesIn(ShippedPrograms), ProgramName);

// Reads one string from the US English, Unicode block (0409, 04B0) of the version resource. A
// missing or empty string gives L"", which the comparisons with expected texts then report.
std::wstring VersionString(const std::vector<char> &info, const wchar_t *name)
{
    void *value = nullptr;
    UINT length = 0;
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) {
        return L"";
    }
    return static_cast<const wchar_t *>(value);
}

class VersionResource : public testing::TestWithParam<std::wstring (*)()> {};

TEST_P(VersionResource, IsTheProjects)
{
    const std::wstring path = GetParam()();
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0U);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The root block is returned as a pointer into info, which must outlive fixed.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    // MAKELONG takes the low word first: version 1.4.2 gives 0x00010004 here and 0x00020000 below,
    // which is 1.4.2.0.
    const DWORD expectedMs = MAKELONG(VELMOR_EXPECTED_MINOR, VELMOR_EXPECTED_MAJOR);
    const DWORD expectedLs = MAKELONG(0, VELMOR_EXPECTED_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, expectedMs);
    EXPECT_EQ(fixed->dwFileVersionLS, expectedLs);
    EXPECT_EQ(fixed->dwProductVersionMS, expectedMs);
    EXPECT_EQ(fixed->dwProductVersionLS, expectedLs);

    EXPECT_EQ(VersionString(info, L"ProductName"), L"Velmor");
    EXPECT_EQ(VersionString(info, L"ProductVersion"), L"" VELMOR_EXPECTED_VERSION);
    EXPECT_EQ(VersionString(info, L"FileVersion"), L"" VELMOR_EXPECTED_VERSION);
    EXPECT_FALSE(VersionString(info, L"FileDescription").empty());
}

// Matched by index with the path functions given below, so both lists must keep one order; a swap
// would only put the wrong name on a test.
const char *const VersionedNames[] = {"Velmor", "DIFXAPI", "VelmorStaged", "VelmorRestart",
                                      "VelmorLog"};

INSTANTIATE_TEST_SUITE_P(Image, VersionResource,
                         testing::Values(VelmorPath, LibraryPath, StagedHelperPath,
                                         RestartHelperPath, LogHelperPath),
                         [](const testing::TestParamInfo<std::wstring (*)()> &info) {
                             return VersionedNames[info.index];
                         });

} // namespace
