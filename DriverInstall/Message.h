// Writing a message to standard output.
#pragma once

#include <windows.h>

// Formats one message from a wide format text and its arguments, then writes
// it to standard output with one call. Arguments are always data: whatever
// they hold comes out literally.
void PrintMessage(PCWSTR format, ...);
