// What the library and the test stand-in share: reading a package's device
// IDs for the running platform, and finding the present devices with one of
// them.
#pragma once

#include "IdList.h"
#include "Platform.h"

// Opens a package's INF with the platform's parser: the parser's code for a
// file it refuses, and ERROR_WRONG_INF_STYLE for one whose [Version] section
// has neither the "$Windows NT$" nor the "$Chicago$" signature.
// The handle is closed with the table's SetupCloseInfFile.
DWORD OpenPackageInf(const DifxPlatform &platform, PCWSTR infPath, HINF *inf);

// Adds the hardware and compatible IDs (fields 2 and on of each models line)
// of the models sections that the native machine (NativeModelsMachine) uses
// on the running version: for each [Manufacturer] line the platform's own
// choice where it has one and the native machine is the process's own, else
// ChooseModelsDecoration's (under emulation, and where the platform has no
// choice to give). ERROR_INSTALL_FAILURE where the running version cannot be
// read.
DWORD ReadPackageDeviceIds(const DifxPlatform &platform, HINF inf, IdList *ids);

// Called for each present device with one of the IDs; the ID is the
// package's entry.
typedef void (*MatchingDeviceFunction)(HDEVINFO devices, SP_DEVINFO_DATA *device, PCWSTR matchedId,
                                       void *context);

// Finds the present devices with one of ids as a hardware or compatible ID
// (whole IDs, letter case ignored), calls onDevice, where given, for each,
// and adds to calls the IDs to install the package with. A call with an ID
// reaches every present device that has it, so each device is reached by one
// call where one can cover it: a device's first hardware ID of the package
// is taken before its compatible IDs, and an ID whose devices an earlier call
// reaches already is left out. A device that went away while its IDs were
// read (ERROR_NO_SUCH_DEVINST) is skipped as not present; a device list that
// ends with any code but ERROR_NO_MORE_ITEMS, or a device ID that cannot be
// read otherwise, ends the search with that code.
DWORD FindPresentDevices(const DifxPlatform &platform, const IdList &ids, IdList *calls,
                         MatchingDeviceFunction onDevice, void *context);

// The file name of the INF that the device's driver was installed from (its
// driver key's InfPath) into name, of MAX_PATH + 1 characters; an empty name
// for a device with no driver key, or a key without InfPath. Any other
// failure to read is the call's code, so that no caller takes a device for
// one on no package when it could not tell.
DWORD ReadDriverInfName(const DifxPlatform &platform, HDEVINFO devices, SP_DEVINFO_DATA *device,
                        PWSTR name);
