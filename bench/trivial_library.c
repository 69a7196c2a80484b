/* The least a loadable library can be: one exported function, in C, so that
 * loading it brings in nothing but itself. Loading and unloading it is what
 * the system charges for any library; the module's load cycle is held to a
 * multiple of it. */
__attribute__((visibility("default"))) int KavriBenchTrivial(void);

int KavriBenchTrivial(void) { return 1; }
