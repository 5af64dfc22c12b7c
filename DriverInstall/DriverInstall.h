// The two operations that the dispatch can choose. Each prints its own lines
// and returns nothing: callers learn the outcome only from standard output.
#pragma once

#include <windows.h>

void InstallPackage(PCWSTR infPath);
void UninstallPackage(PCWSTR infPath);
