// Starting the real Velmor.exe for a test, from a folder of the case's own.
#pragma once

#include "FileTree.h"

#include <windows.h>

#include <string>
#include <vector>

// Where the case puts a DIFXAPI.dll.
enum class Library {
    Ours,          // our DIFXAPI.dll, the one that ships, beside Velmor.exe
    Beside,        // the stand-in beside Velmor.exe
    Hollow,        // beside Velmor.exe, a library without the operations
    Corrupt,       // beside Velmor.exe, a file that is no valid image
    None,          // nowhere
    WorkingFolder, // the stand-in only in the working folder
    OnPath,        // the stand-in only in a folder on PATH
};

struct RunResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
    std::string errors;
    std::wstring calls; // what the stand-in recorded
};

// The folder of the test program, where the stand-in libraries are built.
std::wstring TestsFolder();

// The built Velmor.exe, with our DIFXAPI.dll in the bin folder beside the
// test folder.
std::wstring VelmorPath();

// Wine, where some platform behaviour differs from Windows.
bool RunningUnderWine();

std::string ReadBytes(const std::wstring &path);

// An ASCII text (the tests' paths and names) as bytes, each unit cut to one
// byte, which every code page keeps as it is.
std::string Narrow(const std::wstring &text);
void WriteBytes(const std::wstring &path, const std::string &bytes);

// A fresh case folder: app holds a copy of Velmor.exe and, as the case puts
// it, a DIFXAPI.dll; work is the working folder; path comes first on PATH.
std::wstring PrepareCase(const char *name, Library library);

// Starts the case's Velmor.exe with the command-line tail as typed, detached
// from any console, its standard output and error captured to files, and the
// stand-in settings given (NAME=value) in its environment.
RunResult RunInCase(const std::wstring &folder, const std::wstring &arguments,
                    std::vector<std::wstring> settings);

// The same with another program of the test's in the case's Velmor.exe's
// place.
RunResult RunProgramInCase(const std::wstring &folder, const std::wstring &program,
                           const std::wstring &arguments, std::vector<std::wstring> settings);

// One run in a case folder of its own, removed afterwards.
RunResult RunVelmor(const char *name, const std::wstring &arguments, Library library,
                    const std::vector<std::wstring> &settings);

// Exit status 0, exactly this standard output and these calls, nothing on
// standard error.
void ExpectRun(const RunResult &run, const std::string &output, const std::wstring &calls);
