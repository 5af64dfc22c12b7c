// Choosing, among the decorations that one [Manufacturer] line lists, the one
// whose models section a machine (x86-64 or ARM64) uses on a given Windows
// version, and which machine that is.
#pragma once

#include "Platform.h"

#include <windows.h>

// The machine whose models sections count: the native one, which for an
// x86-64 process under emulation on ARM64 is not the process's own, so that
// such a process never installs an x86-64 driver on an ARM64 machine.
struct ModelsMachine {
    PCWSTR architecture;        // L"NTamd64" or L"NTarm64"
    WORD processorArchitecture; // PROCESSOR_ARCHITECTURE_AMD64 or PROCESSOR_ARCHITECTURE_ARM64
    bool emulated;              // not the process's own machine
};

// The native machine by the table's IsWow64Process2, the process's own where
// the table has none. The query's code where it fails, and
// ERROR_NOT_SUPPORTED for a native machine that is neither x86-64 nor ARM64.
DWORD NativeModelsMachine(const DifxPlatform &platform, ModelsMachine *machine);

// A decoration is <arch>[.major[.minor[.productType[.suiteMask[.build]]]]],
// <arch> the machine's architecture (NTamd64 or NTarm64)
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
                           const RTL_OSVERSIONINFOEXW &version, PCWSTR architecture);
