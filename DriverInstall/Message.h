// Writing a message to standard output.
#pragma once

#include <windows.h>

// Formats one message from a wide format text and its arguments, then writes
// it to standard output with one call. Arguments are always data: whatever
// they hold comes out literally.
void PrintMessage(PCWSTR format, ...);

// Console output is written in pieces of at most this many UTF-16 units.
const DWORD ConsolePieceUnits = 8192;

// The length of the first piece of a text of that length: all of it if it
// fits, else at most ConsolePieceUnits units, never ending between the two
// halves of a surrogate pair.
DWORD ConsolePieceLength(PCWSTR text, DWORD length);
