// The core of a connection an ActionScript 3 NetConnectionObject owns: its
// status goes out as netStatus events of that object, and its object
// encoding is the object's until the object detaches.
#include "net/connection/NetConnectionClasses.h"
#include "net/connection/RemotingConnection.h"
#include "net/rtmp/NetConnectionCore.h"

namespace qz::net {

namespace lg = legacy;

std::unique_ptr<NetConnectionCore> NetConnectionCore::createNetConnectionCore(Player* player, SecurityContext* context,
                                                                             NetConnectionObject* scriptObject) {
  if (scriptObject) return std::make_unique<ScriptNetConnectionCore>(player, context, scriptObject);
  return std::make_unique<NetConnectionCore>(player, context);
}

ScriptNetConnectionCore::ScriptNetConnectionCore(Player* player, SecurityContext* context, NetConnectionObject* object)
    : NetConnectionCore(player, context), object_(object) {}

ScriptNetConnectionCore::~ScriptNetConnectionCore() { object_ = nullptr; }

bool ScriptNetConnectionCore::callHandler(lg::LegacyObject* object, const char* name, const lg::LegacyValue* args,
                                          int32_t count) {
  return NetConnectionCore::callHandler(object, name, args, count);
}

bool ScriptNetConnectionCore::callClientMethod(lg::LegacyObject* object, const char* name,
                                               const lg::LegacyValue* args, int32_t count, lg::LegacyValue* result) {
  if (!name || std::string(name).find('/') != std::string::npos) return false;
  return NetConnectionCore::callClientMethod(object, name, args, count, result);
}

bool ScriptNetConnectionCore::callResponder(lg::LegacyObject* responder, bool isResult, lg::LegacyValue value) {
  return NetConnectionCore::callResponder(responder, isResult, value);
}

std::shared_ptr<RemotingConnection> ScriptNetConnectionCore::createRemoting(const std::string&) { return nullptr; }

void ScriptNetConnectionCore::sendStatus(const char* code, const char* level, const char* description,
                                         const char* details, lg::LegacyValue, const char* const*,
                                         const ScriptValue*) {
  if (object_) object_->sendStatus(code, level, description, details);
}

void ScriptNetConnectionCore::detach() {
  if (object_) detachedEncoding_ = object_->objectEncoding();
  object_ = nullptr;
  NetConnectionCore::detach();
}

uint32_t ScriptNetConnectionCore::objectEncoding() const {
  return object_ ? object_->objectEncoding() : detachedEncoding_;
}

}  // namespace qz::net
