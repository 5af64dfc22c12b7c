// A list of device IDs without duplicates (letter case ignored), each a
// heap copy, kept in the order they were added. A hash table over the IDs
// makes lookup and adding take about the same time for any size of list.
#pragma once

#include <windows.h>

struct IdList {
    PWSTR *ids = NULL; // in the order added
    DWORD count = 0;
    DWORD capacity = 0;
    // Open addressing: each slot holds an index into ids plus one, 0 when
    // free; slotCount is a power of two, at least twice count.
    DWORD *slots = NULL;
    DWORD slotCount = 0;
    DWORD *hashes = NULL; // each ID's hash, beside ids
};

// The list's entry equal to id, ignoring letter case, or NULL.
PCWSTR FindId(const IdList &list, PCWSTR id);

// Adds a copy of id unless the list has it already. False only when out of
// memory.
bool AddId(IdList *list, PCWSTR id);

void FreeIds(IdList *list);
