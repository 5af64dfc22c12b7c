// A list of device IDs without duplicates (letter case ignored), each a
// heap copy.
#pragma once

#include <windows.h>

struct IdList {
    PWSTR *ids = NULL;
    DWORD count = 0;
    DWORD capacity = 0;
};

// The list's entry equal to id, ignoring letter case, or NULL.
PCWSTR FindId(const IdList &list, PCWSTR id);

// Adds a copy of id unless the list has it already. False only when out of
// memory.
bool AddId(IdList *list, PCWSTR id);

void FreeIds(IdList *list);
