// What the MSI's driver actions share: the log, the tools they run without a
// window, the product's packages and its kept copies.
#pragma once

#include <windows.h>

#include <msiquery.h>

#include <initializer_list>
#include <string>
#include <vector>

// The parts, one after the other.
std::wstring Text(std::initializer_list<std::wstring> parts);

// A line in the installation's log (msiexec /l*v), passed as a field so
// that brackets in a path are never read as properties.
void LogText(MSIHANDLE install, const std::wstring &text);

// One of the actions' own lines in the log, after "VelmorMsi: ".
void LogLine(MSIHANDLE install, const std::wstring &line);

// The fields of CustomActionData, which the sequence set to fields
// separated by '|' (which no path or name of a folder may hold).
std::vector<std::wstring> ActionData(MSIHANDLE install);

struct ToolRun {
    bool started;
    DWORD exitCode;
    std::vector<std::wstring> lines;
};

// Runs a console program with the arguments given (each quoted), without a
// window and without a console of the user's, and collects its lines (read
// in the OEM code page, which it writes when it has no console).
ToolRun RunTool(const std::wstring &program, const std::vector<std::wstring> &arguments);

// Logs each line of a run, after the program's name.
void LogRun(MSIHANDLE install, const std::wstring &program, const ToolRun &run);

// The first word of the tool's outcome line: the line after its attempt
// line, or nothing when there is none.
std::wstring OutcomeWord(const ToolRun &run);

// Whether a file name (or path) ends in ".inf", in any letter case.
bool IsInfName(const std::wstring &name);

// Paths in order without regard to case (and, among those equal so, by
// their code points), the same on every run.
void SortPaths(std::vector<std::wstring> *paths);

// The INF files under a folder, at any depth, as paths relative to it,
// ordered without regard to case. False when the folder cannot be read.
bool InfFiles(const std::wstring &folder, std::vector<std::wstring> *relativePaths);

// VelmorStaged.exe's answer for an INF: 0 staged, 1 not staged, anything
// else: it cannot tell.
DWORD StagedState(MSIHANDLE install, const std::wstring &toolFolder, const std::wstring &inf);

// Velmor.exe /u on a kept INF, then VelmorStaged.exe: true only when no
// staged copy of the package is left (exit 1). A package that stays is
// logged with why.
bool RemovePackage(MSIHANDLE install, const std::wstring &toolFolder, const std::wstring &inf);

// A version's kept folder, with a backslash at its end:
// <Program Files>\Velmor Packages\<product key>\<version>\.
std::wstring KeptFolder(const std::wstring &programFiles, const std::wstring &productKey,
                        const std::wstring &version);

// The kept versions of a product (the names of the folders under its kept
// folder), newest first.
std::vector<std::wstring> KeptVersions(const std::wstring &productFolder);

// Compares two dotted versions by their numbers: <0, 0 or >0.
int CompareVersions(const std::wstring &left, const std::wstring &right);

// Removes every package of one kept version, last first, and the version's
// folder when none is left. True when none is left. A kept INF with the very
// bytes of one of spared (the new version's INFs, in an upgrade) is that
// version's package and stays staged, and counts as left to it; one whose
// bytes cannot be compared is not removed and counts as staying.
bool RemoveKeptVersion(MSIHANDLE install, const std::wstring &versionFolder,
                       const std::vector<std::wstring> &spared = {});

// Creates a folder and the folders above it.
bool MakeFolders(const std::wstring &folder);

// Deletes a folder and everything in it.
bool DeleteTree(const std::wstring &folder);

// Removes a folder if it is empty (and says nothing if it is not).
void RemoveIfEmpty(const std::wstring &folder);

// A folder path with one backslash at its end.
std::wstring WithSlash(const std::wstring &folder);

// The text of a Windows error code.
std::wstring Hex(DWORD code);
