// What a call of a pure virtual function ends in, inside the DLL, in place
// of the C++ runtime's: the runtime's goes through std::terminate, which
// brings the whole machinery of C++ exceptions into the DLL, and the DLL has
// none (see module_allocation_win32.cc). The compiler names it in the
// tables of the abstract bases of a component; a call through it is a
// fault of the module's own (a slot called while the component's base is
// being built or taken down), and ends the process as the runtime's would.
#include <windows.h>

#include <cstdlib>

extern "C" void __cxa_pure_virtual() {
  OutputDebugStringA("Kavri[Error]: a pure virtual function was called\n");
  std::abort();
}
