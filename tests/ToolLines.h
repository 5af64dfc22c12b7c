// The tool's lines as a file receives them (CR LF line ends), byte for byte.
#pragma once

#define USAGE                                                                                      \
    "USAGE: Velmor.exe <option> <full path to the inf file> <Application ID> <Product display "    \
    "name> <Product name> <Manufacturer name>\r\n"                                                 \
    "<option> can be one of the following -\r\n"                                                   \
    "/i - Install the driver\r\n"                                                                  \
    "/u - Uninstall the driver\r\n"
#define INVALID(option) "ERROR: An invalid command line option " option " was passed in!\r\n"
#define INSTALL_ATTEMPT(path) "INFO: Attempting to install the driver package " path ".\r\n"
#define INSTALLED(path) "SUCCESS: installed driver package " path ".\r\n"
#define STAGED(path) "INFO: the driver package " path " was successfully staged on the machine.\r\n"
#define BETTER_DRIVER                                                                              \
    "INFO: All devices found already have a better driver than what is contained in the "          \
    "specified inf file.\r\n"
#define NO_DEVNODES                                                                                \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.\r\n"
#define NO_DEVICE_IDS(path) "INFO: No device IDs found in INF '" path "' for current platform.\r\n"
#define INSTALL_ERROR(path, code)                                                                  \
    "ERROR: An error occurred while installing driver package " path ". Error code - " code ".\r\n"
#define UNINSTALL_ATTEMPT(path) "INFO: Attempting to uninstall the driver package " path ".\r\n"
#define UNINSTALLED(path) "SUCCESS: Uninstalled driver package " path ".\r\n"
#define DEPENDENT(path)                                                                            \
    "INFO: The driver package " path " was not uninstalled because there were some "               \
    "applications still depending on it.\r\n"
#define UNINSTALL_ERROR(path)                                                                      \
    "ERROR: An error occurred while uninstalling driver package " path "\r\n."
