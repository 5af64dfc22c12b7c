// Message output. A console gets the text as wide characters, so every
// character shows as typed. A file or pipe gets it in the code page that
// cmd and PowerShell decode a child's output with (the console's output code
// page, or the OEM code page when the process has no console), with each line
// feed written as CR LF, as text-mode output does. Nothing is ever cut.
//
// Console output goes in pieces of at most ConsolePieceUnits UTF-16 units
// (Message.h), because before Windows 8 one WriteConsoleW call fails above a
// 64 KB buffer and the longest message is about 32,800 characters. A piece
// never ends between the two halves of a surrogate pair, so every character
// arrives whole.
#include "Message.h"

#include <stdarg.h>
#include <stdio.h>

static void *AllocateBuffer(SIZE_T bytes)
{
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

static void FreeBuffer(void *buffer)
{
    HeapFree(GetProcessHeap(), 0, buffer);
}

static bool IsHighSurrogate(WCHAR unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

DWORD ConsolePieceLength(PCWSTR text, DWORD length)
{
    if (length <= ConsolePieceUnits) {
        return length;
    }
    DWORD piece = ConsolePieceUnits;
    if (IsHighSurrogate(text[piece - 1])) {
        --piece;
    }
    return piece;
}

static void WriteToConsole(HANDLE output, PCWSTR text, DWORD length)
{
    while (length > 0) {
        DWORD piece = ConsolePieceLength(text, length);
        DWORD written = 0;
        if (!WriteConsoleW(output, text, piece, &written, NULL) || written == 0) {
            return;
        }
        text += written;
        length -= written;
    }
}

static void WriteBytes(HANDLE output, const char *bytes, DWORD length)
{
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(output, bytes, length, &written, NULL) || written == 0) {
            return;
        }
        bytes += written;
        length -= written;
    }
}

// The conversion flags for a code page. Where the platform documents that
// the flags must be 0 (UTF-7, UTF-8, GB 18030, the ISO-2022 and ISCII code
// pages and the symbol code page), they are; every other code page converts
// without best-fit guesses, so that a character it lacks becomes its default
// character rather than a look-alike.
static DWORD ConversionFlags(UINT codePage)
{
    bool flagsMustBeZero = codePage == 42 || (codePage >= 50220 && codePage <= 50229) ||
                           codePage == 54936 || (codePage >= 57002 && codePage <= 57011) ||
                           codePage == 65000 || codePage == 65001;
    return flagsMustBeZero ? 0 : WC_NO_BEST_FIT_CHARS;
}

static int EncodeText(UINT codePage, PCWSTR text, int length, char *bytes, int capacity)
{
    return WideCharToMultiByte(codePage, ConversionFlags(codePage), text, length, bytes, capacity,
                               NULL, NULL);
}

static void WriteToFile(HANDLE output, PCWSTR text, int length)
{
    int lineFeeds = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == L'\n') {
            ++lineFeeds;
        }
    }

    int crlfLength = length + lineFeeds;
    WCHAR *crlfText = static_cast<WCHAR *>(AllocateBuffer(crlfLength * sizeof(WCHAR)));
    if (crlfText == NULL) {
        return;
    }
    int at = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == L'\n') {
            crlfText[at++] = L'\r';
        }
        crlfText[at++] = text[i];
    }

    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0) {
        codePage = GetOEMCP();
    }
    int byteLength = EncodeText(codePage, crlfText, crlfLength, NULL, 0);
    char *bytes = byteLength > 0 ? static_cast<char *>(AllocateBuffer(byteLength)) : NULL;
    if (bytes != NULL) {
        byteLength = EncodeText(codePage, crlfText, crlfLength, bytes, byteLength);
        WriteBytes(output, bytes, static_cast<DWORD>(byteLength));
        FreeBuffer(bytes);
    }
    FreeBuffer(crlfText);
}

static void WriteText(PCWSTR text, int length)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == NULL || output == INVALID_HANDLE_VALUE || length <= 0) {
        return;
    }
    DWORD mode;
    if (GetConsoleMode(output, &mode)) {
        WriteToConsole(output, text, static_cast<DWORD>(length));
    } else {
        WriteToFile(output, text, length);
    }
}

void PrintMessage(PCWSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = _vscwprintf(format, arguments);
    va_end(arguments);
    if (length < 0) {
        return;
    }

    WCHAR *text = static_cast<WCHAR *>(AllocateBuffer((length + 1) * sizeof(WCHAR)));
    if (text == NULL) {
        return;
    }
    va_start(arguments, format);
    length = _vsnwprintf_s(text, length + 1, _TRUNCATE, format, arguments);
    va_end(arguments);
    if (length > 0) {
        WriteText(text, length);
    }
    FreeBuffer(text);
}
