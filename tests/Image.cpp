// Checks of the built Velmor.exe as a file: an x86-64 console program that
// imports only system DLLs (the driver-package library is loaded at run
// time), with its manifest and version resource embedded.
#include "VelmorRun.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

template <typename T> const T *At(const std::string &image, size_t offset)
{
    return offset + sizeof(T) <= image.size() ? reinterpret_cast<const T *>(image.data() + offset)
                                              : nullptr;
}

struct PeImage {
    std::string bytes;
    const IMAGE_NT_HEADERS64 *headers = nullptr;
    const IMAGE_SECTION_HEADER *sections = nullptr;
};

PeImage LoadImage()
{
    PeImage image;
    image.bytes = ReadBytes(VelmorPath());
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

size_t FileOffset(const PeImage &image, DWORD rva)
{
    for (WORD i = 0; i < image.headers->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER &section = image.sections[i];
        if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData) {
            return rva - section.VirtualAddress + section.PointerToRawData;
        }
    }
    return image.bytes.size();
}

std::vector<std::string> ImportedDlls(const PeImage &image)
{
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY &directory =
        image.headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    size_t offset = FileOffset(image, directory.VirtualAddress);
    const IMAGE_IMPORT_DESCRIPTOR *entry = At<IMAGE_IMPORT_DESCRIPTOR>(image.bytes, offset);
    while (entry != nullptr && entry->Name != 0) {
        size_t name = FileOffset(image, entry->Name);
        names.push_back(name < image.bytes.size() ? image.bytes.c_str() + name : "?");
        offset += sizeof *entry;
        entry = At<IMAGE_IMPORT_DESCRIPTOR>(image.bytes, offset);
    }
    return names;
}

bool IsSystemDll(const std::string &name)
{
    return _stricmp(name.c_str(), "KERNEL32.dll") == 0 ||
           _stricmp(name.c_str(), "msvcrt.dll") == 0 ||
           _strnicmp(name.c_str(), "api-ms-win-crt-", 15) == 0;
}

TEST(Image, IsAnX8664ConsoleProgramImportingOnlySystemDlls)
{
    PeImage image = LoadImage();
    ASSERT_NE(image.headers, nullptr);
    ASSERT_EQ(image.headers->Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(image.headers->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(image.headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(image.headers->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);

    std::vector<std::string> dlls = ImportedDlls(image);
    EXPECT_FALSE(dlls.empty());
    for (const std::string &dll : dlls) {
        EXPECT_TRUE(IsSystemDll(dll)) << dll << " is imported";
    }
}

#ifdef VELMOR_RELEASE_IMAGE
// What users get carries no symbol table and no debug sections, which would
// also embed build paths.
TEST(Image, ReleaseIsStrippedAndSmall)
{
    PeImage image = LoadImage();
    ASSERT_NE(image.headers, nullptr);
    EXPECT_EQ(image.headers->FileHeader.PointerToSymbolTable, 0U);
    EXPECT_EQ(image.headers->FileHeader.NumberOfSymbols, 0U);
#ifndef _MSC_VER
    // MSVC's /Brepro records its build hash in a debug directory of its own.
    EXPECT_EQ(image.headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG].Size, 0U);
#endif
    for (WORD i = 0; i < image.headers->FileHeader.NumberOfSections; ++i) {
        const char *name = reinterpret_cast<const char *>(image.sections[i].Name);
        std::string sectionName(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME));
        EXPECT_NE(sectionName[0], '/') << "a long section name needs a symbol table";
        EXPECT_NE(sectionName.rfind(".debug", 0), 0U) << sectionName;
    }
#ifdef VELMOR_MAX_RELEASE_BYTES
    EXPECT_LE(image.bytes.size(), static_cast<size_t>(VELMOR_MAX_RELEASE_BYTES));
#endif
}
#endif

TEST(Image, EmbedsManifestAskingForNoElevation)
{
    HMODULE module = LoadLibraryExW(VelmorPath().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr) << "no manifest as resource 1 of type RT_MANIFEST";
    const char *data = static_cast<const char *>(LockResource(LoadResource(module, resource)));
    std::string manifest(data, SizeofResource(module, resource));
    FreeLibrary(module);

    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos);
    for (const char *supportedOs : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",    // 7
                                    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",    // 8
                                    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",    // 8.1
                                    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) { // 10 and 11
        EXPECT_NE(manifest.find(supportedOs), std::string::npos) << supportedOs;
    }
}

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

TEST(Image, CarriesVersionResourceOfTheProject)
{
    const std::wstring path = VelmorPath();
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0U);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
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

} // namespace
