// Remote shared objects over NetConnection cores: the connection a shared
// object is bound to by connect, and the hooks through which a core hands
// over what it receives for them and tells of its end.
#include <memory>
#include <string>
#include <vector>

#include "apilib/SharedObject.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/NetConnectionService.h"
#include "player/Player.h"
#include "storage/sharedobject/RemoteSharedObject.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "vm/core/ValueConversions.h"

namespace qz {

namespace {

// The core outlives this: it detaches its shared objects (and so drops
// this) when it is torn down.
class CoreLink final : public RemoteSharedObjectConnection {
 public:
  explicit CoreLink(net::NetConnectionCore* core) : core_(core) {}
  const void* identity() const override { return core_; }
  std::string uri() const override { return core_->uri(); }
  uint32_t objectEncoding() const override { return core_->objectEncoding(); }
  ScriptObject* scriptObject() const override { return core_->scriptObject(); }
  double clockMillis() const override { return core_->connectionClockMillis(); }
  void queueMessage(uint8_t type, const std::vector<uint8_t>& body, uint32_t timestamp) override {
    core_->queueMessage(type, body.data(), uint32_t(body.size()), timestamp);
  }
  void pinSharedObject(SharedObjectObject* object) override { core_->pinSharedObject(object); }
  void sendStatus(const char* code, const char* level) override { core_->sendStatus(code, level); }

 private:
  net::NetConnectionCore* core_;
};

// connect's first argument: a NetConnection object whose core still runs.
std::unique_ptr<RemoteSharedObjectConnection> linkToCore(legacy::LegacyObject* netConnection) {
  if (!netConnection || !net::isNetConnectionObject(netConnection)) return nullptr;
  net::NetConnectionCore* core = net::netConnectionCoreOf(netConnection);
  if (!core || core->teardownDone() || core->localMode() || core->remotingMode()) return nullptr;
  return std::make_unique<CoreLink>(core);
}

SharedObjectRegistry* registryOf(Player* player) {
  return player ? static_cast<SharedObjectRegistry*>(player->sharedObjects()) : nullptr;
}

}  // namespace

void installNetConnectionLink() {
  setRemoteSharedObjectConnector(&linkToCore);
  net::NetConnectionSharedObjectHooks hooks;
  hooks.deliverMessage = [](Player* player, uint8_t type, const uint8_t* bytes, size_t length, const void* core) {
    if (SharedObjectRegistry* registry = registryOf(player)) registry->deliverMessage(type, bytes, length, core);
  };
  hooks.detachConnection = [](Player* player, const void* core) {
    if (SharedObjectRegistry* registry = registryOf(player)) registry->detachConnection(core);
  };
  hooks.pinSharedObjects = [](Player* player, const void* core, net::NetConnectionPins& pins) {
    if (SharedObjectRegistry* registry = registryOf(player)) {
      for (SharedObjectObject* so : registry->entries()) {
        if (so->connection() && so->connection()->identity() == core) pins.pin(so);
      }
    }
  };
  hooks.callScript = [](legacy::LegacyObject* object, const char* name, const legacy::LegacyValue* args,
                        int32_t count) {
    // The legacy core of an ActionScript 3 shared object holds it as its native data.
    auto* so = dynamic_cast<SharedObjectObject*>(static_cast<LocalSharedObject*>(object->nativeData()));
    if (!so || so->legacyCore() != object) return false;
    const ScriptValue client = abc_apilib::SharedObject_::get__client(so);
    ScriptObject* receiver = isObjectValue(client) && !isNullValue(client) ? valueObject(client) : so;
    return so->callScriptMethodFromLegacy(name, args, count, receiver, nullptr);
  };
  net::setNetConnectionSharedObjectHooks(hooks);
}

}  // namespace qz
