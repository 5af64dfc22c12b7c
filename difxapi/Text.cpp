#include "Text.h"

#include <stdarg.h>

DWORD PlatformError()
{
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_INSTALL_FAILURE;
}

bool EqualIgnoringCase(PCWSTR a, PCWSTR b)
{
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool StartsWithIgnoringCase(PCWSTR text, PCWSTR prefix)
{
    int prefixLength = lstrlenW(prefix);
    return lstrlenW(text) >= prefixLength &&
           CompareStringOrdinal(text, prefixLength, prefix, prefixLength, TRUE) == CSTR_EQUAL;
}

void *Allocate(SIZE_T bytes)
{
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void Release(void *block)
{
    if (block != NULL) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

PWSTR CopyText(PCWSTR text, int length)
{
    if (length < 0) {
        length = lstrlenW(text);
    }
    PWSTR copy = static_cast<PWSTR>(Allocate((static_cast<SIZE_T>(length) + 1) * sizeof(WCHAR)));
    if (copy != NULL) {
        CopyMemory(copy, text, static_cast<SIZE_T>(length) * sizeof(WCHAR));
        copy[length] = L'\0';
    }
    return copy;
}

PWSTR JoinTexts(PCWSTR first, ...)
{
    va_list texts;
    SIZE_T length = 0;
    va_start(texts, first);
    for (PCWSTR text = first; text != NULL; text = va_arg(texts, PCWSTR)) {
        length += static_cast<SIZE_T>(lstrlenW(text));
    }
    va_end(texts);

    PWSTR joined = static_cast<PWSTR>(Allocate((length + 1) * sizeof(WCHAR)));
    if (joined == NULL) {
        return NULL;
    }
    PWSTR at = joined;
    va_start(texts, first);
    for (PCWSTR text = first; text != NULL; text = va_arg(texts, PCWSTR)) {
        int part = lstrlenW(text);
        CopyMemory(at, text, static_cast<SIZE_T>(part) * sizeof(WCHAR));
        at += part;
    }
    va_end(texts);
    *at = L'\0';
    return joined;
}
