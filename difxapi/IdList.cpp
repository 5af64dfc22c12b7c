#include "IdList.h"
#include "Text.h"

namespace {

// The hash of an ID, the same for every ID that EqualIgnoringCase takes as
// equal to it. That comparison upper-cases each UTF-16 unit by the
// platform's own table, which this code cannot read; so the hash takes ASCII
// letters in upper case, and counts the letters I, K and S, whose case
// partners include units outside ASCII (dotless and dotted i, the long s,
// the Kelvin sign), and every unit outside ASCII as one and the same unit.
// Entries with the same hash are then told apart by EqualIgnoringCase itself.
DWORD HashId(PCWSTR id)
{
    const WCHAR Blurred = 0xFFFF;
    DWORD hash = 2166136261U;
    for (PCWSTR at = id; *at != L'\0'; ++at) {
        WCHAR unit = *at;
        if (unit >= L'a' && unit <= L'z') {
            unit = static_cast<WCHAR>(unit - L'a' + L'A');
        }
        if (unit >= 0x80 || unit == L'I' || unit == L'K' || unit == L'S') {
            unit = Blurred;
        }
        hash = (hash ^ unit) * 16777619U;
    }
    return hash;
}

// The slot that holds id, or the free slot where it would go.
DWORD SlotOf(const IdList &list, PCWSTR id, DWORD hash)
{
    DWORD mask = list.slotCount - 1;
    for (DWORD slot = hash & mask;; slot = (slot + 1) & mask) {
        DWORD entry = list.slots[slot];
        if (entry == 0 ||
            (list.hashes[entry - 1] == hash && EqualIgnoringCase(list.ids[entry - 1], id))) {
            return slot;
        }
    }
}

// Room for one more ID: the arrays grow by doubling, and the table is laid
// anew at twice the IDs' capacity, so it is never more than half full.
bool MakeRoom(IdList *list)
{
    if (list->count < list->capacity) {
        return true;
    }
    DWORD capacity = list->capacity == 0 ? 16 : list->capacity * 2;
    PWSTR *ids = static_cast<PWSTR *>(Allocate(capacity * sizeof(PWSTR)));
    DWORD *hashes = static_cast<DWORD *>(Allocate(capacity * sizeof(DWORD)));
    DWORD slotCount = capacity * 2;
    DWORD *slots = static_cast<DWORD *>(Allocate(slotCount * sizeof(DWORD)));
    if (ids == NULL || hashes == NULL || slots == NULL) {
        Release(ids);
        Release(hashes);
        Release(slots);
        return false;
    }
    if (list->count > 0) {
        CopyMemory(ids, list->ids, list->count * sizeof(PWSTR));
        CopyMemory(hashes, list->hashes, list->count * sizeof(DWORD));
    }
    ZeroMemory(slots, slotCount * sizeof(DWORD));
    for (DWORD i = 0; i < list->count; ++i) {
        DWORD slot = hashes[i] & (slotCount - 1);
        while (slots[slot] != 0) {
            slot = (slot + 1) & (slotCount - 1);
        }
        slots[slot] = i + 1;
    }
    Release(list->ids);
    Release(list->hashes);
    Release(list->slots);
    list->ids = ids;
    list->hashes = hashes;
    list->slots = slots;
    list->capacity = capacity;
    list->slotCount = slotCount;
    return true;
}

} // namespace

PCWSTR FindId(const IdList &list, PCWSTR id)
{
    if (list.count == 0) {
        return NULL;
    }
    DWORD entry = list.slots[SlotOf(list, id, HashId(id))];
    return entry != 0 ? list.ids[entry - 1] : NULL;
}

bool AddId(IdList *list, PCWSTR id)
{
    DWORD hash = HashId(id);
    if (list->count > 0 && list->slots[SlotOf(*list, id, hash)] != 0) {
        return true;
    }
    if (!MakeRoom(list)) {
        return false;
    }
    PWSTR copy = CopyText(id);
    if (copy == NULL) {
        return false;
    }
    DWORD slot = SlotOf(*list, id, hash);
    list->ids[list->count] = copy;
    list->hashes[list->count] = hash;
    list->slots[slot] = ++list->count;
    return true;
}

void FreeIds(IdList *list)
{
    for (DWORD i = 0; i < list->count; ++i) {
        Release(list->ids[i]);
    }
    Release(list->ids);
    Release(list->hashes);
    Release(list->slots);
    *list = IdList();
}
