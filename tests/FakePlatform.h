// The fake platform that the library's decisions run on: a table of fake
// SetupAPI, newdev, registry and lock functions that answer as a case says
// (DecisionCase.h), over a Windows folder of the case's own, and record what
// the library asked of them. The INF parser is the platform's own, on small
// packages that the cases write. FakePlatform.cpp holds the platform's
// functions and the table's filler, FakeLock.cpp the lock's.
#pragma once

#include "DecisionCase.h"
#include "Platform.h"

#include <thread>

struct FakeMachine {
    const DecisionCase *c = nullptr;
    std::wstring platformPath; // the path every platform call must get
    std::wstring windows;
    std::wstring infFolder;
    std::wstring confirmedFolder; // where the confirming copy names the staged one
    Texts calls;
    BOOL nonInteractive = FALSE;
    std::vector<int> installs; // UpdateDriverForPlugAndPlayDevicesW reaches, per device
    int openLists = 0;
    int openKeys = 0;
    int openInfs = 0;
    // The lock: its folder and file, a clock that the fake Sleep moves on,
    // another process's handle on the file, and the security descriptors that
    // the library created the folder and the file with.
    std::wstring lockFolder;
    std::wstring lockFile;
    ULONGLONG clock = 1000000;
    HANDLE other = INVALID_HANDLE_VALUE;
    ULONGLONG otherReleasesAt = ~0ULL;
    std::vector<HANDLE> lockHandles;
    Texts createdWith;
    Texts tampering; // what another process could do to the package meanwhile
    Texts logged;    // the setup log's entries
};

// The machine of the case that runs, while the library is called.
extern FakeMachine *Machine;

// The table of the fake platform for a case.
DifxPlatform FakePlatform(const DecisionCase &c);

// The lock's part of the table: the file system's own calls, with the
// security and the clock that the case says.
LockPlatform FakeLock();

// Sets up what the case's squat finds before the call, on the machine's
// lock folder and file.
void PrepareLock(FakeMachine *machine);

inline constexpr DWORD TenMinutes = 10 * 60 * 1000;
inline constexpr ULONGLONG TwoMinutes = 2ULL * 60 * 1000;

// Objects of the old mutex's name made first, as any process may.
struct OldNameSquat {
    HANDLE object = nullptr;
    HANDLE release = nullptr;
    std::thread holder;
};

void MakeOldNameSquat(OldNameSquat *squat, LockSquat kind);
void EndOldNameSquat(OldNameSquat *squat);

// The names of the files in a folder, sorted.
Texts FilesIn(const std::wstring &folder);
void CopyTo(wchar_t *destination, const std::wstring &text);
