// Removing a folder with everything below it; shared by the stand-in's store
// and the tests' case folders.
#pragma once

#include <string>

// Removes the folder and all files and folders below it, as far as it can.
// A link below it (FILE_ATTRIBUTE_REPARSE_POINT) is removed itself and never
// entered, so nothing outside the folder is ever deleted through it.
void RemoveTree(const std::wstring &folder);
