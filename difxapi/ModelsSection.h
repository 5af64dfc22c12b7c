// Choosing, among the decorations that one [Manufacturer] line lists, the one
// whose models section x86-64 uses on a given Windows version.
#pragma once

#include <windows.h>

// A decoration is NTamd64[.major[.minor[.productType[.suiteMask[.build]]]]]
// (letter case ignored, each number decimal or 0x hexadecimal, an empty field
// not given). It applies when its version (major, minor, build; 0 where not
// given) is not above the running one, its product type (where given) is the
// running one, every bit of its suite mask (where given) is set, and, where it
// gives a build, the running build is 14310 or later (earlier versions take no
// decoration with a build). Of those that apply, the highest version wins; of
// equal versions, the one that gives more fields, then the first. Returns the
// index of the winner, or -1 when none applies: an undecorated section is for
// x86 alone.
int ChooseModelsDecoration(const PCWSTR *decorations, DWORD count,
                           const RTL_OSVERSIONINFOEXW &version);
