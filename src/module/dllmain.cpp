// Entry point of VqQREncode.dll. The library keeps no state between calls, so
// there is nothing to set up or tear down.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
