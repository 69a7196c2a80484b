// The least a loadable library can be: one exported function. Loading and
// unloading it is what the system charges for any library; the module's load
// cycle is held to a multiple of it.
extern "C" __attribute__((visibility("default"))) int KavriBenchTrivial() { return 1; }
