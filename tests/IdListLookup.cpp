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
// Greek and Cyrillic letters, and IDs that differ only there; then, for
// every ASCII letter, two IDs that differ only in its letter case.
std::vector<std::wstring> TrickyIds()
{
    std::vector<std::wstring> ids = {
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
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const wchar_t lower = static_cast<wchar_t>(letter - L'A' + L'a');
        ids.push_back(std::wstring(L"CASE\\") + letter + L"_" + letter);
        ids.push_back(std::wstring(L"CASE\\") + letter + L"_" + lower);
    }
    return ids;
}

const std::vector<std::wstring> Tricky = TrickyIds();

// Every tricky ID is added, spread among many other entries: each is then
// found as the entry that the comparison calls equal to it, and an ID that
// is equal to an earlier one adds no entry.
TEST(IdListLookup, FindsWhatTheComparisonCallsEqual)
{
    const size_t Fillers = 2000;
    const size_t every = Fillers / Tricky.size();
    ASSERT_GT(every, 0U);
    IdList list;
    std::vector<std::wstring> added;
    size_t next = 0;
    for (size_t i = 0; i < Fillers; ++i) {
        std::wstring filler = L"FILLER\\" + std::to_wstring(i);
        ASSERT_TRUE(AddId(&list, filler.c_str()));
        added.push_back(filler);
        if (i % every == 0 && next < Tricky.size()) {
            const std::wstring &id = Tricky[next++];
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
    ASSERT_EQ(next, Tricky.size()) << "tricky IDs never added";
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
        EXPECT_NE(expected, nullptr) << Hex(probe);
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
