// The library entry point on Windows. The C runtime has run the static
// initialisation before attach and runs the static destruction after detach.
#include <windows.h>

#include "runtime/module_entry.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) kavri::OnProcessAttach();
  if (reason == DLL_PROCESS_DETACH) kavri::OnProcessDetach();
  return TRUE;
}
