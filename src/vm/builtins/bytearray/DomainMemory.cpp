#include "vm/builtins/bytearray/DomainMemory.h"

#include "vm/abc/Domain.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {

namespace {

// A bound array's bytes as they are now: written in place, so borrowed
// bytes are copied before the first access.
uint8_t* boundBytes(ScriptObject* object, uint32_t* size) {
  ByteArrayCore& core = static_cast<ByteArrayObject*>(object)->core();
  uint8_t* bytes = core.contents();
  *size = core.length();
  return bytes;
}

}  // namespace

bool bindDomainMemory(DomainEnvironment* domain, ByteArrayObject* array) {
  DomainEnvironment::setBoundMemoryReader(&boundBytes);
  auto* previous = static_cast<ByteArrayObject*>(domain->boundMemory());
  if (array) {
    if (!array->core().addSubscriber(domain)) return false;
    array->core().completeCopyOnWrite();
  }
  if (previous && previous != array) previous->core().removeSubscriber(domain);
  domain->setBoundMemory(array);
  return true;
}

}  // namespace qz
