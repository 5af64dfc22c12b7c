#include "IdList.h"
#include "Text.h"

PCWSTR FindId(const IdList &list, PCWSTR id)
{
    for (DWORD i = 0; i < list.count; ++i) {
        if (EqualIgnoringCase(list.ids[i], id)) {
            return list.ids[i];
        }
    }
    return NULL;
}

bool AddId(IdList *list, PCWSTR id)
{
    if (FindId(*list, id) != NULL) {
        return true;
    }
    if (list->count == list->capacity) {
        DWORD capacity = list->capacity == 0 ? 16 : list->capacity * 2;
        PWSTR *ids = static_cast<PWSTR *>(Allocate(capacity * sizeof(PWSTR)));
        if (ids == NULL) {
            return false;
        }
        if (list->count > 0) {
            CopyMemory(ids, list->ids, list->count * sizeof(PWSTR));
        }
        Release(list->ids);
        list->ids = ids;
        list->capacity = capacity;
    }
    PWSTR copy = CopyText(id);
    if (copy == NULL) {
        return false;
    }
    list->ids[list->count++] = copy;
    return true;
}

void FreeIds(IdList *list)
{
    for (DWORD i = 0; i < list->count; ++i) {
        Release(list->ids[i]);
    }
    Release(list->ids);
    list->ids = NULL;
    list->count = 0;
    list->capacity = 0;
}
