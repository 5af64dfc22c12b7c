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

bool ParseNumber(PCWSTR *at, WCHAR stop, DWORD *value)
{
    PCWSTR text = *at;
    unsigned int base = 10;
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text += 2;
    }
    unsigned long long number = 0;
    PCWSTR digits = text;
    for (; *text != L'\0' && *text != stop; ++text) {
        unsigned int digit = 0;
        if (*text >= L'0' && *text <= L'9') {
            digit = *text - L'0';
        } else if (base == 16 && *text >= L'a' && *text <= L'f') {
            digit = *text - L'a' + 10;
        } else if (base == 16 && *text >= L'A' && *text <= L'F') {
            digit = *text - L'A' + 10;
        } else {
            return false;
        }
        number = number * base + digit;
        if (number > 0xFFFFFFFFULL) {
            return false;
        }
    }
    if (text == digits) {
        return false;
    }
    *value = static_cast<DWORD>(number);
    *at = text;
    return true;
}
