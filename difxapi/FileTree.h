// Removing a folder with everything below it; shared by the stand-in's store
// and the tests' case folders.
#pragma once

#include <string>

// Removes the folder and all files and folders below it, as far as it can.
void RemoveTree(const std::wstring &folder);
