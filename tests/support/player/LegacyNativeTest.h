#pragma once
// Test support for the AS1/AS2 classes over native dispatchers: no AS1/AS2
// actions run yet, so tests enter the legacy runtime as web content and
// call a class's dispatcher directly.

#include <cstdint>
#include <functional>
#include <vector>

#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"

namespace qz::test {

/// `body` in the player, in the legacy runtime entered for web content of
/// `url`, the classes `install` defines installed first.
inline void inLegacyWebContent(Player& player, const char* url, void (*install)(legacy::LegacyRuntime&),
                               const std::function<void(legacy::LegacyRuntime&)>& body) {
  inPlayer(player, [&] {
    SecurityContext* web = player.securityRegistry().contextForUrl(url, 8, true);
    CurrentSecurityContextScope scope(&player, web);
    legacy::LegacyRuntime& rt = *player.legacyRuntime();
    legacy::LegacyRuntime::ContextScope context(rt, web);
    legacy::LegacyRuntime::EntryScope entry(rt);
    install(rt);
    body(rt);
  });
}

/// Method `index` of the native class `classId` on `self` (none for a
/// static), called as the class's dispatcher is.
inline legacy::LegacyValue callLegacyNative(legacy::LegacyRuntime& rt, int32_t classId, legacy::LegacyObject* self,
                                            uint32_t index, std::vector<legacy::LegacyValue> args = {}) {
  legacy::LegacyNativeCall c;
  c.runtime = &rt;
  c.argc = int32_t(args.size());
  c.args = args.data();
  c.thisValue = self ? rt.fromObject(self) : legacy::kLegacyUndefined;
  c.index = index;
  legacy::legacyNativeDispatcher(classId)(&c);
  return c.result;
}

/// The function content's `ASnative(cls, index)` gives (`ASconstructor`
/// with `construct`), held in `keep`; undefined for no such method.
inline legacy::LegacyValue legacyNativeFunction(legacy::LegacyRuntime& rt, int32_t cls, uint32_t index, bool construct,
                                                std::vector<legacy::LegacyObjectRef>& keep) {
  legacy::LegacySlot* s = rt.global()->findMemberByCString(construct ? "ASconstructor" : "ASnative");
  legacy::LegacyValue args[2] = {rt.number(cls), rt.number(index)};
  legacy::LegacyValue f = rt.callFunction(s->value, legacy::kLegacyUndefined, args, 2);
  if (legacy::LegacyObject* o = legacy::legacyObjectOf(f)) keep.emplace_back(o);
  return f;
}

}  // namespace qz::test
