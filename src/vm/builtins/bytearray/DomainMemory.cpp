/*
 * Gives a domain's memory operations a byte array to work on in place: boundBytes looks up the
 * array's address and length afresh, while bindDomainMemory moves the domain's subscription from
 * the old array to the new one.
 */
#include "vm/builtins/bytearray/DomainMemory.h"

#include "vm/abc/Domain.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "memory/platform/Telemetry.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

// A bound array's bytes as they are now: written in place, so borrowed
// bytes are copied before the first access.
uint8_t* boundBytes(ScriptObject* object, uint32_t* size) {
  // The cast holds because bindDomainMemory accepts nothing but a ByteArrayObject.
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
    // The step that can fail comes first, so a refusal leaves the old binding whole.
    if (!array->core().addSubscriber(domain)) return false;
    array->core().completeCopyOnWrite();
    reportDomainMemoryRange(array->core().toplevel()->core(), array->core().length());
  }
  // Binding the same array again must keep its subscription.
  if (previous && previous != array) previous->core().removeSubscriber(domain);
  domain->setBoundMemory(array);
  return true;
}

void reportDomainMemoryRange(VmCore* core, uint32_t length) {
  TelemetrySession* session = core ? core->telemetrySession() : nullptr;
  if (!session || !session->isActive()) return;
  // 500 bytes count as 1024 and report 1; 5000 bytes report 4.
  uint32_t size = length < 1024 ? 1024 : (length > 0x7FFFFFFFu ? 0x7FFFFFFFu : length);
  session->sendIntMetric(".mem.bytearray.tolvric", size / 1024);
}

}  // namespace qz
