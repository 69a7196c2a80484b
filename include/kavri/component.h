/* The root interface of every component and the identifiers the host
 * passes. C++ sees the interface as the class kavri::IComponent; C as
 * KavriIComponent, a structure whose first member points at its table of
 * slots, the way in-process COM headers declare an interface for C. Both
 * describe the same object. */
#ifndef KAVRI_COMPONENT_H_
#define KAVRI_COMPONENT_H_

#include <stdint.h>

/* How C calls a slot. A slot is a member function of the Microsoft ABI: on
 * 32-bit x86 that is thiscall (the object in ECX, the rest on the stack,
 * removed by the callee), which C cannot name; __fastcall with an unused
 * second parameter (in EDX) makes the same call. Elsewhere the object is the
 * first parameter of a plain call. KAVRI_SLOT_SELF declares the object's
 * parameters, KAVRI_SLOT_THIS passes them:
 *   storage->slots->GetLastUin(KAVRI_SLOT_THIS(storage), &last); */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define KAVRI_SLOT __fastcall
/* The parameters of a slot: clang-format would take them for a product. */
/* clang-format off */
#define KAVRI_SLOT_SELF(Type) Type* self, void* unusedEdx
/* clang-format on */
#define KAVRI_SLOT_THIS(object) (object), 0
#else
#define KAVRI_SLOT
#define KAVRI_SLOT_SELF(Type) Type* self
#define KAVRI_SLOT_THIS(object) (object)
#endif

/* Names a component class. 0 is never registered. */
typedef int32_t KavriComponentID;

/* Who asked for a component; recorded and reported, never interpreted. */
typedef uint32_t KavriCreatorID;

typedef struct KavriIComponent KavriIComponent;

/* Every component interface starts with these three slots. */
typedef struct KavriIComponentSlots {
  KavriComponentID(KAVRI_SLOT* GetComponentID)(KAVRI_SLOT_SELF(KavriIComponent)); /* slot 0 */
  int32_t(KAVRI_SLOT* GetComponentConstant)(KAVRI_SLOT_SELF(KavriIComponent));    /* slot 1 */
  void(KAVRI_SLOT* Release)(KAVRI_SLOT_SELF(KavriIComponent));                    /* slot 2 */
} KavriIComponentSlots;

struct KavriIComponent {
  const KavriIComponentSlots* slots;
};

#ifdef __cplusplus
namespace kavri {

using ComponentID = KavriComponentID;
using CreatorID = KavriCreatorID;

// Every component interface starts with these three slots. There is no
// virtual destructor: a holder ends a component with Release, never with
// delete, so the memory is freed inside the module that allocated it.
class IComponent {
 public:
  virtual ComponentID GetComponentID() = 0;    // slot 0
  virtual int32_t GetComponentConstant() = 0;  // slot 1
  virtual void Release() = 0;                  // slot 2

 protected:
  ~IComponent() = default;
};

}  // namespace kavri
#endif

#endif /* KAVRI_COMPONENT_H_ */
