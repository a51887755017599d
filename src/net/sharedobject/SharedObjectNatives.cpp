// The legacy native class 2106: the shared-object methods that both script
// layers reach through a core whose native data is the shared object.
#include <mutex>

#include "net/sharedobject/LocalSharedObject.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

namespace lg = legacy;

namespace {

// The method numbers of the class (the ActionScript 3 constants are the same).
enum SharedObjectMethod : uint64_t {
  kConnect = 0,
  kSend = 1,
  kFlush = 2,
  kClose = 3,
  kGetSize = 4,
  kSetFps = 5,
  kClear = 6,
};

}  // namespace

void ensureSharedObjectNatives() {
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(2106, &legacySharedObjectNatives); });
}

void legacySharedObjectNatives(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  // Arguments read as strings or numbers are converted first.
  if ((call->index == kConnect) && call->argc > 1) rt.objectToStringInPlace(&call->args[1]);
  if (call->index == kSetFps && call->argc > 0) rt.objectToNumberInPlace(&call->args[0]);
  lg::LegacyObject* self = lg::legacyObjectOf(call->thisValue);
  if (!self || self->kind() != lg::LegacyKind::kSharedObject) return;
  auto* so = static_cast<LocalSharedObject*>(self->nativeData());
  if (!so) return;
  switch (call->index) {
    case kConnect:
      call->result = lg::kLegacyFalse;  // a local shared object connects to nothing
      break;
    case kFlush:
      // The minimum disk space is not checked: the storage allowance is unlimited.
      if (so->isPersistent()) call->result = lg::legacyBooleanWord(so->flush());
      break;
    case kClose:
      so->close();
      break;
    case kGetSize:
      call->result = rt.integer(so->imageSize());
      break;
    case kClear:
      so->clear();
      break;
    case kSend:
    case kSetFps:
    default:
      break;
  }
}

}  // namespace qz
