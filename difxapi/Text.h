// Small helpers on wide texts and heap blocks, shared by the library's parts.
#pragma once

#include <windows.h>

// The code of a platform call that answered failure: its last error, or
// ERROR_INSTALL_FAILURE where it set none, so a failure is never 0.
DWORD PlatformError();

// Whole texts, or a text's start, compared ordinally, ignoring letter case.
bool EqualIgnoringCase(PCWSTR a, PCWSTR b);
bool StartsWithIgnoringCase(PCWSTR text, PCWSTR prefix);

// A block from the process heap (NULL when there is none), and its release.
void *Allocate(SIZE_T bytes);
void Release(void *block);

// A new heap copy of the first length units of text, ending with a null;
// length -1 takes the whole text.
PWSTR CopyText(PCWSTR text, int length = -1);

// A new heap text made of the given texts one after another (NULL ends them).
PWSTR JoinTexts(PCWSTR first, ...);

// A whole decimal number, or 0x (or 0X) and hexadecimal digits, that fits 32
// bits, read from *at up to the stop character or the end of the text, where
// *at then points; no sign, blank or other character.
bool ParseNumber(PCWSTR *at, WCHAR stop, DWORD *value);
