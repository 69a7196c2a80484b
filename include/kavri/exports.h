/* The two functions the module exports, undecorated and with the C calling
 * convention, and the pointer types a host uses to look them up. For C and
 * C++ alike. */
#ifndef KAVRI_EXPORTS_H_
#define KAVRI_EXPORTS_H_

#include <stdint.h>

#include "kavri/component.h"
#include "kavri/version.h"

#if defined(_WIN32)
#if defined(KAVRI_BUILDING_MODULE)
#define KAVRI_EXPORT __declspec(dllexport)
#else
#define KAVRI_EXPORT __declspec(dllimport)
#endif
/* Stated, not left to the default: a host built with another default
 * convention (stdcall, /Gz or -mrtd) still calls the exports as the module
 * defines them. */
#define KAVRI_CALL __cdecl
#else
#define KAVRI_EXPORT __attribute__((visibility("default")))
#define KAVRI_CALL
#endif

#ifdef __cplusplus
extern "C" {
#define KAVRI_COMPONENT_POINTER kavri::IComponent*
#else
#define KAVRI_COMPONENT_POINTER KavriIComponent*
#endif

/* Creates a new component of the class componentId; null when the module has
 * no such class or the component cannot be made. */
KAVRI_EXPORT KAVRI_COMPONENT_POINTER KAVRI_CALL CreateComponent(int32_t componentId,
                                                                uint32_t creatorId);

/* Names the registry ini file from which every later component's logger
 * takes its settings; null or "" names "kavri.ini" beside the host
 * executable. Always returns 0. */
KAVRI_EXPORT int32_t KAVRI_CALL SetDLLRegistry(const char* path);

typedef KAVRI_COMPONENT_POINTER(KAVRI_CALL* KavriCreateComponentFunction)(int32_t componentId,
                                                                          uint32_t creatorId);
typedef int32_t(KAVRI_CALL* KavriSetDLLRegistryFunction)(const char* path);

#undef KAVRI_COMPONENT_POINTER

#ifdef __cplusplus
}  // extern "C"

namespace kavri {

using CreateComponentFunction = KavriCreateComponentFunction;
using SetDLLRegistryFunction = KavriSetDLLRegistryFunction;

}  // namespace kavri
#endif

#endif /* KAVRI_EXPORTS_H_ */
