// A library that loads but offers neither driver-package operation: the
// tests put it in place of DIFXAPI.dll to show how a missing function is told.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/)
{
    return TRUE;
}
