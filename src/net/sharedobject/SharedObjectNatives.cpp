// The legacy native class 2106: the shared-object methods that both script
// layers reach through a core whose native data is the shared object.
#include <mutex>

#include "net/sharedobject/LegacyLocalSharedObject.h"
#include "net/sharedobject/LocalSharedObject.h"
#include "net/sharedobject/SharedObjectPaths.h"
#include "net/sharedobject/SharedObjectRegistry.h"
#include "player/Player.h"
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
  kCreateLocal = 204,
};

bool startsWithHttps(std::string url) {
  while (!url.empty() && url.front() == ' ') url.erase(0, 1);
  if (url.size() < 6) return false;
  for (size_t i = 0; i < 6; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != "https:"[i]) return false;
  }
  return true;
}

// Method 204: (new bare object, name, [local path], [secure]).
bool createLegacyLocal(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 2) return false;
  rt.objectToStringInPlace(&call->args[1]);
  lg::LegacyObject* target = lg::legacyObjectOf(call->args[0]);
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  if (!target || !registry) return false;
  const SharedObjectOrigin origin = sharedObjectOriginOf(rt.currentContext(), player);
  const std::string name = rt.toText(call->args[1]);
  const bool hasLocal = call->argc > 2 && lg::legacyValueKind(call->args[2]) != 2 && lg::legacyValueKind(call->args[2]) != 10;
  const std::string localPath = hasLocal ? rt.toText(call->args[2]) : std::string();
  const bool secure = call->argc > 3 && rt.toBoolean(call->args[3]);
  if (!origin.applicationContent && player->allowNetworkingMode() == 2) return false;
  if (secure && !startsWithHttps(origin.contentUrl)) return false;
  SharedObjectRoots appRoots;
  const SharedObjectRoots* roots = registry->rootsFor(origin, &appRoots);
  SharedObjectPaths paths;
  if (!roots || !buildSharedObjectPaths(origin, roots, name, hasLocal ? &localPath : nullptr,
                                        secure ? SharedObjectSecurity::Secure : SharedObjectSecurity::Plain,
                                        SharedObjectUse::Create, &paths)) {
    return false;
  }
  return makeLegacyLocalSharedObject(registry, target, name, paths, origin.applicationContent);
}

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
  if (call->index == kCreateLocal) {
    call->result = lg::legacyBooleanWord(createLegacyLocal(call));
    return;
  }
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
