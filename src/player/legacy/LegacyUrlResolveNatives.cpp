// Class 15: the resolution of a URL for an object, checked as a read of
// its content; the object hears "onResolveSuccess" or "onResolveFailure"
// with the resolved URL.
#include <memory>
#include <string>

#include "player/Player.h"
#include "player/legacy/LegacyPlayerNatives.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "security/UrlRecord.h"

namespace qz::legacy {

void legacyUrlResolveNatives(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (call->index != 0 || call->argc < 1 || !player) return;
  LegacyString* url = legacyStringOf(call->args[0]);
  const uint32_t kind = legacyValueKind(call->args[0]);
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  SecurityContext* context = self ? self->securityContext() : nullptr;
  if (!url || (kind != LegacyTag::kString && kind != LegacyTag::kName) || !context) return;
  // The object is held weakly: a verdict for an object gone is dropped.
  std::shared_ptr<LegacyTargetHandle> target = self->weakHandle();
  auto verdict = [player, target](NetworkRequest* request, bool allowed) {
    LegacyObject* o = target->resolve();
    legacy::LegacyRuntime* layer = player->legacyRuntime();
    if (!o || !layer) return;
    LegacyObjectRef keep(o);
    CurrentSecurityContextScope scope(player, request->requester());
    LegacyRuntime::ContextScope layerScope(*layer, request->requester());
    const char* text = request->targetUrl.text();
    const uint64_t arg = layer->string(text ? text : "");
    player->broadcastMessage(o, allowed ? "onResolveSuccess" : "onResolveFailure", &arg, 1);
  };
  const std::string requester = context->url();
  // Relative to the object's content, as its loads are.
  const UrlRecord resolved = player->resolveUrl(url->text.c_str(), context);
  const char* targetUrl = resolved.url.text() ? resolved.url.text() : "";
  auto* request = new NetworkRequest(&player->networkChecks(), context, verdict, requester.c_str(), targetUrl,
                                     requester.c_str(), targetUrl,
                                     NetworkRequest::packFlags(domainMatchFor(context), false, false));
  NetworkRequest::checkUrlAccess(request);
}

}  // namespace qz::legacy
