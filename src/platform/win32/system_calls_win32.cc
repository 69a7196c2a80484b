#include "platform/win32/system_calls_win32.h"

namespace kavri {
namespace platform {
namespace win32 {

namespace {

// The address of a function that a system DLL exports is read from the
// import table when the module is loaded, so it is no constant: the tables
// are filled by a static initialiser, one for both so that nothing orders
// them, that runs before every other of the program whatever the order of
// its objects (the lowest priority number).
SystemCallTable RealTable() {
  return {
#define KAVRI_REAL_SYSTEM_CALL(name, failed, parameters, arguments) ::name,
      KAVRI_WIN32_SYSTEM_CALLS(KAVRI_REAL_SYSTEM_CALL)
#undef KAVRI_REAL_SYSTEM_CALL
  };
}

struct Tables {
  const SystemCallTable real = RealTable();
  SystemCallTable current = real;
};

__attribute__((init_priority(101))) Tables g_tables;

}  // namespace

SystemCallTable& SystemCalls() { return g_tables.current; }

const SystemCallTable& RealSystemCalls() { return g_tables.real; }

}  // namespace win32
}  // namespace platform
}  // namespace kavri
