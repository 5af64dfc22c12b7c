// What the library decided, written into the platform's setup log
// (setupapi.app.log, or the section of the installer that called it), so
// that an administrator can read there why an operation ended as it did.
#pragma once

#include "Platform.h"

// The levels of the entries: both are recorded at the log's default level
// (TXTLOG_SUMMARY for the application log since Windows 7).
const DWORD TextLogError = 1;   // TXTLOG_ERROR
const DWORD TextLogSummary = 4; // TXTLOG_SUMMARY
// Every entry's category: an operation that is not the platform's own.
const DWORD TextLogVendor = 0x80000000; // TXTLOG_VENDOR
// The longest entry, in characters, that the platform writes (336) less
// room for the prefix it adds; a longer text is cut.
const int TextLogLength = 300;

// Writes one entry made from a wprintf format of the library's own and its
// arguments, with the thread's log token. Nothing where the platform lacks
// the logging functions (Wine), and nothing ever fails because of the log.
void LogDecision(const DifxPlatform &platform, DWORD level, PCWSTR format, ...);

// For FindPresentDevices: a present device that an install reaches, by its
// instance ID and the package's ID that it matched; context is the table.
void LogMatchingDevice(HDEVINFO devices, SP_DEVINFO_DATA *device, PCWSTR matchedId, void *context);
void *LogContext(const DifxPlatform &platform);

// What one install call with an ID did, by its code.
void LogInstallCall(const DifxPlatform &platform, PCWSTR id, DWORD error);

// A device, present or not, whose driver was installed from the staged INF.
void LogDeviceOnPackage(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                        PCWSTR stagedName);

// The code an operation returns, with why, as the step that ended it said
// (reason; NULL for a platform call's own code): an error at the error level,
// success and an install's outcomes at the summary level. Every failure of
// an uninstall is an error, whatever its code.
void LogResult(const DifxPlatform &platform, PCWSTR operation, PCWSTR infPath, DWORD result,
               PCWSTR reason);
