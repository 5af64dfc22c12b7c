// The list of device IDs that the library and the stand-in keep: it finds
// exactly what the library's letter-case comparison calls equal, keeps the
// order in which IDs were first added, and stays fast for large packages.
#include "IdList.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const std::wstring &text)
{
    std::string hex;
    for (wchar_t unit : text) {
        char part[8];
        if (snprintf(part, sizeof part, "%04X ", static_cast<unsigned>(unit)) > 0) {
            hex += part;
        }
    }
    return hex;
}

// IDs whose letters have case partners outside ASCII, or none at all: the
// dotless and dotted i, the long s, the Kelvin and Angstrom signs, sharp s,
// Greek and Cyrillic letters, and IDs that differ only there.
const std::vector<std::wstring> Tricky = {
    L"PCI\\VEN_1234",
    L"pci\\ven_1234",
    L"PC\x0131\\VEN_1234",
    L"PC\x0130\\VEN_1234",
    L"USB\\DEV_S",
    L"USB\\DEV_\x017F",
    L"USB\\DEV_s",
    L"ROOT\\K",
    L"ROOT\\\x212A",
    L"ROOT\\k",
    L"ROOT\\\x00C5",
    L"ROOT\\\x212B",
    L"ROOT\\\x00E5",
    L"HID\\\x00DF",
    L"HID\\\x1E9E",
    L"HID\\SS",
    L"ACPI\\\x03A3",
    L"ACPI\\\x03C3",
    L"ACPI\\\x03C2",
    L"ACPI\\\x0414",
    L"ACPI\\\x0434",
    L"A",
    L"a",
    L"",
    L"\x00C4\x00D6",
    L"\x00E4\x00F6",
    L"VELMOR\\DEV_A&REV_01",
};

// Every ID that the comparison calls equal to a listed one is found as that
// entry, and no other ID is found, among many other entries.
TEST(IdListLookup, FindsWhatTheComparisonCallsEqual)
{
    IdList list;
    std::vector<std::wstring> added;
    for (int i = 0; i < 2000; ++i) {
        std::wstring filler = L"FILLER\\" + std::to_wstring(i);
        ASSERT_TRUE(AddId(&list, filler.c_str()));
        added.push_back(filler);
        if (i % 100 == 0 && i / 100 < static_cast<int>(Tricky.size())) {
            const std::wstring &id = Tricky[static_cast<size_t>(i / 100)];
            ASSERT_TRUE(AddId(&list, id.c_str()));
            bool duplicate = false;
            for (const std::wstring &earlier : added) {
                duplicate = duplicate || EqualIgnoringCase(earlier.c_str(), id.c_str());
            }
            if (!duplicate) {
                added.push_back(id);
            }
        }
    }
    ASSERT_EQ(list.count, added.size());
    for (DWORD i = 0; i < list.count; ++i) {
        EXPECT_EQ(std::wstring(list.ids[i]), added[i]) << "entry " << i;
    }
    for (const std::wstring &probe : Tricky) {
        PCWSTR expected = nullptr;
        for (DWORD i = 0; i < list.count && expected == nullptr; ++i) {
            if (EqualIgnoringCase(list.ids[i], probe.c_str())) {
                expected = list.ids[i];
            }
        }
        EXPECT_EQ(FindId(list, probe.c_str()), expected) << Hex(probe);
    }
    EXPECT_EQ(FindId(list, L"FILLER\\2000"), nullptr);
    EXPECT_EQ(FindId(list, L"filler\\1999"), list.ids[list.count - 1]);
    FreeIds(&list);
    EXPECT_EQ(list.count, 0U);
    EXPECT_EQ(FindId(list, L"A"), nullptr);
}

// 100,000 distinct IDs, then all of them again in other letter case: one
// entry each, in the first spelling and order, each found. A lookup that
// scanned the list would make this take minutes.
TEST(IdListLookup, LargePackagesStayLinear)
{
    const int Count = 100000;
    IdList list;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < Count; ++i) {
            std::wstring id = (pass == 0 ? L"VELMOR\\BENCH_" : L"velmor\\bench_") +
                              std::to_wstring(i) + (pass == 0 ? L"&REV_A" : L"&rev_a");
            ASSERT_TRUE(AddId(&list, id.c_str()));
        }
    }
    ASSERT_EQ(list.count, static_cast<DWORD>(Count));
    for (int i = 0; i < Count; i += 997) {
        std::wstring id = L"VELMOR\\BENCH_" + std::to_wstring(i) + L"&REV_A";
        EXPECT_EQ(std::wstring(list.ids[i]), id);
        std::wstring other = L"Velmor\\Bench_" + std::to_wstring(i) + L"&Rev_a";
        EXPECT_EQ(FindId(list, other.c_str()), list.ids[i]);
    }
    EXPECT_EQ(FindId(list, L"VELMOR\\BENCH_100000&REV_A"), nullptr);
    FreeIds(&list);
}

} // namespace
